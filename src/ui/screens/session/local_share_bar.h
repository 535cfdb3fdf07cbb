#pragma once

// Sharing a local terminal with the user's other devices, as seen from the terminal: the
// subtitle in its header and the strip above it with the sharing state and its action.

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QWidget>

#include "core/contracts/remote_access.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "l10n/generated/app_localizations.h"
#include "state/provider.h"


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
QCoro::Task<bool> showLocalShareDialog(QWidget* context, state::ProviderContainer& ref);

class LocalShareBar : public QWidget {
    Q_OBJECT
public:
    LocalShareBar(state::ProviderContainer& container, std::shared_ptr<LocalTerminalSession> session,
                  QWidget* parent = nullptr);
    ~LocalShareBar() override;

    QString text() const { return text_; }
    QmLinkButton* action() const { return action_; }

    QCoro::Task<> authorize();
    QCoro::Task<> revoke();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh(const LocalShareInfo& info);

    state::ProviderContainer& container_;
    std::shared_ptr<LocalTerminalSession> session_;
    std::shared_ptr<LocalShareActions> publisher_;
    QString text_;
    QWidget* label_ = nullptr;
    QmLinkButton* action_ = nullptr;
    Subscription sub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
