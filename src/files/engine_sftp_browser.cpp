#include "files/engine_sftp_browser.h"

#include "core/coded_exception.h"
#include "core/error_codes.h"
#include "core/contracts/session_manager.h"
#include "core/file_modes.h"
#include "files/sftp_ops.h"
#include "platform/file_pickers.h"

#include <QFile>
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"

#include <algorithm>
#include <stdexcept>

namespace qm {
namespace {

QCoro::Task<std::shared_ptr<SftpBrowser>> same(std::shared_ptr<SftpBrowser> browser)
{
    co_return browser;
}

// Applies the change to the path and, for a folder that is not a link, to everything below it,
// one path after another.
QCoro::Task<void> eachBelow(std::shared_ptr<SftpBrowser> browser, QString path,
                            std::function<QCoro::Task<void>(std::shared_ptr<SftpBrowser>, QString)> change)
{
    co_await change(browser, path);
    const std::optional<SftpEntry> self = co_await browser->stat(path, false);
    if (!self || !self->isDirectory || self->isLink) {
        co_return;
    }
    const std::vector<SftpEntry> children = co_await browser->list(path);
    for (const SftpEntry& child : children) {
        if (child.name == QLatin1String(".") || child.name == QLatin1String("..")) {
            continue;
        }
        const QString below = SftpPaths::join(path, child.name);
        co_await eachBelow(browser, below, change);
    }
}

QCoro::Task<void> chmodOne(std::shared_ptr<SftpBrowser> browser, QString path, quint32 mode)
{
    co_await browser->chmod(path, mode);
}

QCoro::Task<void> chownOne(std::shared_ptr<SftpBrowser> browser, QString path, std::optional<quint32> owner,
                           std::optional<quint32> group)
{
    co_await browser->chown(path, owner, group);
}

} // namespace

EngineSftpBrowser::EngineSftpBrowser(Getter browser, std::shared_ptr<LocalFiles> localFiles,
                                     std::function<QString()> restoredSuffix, RemoteDocuments::DetectLanguage detect,
                                     QString host, std::shared_ptr<SaveTemporaries> temporaries)
    : browser_(std::move(browser)), localFiles_(std::move(localFiles)), restoredSuffix_(std::move(restoredSuffix)),
      detect_(std::move(detect)), host_(std::move(host)), temporaries_(std::move(temporaries))
{
    if (!browser_) {
        throw std::invalid_argument("EngineSftpBrowser needs a browser");
    }
}

EngineSftpBrowser::EngineSftpBrowser(std::shared_ptr<SftpBrowser> browser, std::shared_ptr<LocalFiles> localFiles)
    : EngineSftpBrowser(over(browser), std::move(localFiles))
{
    if (!browser) {
        throw std::invalid_argument("EngineSftpBrowser needs a browser");
    }
    fixed_ = browser;
}

EngineSftpBrowser::Getter EngineSftpBrowser::over(std::shared_ptr<SftpBrowser> browser)
{
    return [browser] { return same(browser); };
}

EngineSftpBrowser::~EngineSftpBrowser()
{
    *alive_ = false;
    dispose();
}

void EngineSftpBrowser::dispose()
{
    // A browser of its own ends; a session's stays with the session for its other users.
    if (fixed_) {
        fixed_->close();
    }
}

QString EngineSftpBrowser::restoredSuffix() const
{
    if (restoredSuffix_) {
        return restoredSuffix_();
    }
    return ambientL10n()->i18nRestoredSuffix();
}

PaneSftpEntry EngineSftpBrowser::paneEntry(const SftpEntry& entry)
{
    PaneSftpEntry e;
    e.name = entry.name;
    e.path = entry.path;
    e.isDirectory = entry.isDirectory;
    e.size = entry.size.value_or(0);
    e.modified = entry.modified.value_or(epochUtc());
    e.modeText = FileModes::modeText(entry.mode, entry.isDirectory, entry.isLink);
    e.mode = entry.mode;
    e.owner = entry.uid;
    e.group = entry.gid;
    e.ownerName = entry.ownerName;
    e.groupName = entry.groupName;
    e.isLink = entry.isLink;
    return e;
}

QCoro::Task<QString> EngineSftpBrowser::resolveInitialPath()
{
    if (home_) {
        QString cached = *home_;
        co_return cached;
    }
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    QString home = co_await browser->home();
    Ids ids;
    try {
        const std::optional<SftpEntry> self = co_await browser->stat(home);
        if (self) {
            ids = {self->uid, self->gid};
        }
    } catch (const std::exception&) {
        // The ids stay unknown.
    }
    if (*alive && !home_) {
        home_ = home;
        ids_ = ids;
    }
    co_return home;
}

QCoro::Task<EngineSftpBrowser::Ids> EngineSftpBrowser::userIds()
{
    co_await resolveInitialPath();
    Ids ids = ids_;
    co_return ids;
}

QCoro::Task<std::vector<PaneSftpEntry>> EngineSftpBrowser::list(QString folder)
{
    const QString host = host_;
    const std::shared_ptr<SaveTemporaries> temporaries = temporaries_;
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    // Before the listing, which then no longer shows them.
    co_await sweep(temporaries, browser, host);
    std::vector<SftpEntry> entries = co_await browser->list(std::move(folder));
    std::erase_if(entries, [](const SftpEntry& e) { return e.name == QLatin1String(".") || e.name == QLatin1String(".."); });
    sortListing(entries);
    std::vector<PaneSftpEntry> out;
    out.reserve(entries.size());
    for (const SftpEntry& entry : entries) {
        out.push_back(paneEntry(entry));
    }
    co_return out;
}

QCoro::Task<std::optional<PaneSftpEntry>> EngineSftpBrowser::stat(QString path, bool followLink)
{
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    const QString asked = path;
    const std::optional<SftpEntry> entry = co_await browser->stat(std::move(path), followLink);
    std::optional<PaneSftpEntry> out;
    if (entry) {
        out = paneEntry(*entry);
        // A followed link keeps its own path: the caller goes on through the link.
        if (followLink) {
            out->path = asked;
        }
    }
    co_return out;
}

QCoro::Task<void> EngineSftpBrowser::mkdir(QString path)
{
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    co_await browser->mkdir(std::move(path));
}

QCoro::Task<void> EngineSftpBrowser::createFile(QString path)
{
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    const bool taken = co_await SftpOps::exists(browser, path);
    if (taken) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + path, path);
    }
    co_await SftpOps::touch(browser, path);
}

