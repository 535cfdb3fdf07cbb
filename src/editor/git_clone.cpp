/*
 * Clones a git repository with an access token, either on this computer through a child process or
 * on a remote host through a shell script sent over a session. Both ways give git the token as an
 * HTTP header set through configuration variables in its environment, which needs git 2.31, so
 * both check the version and that the target does not exist before cloning. Failures are sorted
 * into kinds from the exit code and git's error text by one shared function. The service on top
 * first waits for a session's link, then runs the remote clone.
 */
#include "editor/git_clone.h"

#include "core/shell_quote.h"
#include "ssh/resilient_session.h"

#include <QCoro/QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <stdexcept>

namespace qm {

namespace {

using namespace std::chrono_literals;

// Must match the text that the last line of remoteScript prints, or cloneRemote falls back to the
// folder as it was given.
const QString kPathMarker = QStringLiteral("quillmere:path:");

QStringList linesOf(const QString& text)
{
    // The two-character break is tried first, so "a\r\nb" gives two lines and not three.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    return text.split(breaks);
}

// git's own words: the last four lines of its error output that are not blank.
QString detailOf(const QString& stderrText)
{
    QStringList kept;
    for (const QString& line : linesOf(stderrText)) {
        if (!line.trimmed().isEmpty()) {
            kept.append(line);
        }
    }
    if (kept.size() > 4) {
        kept = kept.mid(kept.size() - 4);
    }
    return kept.join(QLatin1Char('\n'));
}

// No value means the link is still on its way, and waitConnected goes on waiting.
std::optional<bool> decided(LinkState state)
{
    switch (state) {
    case LinkState::connected:
        return true;
    case LinkState::failed:
    case LinkState::closed:
        return false;
    default:
        return std::nullopt;
    }
}

// The local clone runs without a shell, so nothing else would expand the tilde. With a home of
// /home/u, "~/src/app" becomes "/home/u/src/app". Other forms, such as "~name/x", pass unchanged.
QString destinationOf(const QString& folder)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString home = env.value(QStringLiteral("HOME"));
    if (home.isEmpty()) {
        home = env.value(QStringLiteral("USERPROFILE"));
    }
    if (folder == QLatin1String("~")) {
        return home;
    }
    if (folder.startsWith(QLatin1String("~/"))) {
        return home + QLatin1Char('/') + folder.mid(2);
    }
    return folder;
}

// Starting is only a fork and an exec; a program that cannot be started says so at once.
bool started(QProcess& process)
{
    process.start();
    return process.waitForStarted(5000);
}

} // namespace

