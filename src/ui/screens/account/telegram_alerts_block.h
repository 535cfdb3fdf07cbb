#pragma once

// The account's security alerts on Telegram: link a chat through the shared bot or a bot of the
// user's own, send a test, change or remove the link.

#include <QWidget>

#include "core/contracts/relay_records.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class AppLocalizations;
class Failure;
class QmTextController;
class RelayMachineActions;

// The alert settings; none without relay-machine actions or when not signed in.
extern const providers::FutureProvider<std::optional<TelegramAlerts>> telegramAlertsProvider;

QString telegramErrorText(const AppLocalizations& l10n, const Failure& failure);

class TelegramAlertsBlock : public QWidget {
public:
    explicit TelegramAlertsBlock(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~TelegramAlertsBlock() override;

    bool isBusy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }

private:
    void rebuild();
    QCoro::Task<> link();
    // Runs `action` with the relay's actions (nothing without them, or while one runs), then says
    // `success` or shows why it failed.
    QCoro::Task<> runAction(std::function<QCoro::Task<>(std::shared_ptr<RelayMachineActions>)> action, QString success);

    providers::ProviderContainer& container_;
    Subscription subscription_;
    QmTextController* chat_ = nullptr;
    QmTextController* token_ = nullptr;
    bool editing_ = false;
    bool ownBot_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    QWidget* content_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
