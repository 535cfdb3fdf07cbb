/*
 * Drives PostgreSQL's command-line tools to create, query and end a private cluster. start() makes
 * the folders, runs initdb, has pg_ctl launch the server on a port and then sets the password if
 * one was asked for, so requirePasswords() has to come first. Each tool passes through run(),
 * which leaves its failure text in error_. The destructor calls stop(), which acts only once a
 * server has been launched.
 */
#include "postgres_cluster.h"

#include "server_account.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

namespace qm::test {

PostgresCluster::PostgresCluster(QString folder, Launcher launcher)
    : folder_(std::move(folder)), launcher_(std::move(launcher))
{
    // Calling an empty std::function throws, so a missing launcher becomes one that starts the
    // program directly, under the current account.
    if (!launcher_) {
        launcher_ = [](QProcess& process, const QString& program, const QStringList& arguments) {
            process.start(program, arguments);
        };
    }
}

PostgresCluster::~PostgresCluster()
{
    // Ends the server but leaves the folder, which belongs to the caller.
    stop();
}

QString PostgresCluster::binDir()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Newest first: "15" sorts after "9" only numerically.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    // A version folder may hold only client programs, so one without initdb is passed over for the
    // next older version.
    for (const QString& version : found) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb"))) {
            return bin;
        }
    }
    // Falls back to PATH. An empty result means no server programs, which start() reports.
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

bool PostgresCluster::run(const QString& program, const QStringList& arguments, int timeoutMs, QString* output)
{
    QProcess process;
    // An absolute path such as /bin/mkdir is used as it is. A bare name is looked up in binDir(),
    // so that initdb, pg_ctl and psql come from the same version.
    launcher_(process, program.startsWith(QLatin1Char('/')) ? program : binDir() + QLatin1Char('/') + program, arguments);
    return finishTool(process, program, timeoutMs, output, error_);
}

bool PostgresCluster::start()
{
    if (binDir().isEmpty()) {
        error_ = QStringLiteral("no PostgreSQL server programs (install the postgresql package)");
        return false;
    }
    const QString data = folder_ + QStringLiteral("/data");
    // Unix socket paths are limited to about 107 bytes on Linux, so the folder's path must be
    // short.
    const QString sockets = folder_ + QStringLiteral("/sockets");
    // Made by the account that runs the server, so that it owns them.
    if (!run(QStringLiteral("/bin/mkdir"), {QStringLiteral("-p"), data, sockets}, 10000)) {
        return false;
    }
    // initdb refuses a data folder that has content, so start() can succeed only once per folder.
    QStringList initdb = {QStringLiteral("-D"), data, QStringLiteral("-U"), user(), QStringLiteral("--no-sync"),
                          QStringLiteral("-E"), QStringLiteral("UTF8")};
    if (password_.isEmpty()) {
        initdb << QStringLiteral("-A") << QStringLiteral("trust");
    } else {
        // The local socket stays on trust because the role has no password yet when adminSql()
        // connects to set one.
        initdb << QStringLiteral("--auth-local=trust") << QStringLiteral("--auth-host=scram-sha-256");
    }
    if (!run(QStringLiteral("initdb"), initdb, 60000)) {
        return false;
    }
    const QString log = folder_ + QStringLiteral("/server.log");
    const auto launchOn = [&](quint16 port) {
        // Set on each attempt, so port() and adminSql() use the last port tried.
        port_ = port;
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(port).arg(sockets);
        // pg_ctl gives up after 30 seconds, before the 40 allowed here, so its own message is what
        // gets reported.
        return run(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"), log, QStringLiteral("-w"),
                    QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("start")},
                   40000);
    };
    if (!startOnFreePort(log, launchOn, error_)) {
        return false;
    }
    // Set before the password step, so that stop() still ends the server if ALTER ROLE fails.
    running_ = true;
    if (!password_.isEmpty()) {
        QString quoted = password_;
        // Doubles quotes for the SQL literal: it's becomes 'it''s'.
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        return adminSql(QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(user(), quoted));
    }
    return true;
}

bool PostgresCluster::adminSql(const QString& sql, QString* output)
{
    // A host that starts with a slash means a socket folder to psql, so folder_ must be absolute.
    // -X skips the user's psqlrc, and -t with -A leaves bare values in the output.
    return run(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("-A"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                folder_ + QStringLiteral("/sockets"), QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"),
                user(), QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"), sql},
               30000, output);
}

void PostgresCluster::stop()
{
    if (!running_) {
        return;
    }
    // Cleared first, so a failed stop is not tried again by the destructor.
    running_ = false;
    // Immediate mode skips the final checkpoint, which costs nothing as the data is not used
    // again.
    run(QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("immediate"),
         QStringLiteral("-w"), QStringLiteral("stop")},
        20000);
}

} // namespace qm::test
