#pragma once

// Polls the account's activity while signed in, every 15 minutes and when the application comes
// back to the foreground, and raises an "account_event" notice for each security-relevant event.
// Per account e-mail it remembers the last event seen ("accountEventsLastId" = e-mail|id), so each
// event is raised once; the first poll for an account on this device skips what already exists.

#include "core/contracts/account_records.h"
#include "providers/provider.h"
#include "ui/state/qm_notice.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace qm {

// The notice of an account event, or none for a code that raises none.
std::optional<QmNotice> accountEventNotice(const AccountEvent& event);

class AccountEventsPoller {
public:
    using Clock = std::function<UtcTime()>;

    static constexpr std::chrono::seconds pollInterval{900};
    static constexpr std::chrono::seconds resumeGap{120};
    static constexpr int pageSize = 100;

    explicit AccountEventsPoller(providers::ProviderContainer& container, Clock clock = nowUtc);
    ~AccountEventsPoller();
    AccountEventsPoller(const AccountEventsPoller&) = delete;
    AccountEventsPoller& operator=(const AccountEventsPoller&) = delete;

    void start();
    void stop();
    // Stops for good: its container is going, so a poll under way ends without touching it.
    void dispose();
    void onAccount(AccountStatus status, const std::optional<QString>& email);
    void onResumed();
    // Completes when the poll is over; never fails.
    QCoro::Task<> poll();

    bool running() const;
    std::optional<QString> email() const { return email_; }
    // The periodic timer, while running.
    const QTimer* timer() const { return timer_.get(); }

private:
    struct Shared;
    static QCoro::Task<> pollWith(std::shared_ptr<Shared> shared);

    providers::ProviderContainer& container_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QTimer> timer_;
    std::optional<QString> email_;
};

// One poller per provider container; stopped when the container goes.
extern const providers::Provider<std::shared_ptr<AccountEventsPoller>> accountEventsProvider;
// Asks the CLI confirmations to be fetched now, not awaited; nothing until that controller is
// installed over it.
extern const providers::Provider<std::function<void()>> cliConfirmationsPollProvider;

} // namespace qm
