/*
 * Carries out what the user asks of entries in the files pane, from opening and creating to
 * moving, changing rights and deleting. A menu turns a click into a short string value, and one
 * dispatcher maps that value to an action. An action typically asks through a dialog, sends its
 * request to the folder's browser through attempt, shows a toast and reloads the folder. The pane
 * can go away while a coroutine is suspended, so the shared alive flag is copied before
 * suspending; that copy, or the answer of attempt, is checked before members are used again.
 */
#include "ui/screens/files/files_actions.h"
#include "ui/kit/outside_text.h"

#include "core/file_modes.h"
#include "platform/clipboard.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/common/file_failure_text.h"
#include "ui/screens/common/name_dialogs.h"
#include "ui/screens/files/file_dialogs.h"
#include "ui/screens/files/files_glyphs.h"
#include "ui/screens/files/files_folder.h"
#include "ui/screens/files/files_pane.h"
#include "ui/screens/files/files_transfers.h"
#include "ui/state/providers.h"

#include <algorithm>
#include <map>

namespace qm {

// The pane, folder, transfers and container are held by reference and must outlive any use made of
// them here. The alive flag is shared instead, so a suspended coroutine can still read its own
// copy once this object is gone.
FilesActions::FilesActions(QWidget& pane, FilesFolder& folder, FilesTransfers& transfers,
                           providers::ProviderContainer& container, TerminalSessionPtr session, std::shared_ptr<bool> alive)
    : pane_(pane), folder_(folder), transfers_(transfers), container_(container), session_(std::move(session)),
      alive_(std::move(alive))
{
}

// Draws on the pane, so call it only while the alive flag still reads true; the same holds for
// toast.
void FilesActions::report(const Failure& failure) { toastFileFailure(pane_, failure); }

void FilesActions::toast(const QString& text) { QmToasts::show(&pane_, text); }

// Decides by what the entry leads to: a directory is entered, a link is resolved first, and
// anything else opens in the editor. The entry is taken by value because the coroutine still needs
// it after suspending.
QCoro::Task<void> FilesActions::activate(PaneSftpEntry entry)
{
    if (entry.isDirectory) {
        co_await folder_.go(entry.path);
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    if (entry.isLink) {
        // Followed, so that a link to a folder is entered rather than opened as a file.
        std::optional<PaneSftpEntry> target;
        // The local shared pointer keeps the browser alive for the whole request, even if the
        // folder lets go of its own while this coroutine is suspended. The other actions hold it
        // the same way.
        const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
        auto following = settle(
            [alive] { return *alive; }, browser->stat(entry.path, true),
            [&target](std::optional<PaneSftpEntry> found) { target = std::move(found); },
            [](const Failure& failure) {
                // An entry that cannot be followed is not opened.
                traceDropped("following a link", failure);
            });
        const bool there = co_await following;
        // Stops in three cases: the pane is gone, the request failed, or it succeeded but found
        // nothing.
        if (!there || !target) {
            co_return;
        }
        // The folder is entered by the link's own path, not by the path of its target, so the
        // location shown stays the one the user clicked through.
        if (target->isDirectory) {
            co_await folder_.go(entry.path);
            co_return;
        }
    }
    openInEditor(entry, true);
}

// Runs one request and reports its failure to the user. True means that it succeeded and the pane
// is still there, so a caller may go on using members without testing the flag again. False covers
// both a failure and a vanished pane, so a caller that carries on after false must test its own
// copy of the flag. The step must stay alive until this completes, because a lambda coroutine
// reads its captures from the closure object; hence callers keep it in a named local.
QCoro::Task<bool> FilesActions::attempt(const std::function<QCoro::Task<void>()>& step)
{
    // The predicate captures this copy rather than reading alive_, since reaching the member
    // through a destroyed object would be invalid.
    const std::shared_ptr<bool> alive = alive_;
    bool done = false;
    auto settling = settle([alive] { return *alive; }, step(), [&done] { done = true; },
                           [this](const Failure& failure) { report(failure); });
    const bool there = co_await settling;
    co_return there && done;
}

// Builds the menu as plain values, with "-" for a separator, apart from labels and icons. A single
// file gives edit, edit_with_folder, download, -, rename, move, duplicate, copy_path, -, perm,
// owner, -, trash, forever. Actions that need one name or one set of rights are left out for a
// multiple selection.
QStringList FilesActions::contextMenuValues(const std::vector<PaneSftpEntry>& targets)
{
    const bool single = targets.size() == 1;
    const bool folder = single && targets.front().isDirectory;
    // One file among the targets is enough to offer the download; the dispatcher then hands over
    // the whole list, folders included.
    const bool anyFile = std::any_of(targets.begin(), targets.end(), [](const PaneSftpEntry& e) { return !e.isDirectory; });
    QStringList out;
    if (single && folder) {
        out << QStringLiteral("open") << QStringLiteral("edit_folder");
    }
    if (single && !folder) {
        out << QStringLiteral("edit") << QStringLiteral("edit_with_folder");
    }
    if (anyFile) {
        out << QStringLiteral("download");
    }
    out << QStringLiteral("-");
    if (single) {
        out << QStringLiteral("rename");
    }
    out << QStringLiteral("move");
    if (single) {
        out << QStringLiteral("duplicate") << QStringLiteral("copy_path");
    }
    out << QStringLiteral("-");
    if (single) {
        out << QStringLiteral("perm") << QStringLiteral("owner");
    }
    out << QStringLiteral("-") << QStringLiteral("trash") << QStringLiteral("forever");
    return out;
}

QCoro::Task<void> FilesActions::contextMenu(PaneSftpEntry entry, QPoint globalPosition)
{
    const AppLocalizations& l10n = kitL10n(&pane_);
    // Fixed before the menu opens, so a selection changed while it is showing does not alter what
    // the picked action works on.
    const std::vector<PaneSftpEntry> targets = folder_.targetsOf(entry);
    // Needs a key for each value other than "-" that contextMenuValues can return: the lookup
    // below uses at(), which throws on a missing key. A new menu value therefore has to be added
    // in three places: there, here and in runMenuValue.
    const std::map<QString, QmMenuEntry> entries{
        {"open", {.label = l10n.actionOpen(), .icon = FilesGlyphs::openFolder()}},
        {"edit_folder", {.label = l10n.filesOpenFolderInEditor(), .icon = FilesGlyphs::code()}},
        {"edit", {.label = l10n.filesOpenFileOnly(), .icon = FilesGlyphs::editNote()}},
        {"edit_with_folder", {.label = l10n.filesOpenWithFolder(), .icon = FilesGlyphs::tree()}},
        {"download", {.label = l10n.actionDownload(), .icon = FilesGlyphs::download()}},
        {"rename", {.label = l10n.actionRename(), .icon = FilesGlyphs::rename()}},
        {"move", {.label = l10n.filesMoveTo(), .icon = FilesGlyphs::move()}},
        {"duplicate", {.label = l10n.filesDuplicate(), .icon = QmIcons::copy()}},
        {"copy_path", {.label = l10n.filesCopyPath(), .icon = FilesGlyphs::link()}},
        {"perm", {.label = l10n.filesPermissions(), .icon = FilesGlyphs::lock()}},
        {"owner", {.label = l10n.filesOwnerAction(), .icon = FilesGlyphs::person()}},
        {"trash", {.label = l10n.filesTrash(), .icon = QmIcons::bin()}},
        {"forever", {.label = l10n.filesDeletePermanently(), .icon = FilesGlyphs::deleteForever(), .danger = true}},
    };
    QmMenuItems<QString> items;
    for (const QString& value : contextMenuValues(targets)) {
        if (value == QLatin1String("-")) {
            items.append(std::nullopt);
        } else {
            items.append(QmMenuItem<QString>{value, entries.at(value)});
        }
    }
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> picked = co_await showQmMenu<QString>(&pane_, items, globalPosition);
    if (!*alive || !picked) {
        co_return;
    }
    co_await runMenuValue(*picked, entry, targets);
}

// Download, move, trash and forever work on all targets, while the other values work on the
// clicked entry and are offered for a single target. An unknown value does nothing.
QCoro::Task<void> FilesActions::runMenuValue(QString value, PaneSftpEntry entry, std::vector<PaneSftpEntry> targets)
{
    QStringList paths;
    for (const PaneSftpEntry& e : targets) {
        paths.append(e.path);
    }
    if (value == QLatin1String("open")) {
        co_await folder_.go(entry.path);
    } else if (value == QLatin1String("edit")) {
        openInEditor(entry, true);
    } else if (value == QLatin1String("edit_with_folder")) {
        openInEditor(entry, false);
    } else if (value == QLatin1String("edit_folder")) {
        openFolderInEditor(entry);
    } else if (value == QLatin1String("download")) {
        co_await transfers_.download(targets);
    } else if (value == QLatin1String("rename")) {
        co_await rename(entry);
    } else if (value == QLatin1String("move")) {
        co_await moveTo(paths);
    } else if (value == QLatin1String("duplicate")) {
        co_await duplicate(entry);
    } else if (value == QLatin1String("copy_path")) {
        co_await copyPath(entry);
    } else if (value == QLatin1String("perm")) {
        co_await permissions(entry);
    } else if (value == QLatin1String("owner")) {
        co_await owner(entry);
    } else if (value == QLatin1String("trash")) {
        co_await toTrash(targets);
    } else if (value == QLatin1String("forever")) {
        co_await deleteForever(targets);
    }
}

QCoro::Task<void> FilesActions::emptySpaceMenu(QPoint globalPosition)
{
    const AppLocalizations& l10n = kitL10n(&pane_);
    // The empty optional stands for a separator, as in the entry menu. The values here are
    // separate from those of runMenuValue and are handled below.
    QmMenuItems<QString> items{
        QmMenuItem<QString>{QStringLiteral("folder"), {.label = l10n.actionNewFolder(), .icon = FilesGlyphs::newFolder()}},
        QmMenuItem<QString>{QStringLiteral("file"), {.label = l10n.actionNewFile(), .icon = FilesGlyphs::newFile()}},
        QmMenuItem<QString>{QStringLiteral("upload"), {.label = l10n.actionUpload(), .icon = FilesGlyphs::upload()}},
        std::nullopt,
        QmMenuItem<QString>{QStringLiteral("refresh"), {.label = l10n.actionRefresh(), .icon = FilesGlyphs::refresh()}},
    };
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> picked = co_await showQmMenu<QString>(&pane_, items, globalPosition);
    if (!*alive || !picked) {
        co_return;
    }
    if (*picked == QLatin1String("folder")) {
        co_await newFolder();
    } else if (*picked == QLatin1String("file")) {
        co_await newFile();
    } else if (*picked == QLatin1String("upload")) {
        co_await transfers_.uploadHere();
    } else if (*picked == QLatin1String("refresh")) {
        co_await folder_.load();
    }
}

QCoro::Task<void> FilesActions::newFolder()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> name = co_await askEntryName(&pane_, kitL10n(&pane_).actionNewFolder());
    if (!*alive || !name) {
        co_return;
    }
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    // Built once, before the request starts, so a folder change during the request cannot redirect
    // it.
    const QString path = SftpPaths::join(folder_.path(), *name);
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> { co_await browser->mkdir(path); };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    co_await folder_.load();
}

QCoro::Task<void> FilesActions::newFile()
{
    const std::shared_ptr<bool> alive = alive_;
    const FileNameOptions options{.languages = container_.read(editorLanguagesProvider)};
    const std::optional<QString> name = co_await askFileName(&pane_, kitL10n(&pane_).actionNewFile(), options);
    if (!*alive || !name) {
        co_return;
    }
    // Kept in a local because the same path is needed twice, to create the file and to open it
    // after the reload.
    const QString p = SftpPaths::join(folder_.path(), *name);
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> { co_await browser->createFile(p); };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    co_await folder_.load();
    // Loading suspends again, so the earlier success of attempt no longer proves that the pane
    // exists; the container and session below are members.
    if (!*alive) {
        co_return;
    }
    // The provider may hold an empty function. The file then stays created and listed but is not
    // opened.
    if (const OpenInEditor open = container_.read(openInEditorProvider)) {
        open(session_, p, true);
    }
}

QCoro::Task<void> FilesActions::rename(PaneSftpEntry entry)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> name = co_await askEntryName(&pane_, kitL10n(&pane_).actionRename(), entry.name);
    // An unchanged name ends here. Otherwise the check below would find the entry itself and
    // report that the name is taken.
    if (!*alive || !name || *name == entry.name) {
        co_return;
    }
    const QString target = SftpPaths::join(folder_.path(), *name);
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    // The check and the rename form one step, so a failed lookup, a taken name and a failed rename
    // all reach the user through attempt. The thrown failure also keeps the rename from being
    // sent.
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        // A rename never replaces another entry: the server would drop it without a word.
        const std::optional<PaneSftpEntry> there = co_await browser->stat(target, false);
        if (there) {
            throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + target, target);
        }
        co_await browser->rename(entry.path, target);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    co_await folder_.load();
}

