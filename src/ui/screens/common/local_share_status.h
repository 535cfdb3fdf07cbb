#pragma once

// Sharing this computer's terminals with the user's other devices: the subtitle in a local
// terminal's header, the status row with its action (compact in the strip above a local terminal,
// full in the library's block for this computer) and the dialog that authorises the devices.

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QWidget>

#include "core/contracts/remote_access.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "l10n/generated/app_localizations.h"
#include "providers/provider.h"

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class QmButton;
class QmLinkButton;

// "local only", else the multiplexer, " · " and "shared" or "not shared".
QString localTerminalSubtitle(const AppLocalizations& l10n, bool shareable, ActivePersistence multiplexer,
                              const std::optional<LocalShareInfo>& info);

// The hint of the status row for a state; empty when nothing is drawn.
QString localShareHint(const AppLocalizations& l10n, bool shareable, const LocalShareInfo& info);

// A vault key as the key choice lists it: its label and its fingerprint cut to 16 characters.
QString localShareKeyLabel(const SshKeyItem& key);

// The dialog's content: which key to authorise and the line it adds here; confirming pops the
// chosen key id (none: one key per device).
class LocalShareDialog : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        std::optional<QString> keyId;
    };

    LocalShareDialog(std::shared_ptr<LocalShareActions> publisher, std::vector<SshKeyItem> keys, QWidget* parent = nullptr);

    const std::optional<QString>& chosen() const { return chosen_; }
    void choose(std::optional<QString> keyId);
    // The keys offered, in order; none first.
    QList<std::optional<QString>> choices() const;
    QString preview() const;
    QmButton* confirmButton() const { return confirm_; }

private:
    void refresh();

    std::shared_ptr<LocalShareActions> publisher_;
    std::vector<SshKeyItem> keys_;
    std::optional<QString> chosen_;
    QWidget* select_ = nullptr;
    QLabel* line_ = nullptr;
    QmButton* confirm_ = nullptr;
};

// Asks which key to authorise and authorises the user's devices with it; true when they were.
QCoro::Task<bool> showLocalShareDialog(QWidget* context, providers::ProviderContainer& ref);

class QmInteractive;

// The sharing state and its action; `shareable` says whether the terminal (or this computer's
// multiplexer) can be shared at all.
class LocalShareStatus : public QWidget {
    Q_OBJECT
public:
    LocalShareStatus(providers::ProviderContainer& container, std::function<bool()> shareable, bool compact,
                     QWidget* parent = nullptr);
    ~LocalShareStatus() override;

    QString text() const { return text_; }
    QmInteractive* action() const { return action_; }

    QCoro::Task<> authorize();
    QCoro::Task<> revoke();

private:
    void refresh(const LocalShareInfo& info);

    providers::ProviderContainer& container_;
    std::function<bool()> shareable_;
    bool compact_;
    std::shared_ptr<LocalShareActions> publisher_;
    QString text_;
    QWidget* label_ = nullptr;
    QmInteractive* action_ = nullptr;
    Subscription sub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The strip above a local terminal: the compact status of that terminal.
class LocalShareBar : public LocalShareStatus {
    Q_OBJECT
public:
    LocalShareBar(providers::ProviderContainer& container, std::shared_ptr<LocalTerminalSession> session,
                  QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace qm
