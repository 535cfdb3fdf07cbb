#pragma once

// Replacing the master password of the open vault; with an account, the account password too
// (the server first, a second-factor code when it asks, and a choice about the other devices).

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "providers/provider.h"

#include <functional>
#include <optional>

class QLabel;

namespace qm {

class QmButton;
class QmTextField;

// Answers true when the new password may be used (the breached-password question).
using PasswordBreachCheck = std::function<QCoro::Task<bool>(QWidget* context, QString password)>;

class ChangePasswordDialog : public QWidget {
    Q_OBJECT
public:
    ChangePasswordDialog(providers::ProviderContainer& container, PasswordBreachCheck breachCheck,
                         QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }
    bool isTotpShown() const { return totpShown_; }
    std::optional<QString> generalError() const { return generalError_; }

    QCoro::Task<> save();

private:
    void refresh();
    QCoro::Task<> probeTotp();

    providers::ProviderContainer& container_;
    PasswordBreachCheck breachCheck_;
    bool busy_ = false;
    bool totpShown_ = false;
    std::optional<QString> currentError_;
    std::optional<QString> confirmError_;
    std::optional<QString> codeError_;
    std::optional<QString> generalError_;

    QmTextField* current_ = nullptr;
    QmTextField* next_ = nullptr;
    QmTextField* confirm_ = nullptr;
    QmTextField* code_ = nullptr;
    QLabel* general_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* save_ = nullptr;
};

// Opens the dialog and completes when it closes.
QCoro::Task<> showChangePasswordDialog(providers::ProviderContainer& container, QWidget* context,
                                       PasswordBreachCheck breachCheck);

// Whether the account's other devices are signed out: true, false, or nothing when dismissed.
QCoro::Task<std::optional<bool>> askRevokeOtherDevices(QWidget* context);

} // namespace qm
