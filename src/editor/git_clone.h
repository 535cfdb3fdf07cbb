#pragma once

#include "core/coded_exception.h"
#include "core/contracts/git_clone.h"
#include "core/contracts/session_records.h"
#include "core/observable.h"
#include "core/session_clock.h"
#include "ssh/ssh_transport.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class ResilientSession;
class TerminalSession;

// A local clone that could not run: "start_failed" (git could not be started), "timeout".
QM_CODED_EXCEPTION(GitCloneException);

// Clones a GitHub repository on a host (a script over the session's exec channel) or on this
// computer (the local git). The token reaches git only through its environment, as an extra
// header for the GitHub origin; it is never on a command line.
namespace GitClone {

// GitHub's web origin, the only address the header is sent to.
inline const QString kGithubOrigin = QStringLiteral("https://github.com/");
constexpr std::chrono::seconds kCloneTimeout{600};
constexpr std::chrono::seconds kVersionTimeout{10};

// Runs a command over a connected session: command, time-out, standard input.
using Exec = std::function<QCoro::Task<SshExecResult>(QString command, std::chrono::milliseconds timeout, QString input)>;

// The text as one single-quoted POSIX shell word (the system's one quoting routine).
QString quote(const QString& text);
// The shell word for a path typed by the user, "~" expanded by the shell.
QString shellPath(const QString& path);
// "AUTHORIZATION: basic " + base64("x-access-token:" + token).
QString authHeader(const QString& token);
// "http." + origin + ".extraheader".
QString configKey(const QString& origin = kGithubOrigin);
// The variables of a local clone: GIT_TERMINAL_PROMPT, GIT_CONFIG_COUNT, _KEY_0 and _VALUE_0.
QMap<QString, QString> environment(const QString& token, const QString& origin = kGithubOrigin);
// The script of a clone on a host; the header comes in on its standard input.
QString remoteScript(const std::optional<QString>& branch, const QString& folder, const QString& url,
                     const QString& origin = kGithubOrigin);
QCoro::Task<GitCloneResult> cloneRemote(Exec exec, std::optional<QString> branch, QString folder, QString token,
                                        QString url, QString origin = kGithubOrigin);
GitCloneResult classify(int exitCode, const QString& stderrText);
// The name of a runnable git, or none.
QCoro::Task<std::optional<QString>> findLocalGit();
QCoro::Task<GitCloneResult> cloneLocal(std::optional<QString> branch, QString folder, QString token, QString url,
                                       QString origin = kGithubOrigin);

} // namespace GitClone

// The clone on a host through its terminal session (waits for the link, then clones) or on this
// computer.
class GitCloneServiceImpl final : public GitCloneService {
public:
    static constexpr std::chrono::seconds kConnectWait{45};

    explicit GitCloneServiceImpl(std::shared_ptr<SessionClock> clock = std::make_shared<QtSessionClock>(),
                                 QString origin = GitClone::kGithubOrigin);

    // True once the link is connected; false when it fails or closes, or after 45 s.
    QCoro::Task<bool> waitConnected(ResilientSession& session) const;
    QCoro::Task<bool> waitConnected(Observable<LinkStatus>& link) const;
    QCoro::Task<GitCloneResult> remote(std::shared_ptr<TerminalSession> session, std::optional<QString> branch,
                                       QString folder, QString token, QString url) const override;
    QCoro::Task<GitCloneResult> local(std::optional<QString> branch, QString folder, QString token,
                                      QString url) const override;

private:
    std::shared_ptr<SessionClock> clock_;
    QString origin_;
};

} // namespace qm
