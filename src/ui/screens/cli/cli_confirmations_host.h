#pragma once

// The commands of CLI machines that wait for the user: the host view polls them while the
// application is in the foreground and signed in and shows them one at a time; allowing one needs
// the user's presence (the operating system's check, else the master password). The same host
// opens the CLI machines page for an activation link.

#include <QWidget>

#include <QCoro/QCoroTask>

#include "core/contracts/relay_machine_actions.h"
#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "providers/provider.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTimer;

namespace qm {

class QmButton;
class QmTextField;

// One per container, stopped with it, made by the engine's factory (none without one).
extern const providers::Provider<std::shared_ptr<CliConfirmations>> cliConfirmationsProvider;

// The operating system's user verification, as the shell offers it; empty functions: none.
struct CliPresenceGate {
    std::function<QCoro::Task<bool>()> available;
    std::function<QCoro::Task<bool>(QString reason)> authenticate;
};

// True once the user proved to be here.
QCoro::Task<bool> proveLocalPresence(QWidget* context, providers::ProviderContainer& container, QString reason,
                                     CliPresenceGate gate);

// Whole seconds until `expiresAt`, 0..9999.
int cliCountdownSeconds(UtcTime expiresAt, UtcTime now);

class CliMasterPasswordDialog : public QWidget {
    Q_OBJECT
public:
    CliMasterPasswordDialog(std::function<QCoro::Task<bool>(QString)> verify, QWidget* parent = nullptr);
    QCoro::Task<> check();

private:
    void refresh();

    std::function<QCoro::Task<bool>(QString)> verify_;
    QmTextField* field_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* ok_ = nullptr;
    bool busy_ = false;
    std::optional<QString> error_;
};

class CliConfirmationSheet : public QWidget {
    Q_OBJECT
public:
    CliConfirmationSheet(providers::ProviderContainer& container, CliConfirmation confirmation, CliPresenceGate gate,
                         QWidget* parent = nullptr);
    ~CliConfirmationSheet() override;

    QCoro::Task<> decide(bool allow);
    int countdown() const;

private:
    void tick();
    void refresh();

    providers::ProviderContainer& container_;
    CliConfirmation confirmation_;
    CliPresenceGate gate_;
    bool busy_ = false;
    std::optional<QString> error_;
    QLabel* errorLabel_ = nullptr;
    QLabel* countdown_ = nullptr;
    QmButton* deny_ = nullptr;
    QmButton* allow_ = nullptr;
    QTimer* timer_ = nullptr;
    bool listed_ = true;
    Subscription watching_;
};

class CliConfirmationsHost : public QWidget {
    Q_OBJECT
public:
    CliConfirmationsHost(providers::ProviderContainer& container, QWidget* child, CliPresenceGate gate,
                         QWidget* parent = nullptr);
    ~CliConfirmationsHost() override;

    bool foreground() const { return foreground_; }
    void setForeground(bool foreground);

private:
    void apply();
    QCoro::Task<> showNext();

    providers::ProviderContainer& container_;
    CliPresenceGate gate_;
    bool showing_ = false;
    bool foreground_ = true;
    std::shared_ptr<CliConfirmations> controller_;
    Subscription links_;
    Subscription pending_;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
