#pragma once

// The "Export and import" block of the vault page: the encrypted export and import of the whole
// vault, and the ssh_config export and import of its hosts.

#include "core/regular_file.h"
#include "l10n/generated/app_localizations.h"
#include "platform/file_pickers.h"
#include "ui/state/file_picking.h"
#include "providers/provider.h"
#include "core/vault_export_file.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

namespace qm {

// The encrypted import dialog, optionally with a file already read (one the desktop opened);
// completes when it closes.
QCoro::Task<> showImportEncryptedDialog(QWidget* context, providers::ProviderContainer& container,
                                        std::optional<PickedTextFile> initial = std::nullopt);

class TransferSection : public QWidget {
    Q_OBJECT
public:
    explicit TransferSection(providers::ProviderContainer& container, QWidget* parent = nullptr);

private:
    QCoro::Task<> copySshConfig();
    QCoro::Task<> saveSshConfig();
    QCoro::Task<> exportEncrypted();
    QCoro::Task<> importSshConfig();

    providers::ProviderContainer& container_;
};

} // namespace qm
