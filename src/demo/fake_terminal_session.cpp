/*
 * Plays a terminal session without any network: timers on the session clock move the link status,
 * and typed text is echoed and answered with canned output in the same terminal. Keys travel from
 * terminal.onOutput through a queued sendText to feed, which edits the current line and runs it on
 * Enter. Connecting, reconnecting and switching paths share one timer, so starting one cancels
 * what was pending. Sessions have to come from make, which sets the self pointer that input and
 * closing rely on. Closing sets the link to closed first and calls onClosed last, since that
 * callback may release the session.
 */
#include "demo/fake_terminal_session.h"

#include "demo/fake_data.h"
#include "terminal/terminal_links.h"

#include <QTimer>
#include <QtGlobal>

#include <exception>

namespace qm {

namespace {
const QString kReattachLine = QStringLiteral("\r\n\033[2mquillmere: session rattachée\033[0m\r\n");

// Two missing paths do not count as the same place.
bool samePlace(const std::optional<HostPath>& a, const std::optional<HostPath>& b)
{
    return a && b && a->sameEndpoint(*b);
}

LinkStatus statusOf(LinkState state, int attempt = 0)
{
    LinkStatus status;
    status.state = state;
    status.attempt = attempt;
    return status;
}

// User "root" on address "db1" and port 22 gives "root@db1:22".
QString endpointFor(const QString& user, const HostPath& path)
{
    return user + QLatin1Char('@') + path.address + QLatin1Char(':') + QString::number(path.port);
}
} // namespace

// Members are initialized in the order the class declares them: persistence and forcedPath have to
// come before options_, which moves the options away, and endpoint_ after it.
FakeSessionCore::FakeSessionCore(Options options)
    : persistence(options.persistence), forcedPath(options.forcedPath), terminal(terminalWordSeparators()),
      options_(std::move(options)), endpoint_(options_.endpoint)
{
    if (!options_.clock) {
        options_.clock = std::make_shared<QtSessionClock>();
    }
    LinkStatus initial = statusOf(LinkState::connecting);
    // With fewer than two paths there is nothing to choose: currentPath_ stays empty and the first
    // status names no path.
    if (options_.paths.size() >= 2) {
        currentPath_ = options_.forcedPath.value_or(options_.paths.front());
        initial.forcedPath = currentPath_;
    }
    link.set(initial);
    // What is typed into the terminal reaches the shell on the next turn of the event loop: the
    // shell writes back into the same terminal, which must not happen inside its key handling.
    terminal.onOutput = [this](QByteArrayView bytes) {
        const QString text = QString::fromUtf8(bytes);
        // self is read when a key arrives, not at construction, because make fills it in
        // afterwards. If the session ends before the queued turn, the text is dropped.
        std::weak_ptr<TerminalSession> weak = self;
        QTimer::singleShot(0, [weak, this, text] {
            if (auto alive = weak.lock()) {
                sendText(text);
            }
        });
    };
}

FakeSessionCore::~FakeSessionCore()
{
    // The callback holds a raw this, so it is removed before the members are destroyed.
    terminal.onOutput = nullptr;
}

// Gives nullptr for a null session and for one that is not a fake.
FakeSessionCore* FakeSessionCore::of(const TerminalSession* session)
{
    return const_cast<FakeSessionCore*>(dynamic_cast<const FakeSessionCore*>(session));
}

QString FakeSessionCore::titleOf() const
{
    return customName.value().value_or(options_.defaultTitle);
}

bool FakeSessionCore::persistent() const
{
    const ActivePersistence p = persistence.value();
    return p == ActivePersistence::tmux || p == ActivePersistence::screen;
}

// Never empty: without stored paths it gives one unlabelled path to the prompt host on port 22.
std::vector<HostPath> FakeSessionCore::pathsOf() const
{
    if (!options_.paths.empty()) {
        return options_.paths;
    }
    return {HostPath{QString(), options_.promptHost, 22}};
}

// A status that names no path inherits the current one, so callers need not repeat it at each
// change.
void FakeSessionCore::setStatus(LinkStatus status)
{
    if (currentPath_ && !status.forcedPath) {
        status.forcedPath = currentPath_;
    }
    link.set(std::move(status));
}

void FakeSessionCore::write(const QString& text)
{
    terminal.write(text.toUtf8());
}

QString FakeSessionCore::prompt() const
{
    return QStringLiteral("\033[1;32m") + options_.user + QLatin1Char('@') + options_.promptHost
        + QStringLiteral("\033[0m:\033[1;34m~\033[0m$ ");
}

void FakeSessionCore::simulateConnect()
{
    cancelTimer();
    setStatus(statusOf(LinkState::connecting));
    timer_ = options_.clock->schedule(kConnectDelay, [this] {
        setStatus(statusOf(LinkState::connected));
        // The banner appears once per session. prefill sets the same flag, so a session that
        // already shows earlier text gets no login banner when it connects.
        if (!bannerShown_) {
            bannerShown_ = true;
            std::optional<QString> tool;
            if (persistence.value() == ActivePersistence::tmux) {
                tool = QStringLiteral("tmux");
            } else if (persistence.value() == ActivePersistence::screen) {
                tool = QStringLiteral("screen");
            }
            for (const QString& text : fakeLoginBanner(options_.user, options_.promptHost, tool)) {
                write(text);
            }
        }
        if (options_.log) {
            options_.log->add({.endpoint = endpoint_, .event = QStringLiteral("connected"), .hostId = options_.hostId});
        }
    });
}

void FakeSessionCore::prefill(const QString& text)
{
    bannerShown_ = true;
    write(text);
    write(prompt());
}

void FakeSessionCore::driveLink()
{
    // A connect still pending would otherwise overwrite the failure with connected.
    cancelTimer();
    LinkStatus status = statusOf(LinkState::failed);
    status.reason = QStringLiteral("host_key_changed");
    setStatus(status);
}

void FakeSessionCore::driveAlsoOpenOn(const QStringList& names)
{
    // Observers hear only of real changes; the same names in another order count as one.
    if (names != alsoOpenOn.value()) {
        alsoOpenOn.set(names);
    }
}

const std::vector<SessionLink>& FakeSessionCore::driveLinks(std::vector<SessionLink> next)
{
    links.set(std::move(next));
    return links.value();
}

void FakeSessionCore::writeReattachLine()
{
    write(kReattachLine);
    write(prompt());
}

// Unlike simulateConnect, this ends with the reattach line and a prompt, and writes neither a
// banner nor a log entry.
void FakeSessionCore::reconnectNow()
{
    if (link.value().state == LinkState::connected) {
        return;
    }
    setStatus(statusOf(LinkState::connecting));
    cancelTimer();
    timer_ = options_.clock->schedule(kConnectDelay, [this] {
        setStatus(statusOf(LinkState::connected));
        writeReattachLine();
    });
}

// Takes the stored path with the same endpoint, so the label comes from the stored copy. No path,
// or an unknown one, only clears forcedPath and leaves the running connection alone.
void FakeSessionCore::usePath(const std::optional<HostPath>& path)
{
    std::optional<HostPath> match;
    if (path) {
        for (const HostPath& stored : options_.paths) {
            if (stored.sameEndpoint(*path)) {
                match = stored;
                break;
            }
        }
    }
    forcedPath.set(match);
    if (!match) {
        return;
    }
    // Choosing the path already in use does not interrupt a connected session; in any other state
    // the switch below still runs.
    if (samePlace(currentPath_, match) && link.value().state == LinkState::connected) {
        return;
    }
    currentPath_ = match;
    // Updated before the log entry, which thus names the new endpoint.
    endpoint_ = endpointFor(options_.user, *match);
    if (options_.log) {
        const QString detail = match->label.isEmpty() ? match->key() : match->label;
        options_.log->add({.endpoint = endpoint_, .event = QStringLiteral("path_forced"), .hostId = options_.hostId,
                           .detail = detail});
    }
    cancelTimer();
    LinkStatus switching = statusOf(LinkState::reconnecting, 1);
    switching.reason = QStringLiteral("path_switch");
    switching.retryAt = nowUtc() + std::chrono::duration_cast<std::chrono::microseconds>(kPathSwitchDelay);
    switching.forcedPath = match;
    link.set(switching);
    const HostPath chosen = *match;
    // The path is captured by value because match is gone when the timer fires.
    timer_ = options_.clock->schedule(kPathSwitchDelay, [this, chosen] {
        LinkStatus connected = statusOf(LinkState::connected);
        connected.forcedPath = chosen;
        link.set(connected);
        writeReattachLine();
    });
}

void FakeSessionCore::rename(const std::optional<QString>& name)
{
    // "  db  " becomes "db"; blank or missing names clear the custom name, and titleOf falls back
    // to the default title.
    const QString trimmed = name.value_or(QString()).trimmed();
    customName.set(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

void FakeSessionCore::sendText(const QString& text)
{
    // Input outside the connected state is discarded, not queued.
    if (link.value().state != LinkState::connected) {
        return;
    }
    // Ending the shell drops the session from the manager's list: stay alive until done here.
    const std::shared_ptr<TerminalSession> keep = self.lock();
    feed(text);
}

// Handles one character at a time. For "ls\r", "l" and "s" are added to line_ and echoed, then the
// return prints a line break, the canned output of "ls" and a new prompt.
void FakeSessionCore::feed(const QString& text)
{
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit == u'\r' || unit == u'\n') {
            write(QStringLiteral("\r\n"));
            const QString lineText = std::exchange(line_, QString());
            write(fakeCommandOutput(lineText, options_.user, options_.promptHost));
            const QString trimmed = lineText.trimmed();
            if (trimmed == QLatin1String("exit") || trimmed == QLatin1String("logout")) {
                endShell();
                // Text after the exit is dropped: "exit\rls\r" never runs "ls".
                return;
            }
            write(prompt());
        } else if (unit == 127 || unit == 8) {
            // Without this check, backspace on an empty line would erase the prompt. The echo
            // steps back, overwrites with a space and steps back again.
            if (!line_.isEmpty()) {
                line_.chop(1);
                write(QStringLiteral("\b \b"));
            }
        } else if (unit == 3) {
            line_.clear();
            write(QStringLiteral("^C\r\n") + prompt());
        } else if (unit == 12) {
            // Ctrl+L clears the screen but keeps the unfinished line, so it is drawn again after
            // the prompt.
            write(QStringLiteral("\033[2J\033[H") + prompt() + line_);
        } else if (unit == 4) {
            // Ctrl+D ends the shell even when the line holds text.
            write(QStringLiteral("logout\r\n"));
            endShell();
            // Tab is taken literally; control codes not handled above are ignored.
            return;
        } else if (unit == 9 || unit >= 32) {
            line_.append(ch);
            write(QString(ch));
        }
    }
}

// The shell's own end skips closeWith: no revoker or keeper runs and nothing is logged.
void FakeSessionCore::endShell()
{
    link.set(statusOf(LinkState::closed));
    if (options_.onClosed) {
        options_.onClosed(options_.id);
    }
}

QCoro::Task<> FakeSessionCore::runSnippet(QString snippetId)
{
    if (!snippetResolver) {
        co_return;
    }
    std::optional<QString> script = snippetResolver(snippetId);
    if (!script) {
        co_return;
    }
    // The last line runs only when a line end follows: "uptime" is sent as "uptime\n", while a
    // script that already ends in one gets no extra empty command.
    if (!script->endsWith(QLatin1Char('\n'))) {
        script->append(QLatin1Char('\n'));
    }
    sendText(*script);
}

QCoro::Task<> FakeSessionCore::close()
{
    // Without a closeKeeps callback the session asks to be kept; closeWith still decides whether
    // it can be.
    const bool keeps = closeKeeps ? closeKeeps() : true;
    co_await closeWith(!keeps);
}

QCoro::Task<> FakeSessionCore::terminate()
{
    co_await closeWith(true);
}

QCoro::Task<> FakeSessionCore::closeWith(bool terminate)
{
    // Holds the session across the waits and the onClosed callback, either of which may see its
    // last other owner go.
    const std::shared_ptr<TerminalSession> keepAlive = self.lock();
    cancelTimer();
    if (link.value().state == LinkState::closed) {
        co_return;
    }
    if (linkRevoker) {
        co_await linkRevoker();
        // Another close may have finished during the wait; a second pass would log and report the
        // end twice.
        if (link.value().state == LinkState::closed) {
            co_return;
        }
    }
    // Keeping needs tmux or screen, a host id and no terminate. A tmux session with a host id logs
    // "kept" on a keeping close and "kill-session" on terminate; a plain shell logs
    // "closed_by_user".
    const bool keep = persistent() && !terminate && options_.hostId.has_value();
    // Set before the keeper is awaited, so a second close in the meantime returns at once.
    link.set(statusOf(LinkState::closed));
    if (options_.log) {
        const QString detail = keep ? QStringLiteral("kept")
            : persistent()          ? QStringLiteral("kill-session")
                                    : QStringLiteral("closed_by_user");
        options_.log->add({.endpoint = endpoint_, .event = QStringLiteral("disconnected"), .hostId = options_.hostId,
                           .detail = detail});
    }
    if (keep && keeper) {
        // A kept-session record that cannot be written (a locked vault) must not leave a closed
        // session in the list: the failure is only logged.
        try {
            co_await keeper(*this);
        } catch (const std::exception& e) {
            qWarning("demo: kept session of %s not recorded: %s", qPrintable(options_.id), e.what());
        }
    }
    if (options_.onClosed) {
        options_.onClosed(options_.id);
    }
}

std::shared_ptr<FakeTerminalSession> FakeTerminalSession::make(Options options)
{
    auto session = std::make_shared<FakeTerminalSession>(std::move(options));
    // A constructor cannot do this, as the shared owner does not exist until make_shared returns.
    session->self = session;
    return session;
}

FakeLocalTerminalSession::FakeLocalTerminalSession(Options options, QString sessionId)
    : FakeSessionOf(std::move(options)), localSessionId_(std::move(sessionId))
{
}

std::shared_ptr<FakeLocalTerminalSession> FakeLocalTerminalSession::make(Options options, std::optional<QString> sessionId)
{
    options.endpoint = QString::fromLatin1(kShell);
    options.hostId.reset();
    options.terminalPaletteId.reset();
    options.paths.clear();
    options.forcedPath.reset();
    // Built before options is moved from. Without a given session id, an options id of "7" yields
    // "local7".
    const QString kept = sessionId.value_or(QStringLiteral("local") + options.id);
    auto session = std::make_shared<FakeLocalTerminalSession>(std::move(options), kept);
    session->self = session;
    return session;
}

QString FakeLocalTerminalSession::prompt() const
{
    return QStringLiteral("\033[1;32m") + user() + QLatin1Char('@') + promptHost()
        + QStringLiteral("\033[0m \033[1;34m~\033[0m % ");
}

// Goes straight to connected, with no delay or connecting stage. The flag keeps the remote login
// banner out.
void FakeLocalTerminalSession::startShell()
{
    cancelTimer();
    bannerShown_ = true;
    LinkStatus connected;
    connected.state = LinkState::connected;
    FakeSessionCore::link.set(connected);
    write(QStringLiteral("Last login: Tue Sep 22 09:12:04 on ttys003\r\n") + prompt());
}

// Nothing is kept, revoked or logged for a local shell; a second close does nothing.
QCoro::Task<> FakeLocalTerminalSession::close()
{
    cancelTimer();
    if (FakeSessionCore::link.value().state != LinkState::closed) {
        const std::shared_ptr<TerminalSession> keepAlive = self.lock();
        LinkStatus closed;
        closed.state = LinkState::closed;
        FakeSessionCore::link.set(closed);
        if (options_.onClosed) {
            options_.onClosed(options_.id);
        }
    }
    co_return;
}

} // namespace qm
