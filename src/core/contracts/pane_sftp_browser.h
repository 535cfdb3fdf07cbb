#pragma once

// The screens' contract over a session's files (the engine's file browser underneath stays out of
// their sight), and the factory that makes one per user.

#include "core/contracts/file_records.h"
#include "core/contracts/sftp_browser.h"
#include "core/observable.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qm {

// One entry as the screens see it: the mode already in ls form, absent sizes and times as 0 and
// the epoch.
struct PaneSftpEntry {
    QString name;
    QString path;
    bool isDirectory = false;
    quint64 size = 0;
    UtcTime modified;
    QString modeText;
    std::optional<quint32> mode;
    std::optional<quint32> owner;
    std::optional<quint32> group;
    bool isLink = false;
    // The server's names for them, where it gives them; empty otherwise.
    QString ownerName;
    QString groupName;

    // "owner:group" by name where known, else by number, "?" for an unknown one; empty when both
    // are unknown.
    QString ownerText() const;
    bool operator==(const PaneSftpEntry&) const = default;
};

// Where a moved or copied item now is, and whether it was copied rather than renamed.
struct SftpPlacement {
    QString path;
    bool copied = false;

    bool operator==(const SftpPlacement&) const = default;
};

enum class SftpTransferDirection { upload, download };

// One transfer of a pane browser, newest last in its list. Running while done < total without an
// error; complete when done >= total; failed or cancelled with an error text.
struct SftpTransfer {
    // "t0", "t1", … within one browser.
    QString id;
    QString name;
    SftpTransferDirection direction = SftpTransferDirection::upload;
    // At least 1.
    quint64 total = 1;
    quint64 done = 0;
    std::optional<QString> error;

    bool operator==(const SftpTransfer&) const = default;
};

// A file chosen on this computer.
struct LocalPickedFile {
    QString name;
    QByteArray bytes;
};

// Files on this computer, picked for an upload or saved from a download.
class LocalFiles {
public:
    virtual ~LocalFiles() = default;
    // None when the user cancelled.
    virtual QCoro::Task<std::vector<LocalPickedFile>> pick() = 0;
    // False when the user closed the save dialog.
    virtual QCoro::Task<bool> save(QString suggestedName, QByteArray bytes) = 0;
};

// A session's files as the screens work on them: sorted listings, guarded create, move and
// duplicate, recursive permission and owner changes, the host's trash, remote documents and an
// observable list of transfers. Transfers never raise: a failure is the transfer's error text.
class PaneSftpBrowser {
public:
    virtual ~PaneSftpBrowser() = default;

    // The remote home folder, asked once.
    virtual QCoro::Task<QString> resolveInitialPath() = 0;
    // Folders first, then by name without regard to case; never "." or "..".
    virtual QCoro::Task<std::vector<PaneSftpEntry>> list(QString folder) = 0;
    // The path itself when it is a link, unless `followLink` asks for what the link leads to
    // (none for a dangling link).
    virtual QCoro::Task<std::optional<PaneSftpEntry>> stat(QString path, bool followLink = false) = 0;
    virtual QCoro::Task<void> mkdir(QString path) = 0;
    // An empty file; "Already exists: " when the path is taken.
    virtual QCoro::Task<void> createFile(QString path) = 0;
    virtual QCoro::Task<void> rename(QString from, QString to) = 0;
    // Into `folder` under its own name.
    virtual QCoro::Task<SftpPlacement> move(QString path, QString folder) = 0;
    // A copy beside it under a free name.
    virtual QCoro::Task<SftpPlacement> duplicate(QString path) = 0;
    // With `recursive`, everything below a folder too; links get the change and are not entered.
    virtual QCoro::Task<void> chmod(QString path, quint32 mode, bool recursive) = 0;
    virtual QCoro::Task<void> chown(QString path, std::optional<quint32> owner, std::optional<quint32> group,
                                    bool recursive) = 0;
    virtual QCoro::Task<void> remove(QString path, bool recursive) = 0;
    virtual QCoro::Task<TrashItem> trash(QString path) = 0;
    virtual QCoro::Task<std::vector<TrashItem>> listTrash() = 0;
    // Gives the path it was restored to.
    virtual QCoro::Task<QString> restore(QString id) = 0;
    virtual QCoro::Task<void> deleteFromTrash(QString id) = 0;
    // Gives how many items were removed.
    virtual QCoro::Task<int> emptyTrash() = 0;
    // The file, then the save dialog of this computer.
    virtual QCoro::Task<void> download(QString path) = 0;
    // Files picked on this computer into `folder`, one after another.
    virtual QCoro::Task<void> upload(QString folder) = 0;
    // Uploads `bytes` as `name` in `folder`; gives the transfer as it ended.
    virtual QCoro::Task<SftpTransfer> uploadBytes(QString folder, QString name, QByteArray bytes) = 0;
    // Marks it cancelled; a download so marked is never saved.
    virtual void cancelTransfer(QString id) = 0;
    virtual Observable<std::vector<SftpTransfer>>& transfers() = 0;
    virtual QCoro::Task<RemoteDocument> openDocument(QString path) = 0;
    virtual QCoro::Task<RemoteDocument> reloadDocument(RemoteDocument document) = 0;
    virtual QCoro::Task<SaveOutcome> saveDocument(RemoteDocument document, QString text, bool force) = 0;
    virtual QCoro::Task<SaveOutcome> saveDocumentAs(RemoteDocument document, QString newPath, QString text,
                                                    bool overwrite) = 0;
    // The word restored trash items are named with.
    virtual QString restoredSuffix() const = 0;
    // The browser is not used afterwards.
    virtual void dispose() = 0;
};

class TerminalSession;

// Opens SFTP browsers over the connection of a terminal session. Both throw
// std::invalid_argument for a session that has no SFTP (not one of the engine's SSH sessions).
class SftpBrowserFactory {
public:
    virtual ~SftpBrowserFactory() = default;

    virtual std::shared_ptr<SftpBrowser> browserFor(const std::shared_ptr<TerminalSession>& session) = 0;
    virtual std::unique_ptr<PaneSftpBrowser> paneFor(const std::shared_ptr<TerminalSession>& session) = 0;
};

} // namespace qm

QM_ENUM_NAMES(qm::SftpTransferDirection, {qm::SftpTransferDirection::upload, "upload"},
              {qm::SftpTransferDirection::download, "download"});
