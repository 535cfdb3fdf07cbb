#pragma once

// The sheets of the keychain that deal with key material: generating a key pair on this device,
// importing a private key (pasted or from a file) and installing a key's public line on a host
// through one of the connected sessions.

#include "core/contracts/capabilities.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/kit/qm_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

namespace qm {

class AppLocalizations;
class QmButton;
class QmTextController;
class QmTextField;
class QmElidedLabel;
class QmSelectBase;

using SshKeyPtr = std::shared_ptr<const SshKeyItem>;

// "ed25519", "RSA" or "ECDSA".
QString keyAlgorithmName(SshKeyAlgorithm algorithm);
// The file name without a final ".pem", ".key", ".ppk" or ".txt" (any case); others whole.
QString keyNameFromFileName(const QString& fileName);
// How the generate sheet words a failure: the engine's refusal as "Unsupported operation: <why>",
// a vault error as "VaultException(<code>)".
QString generateFailureText(std::exception_ptr error);
// The line typed into a shell when no installer can run the install over its own channel: the
// public line as one quoted word, written with printf, added only when no identical line exists.
// None for a line that is not a single line.
std::optional<QString> typedInstallLine(const QString& publicKeyLine);
// Text in a framed box (a note, a public key line).
QWidget* makeFramedNote(const QString& text, bool mono, QWidget* parent);

class GenerateKeySheet : public QWidget {
    Q_OBJECT
public:
    GenerateKeySheet(providers::ProviderContainer& ref, QWidget* parent = nullptr);

    QmTextField* nameField() const { return name_; }
    SshKeyAlgorithm algorithm() const { return algorithm_; }
    void setAlgorithm(SshKeyAlgorithm algorithm);
    bool isBusy() const { return busy_; }
    QString errorText() const { return error_; }
    QCoro::Task<> run();

private:
    void refresh();

    providers::ProviderContainer& ref_;
    SshKeyAlgorithm algorithm_ = SshKeyAlgorithm::ed25519;
    bool busy_ = false;
    QString error_;
    QmTextController* nameController_ = nullptr;
    QmTextField* name_ = nullptr;
    QmSelectBase* select_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* generate_ = nullptr;
};

class ImportKeySheet : public QWidget {
    Q_OBJECT
public:
    ImportKeySheet(providers::ProviderContainer& ref, QWidget* parent = nullptr);

    QmTextField* nameField() const { return name_; }
    QmTextField* keyField() const { return key_; }
    QmTextField* passphraseField() const { return passphrase_; }
    bool isBusy() const { return busy_; }
    QString errorText() const { return error_; }
    std::optional<QString> chosenFile() const { return fileName_; }
    QCoro::Task<> pickFile();
    QCoro::Task<> run();

private:
    void refresh();

    providers::ProviderContainer& ref_;
    bool busy_ = false;
    QString error_;
    std::optional<QString> fileName_;
    QmTextController* nameController_ = nullptr;
    QmTextController* keyController_ = nullptr;
    QmTextController* passController_ = nullptr;
    QmTextField* name_ = nullptr;
    QmTextField* key_ = nullptr;
    QmTextField* passphrase_ = nullptr;
    QmButton* fromFile_ = nullptr;
    QmElidedLabel* fileLabel_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* import_ = nullptr;
};

class InstallKeySheet : public QWidget {
    Q_OBJECT
public:
    InstallKeySheet(providers::ProviderContainer& ref, SshKeyPtr key, QWidget* parent = nullptr);
    ~InstallKeySheet() override;

    // The connected sessions and the one the install goes to, worked out afresh.
    std::vector<TerminalSessionPtr> connectedSessions() const;
    TerminalSessionPtr chosenSession() const;
    void choose(const QString& sessionId);
    bool isBusy() const { return busy_; }
    std::optional<KeyInstallResult> result() const { return result_; }
    // The text of the last result, as shown.
    QString resultText() const;
    QCoro::Task<> run();

    // How a result reads for the session titled `title`; `verified` false: typed, not seen.
    static QString resultText(const AppLocalizations& l10n, const KeyInstallResult& result, const QString& title,
                              bool verified);

private:
    void rebuild();

    providers::ProviderContainer& ref_;
    SshKeyPtr key_;
    bool busy_ = false;
    std::optional<QString> selectedId_;
    std::optional<KeyInstallResult> result_;
    bool verified_ = true;
    QString resultTitle_;
    QWidget* content_ = nullptr;
    Subscription sessions_;
};

// The sheets as the keychain opens them; none when dismissed or cancelled.
QCoro::Task<SshKeyPtr> showGenerateKeySheet(QWidget* context, providers::ProviderContainer& ref, QmSheetSide side);
QCoro::Task<SshKeyPtr> showImportKeySheet(QWidget* context, providers::ProviderContainer& ref, QmSheetSide side);
QCoro::Task<> showInstallKeySheet(QWidget* context, providers::ProviderContainer& ref, SshKeyPtr key);

} // namespace qm
