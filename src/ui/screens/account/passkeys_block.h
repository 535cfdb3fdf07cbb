/*
 * Declares the widget that loads the passkeys on its first show and redraws itself from the fields
 * below; the public getters only read that state.
 */
#pragma once

// The account's passkeys: the list, adding one with this device's authenticator, renaming and
// removing one.

#include <QWidget>

#include "core/contracts/account_records.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class Failure;
class PasskeyActions;
class QmButton;
class QmWrappedLabel;

class PasskeysBlock : public QWidget {
public:
    explicit PasskeysBlock(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~PasskeysBlock() override;

    const std::optional<std::vector<AccountPasskey>>& passkeys() const { return passkeys_; }
    bool isBusy() const { return busy_; }
    int loads() const { return loads_; }
    const std::optional<QString>& message() const { return message_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QCoro::Task<> load();
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);
    QCoro::Task<> add();
    QCoro::Task<> rename(AccountPasskey passkey);
    QCoro::Task<> remove(AccountPasskey passkey);
    QString messageOf(const Failure& failure) const;

    std::shared_ptr<PasskeyActions> actions_;
    // Unset until a listing or an added passkey fills it; an empty vector means that the account
    // has none.
    std::optional<std::vector<AccountPasskey>> passkeys_;
    // A fetch is running, whereas loaded_ records that the first show has already asked for one.
    bool loading_ = false;
    bool loaded_ = false;
    bool loadFailed_ = false;
    bool busy_ = false;
    int loads_ = 0;
    // The last action's error; run() clears it when the next one starts.
    std::optional<QString> message_;
    QWidget* list_ = nullptr;
    QmButton* add_ = nullptr;
    QmWrappedLabel* messageLabel_ = nullptr;
    // Sole strong owner; coroutines hold weak_ptrs that expire with the block.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
