#include "ssh/resilient_session_attach.h"

#include "core/log_categories.h"

#include <QStringList>

namespace qm::SessionAttach {

namespace {

const QString kPathAssignment = QStringLiteral(
    "PATH=\"$PATH:/opt/homebrew/bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:/snap/bin:"
    "$HOME/.local/opt/quillmere/bundle/bin:/Applications/Quillmere.app/Contents/MacOS\"");

} // namespace

QString detectCommand(SessionPersistence persistence)
{
    switch (persistence) {
    case SessionPersistence::none:
        return {};
    case SessionPersistence::automatic:
        return kPathAssignment
               + QStringLiteral("; tmux -V >/dev/null 2>&1 && echo tmux || { command -v screen >/dev/null 2>&1 && "
                                "echo screen || echo none; }");
    case SessionPersistence::tmux:
        return kPathAssignment + QStringLiteral("; tmux -V >/dev/null 2>&1 && echo tmux || echo none");
    case SessionPersistence::screen:
        return kPathAssignment + QStringLiteral("; command -v screen >/dev/null 2>&1 && echo screen || echo none");
    }
    return {};
}

QCoro::Task<Plan> prepare(Exec exec, Input in, std::function<bool()> isCurrent,
                          std::function<void(ActivePersistence)> onDetected)
{
    Plan plan;
    plan.tmuxSocket = in.tmuxSocket;
    plan.scrollbackPrefilled = in.scrollbackPrefilled;
    plan.persistence = in.persistence;
    auto stale = [&] {
        plan.stale = !isCurrent();
        return plan.stale;
    };

    if (plan.persistence == ActivePersistence::unknown) {
        if (in.specPersistence == SessionPersistence::none) {
            plan.persistence = ActivePersistence::none;
        } else {
            const AttachExecResult detected = co_await exec(detectCommand(in.specPersistence), kExecTimeout);
            if (stale()) {
                co_return plan;
            }
            plan.persistence = RemotePersistence::parseDetect(detected.stdoutText);
        }
        if (onDetected) {
            onDetected(plan.persistence);
        }
    }

    if (plan.persistence == ActivePersistence::tmux) {
        AttachExecResult has = co_await exec(RemotePersistence::tmuxHasSession(in.sessionId, plan.tmuxSocket), kExecTimeout);
        if (stale()) {
            co_return plan;
        }
        bool found = has.exitCode == 0;
        if (!found && (in.handoff || in.reconnection)
            && plan.tmuxSocket == QLatin1String(RemotePersistence::kTmuxSocket)) {
            for (const char* legacy : RemotePersistence::kLegacyTmuxSockets) {
                const QString socket = QString::fromLatin1(legacy);
                has = co_await exec(RemotePersistence::tmuxHasSession(in.sessionId, socket), kExecTimeout);
                if (stale()) {
                    co_return plan;
                }
                if (has.exitCode == 0) {
                    plan.tmuxSocket = socket;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            plan.tmuxSocket = QString::fromLatin1(RemotePersistence::kTmuxSocket);
            const AttachExecResult created =
                co_await exec(RemotePersistence::tmuxCreate(in.sessionId, in.columns, in.rows), kExecTimeout);
            if (stale()) {
                co_return plan;
            }
            if (created.exitCode != 0) {
                plan.persistence = ActivePersistence::none; // for good: the shell runs without a multiplexer
            }
        }
    }

    if (plan.persistence == ActivePersistence::tmux) {
        if (in.shared) {
            try {
                co_await exec(RemotePersistence::tmuxSetWindowSizeLatest(plan.tmuxSocket), kExecTimeout);
            } catch (...) {
                // Only a nicer size for several clients; the attach works without it.
                logCaughtFailure(lcSsh(), "tmux window size");
            }
            if (stale()) {
                co_return plan;
            }
            if (in.handoff && !plan.scrollbackPrefilled) {
                std::optional<AttachExecResult> captured;
                try {
                    captured = co_await exec(RemotePersistence::tmuxCapturePane(in.sessionId, plan.tmuxSocket),
                                             kCaptureTimeout);
                } catch (...) {
                    logCaughtFailure(lcSsh(), "tmux scrollback capture");
                }
                if (stale()) {
                    co_return plan;
                }
                plan.scrollbackPrefilled = true;
                if (captured && captured->exitCode == 0) {
                    plan.scrollback = RemotePersistence::scrollbackToTerminal(captured->stdoutText);
                }
            }
        }
        plan.shellCommand = RemotePersistence::tmuxAttach(in.sessionId, !in.shared, plan.tmuxSocket);
    } else if (plan.persistence == ActivePersistence::screen) {
        plan.shellCommand = in.handoff ? RemotePersistence::screenAttachShared(in.sessionId)
                                       : RemotePersistence::screenAttach(in.sessionId);
    }
    plan.shellRows = plan.persistence == ActivePersistence::tmux && in.rows > 1 ? in.rows - 1 : in.rows;
    co_return plan;
}

QCoro::Task<std::optional<int>> tmuxClientCount(const Exec& exec, QString sessionId, QString socket)
{
    const AttachExecResult listed = co_await exec(RemotePersistence::tmuxListClients(sessionId, socket), kClientCountTimeout);
    if (listed.exitCode != 0) {
        co_return std::nullopt;
    }
    int count = 0;
    for (const QString& line : listed.stdoutText.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            ++count;
        }
    }
    co_return count;
}

namespace {

// Whether screen lists the kept session as attached (to any client); none when the listing does
// not say (the session missing from it, or shown in another state).
QCoro::Task<std::optional<bool>> screenAttached(Exec exec, QString sessionId)
{
    const AttachExecResult listed = co_await exec(RemotePersistence::screenList(), kClientCountTimeout);
    const QString name = QLatin1Char('.') + RemotePersistence::sessionName(sessionId);
    for (const QString& line : listed.stdoutText.split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        const qsizetype end = entry.indexOf(QLatin1Char('\t'));
        if (end < 0 || !entry.left(end).endsWith(name)) {
            continue;
        }
        if (entry.contains(QStringLiteral("(Attached)"), Qt::CaseInsensitive)) {
            co_return true;
        }
        if (entry.contains(QStringLiteral("(Detached)"), Qt::CaseInsensitive)) {
            co_return false;
        }
    }
    co_return std::nullopt;
}

// Polls `alone` (true: no client but this one, which may still be listed for a moment; false:
// another client; none: no clear answer) and says whether "alone" held for a whole window. The
// window starts at the first "alone"; a client seen again restarts it. Any doubt (no clear answer,
// a failed probe, no window of "alone" before the time is up) says no: the session is kept.
// This device's own client can stay listed for seconds on a busy host, so the first "alone" is
// waited for longer than one window, and a window once started may run to its end.
QCoro::Task<bool> aloneForAWindow(SessionClock& clock, std::function<QCoro::Task<std::optional<bool>>()> alone)
{
    const auto start = clock.now();
    const auto firstAloneBy = start + 4 * kKillPollWindow;
    const auto giveUp = start + 6 * kKillPollWindow;
    std::optional<std::chrono::milliseconds> since;
    try {
        while (true) {
            const std::optional<bool> answer = co_await alone();
            if (!answer) {
                co_return false;
            }
            const auto now = clock.now();
            if (!*answer) {
                since.reset();
            } else if (!since) {
                since = now;
            }
            if (since && now - *since >= kKillPollWindow) {
                co_return true;
            }
            if ((!since && now >= firstAloneBy) || now >= giveUp) {
                co_return false;
            }
            co_await sleepOn(clock, kKillPollInterval);
        }
    } catch (...) {
        logCaughtFailure(lcSsh(), "waiting for the last client to leave");
    }
    co_return false;
}

QCoro::Task<std::optional<bool>> screenAlone(Exec exec, QString sessionId)
{
    const std::optional<bool> attached = co_await screenAttached(exec, sessionId);
    if (!attached) {
        co_return std::nullopt;
    }
    const bool alone = !*attached;
    co_return alone;
}

QCoro::Task<std::optional<bool>> tmuxAlone(Exec exec, QString sessionId, QString socket, int countBefore)
{
    const std::optional<int> count = co_await tmuxClientCount(exec, sessionId, socket);
    if (!count) {
        co_return std::nullopt;
    }
    // With this client the only one before, a single client still listed is this one on its way out.
    const bool alone = *count == 0 || (countBefore == 1 && *count == 1);
    co_return alone;
}

} // namespace

QCoro::Task<std::optional<int>> attachedBeforeDetach(Exec exec, ActivePersistence persistence, QString sessionId,
                                                     QString socket)
{
    try {
        if (persistence == ActivePersistence::tmux) {
            const auto count = co_await tmuxClientCount(exec, sessionId, socket);
            co_return count;
        }
        if (persistence == ActivePersistence::screen) {
            const AttachExecResult others =
                co_await exec(RemotePersistence::screenHasOtherClients(sessionId), kClientCountTimeout);
            co_return others.exitCode == 0 ? 2 : 1;
        }
    } catch (...) {
        logCaughtFailure(lcSsh(), "counting clients before detach");
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> killCommandIfLast(Exec exec, SessionClock& clock, ActivePersistence persistence,
                                                      QString sessionId, QString socket, std::optional<int> countBefore)
{
    // Killing a session another client still uses loses that user's work; keeping one nobody uses
    // costs little. So the count before must be known and show no other client.
    if (persistence != ActivePersistence::screen && persistence != ActivePersistence::tmux) {
        co_return std::nullopt;
    }
    if (!countBefore || *countBefore >= 2) {
        co_return std::nullopt;
    }
    const int before = *countBefore;
    // A `screen -x` client shows only as the session staying attached once this device's client
    // has gone, which the host may take a moment to notice.
    std::function<QCoro::Task<std::optional<bool>>()> alone;
    if (persistence == ActivePersistence::screen) {
        alone = [exec, sessionId] { return screenAlone(exec, sessionId); };
    } else {
        alone = [exec, sessionId, socket, before] { return tmuxAlone(exec, sessionId, socket, before); };
    }
    const bool last = co_await aloneForAWindow(clock, alone);
    if (!last) {
        co_return std::nullopt;
    }
    const QString kill = persistence == ActivePersistence::screen ? RemotePersistence::screenKill(sessionId)
                                                                   : RemotePersistence::tmuxKill(sessionId, socket);
    co_return kill;
}

} // namespace qm::SessionAttach