QCoro::Task<void> EngineSftpBrowser::rename(QString from, QString to)
{
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    co_await browser->rename(std::move(from), std::move(to));
}

QCoro::Task<SftpPlacement> EngineSftpBrowser::move(QString path, QString folder)
{
    const QString target = SftpPaths::join(folder, SftpPaths::baseName(path));
    if (SftpPaths::normalize(target) == SftpPaths::normalize(path)) {
        SftpPlacement stay{path, false};
        co_return stay;
    }
    if (SftpPaths::isWithin(folder, path)) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("Cannot move a folder into itself: ") + path, path);
    }
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    const bool taken = co_await SftpOps::exists(browser, target);
    if (taken) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + target, target);
    }
    const SftpMoveResult moved = co_await SftpOps::move(browser, path, target);
    SftpPlacement placed{moved.path, moved.copied};
    co_return placed;
}

QCoro::Task<SftpPlacement> EngineSftpBrowser::duplicate(QString path)
{
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    const QString folder = SftpPaths::parent(path);
    const QString name =
        co_await SftpOps::uniqueName(browser, folder, SftpPaths::baseName(path), QString::fromLatin1(kCopyLabel));
    const QString target = SftpPaths::join(folder, name);
    co_await SftpOps::copy(browser, path, target);
    SftpPlacement placed{target, true};
    co_return placed;
}

QCoro::Task<void> EngineSftpBrowser::chmod(QString path, quint32 mode, bool recursive)
{
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    if (!recursive) {
        co_await browser->chmod(path, mode);
        co_return;
    }
    const std::function<QCoro::Task<void>(std::shared_ptr<SftpBrowser>, QString)> change =
        [mode](std::shared_ptr<SftpBrowser> b, QString p) { return chmodOne(std::move(b), std::move(p), mode); };
    co_await eachBelow(browser, path, change);
}

