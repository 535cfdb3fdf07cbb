/*
 * Polls the relay for tool calls and answers each one. loop() sleeps between polls, and each
 * request runs in its own detached handle(), which gets an outcome and posts it. Read tools are
 * answered straight from the vault and sessions; commands go through runPlan(), where an auto-run
 * grant or the user's decision lets them run. Waiting commands sit in list_, mirrored to observers
 * by publish(), until decide(), a deadline or dispose() settles them. The generation number ties a
 * loop to the start() that began it.
 */
#include "relay/mcp_relay_controller.h"

#include "core/error_type_name.h"
#include "core/connection_log.h"
#include "core/contracts/exceptions.h"
#include "core/contracts/mcp_relay_actions.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_repository.h"
#include "core/redact.h"
#include "core/relay_errors.h"

#include <algorithm>

namespace qm {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Fire and forget: each keeps its controller alive until it ends.
QCoro::Task<> handleDetached(std::shared_ptr<McpRelayController> self, McpRelayRequest request)
{
    co_await self->handle(std::move(request));
}

} // namespace

std::function<std::shared_ptr<McpApprovals>(const McpApprovalHooks&)> McpRelayController::factory(
    std::shared_ptr<McpRelayActions> relay, std::shared_ptr<VaultRepository> vault, std::shared_ptr<SessionManager> sessions,
    std::shared_ptr<ConnectionLog> log)
{
    return [relay, vault, sessions, log](const McpApprovalHooks& hooks) -> std::shared_ptr<McpApprovals> {
        Services services;
        services.relay = relay;
        services.vault = vault;
        services.sessions = sessions;
        services.log = log;
        services.autoRunGrantIds = hooks.autoRunGrantIds;
        services.allowAutoRun = hooks.allowAutoRun;
        services.notify = hooks.notify;
        return std::make_shared<McpRelayController>(std::move(services));
    };
}

McpRelayController::McpRelayController(Services services) : services_(std::move(services))
{
    // A clock passed in is kept; the Qt one only fills the gap, so timers below need no null
    // check.
    if (!services_.clock) {
        services_.clock = std::make_shared<QtSessionClock>();
    }
}

McpRelayController::~McpRelayController()
{
    dispose();
}

void McpRelayController::start()
{
    if (running_ || disposed_) {
        return;
    }
    running_ = true;
    // Makes an older loop recognise that it is outdated even though running_ is true again. After
    // start, stop and start the number is 3, so a loop begun with 1 ends at its next check.
    ++generation_;
    loop(generation_);
}

void McpRelayController::stop()
{
    if (!running_) {
        return;
    }
    running_ = false;
    ++generation_;
    wakeUp();
    // Works on a copy because decide() erases from list_ during the loop.
    const std::vector<McpPendingPtr> waiting = list_;
    for (const McpPendingPtr& command : waiting) {
        decide(command, false);
    }
}

void McpRelayController::dispose()
{
    if (disposed_) {
        return;
    }
    disposed_ = true;
    running_ = false;
    ++generation_;
    wakeUp();
    // Empties the list first and settles the commands directly instead of through decide(), so
    // observers are not told while the controller goes away.
    const std::vector<McpPendingPtr> waiting = std::exchange(list_, {});
    for (const McpPendingPtr& command : waiting) {
        if (!command->decided()) {
            command->allowed = false;
            command->always = false;
            // Fired after both flags are set, since ask() reads them as soon as it resumes.
            command->done.fire();
        }
    }
}

void McpRelayController::wakeUp()
{
    // The timer goes first, then the event ends the loop's sleep; stop() and dispose() have
    // changed the state by then, so the loop leaves instead of polling again.
    waitTimer_ = Subscription();
    wake_.fire();
}

void McpRelayController::publish()
{
    if (!disposed_) {
        pending_.set(list_);
    }
}

QCoro::Task<> McpRelayController::loop(quint64 generation)
{
    // Keeps the controller alive while the loop runs, so letting go of the outer pointer does not
    // end it: stop() or dispose() has to.
    const auto self = shared_from_this();
    while (running_ && generation_ == generation) {
        const milliseconds wait = co_await pollOnce();
        // Checked again because stop() may have come during the poll. Going on would overwrite
        // wake_ and waitTimer_, which a newer loop may already be using.
        if (!running_ || generation_ != generation) {
            break;
        }
        // A new event for each sleep, shared by the timer and wake_; whichever fires first ends
        // it.
        OnceEvent woken;
        wake_ = woken;
        waitTimer_ = services_.clock->schedule(wait, [woken]() mutable { woken.fire(); });
        co_await woken;
    }
}