QCoro::Task<void> FilesActions::moveTo(QStringList paths)
{
    const std::shared_ptr<bool> alive = alive_;
    const QSet<QString> selected(paths.begin(), paths.end());
    const std::optional<QString> folder =
        co_await showMoveDialog(&pane_, folder_.sharedBrowser(), static_cast<int>(paths.size()), selected, folder_.path());
    if (!*alive || !folder) {
        co_return;
    }
    co_await moveInto(paths, *folder);
}

// Moves the paths one after another and carries on past failures. With /a/x and /b/y going into
// /b, the second is skipped because its parent is already /b, the first is moved, and the toast
// counts one.
QCoro::Task<void> FilesActions::moveInto(QStringList paths, QString folder)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    // Normalized for the comparison with each parent, so that two spellings of one folder match.
    // The request and the toast keep the folder as given.
    const QString into = SftpPaths::normalize(folder);
    int moved = 0;
    QString lastName;
    bool copied = false;
    for (const QString& p : paths) {
        if (SftpPaths::parent(p) == into) {
            continue; // already there
        }
        // The counters change after the move has returned, so a move that throws leaves them as
        // they were.
        const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
            const SftpPlacement placed = co_await browser->move(p, folder);
            ++moved;
            lastName = SftpPaths::baseName(p);
            copied = placed.copied;
        };
        // The answer is ignored on purpose of going on: a failure has been reported already and
        // the remaining paths still get their turn. That is why the flag is tested separately.
        co_await attempt(step);
        if (!*alive) {
            co_return;
        }
    }
    if (!*alive) {
        co_return;
    }
    // Only what was really moved is counted.
    if (moved > 0) {
        const AppLocalizations& l10n = kitL10n(&pane_);
        // Chosen by the number of paths requested, not moved: if three were asked for and one
        // succeeded, the toast gives a count of one rather than a name. The copied flag describes
        // the latest move, so it is used just for a single path.
        if (paths.size() == 1) {
            toast(copied ? l10n.filesMovedCopied(lastName, folder) : l10n.filesMoved(lastName, folder));
        } else {
            toast(l10n.filesMoved(l10n.filesCount(moved), folder));
        }
    }
    // Reloads even when nothing was moved, so the list matches the server after failures too.
    co_await folder_.load();
}

