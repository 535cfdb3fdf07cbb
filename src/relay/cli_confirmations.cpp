/*
 * Polls on a timer and publishes the confirmations still open to an answer. Each tick runs
 * pollNow, which filters the fetched list by dismissed_ and the clock before setting pending_;
 * decide sends an answer and then calls dismiss, which adds to dismissed_. Both coroutines can
 * outlive the controller, so each copies alive_ before its first wait and afterwards touches
 * members only while the flag is true.
 */
#include "relay/cli_confirmations.h"

#include "core/contracts/exceptions.h"
#include "core/log_categories.h"
#include "core/relay_errors.h"

#include <QTimer>

namespace qm {

namespace {

QStringList idsOf(const std::vector<CliConfirmation>& list)
{
    QStringList ids;
    for (const auto& c : list) {
        ids << c.id;
    }
    return ids;
}

} // namespace

CliConfirmationsController::CliConfirmationsController(Services services) : services_(std::move(services)) {}

std::shared_ptr<CliConfirmations> CliConfirmationsController::make(const CliConfirmationHooks& hooks)
{
    Services services;
    services.actions = hooks.actions;
    services.signedIn = hooks.signedIn;
    return std::make_shared<CliConfirmationsController>(std::move(services));
}

CliConfirmationsController::~CliConfirmationsController()
{
    *alive_ = false;
    stop();
}

void CliConfirmationsController::start()
{
    if (timer_) {
        return;
    }
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kPollEvery));
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { pollNow(); });
    timer_->start();
    pollNow();
}

void CliConfirmationsController::stop()
{
    // Destroying the timer also drops its connection. A poll already waiting still finishes and
    // may set pending_; dismissed_ and pauseUntil_ carry over to the next start.
    timer_.reset();
}

QCoro::Task<> CliConfirmationsController::pollNow()
{
    auto actions = services_.actions ? services_.actions() : nullptr;
    if (!actions || inFlight_ || !services_.signedIn || !services_.signedIn()) {
        co_return;
    }
    if (pauseUntil_ && services_.now() < *pauseUntil_) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    inFlight_ = true;
    try {
        auto fetching = actions->pendingConfirmations();
        const std::vector<CliConfirmation> fetched = co_await std::move(fetching);
        if (!*alive) {
            co_return;
        }
        const UtcTime now = services_.now();
        std::vector<CliConfirmation> kept;
        for (const auto& c : fetched) {
            // Checked after the wait, so an id dismissed while the fetch was running stays out.
            // One that expires exactly now is dropped too.
            if (!dismissed_.contains(c.id) && c.expiresAt > now) {
                kept.push_back(c);
            }
        }
        // Order counts: [a, b] against [b, a] sets the list again, while equal ids leave pending_
        // untouched even if other fields differ.
        if (idsOf(kept) != idsOf(pending_.value())) {
            pending_.set(kept);
        }
    } catch (const AccountException& e) {
        if (!*alive) {
            co_return;
        }
        // Forbidden at 12:00:00 makes polls return early until 12:05:00; a poll at exactly that
        // time asks again.
        if (codeAs<RelayError>(e) == RelayError::forbidden) {
            pauseUntil_ = services_.now() + kForbiddenPause;
        }
    } catch (...) {
        // The next tick asks again.
        logCaughtFailure(lcRelay(), "fetching confirmations");
    }
    if (*alive) {
        inFlight_ = false;
    }
}

QCoro::Task<> CliConfirmationsController::decide(CliConfirmation confirmation, bool allow)
{
    auto actions = services_.actions ? services_.actions() : nullptr;
    if (!actions) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    // Held back instead of thrown from the handler, so that the dismissal runs first.
    std::exception_ptr failure;
    try {
        auto answering = allow ? actions->approveConfirmation(confirmation.id) : actions->denyConfirmation(confirmation.id);
        co_await std::move(answering);
    } catch (const AccountException& e) {
        if (!e.is(AccountError::conflict) && !e.is(AccountError::notFound)) {
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive) {
        dismiss(confirmation);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void CliConfirmationsController::dismiss(const CliConfirmation& confirmation)
{
    // The id is kept because a later fetch may still list it.
    dismissed_.insert(confirmation.id);
    std::vector<CliConfirmation> rest;
    for (const auto& c : pending_.value()) {
        if (c.id != confirmation.id) {
            rest.push_back(c);
        }
    }
    pending_.set(rest);
}

} // namespace qm