QCoro::Task<milliseconds> McpRelayController::pollOnce()
{
    const auto relay = services_.relay;
    if (!relay) {
        co_return duration_cast<milliseconds>(kNoRelayWait);
    }
    std::optional<McpRelayPoll> answer;
    try {
        answer = co_await relay->poll();
    } catch (const std::exception&) {
        // Not signed in, offline, a server error: only the next poll is later.
    }
    // Covers every failed poll alike: the loop goes on after the retry wait.
    if (!answer) {
        co_return duration_cast<milliseconds>(kPollRetry);
    }
    const auto self = shared_from_this();
    for (McpRelayRequest& request : answer->requests) {
        // Not awaited, so a command waiting for the user holds up neither the next poll nor the
        // other requests.
        handleDetached(self, std::move(request));
    }
    co_return answer->pollAfter;
}

std::optional<QString> McpRelayController::grantIdFor(const McpRelayRequest& request)
{
    // A client name is the assistant's own choice; only the server's attestation names a grant.
    return request.grantId;
}

QCoro::Task<> McpRelayController::handle(McpRelayRequest request)
{
    const auto self = shared_from_this();
    const auto relay = services_.relay;
    if (!relay) {
        co_return;
    }
    // Saved before the request is moved away, as the answer needs it afterwards.
    const QString id = request.id;
    const Outcome outcome = co_await outcomeOf(std::move(request));
    // A lost answer is sent once more as it was: an assistant told "failed" for a command that
    // ran might run it again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Only the sending is repeated, at most twice in all; the outcome was computed once above,
        // so the command does not run again.
        bool sent = false;
        try {
            co_await relay->answer(id, outcome.result, outcome.code, outcome.message);
            sent = true;
        } catch (const std::exception&) {
        }
        if (sent) {
            break;
        }
    }
}

McpRelayController::Outcome McpRelayController::failureOf(const std::exception& error)
{
    Outcome outcome;
    // A command error keeps its code and its message if there is one. Any other exception gives
    // the general code and its type name, not its own text.
    if (const auto* run = dynamic_cast<const CommandRunException*>(&error)) {
        outcome.code = run->code();
        if (!run->message().isEmpty()) {
            outcome.message = run->message();
        }
    } else {
        outcome.code = enumNameQ(CommandRunError::failed);
        outcome.message = errorTypeName(error);
    }
    return outcome;
}

QCoro::Task<McpRelayController::Outcome> McpRelayController::outcomeOf(McpRelayRequest request)
{
    Outcome outcome;
    // Filled only for a command tool whose planning succeeded. Reads, unknown tools and failures
    // have set the outcome already and skip runPlan().
    std::optional<McpCommandPlan> plan;
    try {
        if (!services_.vault || !services_.sessions) {
            throw CommandRunException(CommandRunError::failed, QStringLiteral("no vault"));
        }
        McpToolHandler handler(*services_.vault, *services_.sessions);
        if (McpToolHandler::isReadTool(request.tool)) {
            outcome.result = handler.read(request);
        } else if (!McpToolHandler::isCommandTool(request.tool)) {
            outcome.code = enumNameQ(CommandRunError::invalidArguments);
            outcome.message = request.tool;
        } else {
            plan = handler.plan(request);
        }
    } catch (const std::exception& error) {
        outcome = failureOf(error);
    }
    if (plan) {
        outcome = co_await runPlan(std::move(*plan));
    }
    co_return outcome;
}

QCoro::Task<McpRelayController::Outcome> McpRelayController::runPlan(McpCommandPlan plan)
{
    Outcome outcome;
    const std::optional<QString> grant = grantIdFor(plan.request);
    // Read anew for each command, so a change to the set counts from the next command on.
    const QSet<QString> autoRun =
        services_.autoRunGrantIds && !disposed_ ? services_.autoRunGrantIds() : QSet<QString>();
    if (grant && autoRun.contains(*grant)) {
        journal(plan, "auto");
        announce(plan, QStringLiteral("mcp_command_auto"));
    } else {
        const std::pair<bool, bool> decision = co_await ask(plan, grant);
        // A passed deadline or a stopped controller also comes back as not allowed and is logged
        // as "denied".
        journal(plan, decision.first ? "allowed" : "denied");
        if (!decision.first) {
            outcome.code = enumNameQ(RelayError::denied);
            co_return outcome;
        }
        // "Always" needs a grant to attach to; without one the command runs this once and nothing
        // is stored.
        if (decision.second && grant && services_.allowAutoRun) {
            const QString grantId = *grant;
            try {
                co_await services_.allowAutoRun(grantId);
            } catch (const std::exception&) {
                // The command was allowed all the same; the next one asks again.
            }
        }
    }
    // Not null here, as outcomeOf() checked it. The local pointer keeps the session manager alive
    // during the run.
    const auto sessions = services_.sessions;
    std::optional<CommandResult> result;
    try {
        result = co_await sessions->runCommand(plan.host.id, plan.command, plan.timeout);
    } catch (const std::exception& error) {
        outcome = failureOf(error);
    }
    if (result) {
        // What leaves this computer for the assistant carries no secret the output happened to show.
        result->stdoutText = redactSecrets(result->stdoutText);
        result->stderrText = redactSecrets(result->stderrText);
        outcome.result = result->toJson();
    }
    co_return outcome;
}

