#pragma once

// The desktop side of the MCP relay: the providers that say when this computer answers an
// assistant, the approvals of the provider container, the approval card of one command, and the
// host view that runs the approvals and shows the cards one after another.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/contracts/mcp_approvals.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace qm {

class QmButton;
class QmRoute;
class QmSwitch;
class QmWrappedLabel;

// False under the automated test runner (the environment variable "QUILLMERE_TEST_RUNNER").
extern const providers::Provider<bool> mcpRelaySupportedProvider;
// Supported, relay actions present, signed in, and "answer Claude" on for this device.
extern const providers::Provider<bool> mcpRelayEnabledProvider;
// One per container, disposed with it, made by the engine's factory over this device's settings
// and notices (none without a factory: nothing is answered).
extern const providers::Provider<std::shared_ptr<McpApprovals>> mcpApprovalsProvider;

// The question about one command: where, what, for how long; allow once, allow and stop asking
// (only under a grant), or refuse. It never has a focused Allow button and ignores keys for its
// first second, as it may come up while the user types in a terminal.
class McpConfirmCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kArmDelayMs = 1000;

    McpConfirmCard(McpPendingPtr command, std::shared_ptr<McpApprovals> approvals, QmRoute& route,
                   QWidget* parent = nullptr);

    QmButton* allowButton() const { return allow_; }
    QmButton* denyButton() const { return deny_; }
    QmSwitch* alwaysSwitch() const { return always_; }
    QString countdownText() const;
    // Redraws the countdown, or refuses at the deadline.
    void tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void close(McpConfirmChoice choice);
    bool armed() const { return shownAt_.isValid() && shownAt_.elapsed() >= kArmDelayMs; }

    McpPendingPtr command_;
    std::shared_ptr<McpApprovals> approvals_;
    QPointer<QmRoute> route_;
    QmWrappedLabel* countdown_ = nullptr;
    QmButton* allow_ = nullptr;
    QmButton* deny_ = nullptr;
    QmSwitch* always_ = nullptr;
    QTimer ticker_;
    QElapsedTimer shownAt_;
    Subscription pending_;
    bool closed_ = false;
};

class McpRelayHost : public QWidget {
    Q_OBJECT
public:
    McpRelayHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~McpRelayHost() override;

    bool showing() const { return showing_; }

private:
    void apply(bool enabled);
    void onPending(const std::vector<McpPendingPtr>& list);
    QCoro::Task<> showNext();

    providers::ProviderContainer& container_;
    Subscription enabled_;
    Subscription pending_;
    bool showing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