QCoro::Task<void> FilesActions::duplicate(PaneSftpEntry entry)
{
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    // Lives outside the step so that the result is still there once the step's coroutine has
    // finished.
    SftpPlacement placed;
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        placed = co_await browser->duplicate(entry.path);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    // The copy's name is read from the returned placement, since it is not chosen here.
    toast(kitL10n(&pane_).filesDuplicated(SftpPaths::baseName(placed.path)));
    co_await folder_.load();
}

// Goes through attempt so that a failed clipboard write is reported too. No reload follows, as
// nothing in the folder changes.
QCoro::Task<void> FilesActions::copyPath(PaneSftpEntry entry)
{
    const std::shared_ptr<Clipboard> clipboard = kitClipboard();
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        co_await clipboard->writeText(entry.path);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    toast(kitL10n(&pane_).filesPathCopied());
}

QCoro::Task<void> FilesActions::permissions(PaneSftpEntry entry)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<PermissionsChoice> choice = co_await showPermissionsDialog(&pane_, entry);
    if (!*alive || !choice) {
        co_return;
    }
    // Both values of the choice go out in one request, so the recursive flag applies to exactly
    // the mode that was picked, and the toast below shows that same mode in octal.
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        co_await browser->chmod(entry.path, choice->mode, choice->recursive);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    toast(kitL10n(&pane_).permApplied(FileModes::octalText(choice->mode)));
    co_await folder_.load(true);
}