QCoro::Task<void> EngineSftpBrowser::chown(QString path, std::optional<quint32> owner, std::optional<quint32> group,
                                           bool recursive)
{
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    if (!recursive) {
        co_await browser->chown(path, owner, group);
        co_return;
    }
    const std::function<QCoro::Task<void>(std::shared_ptr<SftpBrowser>, QString)> change =
        [owner, group](std::shared_ptr<SftpBrowser> b, QString p) { return chownOne(std::move(b), std::move(p), owner, group); };
    co_await eachBelow(browser, path, change);
}

QCoro::Task<void> EngineSftpBrowser::remove(QString path, bool recursive)
{
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    if (recursive) {
        co_await SftpOps::deleteRecursive(browser, path);
    } else {
        co_await browser->remove(path);
    }
}

// --- trash and documents: built afresh for every call ---

QCoro::Task<ServerTrash> EngineSftpBrowser::serverTrash()
{
    const QString home = co_await resolveInitialPath();
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    ServerTrash trash(browser, home, restoredSuffix());
    co_return trash;
}

QCoro::Task<TrashItem> EngineSftpBrowser::trash(QString path)
{
    ServerTrash t = co_await serverTrash();
    TrashItem item = co_await t.trash(std::move(path));
    co_return item;
}

QCoro::Task<std::vector<TrashItem>> EngineSftpBrowser::listTrash()
{
    ServerTrash t = co_await serverTrash();
    std::vector<TrashItem> items = co_await t.list();
    co_return items;
}

QCoro::Task<QString> EngineSftpBrowser::restore(QString id)
{
    ServerTrash t = co_await serverTrash();
    QString path = co_await t.restore(std::move(id));
    co_return path;
}

QCoro::Task<void> EngineSftpBrowser::deleteFromTrash(QString id)
{
    ServerTrash t = co_await serverTrash();
    co_await t.deletePermanently(std::move(id));
}

QCoro::Task<int> EngineSftpBrowser::emptyTrash()
{
    ServerTrash t = co_await serverTrash();
    const int removed = co_await t.empty();
    co_return removed;
}

QCoro::Task<std::optional<EngineSftpBrowser::Ids>> EngineSftpBrowser::idsFor(EngineSftpBrowser* self,
                                                                              std::shared_ptr<bool> alive)
{
    std::optional<Ids> out;
    if (!*alive) {
        co_return out;
    }
    out = co_await self->userIds();
    co_return out;
}

QCoro::Task<void> EngineSftpBrowser::sweep(std::shared_ptr<SaveTemporaries> temporaries,
                                           std::shared_ptr<SftpBrowser> browser, QString host)
{
    // Without a host name nothing is kept for a later connection.
    if (!temporaries || host.isEmpty() || temporaries->staleOn(host).isEmpty()) {
        co_return;
    }
    co_await SaveTemporaries::sweep(std::move(temporaries), std::move(browser), host);
}

QCoro::Task<RemoteDocuments> EngineSftpBrowser::documents()
{
    const std::shared_ptr<bool> alive = alive_;
    const QString host = host_;
    const std::shared_ptr<SaveTemporaries> temporaries = temporaries_;
    const RemoteDocuments::DetectLanguage detect = detect_;
    const std::shared_ptr<SftpBrowser> browser = co_await browser_();
    co_await sweep(temporaries, browser, host);
    EngineSftpBrowser* self = this;
    RemoteDocuments::OwnerIds ids = [self, alive] { return idsFor(self, alive); };
    RemoteDocuments docs(browser, RemoteDocuments::kMaxBytes, std::move(ids), detect, host, temporaries);
    co_return docs;
}

QCoro::Task<RemoteDocument> EngineSftpBrowser::openDocument(QString path)
{
    RemoteDocuments docs = co_await documents();
    RemoteDocument document = co_await docs.open(std::move(path));
    co_return document;
}

QCoro::Task<RemoteDocument> EngineSftpBrowser::reloadDocument(RemoteDocument document)
{
    RemoteDocuments docs = co_await documents();
    RemoteDocument again = co_await docs.reload(std::move(document));
    co_return again;
}

