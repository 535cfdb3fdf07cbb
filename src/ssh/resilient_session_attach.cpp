#include "ssh/resilient_session_attach.h"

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

// Whether screen lists the kept session as attached (to any client).
QCoro::Task<bool> screenAttached(Exec exec, QString sessionId)
{
    const AttachExecResult listed = co_await exec(RemotePersistence::screenList(), kClientCountTimeout);
    const QString name = QLatin1Char('.') + RemotePersistence::sessionName(sessionId);
    for (const QString& line : listed.stdoutText.split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        const qsizetype end = entry.indexOf(QLatin1Char('\t'));
        if (entry.left(end).endsWith(name) && entry.contains(QStringLiteral("(Attached)"), Qt::CaseInsensitive)) {
            co_return true;
        }
    }
    co_return false;
}

} // namespace

QCoro::Task<std::optional<int>> attachedBeforeDetach(Exec exec, ActivePersistence persistence, QString sessionId,
                                                     QString socket)
{
    try {
        if (persistence == ActivePersistence::tmux) {
            co_return co_await tmuxClientCount(exec, sessionId, socket);
        }
        if (persistence == ActivePersistence::screen) {
            const AttachExecResult others =
                co_await exec(RemotePersistence::screenHasOtherClients(sessionId), kClientCountTimeout);
            co_return others.exitCode == 0 ? 2 : 1;
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> killCommandIfLast(Exec exec, SessionClock& clock, ActivePersistence persistence,
                                                      QString sessionId, QString socket, std::optional<int> countBefore)
{
    if (persistence == ActivePersistence::screen) {
        if (countBefore && *countBefore >= 2) {
            co_return std::nullopt; // shared in multiuser mode
        }
        // A client attached with `screen -x` shows only as the session still being attached once
        // this device's client has gone (which may take the host a moment to notice).
        const auto deadline = clock.now() + kKillPollWindow;
        try {
            while (true) {
                const bool attached = co_await screenAttached(exec, sessionId);
                if (!attached) {
                    co_return RemotePersistence::screenKill(sessionId);
                }
                if (clock.now() >= deadline) {
                    co_return std::nullopt;
                }
                co_await sleepOn(clock, kKillPollInterval);
            }
        } catch (...) {
            co_return RemotePersistence::screenKill(sessionId);
        }
    }
    if (persistence != ActivePersistence::tmux) {
        co_return std::nullopt;
    }
    const QString kill = RemotePersistence::tmuxKill(sessionId, socket);
    const auto deadline = clock.now() + kKillPollWindow;
    std::optional<int> count;
    try {
        // The host may still list this client for a moment after its channel closed.
        while (true) {
            count = co_await tmuxClientCount(exec, sessionId, socket);
            if (!count || *count == 0 || (countBefore && *count < *countBefore) || clock.now() >= deadline) {
                break;
            }
            co_await sleepOn(clock, kKillPollInterval);
        }
    } catch (...) {
        co_return kill;
    }
    if (!count || *count == 0) {
        co_return kill;
    }
    if (countBefore && *count >= *countBefore) {
        co_return *count == 1 ? std::optional<QString>(kill) : std::nullopt;
    }
    co_return std::nullopt;
}

} // namespace qm::SessionAttach
