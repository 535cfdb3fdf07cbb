/*
 * Saves editor tabs and asks the user whatever a save needs to know. A tab with a file goes
 * through the workspace's save, and a conflict leads to a dialog whose answer may call save again
 * with force, reload the tab or go on to saveAs. A draft has no file yet, so saveDraft first
 * settles a browser and a path, then hands both to the workspace. Saving under a chosen path is
 * tried without overwriting unless the user has already settled that, and savedTo is emitted once
 * it succeeds. The steps are coroutines around dialogs and file work, so they check after a wait
 * that this object still exists.
 */
#include "ui/screens/editor/editor_saving.h"

#include "core/contracts/engine_services.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/common/name_dialogs.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_icons.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_session_view.h"
#include "ui/state/device_settings.h"
#include "ui/state/settings_controller.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// The conflict dialog's form: cancel, save as, reload, overwrite.
class ConflictForm final : public QWidget {
public:
    // Each button closes the route with a word that resolveConflict compares literally, so a word
    // changed here has to be changed there too.
    ConflictForm(const QString& name, QWidget* parent) : QWidget(parent)
    {
        const AppLocalizations& l = kitL10n(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->setSpacing(12);
        layout->addWidget(new QmWrappedLabel(l.editorConflictTitle(), [](const Qm& t) { return t.type.title(); }, this));
        layout->addWidget(new QmWrappedLabel(l.editorConflictBody(name), [](const Qm& t) { return t.type.body(); }, this));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        const auto add = [&](const QString& label, QmButtonVariant variant, const char* key, const char* value) {
            auto* b = new QmButton(label, variant, this);
            b->setObjectName(QString::fromLatin1(key));
            // A copy for the handler, which runs long after this helper's arguments are gone.
            const QString result = QString::fromLatin1(value);
            b->setOnPressed([this, result] {
                // Closing without a value gives the waiting caller an empty choice, which it
                // treats as a cancel.
                if (result.isEmpty()) {
                    QmRoute::popFrom(this);
                } else {
                    QmRoute::popFrom(this, std::any(result));
                }
            });
            buttons->addWidget(b);
        };
        add(l.actionCancel(), QmButtonVariant::ghost, "conflict-cancel", "");
        add(l.editorSaveAs(), QmButtonVariant::secondary, "conflict-save-as", "save_as");
        add(l.editorReload(), QmButtonVariant::secondary, "conflict-reload", "reload");
        add(l.editorOverwrite(), QmButtonVariant::primary, "conflict-overwrite", "overwrite");
        layout->addLayout(buttons);
    }
};

// Where a draft goes: this computer, or one of the hosts.
class SaveWhereForm final : public QWidget {
public:
    // Answers with the word "local" or a host's id, both as plain strings in one result; saveDraft
    // tests for the word first and looks up anything else among the hosts.
    SaveWhereForm(bool local, const std::vector<HostItem>& hosts, QWidget* parent) : QWidget(parent)
    {
        const AppLocalizations& l = kitL10n(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->setSpacing(10);
        layout->addWidget(new QmWrappedLabel(l.editorSaveWhereTitle(), [](const Qm& t) { return t.type.title(); }, this));
        // Only the list of places scrolls, so the title and the cancel button stay in sight
        // however many hosts there are.
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the list follow the width of the scroll area, which the expanding buttons need to
        // fill the row.
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        if (local) {
            auto* b = new QmButton(l.editorSaveOnThisDevice(), QmButtonVariant::primary, list);
            b->setObjectName(QStringLiteral("save-where-local"));
            b->setIcon(EditorIcons::computer());
            b->setExpand(true);
            b->setOnPressed([this] { QmRoute::popFrom(this, std::any(QStringLiteral("local"))); });
            column->addWidget(b);
        }
        for (const HostItem& host : hosts) {
            auto* b = new QmButton(l.editorSaveOnHost(host.label), QmButtonVariant::secondary, list);
            b->setObjectName(QStringLiteral("save-where-") + host.id);
            b->setIcon(EditorIcons::server());
            b->setExpand(true);
            // Copied because `host` refers into the caller's list, which need not live until the
            // press.
            const QString id = host.id;
            b->setOnPressed([this, id] { QmRoute::popFrom(this, std::any(id)); });
            column->addWidget(b);
        }
        // Takes up the spare height, so that a few buttons stay together at the top.
        column->addStretch(1);
        scroll->setWidget(list);
        scroll->setMaximumHeight(360);
        layout->addWidget(scroll, 1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QmButton(l.actionCancel(), QmButtonVariant::ghost, this);
        cancel->setObjectName(QStringLiteral("save-where-cancel"));
        cancel->setOnPressed([this] { QmRoute::popFrom(this); });
        row->addWidget(cancel);
        layout->addLayout(row);
    }
};

} // namespace

EditorSaving::EditorSaving(EditorScreenParts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

void EditorSaving::toast(const QString& text)
{
    QmToasts::show(parts_.view, text);
}

// `force` is handed to the workspace and is set after the user has chosen to overwrite in the
// conflict dialog. The checks before the write also hold for a forced save.
QCoro::Task<> EditorSaving::save(EditorTabPtr tab, bool force)
{
    // A draft has no file to conflict with yet, so `force` plays no part on this way.
    if (tab->draftName()) {
        co_await saveDraft(tab);
        co_return;
    }
    const AppLocalizations& l = kitL10n(parts_.view);
    if (tab->document().readOnlyReason != ReadOnlyReason::none) {
        toast(editorReadOnlyText(parts_.view, tab->document().readOnlyReason));
        co_return;
    }
    // Asked before the write, so a lost link gets its own message instead of a general save
    // failure.
    if (editorLinkDown(parts_.session)) {
        toast(l.editorLinkDown());
        co_return;
    }
    QPointer<EditorSaving> self = this;
    // A copy of the pointer for the time of the wait; the failure message below also reads the
    // error from this same workspace.
    EditorWorkspacePtr workspace = parts_.workspace;
    const EditorSaveResult result = co_await workspace->save(tab, force);
    if (!self) {
        co_return;
    }
    switch (result) {
    case EditorSaveResult::saved: toast(l.editorSaved(tab->name())); break;
    case EditorSaveResult::conflict: co_await resolveConflict(tab); break;
    // The save can still answer this after the check above has passed, so the reason is read from
    // the document again.
    case EditorSaveResult::readOnly: toast(editorReadOnlyText(parts_.view, tab->document().readOnlyReason)); break;
    case EditorSaveResult::failed: toast(l.editorSaveFailed(errorTextOf(workspace->lastError()))); break;
    }
}

// Runs inside save, which waits for it. Overwriting calls save once more, so a save that meets a
// conflict again brings the dialog back.
QCoro::Task<> EditorSaving::resolveConflict(EditorTabPtr tab)
{
    QPointer<EditorSaving> self = this;
    const QString name = tab->name();
    // The builder holds the name by value, so the dialog does not depend on the tab.
    QmRouteBuilder builder = [name](QmRoute& route) -> QWidget* { return new ConflictForm(name, &route); };
    QmDialogOptions options;
    options.maxWidth = 480;
    const std::optional<QString> choice = co_await showQmDialog<QString>(parts_.view, builder, options);
    if (!choice || !self) {
        co_return;
    }
    if (*choice == QLatin1String("overwrite")) {
        co_await save(tab, true);
    } else if (*choice == QLatin1String("reload")) {
        EditorWorkspacePtr workspace = parts_.workspace;
        auto reloading = settle(self, workspace->reload(tab), [] {}, [](const Failure& failure) {
            // The tab keeps its text and stays dirty.
            traceDropped("reloading after a conflict", failure);
        });
        co_await reloading;
    } else if (*choice == QLatin1String("save_as")) {
        co_await saveAs(tab);
    }
}

// Shared by saveAs and saveDraft. The question shows the full path, since the same name may exist
// in several folders.
QCoro::Task<bool> EditorSaving::confirmOverwrite(QString path)
{
    const AppLocalizations& l = kitL10n(parts_.view);
    const std::optional<QString> body = path;
    auto ask = confirmQm(parts_.view, l.actionCancel(), l.editorOverwrite(), l.filesExists(), body, true);
    const bool confirmed = co_await ask;
    co_return confirmed;
}

// For a tab with a file, tries the new path without overwriting first; a conflict answer means
// asking the user and then trying once more with overwriting allowed.
QCoro::Task<> EditorSaving::saveAs(EditorTabPtr tab)
{
    if (tab->draftName()) {
        co_await saveDraft(tab);
        co_return;
    }
    QPointer<EditorSaving> self = this;
    const AppLocalizations& l = kitL10n(parts_.view);
    const FileNameOptions options{.initial = tab->name(),
                                  .helper = l.editorSaveAsName(),
                                  .confirmLabel = l.actionSave(),
                                  .allowPath = true,
                                  .languages = parts_.container.read(editorLanguagesProvider)};
    const std::optional<QString> typed = co_await qm::askFileName(parts_.view, l.editorSaveAsTitle(), options);
    // A name of blanks counts as a cancel; trimmed and joined it would otherwise point at the
    // folder itself.
    if (!typed || typed->trimmed().isEmpty() || !self) {
        co_return;
    }
    const QString text = typed->trimmed();
    // Relative input starts at the file's own folder. With /srv/app/a.txt open, "b.txt" becomes
    // /srv/app/b.txt, while "/tmp/b.txt" is taken as it is.
    const QString target =
        text.startsWith(QLatin1Char('/')) ? text : SftpPaths::join(SftpPaths::parent(tab->document().path), text);
    EditorWorkspacePtr workspace = parts_.workspace;
    EditorSaveResult result = co_await workspace->saveAs(tab, target);
    if (!self) {
        co_return;
    }
    if (result == EditorSaveResult::conflict) {
        const bool overwrite = co_await confirmOverwrite(target);
        if (!overwrite || !self) {
            co_return;
        }
        result = co_await workspace->saveAs(tab, target, true);
        if (!self) {
            co_return;
        }
    }
    // The message names the file alone, while the signal carries the full path for whoever
    // listens.
    if (result == EditorSaveResult::saved) {
        toast(l.editorSaved(SftpPaths::baseName(target)));
        Q_EMIT savedTo(target);
    } else if (result == EditorSaveResult::failed) {
        toast(l.editorSaveFailed(errorTextOf(workspace->lastError())));
    }
}

// Asks for a name without turning on paths as saveAs does, because its callers in saveDraft have
// the folder already and join the name to it.
QCoro::Task<std::optional<QString>> EditorSaving::askFileName(QString initial)
{
    const AppLocalizations& l = kitL10n(parts_.view);
    const FileNameOptions options{.initial = std::move(initial),
                                  .helper = l.editorSaveAsName(),
                                  .confirmLabel = l.actionSave(),
                                  .languages = parts_.container.read(editorLanguagesProvider)};
    std::optional<QString> name = co_await qm::askFileName(parts_.view, l.editorSaveAsTitle(), options);
    co_return name;
}

// Finds a browser and a path in one of three ways: the session's folder, this computer's save
// dialog, or a folder picked on a host. They meet again at the single saveDraftTo below. A browser
// made for a host belongs to this coroutine until then, so the exits before that call dispose it.
QCoro::Task<> EditorSaving::saveDraft(EditorTabPtr tab)
{
    QPointer<EditorSaving> self = this;
    const AppLocalizations& l = kitL10n(parts_.view);
    std::shared_ptr<PaneSftpBrowser> browser;
    QString path;
    bool overwrite = false;
    // An open folder answers the question of where, so the choice of a place is needed only
    // without one.
    if (!parts_.session || !parts_.workspace->browser()) {
        // Needs both the support and an installed factory: an empty one cannot be called further
        // down.
        const bool local = parts_.container.read(localEditorSupportedProvider) && parts_.container.read(localEditorBrowserProvider);
        std::vector<HostItem> hosts;
        if (auto vault = parts_.container.read(vaultProvider)) {
            for (const auto& host : vault->allOf<HostItem>()) {
                // Copies the hosts, so that sorting and the dialog work on a list of their own.
                hosts.push_back(*host);
            }
        }
        // Compares in lower case, so "alpha" comes before "Beta"; a plain comparison would put all
        // capitals first.
        std::sort(hosts.begin(), hosts.end(), [](const HostItem& a, const HostItem& b) {
            return a.label.toLower() < b.label.toLower();
        });
        std::optional<QString> place;
        // With this computer as the one possible place there is nothing to ask.
        if (local && hosts.empty()) {
            place = QStringLiteral("local");
        } else {
            QmRouteBuilder builder = [local, hosts](QmRoute& route) -> QWidget* {
                return new SaveWhereForm(local, hosts, &route);
            };
            QmDialogOptions options;
            options.maxWidth = 420;
            place = co_await showQmDialog<QString>(parts_.view, builder, options);
        }
        if (!place || !self) {
            co_return;
        }
        if (*place == QLatin1String("local")) {
            const QStringList recent = parts_.container.read(editorLocalRecentsProvider).paths;
            const LocalSaveFilePicker pick = parts_.container.read(localSaveFilePickerProvider);
            // The most recent folder is where the dialog starts; with no recent folder none is
            // passed.
            const std::optional<QString> initial = recent.isEmpty() ? std::nullopt : std::optional<QString>(recent.first());
            QByteArray bytes = tab->controller()->text().toUtf8();
            auto saving = pick(std::move(bytes), tab->name(), initial);
            const std::optional<QString> chosen = co_await saving;
            if (!chosen || !self) {
                co_return;
            }
            browser = parts_.container.read(localEditorBrowserProvider)();
            path = *chosen;
            // The save dialog has already written the bytes to the chosen file. The save below
            // therefore meets an existing file, and without this it could be taken for a conflict
            // with the user's own fresh copy.
            overwrite = true;
            // Remembers the folder, not the file: saving to /home/u/notes.txt adds /home/u, from
            // which a later dialog can start.
            auto remember = parts_.container.notifier(editorLocalRecentsProvider).add(SftpPaths::parent(path));
            co_await remember;
            if (!self) {
                co_return;
            }
        } else {
            const auto host = std::find_if(hosts.begin(), hosts.end(), [&](const HostItem& h) { return h.id == *place; });
            if (host == hosts.end()) {
                co_return;
            }
            const TerminalSessionPtr terminal = co_await terminalForHost(parts_.view, parts_.container, *host);
            if (!terminal || !self) {
                co_return;
            }
            // From here to the save each early return has to dispose this browser, as nothing else
            // has received it to keep.
            browser = std::shared_ptr<PaneSftpBrowser>(parts_.container.read(engineProvider).sftpFor->paneFor(terminal));
            QString start;
            auto resolving = settle(
                self, browser->resolveInitialPath(), [&start](QString home) { start = std::move(home); },
                [&start](const Failure& failure) {
                    // The folder picker then starts where the host's server puts it.
                    traceDropped("finding the home folder", failure);
                    start = QStringLiteral(".");
                });
            const bool there = co_await resolving;
            if (!there) {
                // Disposed even though this object may be gone: the browser is held by a local and
                // needs no member.
                browser->dispose();
                co_return;
            }
            // The dialog for moving files serves as the folder picker, with its own title and
            // button. It gives the folder alone, so the name is asked for afterwards.
            const std::optional<QString> folder =
                co_await showMoveDialog(parts_.view, browser, 1, {}, SftpPaths::normalize(start),
                                        {.title = l.editorSaveWhereTitle(), .confirmLabel = l.actionSave()});
            if (!folder || !self) {
                browser->dispose();
                co_return;
            }
            const std::optional<QString> name = co_await askFileName(tab->name());
            if (!name || !self) {
                browser->dispose();
                co_return;
            }
            // The picked folder /home/u and the name notes.txt give /home/u/notes.txt.
            path = SftpPaths::join(*folder, *name);
        }
    } else {
        const std::optional<QString> name = co_await askFileName(tab->name());
        if (!name || !self) {
            co_return;
        }
        // The draft goes to the top of the open folder. value() relies on a session whose
        // workspace has a browser also having a root.
        path = SftpPaths::join(parts_.session->root().value(), *name);
        browser = parts_.workspace->browser();
    }
    EditorWorkspacePtr workspace = parts_.workspace;
    // The workspace gets the browser along with the path, since a draft may go to a place other
    // than the one the workspace shows. Only the local way arrives here with `overwrite` set.
    EditorSaveResult result = co_await workspace->saveDraftTo(tab, browser, path, overwrite);
    if (!self) {
        co_return;
    }
    if (result == EditorSaveResult::conflict) {
        const bool confirmed = co_await confirmOverwrite(path);
        if (!confirmed || !self) {
            co_return;
        }
        // The same browser and path as before, so the user's yes applies to exactly the file that
        // was named in the question.
        result = co_await workspace->saveDraftTo(tab, browser, path, true);
        if (!self) {
            co_return;
        }
    }
    if (result == EditorSaveResult::saved) {
        toast(l.editorSaved(SftpPaths::baseName(path)));
        Q_EMIT savedTo(path);
    } else if (result == EditorSaveResult::failed) {
        toast(l.editorSaveFailed(errorTextOf(workspace->lastError())));
    }
}

} // namespace qm
