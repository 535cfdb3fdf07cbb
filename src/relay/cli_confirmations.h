#pragma once

// The commands of CLI machines that wait for the user's approval: polled from the account
// server's relay while the application is in the foreground and signed in, filtered (expired and
// already answered ones are never shown), answered and dismissed. Each confirmation is shown at
// most once while the controller lives.

#include "core/contracts/relay_machine_actions.h"
#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "core/utc_time.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QTimer;

namespace qm {

class CliConfirmationsController final : public CliConfirmations {
public:
    static constexpr std::chrono::seconds kPollEvery{5};
    // After a "forbidden" answer nothing is asked for this long.
    static constexpr std::chrono::seconds kForbiddenPause{300};

    struct Services {
        // None: no CLI machines service.
        std::function<std::shared_ptr<RelayMachineActions>()> actions;
        std::function<bool()> signedIn;
        std::function<UtcTime()> now = &nowUtc;
    };

    explicit CliConfirmationsController(Services services);
    // The bundle's factory: a controller over the interface's hooks.
    static std::shared_ptr<CliConfirmations> make(const CliConfirmationHooks& hooks);
    ~CliConfirmationsController() override;
    CliConfirmationsController(const CliConfirmationsController&) = delete;
    CliConfirmationsController& operator=(const CliConfirmationsController&) = delete;

    Observable<std::vector<CliConfirmation>>& pending() override { return pending_; }

    // Polls at once and every 5 s until stopped; a second start does nothing.
    void start() override;
    void stop() override;
    bool polling() const override { return timer_ != nullptr; }
    // One poll; returns at once while another runs, while paused, signed out or without service.
    QCoro::Task<> pollNow() override;
    // Sends the answer; "conflict" and "not_found" count as sent. The confirmation is dismissed in
    // every case and other failures are passed on after that.
    QCoro::Task<> decide(CliConfirmation confirmation, bool allow) override;
    void dismiss(const CliConfirmation& confirmation) override;

private:
    Services services_;
    Observable<std::vector<CliConfirmation>> pending_;
    std::unique_ptr<QTimer> timer_;
    bool inFlight_ = false;
    std::optional<UtcTime> pauseUntil_;
    std::set<QString> dismissed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
