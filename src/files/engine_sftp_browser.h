#pragma once

#include "core/contracts/pane_sftp_browser.h"
#include "files/remote_documents.h"
#include "files/save_temporaries.h"
#include "files/server_trash.h"

#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

// The screens' browser over a session's engine browser, asked for anew by every operation: it
// adds sorted listings with ready mode and owner texts, guarded moves and copies, recursive
// permission changes, the host's trash, remote documents and the list of transfers.
class EngineSftpBrowser : public PaneSftpBrowser {
public:
    using Getter = std::function<QCoro::Task<std::shared_ptr<SftpBrowser>>()>;

    // `localFiles` picks and saves files on this computer (without one, those transfers fail);
    // `restoredSuffix` names restored trash items; `host` names the side for `temporaries`, the
    // record of the temporaries its saves make there: those a cut connection left go at the next
    // listing or document call that reaches it.
    explicit EngineSftpBrowser(Getter browser, std::shared_ptr<LocalFiles> localFiles = {},
                               std::function<QString()> restoredSuffix = {},
                               RemoteDocuments::DetectLanguage detect = RemoteDocuments::plainText,
                               QString host = {}, std::shared_ptr<SaveTemporaries> temporaries = {});
    // Over one browser that stays the same.
    explicit EngineSftpBrowser(std::shared_ptr<SftpBrowser> browser, std::shared_ptr<LocalFiles> localFiles = {});
    ~EngineSftpBrowser() override;
    EngineSftpBrowser(const EngineSftpBrowser&) = delete;
    EngineSftpBrowser& operator=(const EngineSftpBrowser&) = delete;

    QCoro::Task<QString> resolveInitialPath() override;
    QCoro::Task<std::vector<PaneSftpEntry>> list(QString folder) override;
    QCoro::Task<std::optional<PaneSftpEntry>> stat(QString path, bool followLink = false) override;
    QCoro::Task<void> mkdir(QString path) override;
    QCoro::Task<void> createFile(QString path) override;
    QCoro::Task<void> rename(QString from, QString to) override;
    QCoro::Task<SftpPlacement> move(QString path, QString folder) override;
    QCoro::Task<SftpPlacement> duplicate(QString path) override;
    QCoro::Task<void> chmod(QString path, quint32 mode, bool recursive) override;
    QCoro::Task<void> chown(QString path, std::optional<quint32> owner, std::optional<quint32> group,
                            bool recursive) override;
    QCoro::Task<void> remove(QString path, bool recursive) override;
    QCoro::Task<TrashItem> trash(QString path) override;
    QCoro::Task<std::vector<TrashItem>> listTrash() override;
    QCoro::Task<QString> restore(QString id) override;
    QCoro::Task<void> deleteFromTrash(QString id) override;
    QCoro::Task<int> emptyTrash() override;
    QCoro::Task<void> download(QString path) override;
    QCoro::Task<void> upload(QString folder) override;
    QCoro::Task<SftpTransfer> uploadBytes(QString folder, QString name, QByteArray bytes) override;
    void cancelTransfer(QString id) override;
    Observable<std::vector<SftpTransfer>>& transfers() override { return transfers_; }
    QCoro::Task<RemoteDocument> openDocument(QString path) override;
    QCoro::Task<RemoteDocument> reloadDocument(RemoteDocument document) override;
    QCoro::Task<SaveOutcome> saveDocument(RemoteDocument document, QString text, bool force) override;
    QCoro::Task<SaveOutcome> saveDocumentAs(RemoteDocument document, QString newPath, QString text,
                                            bool overwrite) override;
    QString restoredSuffix() const override;
    void dispose() override;

    // A getter that always gives `browser`.
    static Getter over(std::shared_ptr<SftpBrowser> browser);
    // The label of duplicates, the same in every language.
    static constexpr const char* kCopyLabel = "copie";
    static PaneSftpEntry paneEntry(const SftpEntry& entry);

private:
    using Ids = std::pair<std::optional<quint32>, std::optional<quint32>>;
    QCoro::Task<Ids> userIds();
    static QCoro::Task<std::optional<Ids>> idsFor(EngineSftpBrowser* self, std::shared_ptr<bool> alive);
    QCoro::Task<ServerTrash> serverTrash();
    QCoro::Task<RemoteDocuments> documents();
    // The temporaries of saves a cut connection left on this side, once it answers again.
    static QCoro::Task<void> sweep(std::shared_ptr<SaveTemporaries> temporaries, std::shared_ptr<SftpBrowser> browser,
                                   QString host);
    QString start(const QString& name, SftpTransferDirection direction, quint64 total);
    void store(const SftpTransfer& transfer);
    std::optional<SftpTransfer> find(const QString& id) const;
    void progress(const QString& id, quint64 done, quint64 total);
    void complete(const QString& id, quint64 bytes);
    void fail(const QString& id, const QString& error);

    Getter browser_;
    std::shared_ptr<LocalFiles> localFiles_;
    std::function<QString()> restoredSuffix_;
    RemoteDocuments::DetectLanguage detect_;
    QString host_;
    std::shared_ptr<SaveTemporaries> temporaries_;
    std::shared_ptr<SftpBrowser> fixed_;
    Observable<std::vector<SftpTransfer>> transfers_;
    QSet<QString> cancelled_;
    std::optional<QString> home_;
    Ids ids_;
    int counter_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class FilePickers;

// This computer's files through the operating system's dialogs: any files, several at once, for
// uploads; the save dialog, proposing the file's name, for downloads.
class FilePickerLocalFiles final : public LocalFiles {
public:
    explicit FilePickerLocalFiles(std::shared_ptr<FilePickers> pickers) : pickers_(std::move(pickers)) {}

    QCoro::Task<std::vector<LocalPickedFile>> pick() override;
    QCoro::Task<bool> save(QString suggestedName, QByteArray bytes) override;

private:
    std::shared_ptr<FilePickers> pickers_;
};

// The engine's SFTP-browser factory: `open` gives the engine-level browser of a session, and the
// pane browser wraps it.
class SessionSftpBrowsers : public SftpBrowserFactory {
public:
    using Open = std::function<std::shared_ptr<SftpBrowser>(const std::shared_ptr<TerminalSession>&)>;

    // `detect` names the language of the documents its pane browsers open; `temporaries` keeps
    // the record of their saves' temporaries.
    explicit SessionSftpBrowsers(Open open, std::shared_ptr<LocalFiles> localFiles = {},
                                 RemoteDocuments::DetectLanguage detect = RemoteDocuments::plainText,
                                 std::shared_ptr<SaveTemporaries> temporaries = {})
        : open_(std::move(open)), localFiles_(std::move(localFiles)), detect_(std::move(detect)),
          temporaries_(std::move(temporaries))
    {
    }

    std::shared_ptr<SftpBrowser> browserFor(const std::shared_ptr<TerminalSession>& session) override;
    std::unique_ptr<PaneSftpBrowser> paneFor(const std::shared_ptr<TerminalSession>& session) override;
    // Once the session is connected (again): what saves on its host left there when a connection
    // was cut, in this run or an earlier one, goes.
    void sweepAfterConnect(const std::shared_ptr<TerminalSession>& session);

private:
    Open open_;
    std::shared_ptr<LocalFiles> localFiles_;
    RemoteDocuments::DetectLanguage detect_;
    std::shared_ptr<SaveTemporaries> temporaries_;
};

} // namespace qm
