#include "links/local_multiplexer.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <stdexcept>

namespace qm {

namespace {

QString commandFor(ActivePersistence kind, const QString& screenCommand, const QString& tmuxCommand)
{
    return kind == ActivePersistence::screen ? screenCommand : tmuxCommand;
}

QStringList shellArguments(const QString& command)
{
    return {QStringLiteral("-c"), command};
}

} // namespace

QString LocalMultiplexer::dir() const
{
    const qsizetype slash = executable.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : executable.left(slash);
}

QMap<QString, QString> LocalMultiplexer::environmentFrom(const LocalShell& shell) const
{
    QMap<QString, QString> environment = shell.environment;
    QString path = environment.value(QStringLiteral("PATH"));
    if (path.isEmpty()) {
        path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    }
    if (path.isEmpty()) {
        path = QStringLiteral("/usr/bin:/bin");
    }
    const QString folder = dir();
    if (!folder.isEmpty() && !path.split(QLatin1Char(':')).contains(folder)) {
        path = folder + QLatin1Char(':') + path;
    }
    environment.insert(QStringLiteral("PATH"), path);
    return environment;
}

LocalShell LocalMultiplexer::attachCommand(const QString& sessionId, int columns, int rows, const LocalShell& shell) const
{
    // The session name goes into a shell command unquoted: only a valid id may stand there.
    if (!RemotePersistence::isValidSessionId(sessionId)) {
        throw std::invalid_argument("sessionId: not a kept-session id");
    }
    const QString socket = QString::fromLatin1(RemotePersistence::kTmuxSocket);
    const QString tmux = RemotePersistence::tmuxHasSession(sessionId) + QStringLiteral(" || ")
                         + RemotePersistence::tmuxCreate(sessionId, columns, rows) + QStringLiteral("; ")
                         + RemotePersistence::tmuxSetWindowSizeLatest(socket) + QStringLiteral("; ")
                         + RemotePersistence::tmuxAttach(sessionId, false);
    LocalShell out;
    out.executable = QStringLiteral("/bin/sh");
    out.arguments = shellArguments(commandFor(kind, RemotePersistence::screenAttach(sessionId), tmux));
    out.home = shell.home;
    out.environment = environmentFrom(shell);
    return out;
}

QCoro::Task<std::vector<RemoteSessionInfo>> LocalMultiplexer::list(const SysLocalShare& facts, const LocalShell& shell) const
{
    const bool screen = kind == ActivePersistence::screen;
    const QString command = screen ? QStringLiteral("screen -ls 2>/dev/null; true") : RemotePersistence::tmuxListSessions();
    const LocalRunResult result = co_await facts.run(shellArguments(command), environmentFrom(shell));
    co_return screen ? RemotePersistence::parseScreenList(result.stdoutText)
                     : RemotePersistence::parseTmuxList(result.stdoutText);
}

QCoro::Task<bool> LocalMultiplexer::kill(const SysLocalShare& facts, QString sessionId, const LocalShell& shell) const
{
    if (!RemotePersistence::isValidSessionId(sessionId)) {
        co_return false;
    }
    const QString command =
        commandFor(kind, RemotePersistence::screenKill(sessionId), RemotePersistence::tmuxKill(sessionId));
    const LocalRunResult result = co_await facts.run(shellArguments(command), environmentFrom(shell));
    co_return result.exitCode == 0;
}

QCoro::Task<bool> LocalMultiplexer::hasOtherClients(const SysLocalShare& facts, QString sessionId,
                                                    const LocalShell& shell) const
{
    if (!RemotePersistence::isValidSessionId(sessionId)) {
        co_return false;
    }
    if (kind == ActivePersistence::screen) {
        const LocalRunResult result =
            co_await facts.run(shellArguments(RemotePersistence::screenHasOtherClients(sessionId)), environmentFrom(shell));
        co_return result.exitCode == 0;
    }
    const LocalRunResult result =
        co_await facts.run(shellArguments(RemotePersistence::tmuxListClients(sessionId)), environmentFrom(shell));
    if (result.exitCode != 0) {
        co_return false;
    }
    int clients = 0;
    const QStringList lines = result.stdoutText.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty()) {
            ++clients;
        }
    }
    co_return clients > 1;
}

bool LocalMultiplexer::isAncientScreen(const std::optional<QString>& versionLine)
{
    if (!versionLine) {
        return false;
    }
    static const QRegularExpression kVersion(QStringLiteral("(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = kVersion.match(*versionLine);
    if (!match.hasMatch()) {
        return false;
    }
    bool ok = false;
    int major = match.captured(1).toInt(&ok);
    if (!ok) {
        major = 0;
    }
    int minor = match.captured(2).toInt(&ok);
    if (!ok) {
        minor = 0;
    }
    return major < 4 || (major == 4 && minor < 6);
}

QCoro::Task<std::optional<LocalMultiplexer>> LocalMultiplexer::detect(const SysLocalShare& facts)
{
    if (const auto tmux = co_await facts.findExecutable(QStringLiteral("tmux"))) {
        co_return LocalMultiplexer{ActivePersistence::tmux, *tmux};
    }
    const auto screen = co_await facts.findExecutable(QStringLiteral("screen"));
    if (!screen) {
        co_return std::nullopt;
    }
    const auto version = co_await facts.versionLine(*screen);
    if (isAncientScreen(version)) {
        co_return std::nullopt;
    }
    co_return LocalMultiplexer{ActivePersistence::screen, *screen};
}

} // namespace qm
