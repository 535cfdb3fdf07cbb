#pragma once

// Imports the vault export files that the desktop opened with the program: waits until the vault
// is unlocked (telling the user once), reads the file and opens the import dialog with it.

#include "providers/provider.h"
#include "core/vault_export_file.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace qm {

using VaultFileReader = std::function<std::optional<PickedTextFile>(const QUrl&)>;
// Reads a file address; `readVaultFile` unless overridden.
extern const providers::Provider<VaultFileReader> vaultFileReaderProvider;

// Wraps `child` (the root of the interface) unchanged.
class VaultFileOpenListener : public QWidget {
public:
    VaultFileOpenListener(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~VaultFileOpenListener() override;

    bool isHandling() const { return handling_; }

private:
    void tryHandle();
    static QCoro::Task<> handle(QPointer<VaultFileOpenListener> self, QUrl link);

    providers::ProviderContainer& container_;
    Subscription linkSubscription_;
    Subscription statusSubscription_;
    bool handling_ = false;
    bool lockedNoticeShown_ = false;
};

} // namespace qm
