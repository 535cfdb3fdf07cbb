/*
 * Runs a private MariaDB server in a folder and hands out SQL access to it. start() prepares the
 * folder, creates the data files, has a port chosen, launches the daemon and then creates the
 * administrator account, and a failure at any step ends it with false. run() puts the server's
 * tools through ServerAccount, as launch() does with the daemon, so they work on the folder as the
 * same system user. adminSql() goes over the local socket and is already used while the server
 * comes up, whereas clientSql() needs the TCP port and the account that exist only after start().
 */
#include "mariadb_server.h"

#include "server_account.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace qm::test {

MariaDbServer::MariaDbServer(QString folder) : folder_(std::move(folder)) {}

// The server must not outlive this object; after an explicit stop() or a failed launch this call
// finds nothing to do.
MariaDbServer::~MariaDbServer()
{
    stop();
}

bool MariaDbServer::run(const QString& program, const QStringList& arguments, int timeoutMs, QString* output)
{
    QProcess process;
    ServerAccount::start(process, program, arguments, folder_);
    return finishTool(process, program, timeoutMs, output, error_);
}

// The order matters: the data folder has to exist before the daemon opens it, and the account can
// only be created once the daemon answers on its socket.
bool MariaDbServer::start()
{
    if (!QFile::exists(QStringLiteral("/usr/sbin/mariadbd"))) {
        error_ = QStringLiteral("no MariaDB server (install the mariadb-server package)");
        return false;
    }
    if (!ServerAccount::prepareFolder(folder_)) {
        error_ = QStringLiteral("cannot make ") + folder_;
        return false;
    }
    const QString data = folder_ + QStringLiteral("/data");
    // The "normal" method leaves root with an empty password instead of tying it to the system
    // user of that name. adminSql() depends on this, since it sends no password and may run as
    // another system user.
    if (!run(QStringLiteral("mariadb-install-db"),
             {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
              QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db"),
              QStringLiteral("--skip-name-resolve")},
             60000)) {
        return false;
    }
    // port_ is set before launch() because the server's arguments are built from it; the port of
    // the last attempt stays there for clientSql() and port().
    const auto launchOn = [this, &data](quint16 port) {
        port_ = port;
        return launch(data);
    };
    if (!startOnFreePort(folder_ + QStringLiteral("/server.log"), launchOn, error_)) {
        return false;
    }
    // Both places marked %1 take the user name, giving 'qmtest'@'%'. The bare % is the SQL
    // wildcard for any host and survives arg() because no digit follows it.
    return adminSql(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'; GRANT ALL PRIVILEGES ON *.* TO '%1'@'%' "
                                   "WITH GRANT OPTION;")
                        .arg(user(), password()));
}

bool MariaDbServer::launch(const QString& data)
{
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::MergedChannels);
    // --no-defaults has to be the first option, and it keeps the machine's own MariaDB
    // configuration out. extra_ comes last, so where an option is repeated the test's value wins.
    const QStringList arguments = QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                          QStringLiteral("--socket=") + folder_ + QStringLiteral("/mariadb.sock"),
                          QStringLiteral("--port=%1").arg(port_), QStringLiteral("--bind-address=127.0.0.1"),
                          QStringLiteral("--pid-file=") + folder_ + QStringLiteral("/mariadb.pid"),
                          QStringLiteral("--log-error=") + folder_ + QStringLiteral("/server.log"),
                          QStringLiteral("--skip-name-resolve"), QStringLiteral("--skip-log-bin"),
                          QStringLiteral("--tmpdir=") + folder_,
                          QStringLiteral("--innodb-buffer-pool-size=16M"), QStringLiteral("--innodb-log-file-size=8M"),
                          QStringLiteral("--character-set-server=utf8mb4")} + extra_;
    ServerAccount::start(*server_, QStringLiteral("/usr/sbin/mariadbd"), arguments, folder_);
    if (!server_->waitForStarted(10000)) {
        error_ = QStringLiteral("mariadbd did not start");
        return false;
    }
    // A started process does not accept connections yet, so it is asked every 100 ms. The deadline
    // is looked at only after a failed attempt; a daemon that has exited ends the wait at once.
    const QDeadlineTimer deadline(30000);
    for (;;) {
        if (adminSql(QStringLiteral("SELECT 1"))) {
            break;
        }
        if (deadline.hasExpired() || server_->state() == QProcess::NotRunning) {
            // The daemon logs to a file, not to its output, so the reason is taken from there. The
            // last 2000 bytes replace whatever the failed attempts left in error_.
            QFile log(folder_ + QStringLiteral("/server.log"));
            log.open(QIODevice::ReadOnly);
            error_ = QStringLiteral("mariadbd is not answering: ") + QString::fromUtf8(log.readAll().right(2000));
            stop();
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

// May be called repeatedly. The polite request gives the server up to 20 seconds to close its
// tables before it is killed, and the reset makes the next call return early.
void MariaDbServer::stop()
{
    if (!server_) {
        return;
    }
    if (server_->state() != QProcess::NotRunning) {
        server_->terminate();
        if (!server_->waitForFinished(20000)) {
            server_->kill();
            server_->waitForFinished(5000);
        }
    }
    server_.reset();
}

bool MariaDbServer::adminSql(const QString& sql, QString* output)
{
    return run(QStringLiteral("mariadb"),
               {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + folder_ + QStringLiteral("/mariadb.sock"),
                QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("-N"), QStringLiteral("-B"),
                QStringLiteral("-e"), sql},
               20000, output);
}

// An empty user selects the administrator's name and password together, so a password given
// without a user is ignored. The client runs directly as the test's own system user, not through
// ServerAccount.
bool MariaDbServer::clientSql(const QString& sql, QString* output, const QString& user, const QString& password)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password through the environment, not the command line.
    environment.insert(QStringLiteral("MYSQL_PWD"), user.isEmpty() ? this->password() : password);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("mariadb"),
                  {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), QStringLiteral("-h"),
                   QStringLiteral("127.0.0.1"), QStringLiteral("-P"), QString::number(port_), QStringLiteral("-u"),
                   user.isEmpty() ? this->user() : user, QStringLiteral("-N"), QStringLiteral("-B"), QStringLiteral("-e"), sql});
    return finishTool(process, QStringLiteral("mariadb"), 20000, output, error_);
}

} // namespace qm::test