QCoro::Task<SaveOutcome> EngineSftpBrowser::saveDocument(RemoteDocument document, QString text, bool force)
{
    RemoteDocuments docs = co_await documents();
    SaveOutcome outcome = co_await docs.save(std::move(document), std::move(text), force);
    co_return outcome;
}

QCoro::Task<SaveOutcome> EngineSftpBrowser::saveDocumentAs(RemoteDocument document, QString newPath, QString text,
                                                           bool overwrite)
{
    RemoteDocuments docs = co_await documents();
    SaveOutcome outcome = co_await docs.saveAs(std::move(document), std::move(newPath), std::move(text), overwrite);
    co_return outcome;
}

// --- transfers ---

QString EngineSftpBrowser::start(const QString& name, SftpTransferDirection direction, quint64 total)
{
    SftpTransfer transfer;
    transfer.id = QLatin1Char('t') + QString::number(counter_++);
    transfer.name = name;
    transfer.direction = direction;
    transfer.total = std::max<quint64>(1, total);
    store(transfer);
    return transfer.id;
}

void EngineSftpBrowser::store(const SftpTransfer& transfer)
{
    std::vector<SftpTransfer> next = transfers_.value();
    const auto it = std::find_if(next.begin(), next.end(), [&](const SftpTransfer& t) { return t.id == transfer.id; });
    if (it != next.end()) {
        *it = transfer;
    } else {
        next.push_back(transfer);
    }
    transfers_.set(std::move(next));
}

std::optional<SftpTransfer> EngineSftpBrowser::find(const QString& id) const
{
    for (const SftpTransfer& t : transfers_.value()) {
        if (t.id == id) {
            return t;
        }
    }
    return std::nullopt;
}

// A cancelled transfer keeps its "cancelled": reports that still arrive do not make it complete.
void EngineSftpBrowser::progress(const QString& id, quint64 done, quint64 total)
{
    std::optional<SftpTransfer> t = find(id);
    if (!t || cancelled_.contains(id)) {
        return;
    }
    t->done = done;
    t->total = std::max<quint64>(1, total);
    t->error.reset();
    store(*t);
}

void EngineSftpBrowser::complete(const QString& id, quint64 bytes)
{
    progress(id, std::max<quint64>(1, bytes), bytes);
}

void EngineSftpBrowser::fail(const QString& id, const QString& error)
{
    std::optional<SftpTransfer> t = find(id);
    if (!t) {
        return;
    }
    t->error = error;
    store(*t);
}

void EngineSftpBrowser::cancelTransfer(QString id)
{
    cancelled_.insert(id);
    fail(id, QStringLiteral("cancelled"));
}

QCoro::Task<void> EngineSftpBrowser::download(QString path)
{
    const std::shared_ptr<bool> alive = alive_;
    const QString name = SftpPaths::baseName(path);
    const QString id = start(name, SftpTransferDirection::download, 0);
    const SftpBrowser::Progress report = [this, alive, id](quint64 done, quint64 total) {
        if (*alive) {
            progress(id, done, total > 0 ? total : done);
        }
    };
    std::optional<QString> error;
    try {
        const std::shared_ptr<SftpBrowser> browser = co_await browser_();
        const QByteArray bytes = co_await browser->download(path, report);
        if (!*alive) {
            co_return;
        }
        if (cancelled_.contains(id)) {
            cancelled_.remove(id);
            co_return;
        }
        if (!localFiles_) {
            throw std::logic_error("no local files");
        }
        const std::shared_ptr<LocalFiles> local = localFiles_;
        const bool stored = co_await local->save(name, bytes);
        if (!*alive) {
            co_return;
        }
        if (!stored) {
            error = QStringLiteral("cancelled");
        } else {
            complete(id, quint64(bytes.size()));
        }
    } catch (const std::exception& failure) {
        error = printedError(failure);
    }
    if (error && *alive) {
        cancelled_.remove(id);
        fail(id, *error);
    }
}

QCoro::Task<void> EngineSftpBrowser::upload(QString folder)
{
    if (!localFiles_) {
        throw std::logic_error("no local files");
    }
    const std::shared_ptr<LocalFiles> local = localFiles_;
    const std::shared_ptr<bool> alive = alive_;
    const std::vector<LocalPickedFile> picked = co_await local->pick();
    for (const LocalPickedFile& file : picked) {
        if (!*alive) {
            co_return;
        }
        co_await uploadBytes(folder, file.name, file.bytes);
    }
}