QCoro::Task<void> FilesActions::owner(PaneSftpEntry entry)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<OwnerChoice> choice = co_await showOwnerDialog(&pane_, entry);
    // Leaving both ids empty asks for no change, so no request is sent. The test is for presence,
    // not value: an id of 0 counts as chosen.
    if (!*alive || !choice || (!choice->uid && !choice->gid)) {
        co_return;
    }
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        co_await browser->chown(entry.path, choice->uid, choice->gid, choice->recursive);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    // Fills the toast with the chosen id, else the one the entry already had, else "?". Choosing
    // uid 1000 and no gid for an entry of group 100 gives "1000:100", or "1000:?" when the group
    // is unknown.
    const auto part = [](std::optional<quint32> chosen, std::optional<quint32> known) {
        const std::optional<quint32> id = chosen ? chosen : known;
        return id ? QString::number(*id) : QStringLiteral("?");
    };
    toast(kitL10n(&pane_).ownerApplied(part(choice->uid, entry.owner) + QLatin1Char(':') + part(choice->gid, entry.group)));
    co_await folder_.load(true);
}

// Takes the entries in turn, and where the trash is unavailable offers to delete that entry
// permanently. The question comes up separately for each such entry, and declining it moves on to
// the next.
QCoro::Task<void> FilesActions::toTrash(std::vector<PaneSftpEntry> entries)
{
    const std::shared_ptr<bool> alive = alive_;
    const auto there = [alive] { return *alive; };
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    int counted = 0;
    QString lastName;
    for (const PaneSftpEntry& e : entries) {
        bool unavailable = false;
        // Uses settle directly rather than attempt, because an unavailable trash must lead to a
        // question while other failures are just reported.
        auto trashing = settle(
            there, browser->trash(e.path),
            [&](const TrashItem&) {
                ++counted;
                lastName = e.name;
            },
            [&](const Failure& failure) {
                if (failure.as<TrashUnavailable>() != nullptr) {
                    unavailable = true;
                } else {
                    report(failure);
                }
            });
        const bool paneThere = co_await trashing;
        if (!paneThere) {
            co_return;
        }
        // Skips the question both for an entry that was trashed and for one whose failure has
        // already been reported.
        if (!unavailable) {
            continue;
        }
        const AppLocalizations& l10n = kitL10n(&pane_);
        const bool confirmed = co_await confirmQm(&pane_, l10n.actionCancel(), l10n.filesDeletePermanently(),
                                                  l10n.filesTrashUnavailableTitle(), l10n.filesTrashUnavailableBody(outsideLine(e.name)));
        if (!*alive) {
            co_return;
        }
        if (confirmed) {
            // The second argument is true for a real folder and false for a link to one, the same
            // rule as in deleteForever.
            auto removing = settle(there, browser->remove(e.path, e.isDirectory && !e.isLink), [] {},
                                   [this](const Failure& failure) { report(failure); });
            const bool paneStays = co_await removing;
            if (!paneStays) {
                co_return;
            }
        }
    }
    const AppLocalizations& l10n = kitL10n(&pane_);
    // Counts what reached the trash, not what was deleted permanently: of three entries, two
    // trashed and one deleted gives a toast of two. With none trashed there is no toast, but the
    // folder is still reloaded.
    if (counted == 1) {
        toast(l10n.filesTrashed(lastName));
    } else if (counted > 1) {
        toast(l10n.filesTrashedMany(counted));
    }
    co_await folder_.load();
}