namespace GitClone {

QString quote(const QString& text)
{
    return shellQuote(text);
}

QString shellPath(const QString& path)
{
    return qm::shellPath(path);
}

QString authHeader(const QString& token)
{
    const QByteArray credentials = QByteArrayLiteral("x-access-token:") + token.toUtf8();
    return QStringLiteral("AUTHORIZATION: basic ") + QString::fromLatin1(credentials.toBase64());
}

QString configKey(const QString& origin)
{
    // The origin in the key limits the header to requests under that origin, so git does not send
    // the token to other hosts.
    return QStringLiteral("http.") + origin + QStringLiteral(".extraheader");
}

QMap<QString, QString> environment(const QString& token, const QString& origin)
{
    // With the prompt off, git fails instead of waiting for a password. The count tells git how
    // many key and value pairs to read, so it must grow with any pair added. Set this way, the
    // token appears neither in the arguments nor in the new repository's configuration.
    return {
        {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
        {QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("1")},
        {QStringLiteral("GIT_CONFIG_KEY_0"), configKey(origin)},
        {QStringLiteral("GIT_CONFIG_VALUE_0"), authHeader(token)},
    };
}

// Builds the script for the remote shell. The header is not part of it: the first line reads it
// from standard input into `h`, which keeps the token out of the command line. Exit codes 90, 91
// and 93 are the script's own and must agree with classify().
QString remoteScript(const std::optional<QString>& branch, const QString& folder, const QString& url,
                     const QString& origin)
{
    QString clone = QStringLiteral("GIT_TERMINAL_PROMPT=0 GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=") + quote(configKey(origin))
                    + QStringLiteral(" GIT_CONFIG_VALUE_0=\"$h\" git clone ");
    if (branch && !branch->isEmpty()) {
        clone += QStringLiteral("--branch ") + quote(*branch) + QLatin1Char(' ');
    }
    // The "--" ends the options, so a URL that begins with a dash is not taken for one. Without
    // the exit, the echo that follows would hide git's failure behind its own exit code.
    clone += QStringLiteral("-- ") + quote(url) + QStringLiteral(" \"$d\" || exit $?");
    // For "git version 2.39.2" the third word gives maj=2 and min=39, which passes. Version 2.30
    // is refused with 93, and so is a version whose numbers cannot be compared. Each check leaves
    // the script before the clone starts.
    const QStringList lines{
        QStringLiteral("IFS= read -r h || exit 97"),
        QStringLiteral("command -v git >/dev/null 2>&1 || { echo quillmere:no-git >&2; exit 90; }"),
        QStringLiteral("v=$(git --version 2>/dev/null | awk '{print $3}'); maj=${v%%.*}; r=${v#*.}; min=${r%%.*}"),
        QStringLiteral("{ [ \"$maj\" -gt 2 ] 2>/dev/null || { [ \"$maj\" -eq 2 ] 2>/dev/null && [ \"$min\" -ge 31 ] "
                       "2>/dev/null; }; } || { echo \"quillmere:old-git:$v\" >&2; exit 93; }"),
        QStringLiteral("d=") + shellPath(folder),
        QStringLiteral("[ -e \"$d\" ] && { echo quillmere:exists >&2; exit 91; }"),
        clone,
        QStringLiteral("echo \"quillmere:path:$(cd \"$d\" && pwd)\""),
    };
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<GitCloneResult> cloneRemote(Exec exec, std::optional<QString> branch, QString folder, QString token,
                                        QString url, QString origin)
{
    // The whole script is quoted into one argument, so sh runs it whatever the login shell is.
    const QString command = QStringLiteral("sh -c ") + quote(remoteScript(branch, folder, url, origin));
    // The line break is needed: `read` reports failure when input ends without one, and the script
    // would leave with 97.
    const QString input = authHeader(token) + QLatin1Char('\n');
    SshExecResult result;
    try {
        result = co_await exec(command, std::chrono::duration_cast<std::chrono::milliseconds>(kCloneTimeout), input);
    } catch (const std::logic_error&) {
        // The session's link is not up.
        co_return GitCloneResult::failed(GitCloneFailure::notConnected);
    }
    // A missing exit code counts as -1, a failure that classify() judges by the error text.
    const int code = result.exitCode.value_or(-1);
    if (code != 0) {
        co_return classify(code, result.stderrText);
    }
    // Other output may come before the marker, so all lines are searched and the last match wins.
    // The path reported is absolute, as the script prints it with pwd.
    std::optional<QString> path;
    for (const QString& line : linesOf(result.stdoutText)) {
        if (line.startsWith(kPathMarker)) {
            path = line.mid(kPathMarker.size());
        }
    }
    co_return GitCloneResult::success(path.value_or(folder));
}

// Codes are judged before texts. 127 is the shell's code for a command that was not found. A code
// without its own case goes on to the text checks, and `other` takes what is left.
GitCloneResult classify(int exitCode, const QString& stderrText)
{
    if (exitCode == 90 || exitCode == 127) {
        return GitCloneResult::failed(GitCloneFailure::noGit);
    }
    if (exitCode == 91) {
        return GitCloneResult::failed(GitCloneFailure::exists);
    }
    if (exitCode == 93) {
        static const QRegularExpression version(QStringLiteral("quillmere:old-git:(\\S*)"));
        const QRegularExpressionMatch match = version.match(stderrText);
        return GitCloneResult::failed(GitCloneFailure::oldGit,
                                      match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt);
    }
    const QString detail = detailOf(stderrText);
    // The output is lowered once, so the texts searched for below must be written in lower case.
    const QString lower = stderrText.toLower();
    const auto any = [&lower](std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            if (lower.contains(QLatin1String(text))) {
                return true;
            }
        }
        return false;
    };
    if (any({"repository not found", "not found"})) {
        return GitCloneResult::failed(GitCloneFailure::notFound, detail);
    }
    // Tested before the network texts because git words a refused request as "unable to access ...
    // error: 403", which contains both. With the order turned round, a bad token would be reported
    // as a network failure.
    if (any({"authentication failed", "could not read username", "403"})) {
        return GitCloneResult::failed(GitCloneFailure::auth, detail);
    }
    if (any({"could not resolve host", "unable to access", "timed out"})) {
        return GitCloneResult::failed(GitCloneFailure::network, detail);
    }
    return GitCloneResult::failed(GitCloneFailure::other, detail);
}

QCoro::Task<std::optional<QString>> findLocalGit()
{
    const QStringList candidates{QStringLiteral("git")};
    for (const QString& candidate : candidates) {
        // Only an absolute path can be checked this way; a bare name is left to the system's
        // program search.
        if (candidate.startsWith(QLatin1Char('/')) && !QFileInfo::exists(candidate)) {
            continue;
        }
        QProcess process;
        process.setProgram(candidate);
        process.setArguments({QStringLiteral("--version")});
        process.setStandardInputFile(QProcess::nullDevice());
        if (!started(process)) {
            continue;
        }
        auto job = qCoro(process);
        const bool finished = co_await job.waitForFinished(std::chrono::milliseconds(kVersionTimeout));
        // The process is killed and waited for before it goes out of scope, as a QProcess must not
        // be destroyed while its program runs.
        if (!finished) {
            process.kill();
            process.waitForFinished(1000);
            continue;
        }
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
            co_return candidate;
        }
    }
    co_return std::nullopt;
}

// Expected failures come back as results, while a clone that cannot start or runs out of time
// throws GitCloneException.
QCoro::Task<GitCloneResult> cloneLocal(std::optional<QString> branch, QString folder, QString token, QString url,
                                       QString origin)
{
    const std::optional<QString> git = co_await findLocalGit();
    if (!git) {
        co_return GitCloneResult::failed(GitCloneFailure::noGit);
    }
    {
        QProcess version;
        version.setProgram(*git);
        version.setArguments({QStringLiteral("--version")});
        version.setStandardInputFile(QProcess::nullDevice());
        if (started(version)) {
            auto job = qCoro(version);
            co_await job.waitForFinished(-1);
            static const QRegularExpression number(QStringLiteral("(\\d+)\\.(\\d+)"));
            const QRegularExpressionMatch match = number.match(QString::fromLocal8Bit(version.readAllStandardOutput()));
            // "git version 2.30.1" gives 2 and 30 and is refused as "2.30"; 2.31 and 3.0 pass.
            // Output without a version number does not stop the clone.
            if (match.hasMatch()) {
                const int major = match.captured(1).toInt();
                const int minor = match.captured(2).toInt();
                if (major < 2 || (major == 2 && minor < 31)) {
                    co_return GitCloneResult::failed(GitCloneFailure::oldGit, match.captured(1) + QLatin1Char('.')
                                                                                  + match.captured(2));
                }
            }
        }
    }
    const QString destination = destinationOf(folder);
    const QFileInfo target(destination);
    // exists() follows links and says no for a broken one, so the link itself is asked for as
    // well.
    if (target.exists() || target.isSymLink()) {
        co_return GitCloneResult::failed(GitCloneFailure::exists);
    }
    QStringList arguments{QStringLiteral("clone")};
    // No branch, or an empty one, leaves the choice to the remote's default.
    if (branch && !branch->isEmpty()) {
        arguments << QStringLiteral("--branch") << *branch;
    }
    arguments << QStringLiteral("--") << url << destination;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> variables = environment(token, origin);
    // Inserting replaces variables of the same name inherited from this program's environment.
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
        env.insert(it.key(), it.value());
    }
    QProcess process;
    process.setProgram(*git);
    process.setArguments(arguments);
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!started(process)) {
        throw GitCloneException(QStringLiteral("start_failed"), process.errorString());
    }
    auto job = qCoro(process);
    const bool finished = co_await job.waitForFinished(std::chrono::milliseconds(kCloneTimeout));
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        throw GitCloneException(QStringLiteral("timeout"));
    }
    const QString stderrText = QString::fromLocal8Bit(process.readAllStandardError());
    // A crash becomes -1, so it can never pass as the success code 0.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (code != 0) {
        co_return classify(code, stderrText);
    }
    co_return GitCloneResult::success(destination);
}

} // namespace GitClone

