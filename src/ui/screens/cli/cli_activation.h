#pragma once

// Pairing a CLI machine: the code that the machine's command-line tool printed is looked up, the
// user reads what the machine says about itself and its fingerprint, chooses scope, policy and
// expiry, and approves with a second factor or denies. Nothing is sent without the user.

#include <QWidget>

#include <QCoro/QCoroTask>

#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/kit/qm_menu.h"
#include "ui/screens/cli/relay_policy_editor.h"

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace qm {

class AppLocalizations;
class QmButton;
class QmTextController;
class QmTextField;

// Days of access: 0 never expires; a setup token always does, within a year.
QList<int> cliExpiryChoicesFor(CliMachineKind kind);
QString cliExpiryLabel(const AppLocalizations& l10n, int days);
// The draft a request starts from: what it asked for (hosts and snippets when nothing), read
// access, an empty policy with 60 s.
CliScopeDraft cliInitialDraft(const CliScopes& requested);

class CliExpirySelect : public QmSelect<int> {
public:
    CliExpirySelect(const AppLocalizations& l10n, int days, std::function<void(const int&)> onChanged,
                    CliMachineKind kind, QWidget* parent = nullptr);
};

class CliActivationDialog : public QWidget {
    Q_OBJECT
public:
    CliActivationDialog(providers::ProviderContainer& container, std::optional<QString> initialCode,
                        QWidget* parent = nullptr);

    const std::optional<RelayActivationInfo>& request() const { return request_; }
    const CliScopeDraft& draft() const { return draft_; }
    int expiryDays() const { return days_; }
    bool busy() const { return busy_; }
    void setExpiryDays(int days);
    void setDraft(CliScopeDraft draft);

    QCoro::Task<> lookup();
    QCoro::Task<> approve();
    QCoro::Task<> deny();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildCodeStage(QWidget* parent);
    QWidget* buildReviewStage(QWidget* parent);

    providers::ProviderContainer& container_;
    QmTextController* code_;
    std::optional<RelayActivationInfo> request_;
    CliScopeDraft draft_;
    int days_ = 90;
    bool busy_ = false;
    std::optional<QString> error_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    bool wideFacts_ = true;
    std::vector<Subscription> subscriptions_;
};

// Opens the pairing dialog, filled with `initialCode` when given; nothing without the service.
QCoro::Task<> showRelayActivationDialog(QWidget* context, providers::ProviderContainer& container,
                                        std::optional<QString> initialCode = std::nullopt);

} // namespace qm
