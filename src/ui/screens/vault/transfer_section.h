#pragma once

// The "Export and import" block of the vault page: the encrypted export and import of the whole
// vault, and the ssh_config export and import of its hosts.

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

// One file from the open dialog (only the given extensions when there are any): its name and
// whole content; none when cancelled. A file larger than `maxBytes` comes back without content,
// unread. Failures of the dialog or of reading propagate.
QCoro::Task<std::optional<PickedTextFile>> pickOneFile(std::shared_ptr<FilePickers> pickers,
                                                       QStringList extensions = {},
                                                       std::optional<qint64> maxBytes = std::nullopt);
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
