/*
 * Runs the pane's uploads and downloads as coroutines over the folder's browser. The methods copy
 * the alive flag and the shared browser into their own frame before the first wait, because the
 * pane, and this object with it, may be gone when a transfer ends. The result of settle tells
 * whether the pane is still there, not whether the operation succeeded; a failure arrives through
 * the handler instead.
 */
#include "ui/screens/files/files_transfers.h"

#include "core/coded_exception.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/files/file_dialogs.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/common/file_failure_text.h"
#include "ui/screens/files/files_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace qm {

void toastFileFailure(QWidget& pane, const Failure& failure) { QmToasts::show(&pane, fileFailureText(failure.error())); }

FilesTransfers::FilesTransfers(QWidget& pane, FilesFolder& folder, std::shared_ptr<bool> alive)
    : pane_(pane), folder_(folder), alive_(std::move(alive))
{
}

QCoro::Task<void> FilesTransfers::uploadHere()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    // Taken before the wait, since another folder may be opened while the upload runs; the
    // comparison below then skips the reload.
    const QString folder = folder_.path();
    auto uploading = settle([alive] { return *alive; }, browser->upload(folder), [] {},
                            [this](const Failure& failure) { toastFileFailure(pane_, failure); });
    const bool there = co_await uploading;
    // The new files belong in the listing once their transfers ended (failed ones show in the
    // footer); a folder left meanwhile is listed afresh when it is shown again.
    if (there && folder_.path() == folder) {
        co_await folder_.load(true);
    }
}

// Downloads run one after another. After a wait the loop uses its own entries, browser and flag
// and no member, so it can run on past the end of the pane.
QCoro::Task<void> FilesTransfers::download(std::vector<PaneSftpEntry> entries)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    for (const PaneSftpEntry& e : entries) {
        if (e.isDirectory) {
            continue;
        }
        // The downloads asked for go on when the pane goes; only their failures are no longer said.
        auto downloading = settle([alive] { return *alive; }, browser->download(e.path), [] {},
                                  [this](const Failure& failure) { toastFileFailure(pane_, failure); });
        co_await downloading;
    }
}

QString FilesTransfers::droppedName(const QString& localPath)
{
    // "/tmp/a.txt" gives "a.txt". Without a slash lastIndexOf is -1, so the text is taken from 0,
    // whole. A path ending in a slash leaves nothing here and goes to baseName instead.
    const QString after = localPath.mid(localPath.lastIndexOf(QLatin1Char('/')) + 1);
    return after.isEmpty() ? SftpPaths::baseName(localPath) : after;
}

QCoro::Task<void> FilesTransfers::uploadDropped(QList<DroppedFile> files, QString target)
{
    if (files.isEmpty()) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const auto there = [alive] { return *alive; };
    std::vector<DroppedName> named;
    for (const DroppedFile& f : files) {
        const QFileInfo info(f.path);
        // named keeps the order of files, so the upload loop can look a name up by the same index.
        // A size that came with the drop wins over the one on disk; a path that does not exist
        // counts as 0.
        named.push_back({droppedName(f.path), quint64(f.size.value_or(info.exists() ? info.size() : 0))});
    }
    QSet<QString> existing;
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    if (target == folder_.path()) {
        if (folder_.entries()) {
            for (const PaneSftpEntry& e : *folder_.entries()) {
                existing.insert(e.name);
            }
        }
    } else {
        auto listing = settle(
            there, browser->list(target),
            [&existing](const std::vector<PaneSftpEntry>& listed) {
                for (const PaneSftpEntry& e : listed) {
                    existing.insert(e.name);
                }
            },
            [](const Failure& failure) {
                // Nothing is marked as existing: the confirmation asks about no name.
                traceDropped("listing the drop folder", failure);
            });
        const bool listed = co_await listing;
        if (!listed) {
            co_return;
        }
    }
    const std::optional<DropChoice> choice = co_await showDropConfirmDialog(&pane_, target, existing, named);
    if (!*alive || !choice) {
        co_return;
    }
    // With three files, one of them existing and overwrite off, the toasts say 2 uploaded and 1
    // skipped if both uploads finish.
    int uploaded = 0;
    int skipped = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString name = named[size_t(i)].name;
        if (existing.contains(name) && !choice->overwrite) {
            ++skipped;
            continue;
        }
        QByteArray bytes;
        if (files[i].bytes) {
            bytes = *files[i].bytes;
        } else {
            QFile local(files[i].path);
            if (!local.open(QIODevice::ReadOnly)) {
                // The local error is wrapped as an SftpFailure so that it reaches the toast the
                // same way as failures from the host. The file then counts neither as uploaded nor
                // as skipped, and the loop goes on.
                toastFileFailure(pane_, Failure(std::make_exception_ptr(
                    SftpFailure(SftpFailureKind::other,
                                local.errorString() + QStringLiteral(" (") + files[i].path + QLatin1Char(')'), files[i].path))));
                continue;
            }
            bytes = local.readAll();
        }
        // A failed upload does not fill ended, so its fields alone could not tell failure from
        // success; hence the flag.
        bool failed = false;
        SftpTransfer ended;
        auto uploading = settle(
            there, browser->uploadBytes(target, name, bytes), [&ended](SftpTransfer transfer) { ended = std::move(transfer); },
            [this, &failed](const Failure& failure) {
                failed = true;
                toastFileFailure(pane_, failure);
            });
        const bool stays = co_await uploading;
        if (!stays) {
            co_return;
        }
        // A transfer that failed shows in the footer; only finished uploads are counted.
        if (!failed && !ended.error && ended.done >= ended.total) {
            ++uploaded;
        }
    }
    const AppLocalizations& l10n = kitL10n(&pane_);
    if (uploaded > 0) {
        QmToasts::show(&pane_, l10n.filesUploaded(uploaded, target));
    }
    if (skipped > 0) {
        QmToasts::show(&pane_, l10n.dropSkipped(skipped));
    }
    // This lists the folder shown by now, which need not be target.
    co_await folder_.load(true);
}

} // namespace qm
