#include "server_account.h"

#include "echo_server.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

namespace qm::test {

namespace {

const passwd* serverUser()
{
    return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
}

} // namespace

bool startOnFreePort(const QString& log, const std::function<bool(quint16)>& launch, QString& error)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port == 0) {
            error = QStringLiteral("no free loopback port");
            return false;
        }
        QFile::remove(log);
        if (launch(port)) {
            return true;
        }
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains("Address already in use")) {
            return false;
        }
    }
    return false;
}

void ServerAccount::start(QProcess& process, const QString& program, const QStringList& arguments, const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // Servers started side by side would share /tmp and its temporary-table names.
    environment.insert(QStringLiteral("TMPDIR"), home);
    process.setProcessEnvironment(environment);
    // The tests' own folder may be one the server account cannot enter (a checkout in a private
    // home folder); every path handed to these tools is absolute.
    process.setWorkingDirectory(QStringLiteral("/"));
    const passwd* user = serverUser();
    if (!user) {
        process.start(program, arguments);
        return;
    }
    // setpriv execs the program itself: signals sent to the process reach the server.
    QStringList wrapped = {QStringLiteral("--reuid=%1").arg(user->pw_uid), QStringLiteral("--regid=%1").arg(user->pw_gid),
                           QStringLiteral("--clear-groups"), program};
    wrapped += arguments;
    process.start(QStringLiteral("setpriv"), wrapped);
}

bool ServerAccount::prepareFolder(const QString& path)
{
    if (!QDir().mkpath(path)) {
        return false;
    }
    handOver(path);
    return true;
}

void ServerAccount::handOver(const QString& path)
{
    if (const passwd* user = serverUser()) {
        const QByteArray native = QFile::encodeName(path);
        if (::chown(native.constData(), user->pw_uid, user->pw_gid) != 0) {
            // The server then says what it cannot write.
        }
    }
}

bool finishTool(QProcess& process, const QString& program, int timeoutMs, QString* output, QString& error)
{
    const bool finished = process.waitForFinished(timeoutMs);
    const QString printed = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    // Read apart from the output: a tool's warning on its error stream is not a value it printed.
    const QString warnings = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QString both = warnings.isEmpty() ? printed : printed.isEmpty() ? warnings : printed + QLatin1Char('\n') + warnings;
    if (output) {
        *output = ok ? printed : both;
    }
    if (!ok) {
        error = program + QStringLiteral(" failed: ") + both;
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return true;
}

} // namespace qm::test
