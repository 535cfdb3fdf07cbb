/*
 * Maps each AppAction to its stored id and to its shortcut group, and lists the actions in
 * declaration order. The list is made by casting integers from 0 upwards, so it relies on the enum
 * having no explicit values and on appActionCount matching its length. Reading an id back walks
 * that list through appActionId, which makes the id switch the single source for both directions.
 * Adding an action therefore means changing the enum, the count, the id switch and the group
 * switch together.
 */
#include "ui/state/app_action.h"

namespace qm {

// Callers share one array that lives as long as the process, so the returned reference can be
// kept.
const std::array<AppAction, appActionCount>& allAppActions()
{
    static const std::array<AppAction, appActionCount> actions = [] {
        std::array<AppAction, appActionCount> all{};
        // With a count of 36 the casts cover 0 to 35, palette to browserResponsive. A count too
        // low would drop the last members, and appActionFromId would no longer find them; one too
        // high would add values that no member names.
        for (int i = 0; i < appActionCount; ++i) {
            all[static_cast<size_t>(i)] = static_cast<AppAction>(i);
        }
        return all;
    }();
    return actions;
}

// The ids are spelled out instead of derived from the member names, so renaming a member leaves
// stored overrides readable.
QString appActionId(AppAction action)
{
    // There is no default case, so a compiler that checks enum switches can report a member added
    // without an id.
    switch (action) {
    case AppAction::palette: return QStringLiteral("palette");
    case AppAction::openParc: return QStringLiteral("open_parc");
    case AppAction::newLocalTerminal: return QStringLiteral("new_local_terminal");
    case AppAction::closeSession: return QStringLiteral("close_session");
    case AppAction::nextSession: return QStringLiteral("next_session");
    case AppAction::prevSession: return QStringLiteral("prev_session");
    case AppAction::split: return QStringLiteral("split");
    case AppAction::files: return QStringLiteral("files");
    case AppAction::filesFullscreen: return QStringLiteral("files_fullscreen");
    case AppAction::lockVault: return QStringLiteral("lock_vault");
    case AppAction::settings: return QStringLiteral("settings");
    case AppAction::toggleRail: return QStringLiteral("toggle_rail");
    case AppAction::zoomIn: return QStringLiteral("zoom_in");
    case AppAction::zoomOut: return QStringLiteral("zoom_out");
    case AppAction::zoomReset: return QStringLiteral("zoom_reset");
    case AppAction::editorSave: return QStringLiteral("editor_save");
    case AppAction::editorUndo: return QStringLiteral("editor_undo");
    case AppAction::editorRedo: return QStringLiteral("editor_redo");
    case AppAction::editorGoToLine: return QStringLiteral("editor_go_to_line");
    case AppAction::editorCloseTab: return QStringLiteral("editor_close_tab");
    case AppAction::editorRun: return QStringLiteral("editor_run");
    case AppAction::editorReindent: return QStringLiteral("editor_reindent");
    case AppAction::dataRunQuery: return QStringLiteral("data_run_query");
    case AppAction::browserNewTab: return QStringLiteral("browser_new_tab");
    case AppAction::browserCloseTab: return QStringLiteral("browser_close_tab");
    case AppAction::browserNextTab: return QStringLiteral("browser_next_tab");
    case AppAction::browserPrevTab: return QStringLiteral("browser_prev_tab");
    case AppAction::browserAddress: return QStringLiteral("browser_address");
    case AppAction::browserReload: return QStringLiteral("browser_reload");
    case AppAction::browserBack: return QStringLiteral("browser_back");
    case AppAction::browserForward: return QStringLiteral("browser_forward");
    case AppAction::browserFind: return QStringLiteral("browser_find");
    // "devtools" is one word here: a snake-case conversion of the member name would give
    // "browser_dev_tools" and miss this id.
    case AppAction::browserDevTools: return QStringLiteral("browser_devtools");
    case AppAction::browserPick: return QStringLiteral("browser_pick");
    case AppAction::browserBookmark: return QStringLiteral("browser_bookmark");
    case AppAction::browserResponsive: return QStringLiteral("browser_responsive");
    }
    return {};
}

// The match is exact and case-sensitive: "zoom_in" gives zoomIn, while "Zoom_In" gives none.
std::optional<AppAction> appActionFromId(const QString& id)
{
    for (const AppAction action : allAppActions()) {
        if (appActionId(action) == id) {
            return action;
        }
    }
    // An unknown or empty id ends here, so callers must be ready for no action.
    return std::nullopt;
}

ShortcutGroup appActionGroup(AppAction action)
{
    // The groups do not follow unbroken ranges of the enum: lockVault is general although it comes
    // after the session actions. A range test could not replace this switch.
    switch (action) {
    case AppAction::palette: return ShortcutGroup::general;
    case AppAction::openParc: return ShortcutGroup::general;
    case AppAction::newLocalTerminal: return ShortcutGroup::sessions;
    case AppAction::closeSession: return ShortcutGroup::sessions;
    case AppAction::nextSession: return ShortcutGroup::sessions;
    case AppAction::prevSession: return ShortcutGroup::sessions;
    case AppAction::split: return ShortcutGroup::sessions;
    case AppAction::files: return ShortcutGroup::sessions;
    case AppAction::filesFullscreen: return ShortcutGroup::sessions;
    case AppAction::lockVault: return ShortcutGroup::general;
    case AppAction::settings: return ShortcutGroup::general;
    case AppAction::toggleRail: return ShortcutGroup::general;
    // The zoom actions sit in the terminal group, which isGlobalGroup counts as active everywhere,
    // unlike the editor, data and browser groups.
    case AppAction::zoomIn: return ShortcutGroup::terminal;
    case AppAction::zoomOut: return ShortcutGroup::terminal;
    case AppAction::zoomReset: return ShortcutGroup::terminal;
    case AppAction::editorSave: return ShortcutGroup::editor;
    case AppAction::editorUndo: return ShortcutGroup::editor;
    case AppAction::editorRedo: return ShortcutGroup::editor;
    case AppAction::editorGoToLine: return ShortcutGroup::editor;
    case AppAction::editorCloseTab: return ShortcutGroup::editor;
    case AppAction::editorRun: return ShortcutGroup::editor;
    case AppAction::editorReindent: return ShortcutGroup::editor;
    case AppAction::dataRunQuery: return ShortcutGroup::data;
    case AppAction::browserNewTab: return ShortcutGroup::browser;
    case AppAction::browserCloseTab: return ShortcutGroup::browser;
    case AppAction::browserNextTab: return ShortcutGroup::browser;
    case AppAction::browserPrevTab: return ShortcutGroup::browser;
    case AppAction::browserAddress: return ShortcutGroup::browser;
    case AppAction::browserReload: return ShortcutGroup::browser;
    case AppAction::browserBack: return ShortcutGroup::browser;
    case AppAction::browserForward: return ShortcutGroup::browser;
    case AppAction::browserFind: return ShortcutGroup::browser;
    case AppAction::browserDevTools: return ShortcutGroup::browser;
    case AppAction::browserPick: return ShortcutGroup::browser;
    case AppAction::browserBookmark: return ShortcutGroup::browser;
    case AppAction::browserResponsive: return ShortcutGroup::browser;
    }
    // A value without a case falls back to general, which is a global group.
    return ShortcutGroup::general;
}

} // namespace qm