std::optional<UtcTime> McpRelayController::deadlineFor(const McpCommandPlan& plan, UtcTime now)
{
    // The decision must leave room for the run and the answer. A request expiring in 60 s with a
    // 20 s timeout leaves 40 s less the margin, or kMaxWait if that is shorter.
    const UtcTime latest = plan.request.expiresAt - plan.timeout - kAnswerMargin;
    const UtcTime deadline = std::min(now + kMaxWait, latest);
    if (deadline <= now) {
        return std::nullopt;
    }
    return deadline;
}

QCoro::Task<std::pair<bool, bool>> McpRelayController::ask(McpCommandPlan plan, std::optional<QString> grant)
{
    const UtcTime now = services_.now();
    const std::optional<UtcTime> deadline = deadlineFor(plan, now);
    // With no time left, or after a stop, the command is refused without being shown to the user.
    if (!deadline || !running_) {
        co_return std::make_pair(false, false);
    }
    auto command = std::make_shared<McpPendingCommand>();
    command->plan = plan;
    command->deadline = *deadline;
    command->grantId = grant;
    // Listed and published before the notice goes out, so whoever reacts to the notice finds the
    // command waiting.
    list_.push_back(command);
    publish();
    announce(plan, QStringLiteral("mcp_command"));
    std::weak_ptr<McpRelayController> weak = weak_from_this();
    std::weak_ptr<McpPendingCommand> weakCommand = command;
    // Running out of time counts as a refusal. The weak pointers keep the timer from prolonging
    // the life of the controller or the command.
    Subscription timer = services_.clock->schedule(duration_cast<milliseconds>(*deadline - now), [weak, weakCommand] {
        const auto self = weak.lock();
        const auto held = weakCommand.lock();
        if (self && held) {
            self->decide(held, false);
        }
    });
    OnceEvent done = command->done;
    co_await done;
    // The decision is made, so the deadline timer is no longer needed.
    timer = Subscription();
    co_return std::make_pair(command->allowed, command->allowed && command->always);
}

void McpRelayController::decide(McpPendingPtr command, bool allowed, bool always)
{
    // The first decision stands; a deadline that passes after the user's click changes nothing.
    if (!command || command->decided()) {
        return;
    }
    command->allowed = allowed;
    command->always = allowed && always;
    // The by-value parameter still holds the command, so it stays valid after leaving the list.
    list_.erase(std::remove(list_.begin(), list_.end(), command), list_.end());
    publish();
    // Last: the waiting request resumes here and may run the command.
    OnceEvent done = command->done;
    done.fire();
}

void McpRelayController::journal(const McpCommandPlan& plan, const char* decision)
{
    if (!services_.log) {
        return;
    }
    LogRecord record;
    record.endpoint = plan.target;
    record.event = QStringLiteral("mcp_command");
    record.hostId = plan.host.id;
    // Gives text such as "allowed: ls -la", with secrets redacted and the command cut to the
    // journal's limit.
    record.detail = QLatin1String(decision) + QStringLiteral(": ") + redactAndTruncate(plan.command, kJournalLimit);
    services_.log->note(record);
}

void McpRelayController::announce(const McpCommandPlan& plan, const QString& code)
{
    if (!services_.notify || disposed_) {
        return;
    }
    McpNotice notice;
    // Code and request id together, as in "mcp_command:42", keep the notice for a question apart
    // from one for an automatic run.
    notice.id = code + QLatin1Char(':') + plan.request.id;
    notice.code = code;
    notice.args.insert(QStringLiteral("host"), plan.host.label);
    notice.args.insert(QStringLiteral("command"), redactAndTruncate(plan.command, kNoticeLimit));
    services_.notify(notice);
}

} // namespace qm
