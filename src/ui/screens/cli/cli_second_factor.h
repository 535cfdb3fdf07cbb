#pragma once

// The second factor that pairing a CLI machine and widening its scope ask for: a code of the
// authenticator app or a passkey. The dialog hands the proof to the caller's request and stays
// open with the error when the server refuses it; it closes with true only once the request
// succeeded.

#include <QWidget>

#include <QCoro/QCoroTask>

#include "core/contracts/cli_policy.h"
#include "providers/provider.h"

#include <exception>
#include <functional>
#include <optional>

class QLabel;

namespace qm {

class AppLocalizations;
class QmButton;
class QmTextField;

using CliFactorAction = std::function<QCoro::Task<>(CliSecondFactor)>;

// What to say for a failure of the proof or of the request that carried it.
QString cliSecondFactorError(const AppLocalizations& l10n, const std::exception_ptr& error);

class CliSecondFactorDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCodeLength = 8;
    static constexpr int kMinCodeLength = 6;

    CliSecondFactorDialog(providers::ProviderContainer& container, QString title, CliFactorAction onFactor,
                          QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    std::optional<QString> error() const { return error_; }

    QCoro::Task<> submitCode();
    QCoro::Task<> usePasskey();

private:
    QCoro::Task<> prove(std::function<QCoro::Task<std::optional<CliSecondFactor>>()> obtain);
    void refresh();

    providers::ProviderContainer& container_;
    CliFactorAction onFactor_;
    QmTextField* code_ = nullptr;
    QmButton* passkey_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* hint_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* ok_ = nullptr;
    bool busy_ = false;
    bool requiredHint_ = false;
    std::optional<QString> error_;
};

// True when the request went through with a proof; false when cancelled or dismissed.
QCoro::Task<bool> showCliSecondFactorDialog(QWidget* context, providers::ProviderContainer& container,
                                            CliFactorAction onFactor, QString title);

} // namespace qm