GitCloneServiceImpl::GitCloneServiceImpl(std::shared_ptr<SessionClock> clock, QString origin)
    : clock_(std::move(clock)), origin_(std::move(origin))
{
}

QCoro::Task<bool> GitCloneServiceImpl::waitConnected(ResilientSession& session) const
{
    const bool connected = co_await waitConnected(session.link());
    co_return connected;
}

// Answers at once when the link is already settled; otherwise the first of a link change and the
// timer decides. Running out of time counts as not connected.
QCoro::Task<bool> GitCloneServiceImpl::waitConnected(Observable<LinkStatus>& link) const
{
    if (const std::optional<bool> now = decided(link.value().state)) {
        co_return *now;
    }
    // Shared by the listener and the timer through `settle`, so it lives as long as either
    // callback does.
    struct Wait {
        OnceEvent done;
        std::optional<bool> answer;
    };
    auto wait = std::make_shared<Wait>();
    const auto settle = [wait](bool answer) {
        // Only the first answer counts: a timer that runs after the link came up changes nothing,
        // and the event fires once. The answer is stored before firing because the resumed
        // coroutine reads it.
        if (!wait->answer) {
            wait->answer = answer;
            wait->done.fire();
        }
    };
    // Nothing suspends between the check above and this subscription, so the wait starts from the
    // state just read.
    Subscription listener = link.subscribe([settle](const LinkStatus& status) {
        if (const std::optional<bool> answer = decided(status.state)) {
            settle(*answer);
        }
    });
    // Held in the coroutine so that the clock lasts through the wait.
    std::shared_ptr<SessionClock> clock = clock_;
    Subscription timer = clock->schedule(kConnectWait, [settle] { settle(false); });
    co_await wait->done;
    co_return *wait->answer;
}

