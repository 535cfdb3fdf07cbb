#pragma once

// Names, descriptions and glyphs of the quick-unlock modes and authenticator kinds, shared by the
// onboarding, the unlock view and the settings, and the mode control the settings embed.

#include "core/contracts/account_records.h"
#include "core/contracts/vault_items.h"
#include "l10n/generated/app_localizations.h"
#include "providers/provider.h"
#include "ui/kit/qm_icons.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QGridLayout;

namespace qm {

// "No authenticator on this device" when the information is known and the authenticator is not.
std::optional<QString> quickUnlockUnavailableReason(const AppLocalizations& l10n, const std::optional<QuickUnlockInfo>& info);
// "System keychain unavailable" when the information is known and automatic opening is not.
std::optional<QString> quickUnlockAutomaticUnavailableReason(const AppLocalizations& l10n,
                                                             const std::optional<QuickUnlockInfo>& info);
QString quickUnlockModeBody(const AppLocalizations& l10n, QuickUnlockMode mode);
// The catalogue's selector for a kind: its name, "other" for none.
QString quickUnlockKindKey(QuickUnlockKind kind);
QString quickUnlockKindName(const AppLocalizations& l10n, QuickUnlockKind kind);
QString quickUnlockModeName(const AppLocalizations& l10n, QuickUnlockMode mode, QuickUnlockKind kind);
QmIcon quickUnlockIcon(QuickUnlockKind kind);
QmIcon quickUnlockModeIcon(QuickUnlockMode mode, QuickUnlockKind kind);

template <typename T>
class QmSegmented;
class QmWrappedLabel;

// The unlock-mode setting: segments over the three modes that always show the synced settings'
// mode; a change goes through the settings controller, one at a time.
class QuickUnlockModeControl : public QWidget {
    Q_OBJECT
public:
    explicit QuickUnlockModeControl(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~QuickUnlockModeControl() override;

    bool isBusy() const { return busy_; }
    QmSegmented<QuickUnlockMode>* segments() const { return segments_; }
    QString bodyText() const;
    QString reasonsText() const;
    // The segments' choice: ignored while busy or when it is the current mode.
    QCoro::Task<> select(QuickUnlockMode mode);

    static constexpr int oneRowWidth = 560;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeLabel();

    providers::ProviderContainer& container_;
    bool busy_ = false;
    bool oneRow_ = false;
    QGridLayout* grid_ = nullptr;
    QWidget* label_ = nullptr;
    QmSegmented<QuickUnlockMode>* segments_ = nullptr;
    QmWrappedLabel* body_ = nullptr;
    QmWrappedLabel* reasons_ = nullptr;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
