#pragma once

// The "Export and import" block of the vault page: the encrypted export and import of the whole
// vault, and the ssh_config export and import of its hosts.

#include "core/regular_file.h"
#include "l10n/generated/app_localizations.h"
#include "platform/file_pickers.h"
#include "state/provider.h"
#include "vault/vault_export_file.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

namespace qm {

// The open and save dialogs the vault screens use: the desktop's unless overridden (tests).
extern const state::Provider<std::shared_ptr<FilePickers>> filePickersProvider;

// Text files picked to fill a field are never near this.
inline constexpr qint64 kPickedTextMaxBytes = 4LL * 1024 * 1024;

// One file from the open dialog (only the given extensions when there are any): its name and
// whole content; none when cancelled. Only a regular file of at most `maxBytes` is read, on a
// worker thread; otherwise FileReadException ("not_a_file", "too_large", "unreadable"). Failures
// of the dialog propagate.
QCoro::Task<std::optional<PickedTextFile>> pickOneFile(std::shared_ptr<FilePickers> pickers,
                                                       QStringList extensions = {},
                                                       qint64 maxBytes = kPickedTextMaxBytes);
// What the user is told when a picked or opened file could not be taken.
QString fileReadErrorText(const AppLocalizations& l10n, const FileReadException& e, qint64 maxBytes);
// The save dialog proposing `fileName`; true when the bytes were written, false when cancelled.
QCoro::Task<bool> saveBytesToFile(std::shared_ptr<FilePickers> pickers, QByteArray bytes, QString fileName);

// The encrypted import dialog, optionally with a file already read (one the desktop opened);
// completes when it closes.
QCoro::Task<> showImportEncryptedDialog(QWidget* context, state::ProviderContainer& container,
                                        std::optional<PickedTextFile> initial = std::nullopt);

class TransferSection : public QWidget {
    Q_OBJECT
public:
    explicit TransferSection(state::ProviderContainer& container, QWidget* parent = nullptr);

private:
    QCoro::Task<> copySshConfig();
    QCoro::Task<> saveSshConfig();
    QCoro::Task<> exportEncrypted();
    QCoro::Task<> importSshConfig();

    state::ProviderContainer& container_;
};

} // namespace qm
