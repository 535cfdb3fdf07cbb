/*
 * Runs a local shell in a pseudo-terminal and ties its process, terminal model, link state and
 * vault record together. Output goes from the process through the batcher to the terminal, and the
 * terminal's bytes go back through `sendBytes`. A shell that exits on its own ends in `onExited`,
 * while `close` and `terminate` lead to `end`, which sets `closing_` so that `onExited` leaves the
 * final state to it. Coroutines that touch members after a wait hold a copy of `alive_` and check
 * it first, because the session may be destroyed while they are suspended.
 */
#include "ssh/local_terminal_session.h"

#include "core/log_categories.h"
#include "ssh/live_sessions.h"
#include "ssh/remote_persistence.h"

#include <stdexcept>

namespace qm {

namespace {

// Local shells have no path race: their progress is always idle.
Observable<ConnectProgress>& idleProgress()
{
    // One instance serves all local sessions, so a value set on it would show in each of them.
    static Observable<ConnectProgress> progress;
    return progress;
}

// Drops a process once its own signal handlers have returned. Only our own connections are
// cut: a terminate still waiting on the process must hear its exit.
void retire(std::unique_ptr<PtyProcess> process, std::vector<QMetaObject::Connection>& connections)
{
    // The list is emptied before the disconnects, so a later `start` collects the connections of
    // its new process in an empty list.
    for (const auto& connection : std::exchange(connections, {})) {
        QObject::disconnect(connection);
    }
    if (process) {
        process.release()->deleteLater();
    }
}

} // namespace

LocalTerminalSessionImpl::LocalTerminalSessionImpl(Options options)
    : spawner_(options.spawner),
      multiplexer_(std::move(options.multiplexer)),
      liveSessions_(options.liveSessions),
      localHostId_(std::move(options.localHostId)),
      closeKeepsSession_(std::move(options.closeKeepsSession)),
      snippetById_(std::move(options.snippetById)),
      defaultTitle_(std::move(options.defaultTitle)),
      sessionId_(options.sessionId.value_or(RemotePersistence::newSessionId()))
{
    if (spawner_) {
        shell_ = spawner_->shell();
    }
    terminal_ = std::make_unique<VtermTerminalModel>();
    terminal_->onOutput = [this](QByteArrayView bytes) { sendBytes(bytes); };
    terminal_->onResize = [this](int columns, int rows) { resize(columns, rows); };
    output_ = std::make_unique<TerminalOutputBatcher>(*terminal_);
    link_.set(LinkStatus{});
    if (multiplexer_) {
        persistence_.set(multiplexer_->kind);
    }

    // The callbacks read the members at the moment they are called, so the record sees a later
    // rename, link change or published host without being told the values.
    SessionLiveRecord::View view;
    view.hostId = [this] { return hostId(); };
    view.sessionId = [this] { return sessionId_; };
    view.deviceHost = [] { return false; };
    view.customName = [this] { return customName_.value(); };
    view.specTitle = [this] { return defaultTitle_; };
    view.persistence = [this] { return persistence_.value(); };
    // Turns false as soon as `closing_` is set, although the link still says connected until the
    // process has ended.
    view.open = [this] { return !closing_ && link_.value().state != LinkState::closed; };
    view.connected = [this] { return link_.value().state == LinkState::connected; };
    view.multiPath = [] { return false; };
    view.attachedPath = [] { return std::optional<HostPath>(); };
    view.links = [] { return std::vector<SessionLink>(); };
    view.listsKept = false;
    // A shell that re-attaches to a kept session writes into this device's kept record of it.
    liveRecord_ = std::make_unique<SessionLiveRecord>(multiplexer_ ? liveSessions_ : nullptr, clock_, alsoOpenOn_,
                                                      std::move(view), ownKeptRecord());
    liveRecord_->listen();
}

std::optional<QString> LocalTerminalSessionImpl::hostId() const
{
    // Without a multiplexer the shell cannot be attached to from elsewhere, so it reports no host
    // even when this computer is published.
    if (!multiplexer_ || !localHostId_) {
        return std::nullopt;
    }
    return localHostId_();
}

std::optional<QString> LocalTerminalSessionImpl::ownKeptRecord() const
{
    if (!multiplexer_ || !liveSessions_) {
        return std::nullopt;
    }
    const QString deviceId = liveSessions_->deviceId();
    const QString keptDeviceId = liveSessions_->keptDeviceId();
    for (const LiveSessionItem& record : liveSessions_->all()) {
        // Only detached records count. With device id "d1" both ids are "d1"; without one they are
        // "" and "local", so a record kept without an account is found as well.
        if (record.sessionId == sessionId_ && record.detachedAt
            && (record.deviceId == deviceId || record.deviceId == keptDeviceId)) {
            return record.id;
        }
    }
    return std::nullopt;
}

// The order matters. The flag drops first so that suspended coroutines stop at their next check,
// then the record goes because its view reads the members. The connections are cut before the
// process is killed, so its exit cannot call `onExited` on a session that is being destroyed.
LocalTerminalSessionImpl::~LocalTerminalSessionImpl()
{
    *alive_ = false;
    liveRecord_.reset();
    for (const auto& connection : connections_) {
        QObject::disconnect(connection);
    }
    process_.reset(); // kills and reaps a shell that is still running
    if (terminal_) {
        terminal_->onOutput = nullptr;
        terminal_->onResize = nullptr;
    }
}

QString LocalTerminalSessionImpl::title() const
{
    return customName_.value() ? *customName_.value() : defaultTitle_;
}

Observable<ConnectProgress>& LocalTerminalSessionImpl::connectProgress()
{
    return idleProgress();
}

std::optional<qint64> LocalTerminalSessionImpl::pid() const
{
    return process_ ? std::optional<qint64>(process_->pid()) : std::nullopt;
}

void LocalTerminalSessionImpl::setLink(LinkState state, const std::optional<QString>& reason)
{
    // Built anew each time, so the reason of an earlier failure does not survive into the next
    // state.
    LinkStatus status;
    status.state = state;
    status.reason = reason;
    link_.set(status);
}

void LocalTerminalSessionImpl::start()
{
    if (closing_ || starting_ || process_) {
        return;
    }
    // Covers the stretch before `process_` is set, in which a change of the link could otherwise
    // lead to a second start.
    starting_ = true;
    setLink(LinkState::connecting);
    try {
        if (!spawner_) {
            throw std::logic_error("unsupported");
        }
        LocalShell toRun = shell_;
        if (multiplexer_ && multiplexer_->attachCommand) {
            // The multiplexer's attach command wraps the plain shell and gets the session id, so
            // starting again after a failure asks for the same kept session.
            toRun = multiplexer_->attachCommand(sessionId_, columns_, rows_, shell_);
        }
        // If spawning throws, `process_` stays empty, which is what lets `reconnectNow` try again.
        std::unique_ptr<PtyProcess> process = spawner_->spawn(columns_, rows_, toRun);
        process_ = std::move(process);
        startedAt_ = std::chrono::steady_clock::now();
        typed_ = false;
        PtyProcess* raw = process_.get();
        connections_.push_back(
            QObject::connect(raw, &PtyProcess::output, raw, [this](const QByteArray& bytes) { output_->add(bytes); }));
        // The raw pointer goes along so that `onExited` can tell this process from one that has
        // since been replaced.
        connections_.push_back(QObject::connect(raw, &PtyProcess::exited, raw,
                                                [this, raw](std::optional<int> code) { onExited(raw, code); }));
        setLink(LinkState::connected);
        // Follows the change to connected because the record's view reads the link state.
        liveRecord_->publish();
        if (multiplexer_) {
            liveRecord_->startHeartbeat();
        }
        liveRecord_->refreshAlsoOpenOn();
    } catch (const PtyException& error) {
        failWith(error.message());
    } catch (const std::logic_error& error) {
        // The text thrown above, "unsupported", is shown as it is; an exception with empty text
        // gets the same word.
        failWith(QString::fromUtf8(error.what()).isEmpty() ? QStringLiteral("unsupported") : QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        failWith(QString::fromUtf8(error.what()));
    }
    starting_ = false;
}

void LocalTerminalSessionImpl::failWith(const QString& message)
{
    // The message appears dimmed in the terminal itself, while the link carries only the fixed
    // reason code. Flushing first puts the text on screen before the state turns to failed.
    output_->addText(QStringLiteral("\r\n\033[2m[Quillmere] ") + message + QStringLiteral("\033[0m\r\n"));
    output_->flush();
    setLink(LinkState::failed, QStringLiteral("local_shell_failed"));
}

void LocalTerminalSessionImpl::onExited(PtyProcess* process, std::optional<int> code)
{
    // An exit that arrives after its process was retired or replaced must not end the current one.
    if (process != process_.get()) {
        return;
    }
    // Both values are taken before anything else runs, since they belong to this run and `start`
    // sets them anew.
    const bool typed = typed_;
    const auto ran = std::chrono::steady_clock::now() - startedAt_;
    retire(std::move(process_), connections_);
    if (link_.value().state == LinkState::closed) {
        return;
    }
    // Output still waiting in the batcher is often the shell's last words, so it is shown before
    // the state changes.
    output_->flush();
    if (closing_) {
        return; // the ending in progress closes the session
    }
    // A missing exit code counts as an error, being read as -1. Exit 127 after 200 ms with nothing
    // typed is a failed start; the same code after 4 s, or exit 0 at any time, closes the session
    // normally.
    const bool early = !typed && code.value_or(-1) != 0 && ran < kEarlyExit;
    // The shell (and with it any kept session) ended: nothing is left to record.
    removeRecords();
    if (early) {
        failWith(QStringLiteral("exit ") + (code ? QString::number(*code) : QStringLiteral("?")));
        return;
    }
    setLink(LinkState::closed);
    dispose();
}

// Final, as the terminal loses its output and resize hooks. A failed start does not come here, so
// that the same session can be started again.
void LocalTerminalSessionImpl::dispose()
{
    liveRecord_->stopListening();
    if (!alsoOpenOn_.value().isEmpty()) {
        alsoOpenOn_.set({});
    }
    output_->dispose();
    terminal_->onOutput = nullptr;
    terminal_->onResize = nullptr;
}

void LocalTerminalSessionImpl::sendText(const QString& text)
{
    sendBytes(text.toUtf8());
}

void LocalTerminalSessionImpl::sendBytes(QByteArrayView bytes)
{
    if (!process_ || link_.value().state != LinkState::connected) {
        return;
    }
    // Any bytes passed on count, a snippet's included, and switch off the failed-start rule of
    // `onExited` for this run.
    typed_ = true;
    process_->write(bytes.toByteArray());
}

QCoro::Task<> LocalTerminalSessionImpl::runSnippet(const QString& snippetId)
{
    const std::optional<SnippetItem> snippet = snippetById_ ? snippetById_(snippetId) : std::nullopt;
    if (!snippet) {
        co_return;
    }
    QString script = snippet->script;
    // Without a closing newline the last line would sit at the prompt and not run.
    if (!script.endsWith(QLatin1Char('\n'))) {
        script += QLatin1Char('\n');
    }
    sendText(script);
}

void LocalTerminalSessionImpl::reconnectNow()
{
    // Only a failed session restarts; a closed one has been disposed of and stays closed.
    if (link_.value().state == LinkState::failed && !process_) {
        start();
    }
}

void LocalTerminalSessionImpl::rename(const std::optional<QString>& name)
{
    // A blank name clears the custom one: "  db " becomes "db", while "   " becomes none and the
    // title falls back to the default. An unchanged result leaves the record alone.
    std::optional<QString> trimmed;
    if (name && !name->trimmed().isEmpty()) {
        trimmed = name->trimmed();
    }
    if (trimmed != customName_.value()) {
        customName_.set(trimmed);
        liveRecord_->onRenamed();
    }
}

void LocalTerminalSessionImpl::onShareChanged()
{
    if (closing_ || !multiplexer_) {
        return;
    }
    // Having no host id means this computer is not published. The shell itself keeps running
    // either way; only its record comes and goes.
    if (!hostId()) {
        if (liveRecord_->published()) {
            liveRecord_->remove();
        }
        return;
    }
    if (!liveRecord_->published() && link_.value().state == LinkState::connected) {
        liveRecord_->publish();
        liveRecord_->startHeartbeat();
    }
}

QCoro::Task<> LocalTerminalSessionImpl::removeRecords()
{
    // The store and the id are copied before the first wait, since `onExited` does not wait for
    // this task and the session may be gone when it resumes. From there on only locals are used.
    VaultLiveSessionStore* store = multiplexer_ ? liveSessions_ : nullptr;
    const QString sessionId = sessionId_;
    co_await liveRecord_->remove();
    if (!store) {
        co_return;
    }
    QStringList ids;
    for (const LiveSessionItem& record : store->all()) {
        if (record.sessionId == sessionId) {
            ids.append(record.id);
        }
    }
    for (const QString& id : ids) {
        // Each removal has its own try, so one failure does not keep the remaining records from
        // being deleted.
        try {
            co_await store->remove(id);
        } catch (...) {
            // Best effort: a locked vault keeps them until the next look at kept sessions.
            logCaughtFailure(lcSsh(), "removing a kept session record");
        }
    }
}

void LocalTerminalSessionImpl::resize(int columns, int rows)
{
    if (columns <= 0 || rows <= 0) {
        return;
    }
    // Remembered even while no process runs, so that the next start opens at the current size.
    columns_ = columns;
    rows_ = rows;
    if (process_) {
        process_->resize(columns, rows);
    }
}

QCoro::Task<> LocalTerminalSessionImpl::close()
{
    // Without a multiplexer nothing keeps the shell, and with the setting off closing ends it for
    // good: both terminate.
    if (!multiplexer_ || (closeKeepsSession_ && !closeKeepsSession_())) {
        co_await terminate();
    } else {
        co_await end(true);
    }
}

QCoro::Task<> LocalTerminalSessionImpl::terminate()
{
    if (closing_) {
        co_return;
    }
    // The copy keeps the flag itself readable after the session is destroyed.
    std::shared_ptr<bool> alive = alive_;
    if (multiplexer_ && multiplexer_->hasOtherClients && multiplexer_->kill) {
        bool others = false;
        try {
            others = co_await multiplexer_->hasOtherClients(sessionId_);
            // With another client attached the kill is skipped, and only the process of this
            // session is ended below.
            if (*alive && !others) {
                co_await multiplexer_->kill(sessionId_);
            }
        } catch (const std::exception&) {
            // Ending the kept session is best effort; the shell here ends all the same.
        }
        // Placed after the handler so that it also covers a call that threw once the session was
        // gone.
        if (!*alive) {
            co_return;
        }
    }
    co_await end(false);
}

QCoro::Task<> LocalTerminalSessionImpl::end(bool keep)
{
    if (closing_) {
        co_return;
    }
    // Set before the first wait: a second call returns at once, and an exit during the waits below
    // is left to this coroutine.
    closing_ = true;
    std::shared_ptr<bool> alive = alive_;
    if (keep) {
        co_await liveRecord_->keep();
    } else {
        co_await removeRecords();
    }
    if (!*alive) {
        co_return;
    }
    if (process_) {
        PtyProcess* raw = process_.get();
        // The exit signal may arrive during this wait, and `onExited` then retires the process
        // itself. `process_` is empty in that case and the retire below has nothing left to drop.
        co_await raw->terminate(PtyProcess::kTerminateGrace);
        if (!*alive) {
            co_return;
        }
        retire(std::move(process_), connections_);
    }
    if (link_.value().state != LinkState::closed) {
        output_->flush();
        setLink(LinkState::closed);
        dispose();
    }
}

} // namespace qm