QCoro::Task<void> FilesActions::deleteForever(std::vector<PaneSftpEntry> entries)
{
    // Without entries there is nothing to confirm, and the question below would otherwise ask
    // about zero of them.
    if (entries.empty()) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(&pane_);
    const QString question = entries.size() == 1 ? l10n.filesDeletePermanentlyConfirm(outsideLine(entries.front().name))
                                                 : l10n.filesDeleteManyConfirm(static_cast<qint64>(entries.size()));
    // One answer covers the whole list; after it the entries are removed without further
    // questions.
    const bool confirmed = co_await confirmQm(&pane_, l10n.actionCancel(), l10n.filesDeletePermanently(), question);
    if (!*alive || !confirmed) {
        co_return;
    }
    const std::shared_ptr<PaneSftpBrowser> browser = folder_.sharedBrowser();
    for (const PaneSftpEntry& e : entries) {
        const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
            // A link to a folder goes alone: nothing it points to is touched.
            co_await browser->remove(e.path, e.isDirectory && !e.isLink);
        };
        // A failure is reported and the loop goes on, so some entries may be gone while others
        // remain; the reload at the end shows which.
        co_await attempt(step);
        if (!*alive) {
            co_return;
        }
    }
    co_await folder_.load();
}

// Does nothing when no editor function is provided. With fileOnly false the editor is asked to
// open the file together with its folder.
void FilesActions::openInEditor(const PaneSftpEntry& entry, bool fileOnly)
{
    if (const OpenInEditor open = container_.read(openInEditorProvider)) {
        open(session_, entry.path, fileOnly);
    }
}

void FilesActions::openFolderInEditor(const PaneSftpEntry& entry)
{
    // Takes the path first and the session second, the reverse of the order used for opening a
    // file.
    if (const OpenFolderInEditor open = container_.read(openFolderInEditorProvider)) {
        open(entry.path, session_);
    }
}

} // namespace qm
