#pragma once

#include "vault/vault_document.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

// Loads, saves and deletes "vault.json" in the data folder.
//
// A save writes "vault.json.tmp" (created exclusively, owner-only, flushed to disk) and renames it
// over "vault.json", so the file always holds a whole vault, old or new. Each call runs to its end
// on the caller's thread before the returned task completes, so two saves never interleave on the
// temporary file and a wipe never runs while a save is half done.
class FileVaultStore {
public:
    static constexpr char defaultFileName[] = "vault.json";
    // Far beyond any real vault: a larger file fails the load with VaultException
    // "vault_file_too_large" before it is read.
    static constexpr qint64 maxFileBytes = 256LL * 1024 * 1024;

    explicit FileVaultStore(QString dataFolder, QString fileName = QLatin1String(defaultFileName));

    QString filePath() const;
    QString tempPath() const;

    // The vault of this device, or none. A damaged "vault.json" fails the load and is left as it
    // is. Without "vault.json", an intact temporary file from an interrupted save is adopted and a
    // damaged one is deleted; one written by a newer version fails the load and is kept.
    // Throws VaultFormatException, VaultException ("corrupted", "io_error", "vault_file_too_large")
    // or KdfException.
    QCoro::Task<std::optional<VaultDocument>> load();

    // Throws VaultException "io_error"; the previous "vault.json" is then untouched.
    QCoro::Task<> save(const VaultDocument& document);

    // Deletes the temporary file first and "vault.json" after it, so that a wipe cut short can
    // never leave a temporary file behind to be adopted as the vault.
    QCoro::Task<> wipe();

private:
    std::optional<VaultDocument> loadNow();
    void saveNow(const VaultDocument& document);
    void wipeNow();

    QString folder_;
    QString fileName_;
    bool restricted_ = false;
};

} // namespace qm