QCoro::Task<GitCloneResult> GitCloneServiceImpl::remote(std::shared_ptr<TerminalSession> session,
                                                    std::optional<QString> branch, QString folder, QString token,
                                                    QString url) const
{
    // Only a ResilientSession can run commands here; any other session, or none, is reported as
    // not connected.
    auto ssh = std::dynamic_pointer_cast<ResilientSession>(session);
    if (!ssh) {
        co_return GitCloneResult::failed(GitCloneFailure::notConnected);
    }
    // Copied before the wait, so that the code after it does not read the service's member.
    const QString origin = origin_;
    const bool connected = co_await waitConnected(*ssh);
    if (!connected) {
        co_return GitCloneResult::failed(GitCloneFailure::notConnected);
    }
    // Holding `ssh` keeps the session alive for the whole clone. The session takes the input
    // before the timeout, the other way round from Exec.
    GitClone::Exec exec = [ssh](QString command, std::chrono::milliseconds timeout, QString input) {
        return ssh->exec(std::move(command), std::move(input), timeout);
    };
    GitCloneResult result = co_await GitClone::cloneRemote(std::move(exec), std::move(branch), std::move(folder),
                                                           std::move(token), std::move(url), origin);
    co_return result;
}

QCoro::Task<GitCloneResult> GitCloneServiceImpl::local(std::optional<QString> branch, QString folder, QString token,
                                                       QString url) const
{
    return GitClone::cloneLocal(std::move(branch), std::move(folder), std::move(token), std::move(url), origin_);
}

} // namespace qm
