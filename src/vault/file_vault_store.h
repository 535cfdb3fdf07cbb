#pragma once

#include "vault/vault_document.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace qm {

// Loads, saves and deletes "vault.json" in the data folder.
//
// A save writes "vault.json.tmp" (created exclusively, owner-only, flushed to disk) and renames it
// over "vault.json", so the file always holds a whole vault, old or new. The writing happens on a
// worker thread, one write at a time, in the order asked for: saves of one document asked for while
// a write runs are taken together into one later write; a save of another document is written on
// its own. A save's task completes only after the rename of a write of its document, so a change
// whose save completed survives the process being killed at any moment; a failed write fails the
// saves it held.
// Loads and wipes run on the caller's thread; a wipe first waits for the writes under way.
class FileVaultStore {
public:
    static constexpr char defaultFileName[] = "vault.json";
    // Far beyond any real vault: a larger file fails the load with VaultException
    // "vault_file_too_large" before it is read.
    static constexpr qint64 maxFileBytes = 256LL * 1024 * 1024;

    explicit FileVaultStore(QString dataFolder, QString fileName = QLatin1String(defaultFileName));
    // Writes what is still queued before returning (see `flush`).
    ~FileVaultStore();
    FileVaultStore(const FileVaultStore&) = delete;
    FileVaultStore& operator=(const FileVaultStore&) = delete;

    QString filePath() const;
    QString tempPath() const;

    // The vault of this device, or none. A damaged "vault.json" fails the load and is left as it
    // is. Without "vault.json", an intact temporary file from an interrupted save is adopted and a
    // damaged one is deleted; one written by a newer version fails the load and is kept.
    // Throws VaultFormatException, VaultException ("corrupted", "io_error", "vault_file_too_large")
    // or KdfException.
    QCoro::Task<std::optional<VaultDocument>> load();

    // `document` must stay alive and in place until the task completes: the write copies it when
    // it starts, so changes made to it until then are written too.
    // Throws VaultException "io_error"; the previous "vault.json" is then untouched.
    QCoro::Task<> save(const VaultDocument& document);

    // Writes finished (saved or failed) since the store was made.
    int writesDone() const;

    // Blocks until the write under way has ended and writes the queued documents on this thread,
    // completing the saves waiting for it (program exit, teardown).
    void flush();

    // Deletes the temporary file first and "vault.json" after it, so that a wipe cut short can
    // never leave a temporary file behind to be adopted as the vault; the kept settings go too.
    QCoro::Task<> wipe();

    // The settings this device last had in force, as the sealed blob of a settings row that read
    // whole, kept beside the vault ("vault.json.settings", owner-only): after a restart they stand
    // in for values of a settings row that cannot be read. None when missing or unreadable.
    static constexpr qint64 maxSettingsBytes = 4LL * 1024 * 1024;
    QString settingsPath() const;
    std::optional<QString> loadSettingsInForce() const;
    // Written whole, atomically, on the caller's thread. Throws VaultException "disk_full",
    // "folder_read_only" or "io_error"; the previous file is then untouched.
    void saveSettingsInForce(const QString& blob);

    // Shared by the store, its drain and the worker, so a write under way outlives the store.
    struct Writer;

private:
    std::optional<VaultDocument> loadNow();

    QString folder_;
    QString fileName_;
    std::shared_ptr<Writer> writer_;
};

} // namespace qm
