#pragma once

// Turning the account's two-factor sign-in on (master password, shared secret with the first
// code, recovery codes) and off (master password and a current code).

#include <QPointer>
#include <QWidget>

#include "core/contracts/account_records.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QStackedLayout;

namespace qm {

class AppLocalizations;
class Failure;
class QmButton;
class QmCheckbox;
class QmTextController;
class QmTextField;
class TotpActions;

QString totpErrorMessage(const AppLocalizations& l10n, const Failure& failure);
// The secret in groups of four characters, one space apart.
QString groupedTotpSecret(const QString& secret);

// True once the user finished the last step.
QCoro::Task<bool> showTotpEnrolDialog(QWidget* context, providers::ProviderContainer& container);
// True once two-factor sign-in was switched off.
QCoro::Task<bool> showTotpDisableDialog(QWidget* context, providers::ProviderContainer& container);

class TotpEnrolDialog : public QWidget {
public:
    enum class Step { password, scan, codes };

    TotpEnrolDialog(std::shared_ptr<TotpActions> actions, QWidget* parent);
    ~TotpEnrolDialog() override;

    Step step() const { return step_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A tap outside the dialog closes it, as Escape does, before the codes step.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStep();
    void refresh();
    QWidget* buildPassword();
    QWidget* buildScan();
    QWidget* buildCodes();
    QCoro::Task<> start();
    QCoro::Task<> confirm();
    // A step's call failed: its words under the field.
    void failed(const Failure& failure);

    std::shared_ptr<TotpActions> actions_;
    // The route the dialog was opened in.
    QPointer<QWidget> route_;
    Step step_ = Step::password;
    std::optional<TotpEnrolment> enrolment_;
    QStringList codes_;
    QmTextController* password_ = nullptr;
    QmTextController* code_ = nullptr;
    bool busy_ = false;
    bool saved_ = false;
    std::optional<QString> error_;
    QWidget* page_ = nullptr;
    QmTextField* field_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* next_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TotpDisableDialog : public QWidget {
public:
    TotpDisableDialog(std::shared_ptr<TotpActions> actions, QWidget* parent);
    ~TotpDisableDialog() override;

private:
    void refresh();
    QCoro::Task<> run();

    std::shared_ptr<TotpActions> actions_;
    bool busy_ = false;
    std::optional<QString> passwordError_;
    std::optional<QString> codeError_;
    QmTextField* password_ = nullptr;
    QmTextField* code_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* disable_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
