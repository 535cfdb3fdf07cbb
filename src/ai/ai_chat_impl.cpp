/*
 * Drives one conversation with an agent through a status that goes from idle to starting, ready
 * and running, and to failed when something breaks. start() launches a transport, wraps it in a
 * client and opens a session; send() runs one prompt on it while the client's update signal feeds
 * onUpdate(), which folds progress into the entries. Status changes are followed by notify(), and
 * a listener may call back into the chat from there. start() and send() hold a shared pointer to
 * the chat and test disposed_ after waiting, because dispose() may come in between.
 */
#include "ai/ai_chat_impl.h"

#include "core/async_wait.h"
#include "ssh/async_wait.h"

#include <qcoro/qcorosignal.h>

namespace qm {

// Carries one answer from answer() to the coroutine waiting in requestPermission(); both share it,
// so it outlives the reset of pending_.
struct AiChatImpl::Completion {
    bool settled = false;
    std::optional<QString> value;
    WaitWake wake;

    void complete(std::optional<QString> chosen)
    {
        // Only the first answer counts. The value is stored before the signal goes out, because
        // the waiter may resume inside the emit and read it at once.
        if (!settled) {
            settled = true;
            value = std::move(chosen);
            Q_EMIT wake.woke();
        }
    }
};

// spec_ is declared before info_, so it is initialised first and info_ can be read from it after
// the parameter has been moved away.
AiChatImpl::AiChatImpl(QString cwd, TerminalSessionPtr host, std::optional<QString> key, AcpLauncher launcher,
                       AiAgentSpec spec, AiChatOptions options)
    : spec_(std::move(spec)), info_(spec_.info()), cwd_(std::move(cwd)), host_(std::move(host)), key_(std::move(key)),
      launcher_(std::move(launcher)), options_(options)
{
}

AiChatImpl::~AiChatImpl()
{
    if (!disposed_) {
        dispose();
    }
}

std::optional<AcpPermissionRequest> AiChatImpl::pending() const
{
    return pending_ ? std::optional<AcpPermissionRequest>(pending_->request) : std::nullopt;
}

void AiChatImpl::notify()
{
    if (!disposed_) {
        listeners_.notify();
    }
}

QCoro::Task<> AiChatImpl::start()
{
    const auto self = shared_from_this();
    if (status_ == AiChatStatus::starting || status_ == AiChatStatus::ready || status_ == AiChatStatus::running) {
        co_return;
    }
    if (spec_.provider == AiProvider::zai && (!key_ || key_->isEmpty())) {
        fail(AiChatFailure::keyRequired);
        co_return;
    }
    failure_.reset();
    status_ = AiChatStatus::starting;
    notify();

    std::shared_ptr<AcpTransport> transport;
    // Filled in the handlers and acted on after them, since C++ allows no co_await inside a catch
    // block.
    std::optional<AiChatFailure> failed;
    bool agentClosed = false;
    try {
        transport = co_await launcher_(spec_, cwd_, host_, key_);
        if (disposed_) {
            // The chat went while the agent started: it must not outlive the chat.
            co_await closeClient(std::make_shared<AcpClient>(transport, nullptr));
            co_return;
        }
        client_ = std::make_shared<AcpClient>(transport, this);
        QObject::connect(client_.get(), &AcpClient::update, &updates_, [this](const AcpUpdate& update) { onUpdate(update); });
        // Not awaited, and given only a weak pointer, so that watching the process does not keep
        // the chat alive.
        watchExit(weak_from_this(), transport);
        const auto client = client_;
        co_await withTimeout(client->initialize(), options_.initializeLimit, QStringLiteral("initialize"));
        agentName_ = client->agentName();
        const QString sessionId =
            co_await withTimeout(client->newSession(cwd_), options_.sessionLimit, QStringLiteral("session/new"));
        sessionId_ = sessionId;
    } catch (const AcpException& e) {
        switch (e.code()) {
        case AcpException::kNotConnected:
            failed = AiChatFailure::notConnected;
            break;
        case AcpException::kSandboxed:
            failed = AiChatFailure::sandboxed;
            break;
        case AcpException::kLoginRequired:
            failed = AiChatFailure::loginRequired;
            break;
        case AcpException::kAgentClosed:
            agentClosed = static_cast<bool>(transport);
            failed = AiChatFailure::other;
            break;
        default:
            failed = AiChatFailure::other;
        }
    } catch (const std::exception&) {
        failed = AiChatFailure::other;
    }
    if (disposed_) {
        co_return;
    }
    if (agentClosed) {
        // The agent closed its output: its exit code tells why.
        if (!transport->isFinished()) {
            const bool ended = co_await waitForSignal(transport.get(), &AcpTransport::finished, options_.exitWait);
            if (!ended) {
                co_await transport->close();
            }
        }
        // The chat may have been disposed or have failed during the wait, and an earlier failure
        // must stand.
        if (!disposed_ && status_ != AiChatStatus::failed) {
            failOnExit(transport->exitCode());
        }
        co_return;
    }
    if (failed) {
        if (status_ != AiChatStatus::failed) {
            fail(*failed);
        }
        // A failed start leaves no agent running behind the chat.
        if (client_ && !client_->isClosed()) {
            // Disconnected first, so that updates arriving while the client closes add nothing to
            // the failed chat.
            QObject::disconnect(client_.get(), &AcpClient::update, &updates_, nullptr);
            closeClient(client_);
        }
        co_return;
    }
    if (status_ == AiChatStatus::starting) {
        status_ = AiChatStatus::ready;
        notify();
    }
}

QCoro::Task<> AiChatImpl::watchExit(std::weak_ptr<AiChatImpl> chat, std::shared_ptr<AcpTransport> transport)
{
    const std::optional<int> exitCode = co_await transport->done();
    const auto held = chat.lock();
    if (held && !held->disposed_ && held->status_ != AiChatStatus::failed && held->status_ != AiChatStatus::starting) {
        held->failOnExit(exitCode);
    }
}

// Dismisses an open question so that its waiter ends. answer() notifies by itself in that case, so
// listeners may run once with failure_ set and the old status before they see failed.
void AiChatImpl::fail(AiChatFailure failure)
{
    failure_ = failure;
    answer(std::nullopt);
    status_ = AiChatStatus::failed;
    notify();
}

void AiChatImpl::failOnExit(std::optional<int> exitCode)
{
    if (failure_ == AiChatFailure::notInstalled) {
        return;
    }
    // Shells give exit code 127 for a command they cannot find, hence notInstalled; 0, 1 or no
    // code at all become exited.
    fail(exitCode == 127 ? AiChatFailure::notInstalled : AiChatFailure::exited);
}

QCoro::Task<> AiChatImpl::send(QString text)
{
    const auto self = shared_from_this();
    // Only a ready chat sends, and the status is running before the first wait, so a second call
    // during a turn returns without an entry.
    if (text.trimmed().isEmpty() || !client_ || !sessionId_ || status_ != AiChatStatus::ready) {
        co_return;
    }
    entries_.push_back({AiEntryKind::user, text});
    status_ = AiChatStatus::running;
    notify();
    const auto client = client_;
    std::optional<AcpStopReason> reason;
    std::optional<int> errorCode;
    QString errorText;
    try {
        reason = co_await client->prompt(*sessionId_, text);
    } catch (const AcpException& e) {
        errorCode = e.code();
        errorText = e.message();
    } catch (const std::exception& e) {
        errorText = QString::fromUtf8(e.what());
    }
    if (reason) {
        if (*reason == AcpStopReason::refusal) {
            entries_.push_back({AiEntryKind::agent, QStringLiteral("\u2298")});
        }
        // The exit watch may have set failed during the prompt; that must not turn back into
        // ready.
        if (!disposed_ && status_ == AiChatStatus::running) {
            status_ = AiChatStatus::ready;
        }
        notify();
        co_return;
    }
    if (errorCode == AcpException::kLoginRequired) {
        if (!disposed_) {
            fail(AiChatFailure::loginRequired);
        }
        co_return;
    }
    // Any other failure ends the turn with an entry naming it, unless the agent has gone (the exit
    // watch reports that).
    if (!disposed_ && !client->isClosed() && status_ == AiChatStatus::running) {
        entries_.push_back({AiEntryKind::agent, errorText});
        status_ = AiChatStatus::ready;
        notify();
    }
}

// Asks the agent to cancel but leaves the status running; send() ends the turn when the prompt
// returns.
void AiChatImpl::stop()
{
    if (!sessionId_ || status_ != AiChatStatus::running || !client_) {
        return;
    }
    answer(std::nullopt);
    // The dismissed question's answer goes out on the next turn: the cancel follows it.
    QMetaObject::invokeMethod(
        &updates_,
        [weak = weak_from_this(), client = std::weak_ptr<AcpClient>(client_), sessionId = *sessionId_] {
            const auto chat = weak.lock();
            const auto held = client.lock();
            if (chat && held && !chat->disposed_) {
                held->cancel(sessionId);
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<std::optional<QString>> AiChatImpl::requestPermission(AcpPermissionRequest request)
{
    const auto self = shared_from_this();
    // Only one question is open at a time: a new one dismisses the one before, whose waiter gets
    // no option.
    answer(std::nullopt);
    auto completion = std::make_shared<Completion>();
    if (disposed_ || status_ == AiChatStatus::failed) {
        co_return std::nullopt;
    }
    pending_ = PendingPermission{std::move(request), completion};
    notify();
    // A listener may have answered inside notify(). The signal has then already gone out, and
    // waiting for it would never end.
    if (!completion->settled) {
        co_await qCoro(&completion->wake, &WaitWake::woke);
    }
    std::optional<QString> chosen = completion->value;
    co_return chosen;
}

void AiChatImpl::answer(std::optional<QString> optionId)
{
    if (!pending_) {
        return;
    }
    const std::shared_ptr<Completion> completion = pending_->completion;
    // Reset before completing: the waiter may resume inside complete() and put up a new question,
    // which a later reset would wipe out.
    pending_.reset();
    completion->complete(std::move(optionId));
    notify();
}

QCoro::Task<QString> AiChatImpl::readTextFile(QString, QString, std::optional<int>, std::optional<int>)
{
    // The co_return below makes this a coroutine, so the exception is held in the task and reaches
    // the caller when it awaits, not at the call.
    throw AcpException(AcpException::kMethodNotFound, QStringLiteral("not offered"));
    co_return QString();
}

QCoro::Task<> AiChatImpl::writeTextFile(QString, QString, QString)
{
    throw AcpException(AcpException::kMethodNotFound, QStringLiteral("not offered"));
    co_return;
}

void AiChatImpl::onUpdate(const AcpUpdate& update)
{
    if (const auto* chunk = std::get_if<AcpMessageChunk>(&update)) {
        const AiEntryKind kind = chunk->user ? AiEntryKind::user : chunk->thought ? AiEntryKind::thought : AiEntryKind::agent;
        // Chunks of one kind in a row grow one entry: agent chunks "Hel" and "lo" become "Hello".
        // A tool entry in between splits them, and a user chunk opens a new entry each time.
        if (entries_.empty() || entries_.back().kind != kind || kind == AiEntryKind::user) {
            entries_.push_back({kind, chunk->text});
        } else {
            entries_.back().text += chunk->text;
        }
    } else if (const auto* call = std::get_if<AcpToolCall>(&update)) {
        const auto found = std::find_if(entries_.rbegin(), entries_.rend(), [call](const AiChatEntry& entry) {
            return entry.kind == AiEntryKind::tool && entry.toolCallId == call->toolCallId;
        });
        if (found == entries_.rend()) {
            AiChatEntry entry{AiEntryKind::tool, call->title.value_or(QString())};
            entry.toolCallId = call->toolCallId;
            entry.toolKind = call->kind;
            entry.toolStatus = call->status;
            entry.paths = call->paths;
            entries_.push_back(std::move(entry));
        } else {
            // Later updates for a call may carry only what changed: one with just a status leaves
            // text, kind and paths as they were.
            if (call->title && !call->title->isEmpty()) {
                found->text = *call->title;
            }
            if (call->kind) {
                found->toolKind = call->kind;
            }
            if (call->status) {
                found->toolStatus = call->status;
            }
            if (!call->paths.isEmpty()) {
                found->paths = call->paths;
            }
        }
    } else if (const auto* plan = std::get_if<AcpPlan>(&update)) {
        // A new plan replaces the shown one only while that is the last entry; otherwise it is
        // added at the end.
        if (!entries_.empty() && entries_.back().kind == AiEntryKind::plan) {
            entries_.back().plan = plan->entries;
        } else {
            AiChatEntry entry{AiEntryKind::plan};
            entry.plan = plan->entries;
            entries_.push_back(std::move(entry));
        }
    } else {
        return; // other updates change nothing
    }
    notify();
}

void AiChatImpl::dispose()
{
    if (disposed_) {
        return;
    }
    // Set first, so that notify() stays silent while the open question is dismissed and resumed
    // coroutines see the flag.
    disposed_ = true;
    answer(std::nullopt);
    if (client_) {
        QObject::disconnect(client_.get(), &AcpClient::update, &updates_, nullptr);
        closeClient(client_);
    }
}

// Static with its own shared pointer, so the client lives until close() has ended even if the chat
// is gone.
QCoro::Task<> AiChatImpl::closeClient(std::shared_ptr<AcpClient> client)
{
    co_await client->close();
}

// --- the conversations of the engine ----------------------------------------------------------

AiChatsImpl::AiChatsImpl(AcpLauncher launcher, AiKeyLookup keyLookup, AiChatOptions options)
    : launcher_(std::move(launcher)), keyLookup_(std::move(keyLookup)), options_(options)
{
}

std::vector<AiAgentInfo> AiChatsImpl::agents() const
{
    std::vector<AiAgentInfo> out;
    for (const AiAgentSpec& spec : AiAgents::all()) {
        out.push_back(spec.info());
    }
    return out;
}

AiChatPtr AiChatsImpl::create(QString cwd, TerminalSessionPtr host, AiAgentKind kind)
{
    const AiAgentSpec& spec = AiAgents::of(kind);
    std::optional<QString> key = keyLookup_ ? keyLookup_(spec.provider) : std::nullopt;
    // The chat must be owned by a shared_ptr, because start(), send() and requestPermission() call
    // shared_from_this(), which throws otherwise.
    return std::make_shared<AiChatImpl>(std::move(cwd), std::move(host), std::move(key), launcher_, spec, options_);
}

} // namespace qm