QCoro::Task<SftpTransfer> EngineSftpBrowser::uploadBytes(QString folder, QString name, QByteArray bytes)
{
    const std::shared_ptr<bool> alive = alive_;
    const auto size = quint64(bytes.size());
    const QString id = start(name, SftpTransferDirection::upload, size);
    SftpTransfer last = *find(id);
    const SftpBrowser::Progress report = [this, alive, id](quint64 done, quint64 total) {
        if (*alive) {
            progress(id, done, total);
        }
    };
    std::optional<QString> error;
    try {
        const std::shared_ptr<SftpBrowser> browser = co_await browser_();
        co_await browser->upload(SftpPaths::join(folder, name), std::move(bytes), report);
    } catch (const std::exception& failure) {
        error = printedError(failure);
        if (typedCodeOf<ChannelError>(failure) == ChannelError::connectionClosed) {
            *error += QStringLiteral(" while sending ") + name;
        }
    }
    if (!*alive) {
        last.error = error;
        co_return last;
    }
    if (error) {
        fail(id, *error);
    } else {
        complete(id, size);
    }
    SftpTransfer ended = *find(id);
    co_return ended;
}

// --- this computer ---

QCoro::Task<std::vector<LocalPickedFile>> FilePickerLocalFiles::pick()
{
    const std::shared_ptr<FilePickers> pickers = pickers_;
    OpenFileOptions options;
    options.multiple = true;
    const std::optional<QList<PickedFile>> picked = co_await pickers->pickFiles(options);
    std::vector<LocalPickedFile> out;
    for (const PickedFile& file : picked.value_or(QList<PickedFile>())) {
        if (file.bytes) {
            out.push_back({file.name, *file.bytes});
            continue;
        }
        QFile local(file.path);
        if (!local.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(QStringLiteral("cannot read %1").arg(file.name).toStdString());
        }
        out.push_back({file.name, local.readAll()});
    }
    co_return out;
}

QCoro::Task<bool> FilePickerLocalFiles::save(QString suggestedName, QByteArray bytes)
{
    const std::shared_ptr<FilePickers> pickers = pickers_;
    const std::optional<QString> where = co_await pickers->saveFile(QString(), suggestedName, std::move(bytes));
    co_return where.has_value();
}

// --- the factory ---

std::shared_ptr<SftpBrowser> SessionSftpBrowsers::browserFor(const std::shared_ptr<TerminalSession>& session)
{
    return open_(session);
}

namespace {

QCoro::Task<> sweepInBackground(std::shared_ptr<SaveTemporaries> temporaries, std::shared_ptr<SftpBrowser> browser,
                                QString host)
{
    co_await SaveTemporaries::sweep(std::move(temporaries), std::move(browser), std::move(host));
}

} // namespace

void SessionSftpBrowsers::sweepAfterConnect(const std::shared_ptr<TerminalSession>& session)
{
    if (!temporaries_ || !session) {
        return;
    }
    const QString host = session->endpoint();
    if (host.isEmpty() || temporaries_->staleOn(host).isEmpty()) {
        return;
    }
    std::shared_ptr<SftpBrowser> browser;
    try {
        browser = open_(session);
    } catch (const std::exception&) {
        // Not a session with files: nothing of ours there.
        return;
    }
    if (browser) {
        sweepInBackground(temporaries_, std::move(browser), host);
    }
}

std::unique_ptr<PaneSftpBrowser> SessionSftpBrowsers::paneFor(const std::shared_ptr<TerminalSession>& session)
{
    std::shared_ptr<SftpBrowser> browser = open_(session);
    if (!browser) {
        throw std::invalid_argument("EngineSftpBrowser needs a browser");
    }
    return std::make_unique<EngineSftpBrowser>(EngineSftpBrowser::over(std::move(browser)), localFiles_,
                                               std::function<QString()>(), detect_,
                                               session ? session->endpoint() : QString(), temporaries_);
}

} // namespace qm
