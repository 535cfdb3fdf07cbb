#pragma once

// Every keyboard shortcut of the program is one action. Its id is the key under which a device's
// override is stored, so ids never change, whatever the members are called.

#include <QString>

#include <array>
#include <optional>

namespace qm {

enum class ShortcutGroup { general, sessions, terminal, editor, data, browser };

// general, sessions and terminal shortcuts are active everywhere.
constexpr bool isGlobalGroup(ShortcutGroup group)
{
    return group == ShortcutGroup::general || group == ShortcutGroup::sessions
        || group == ShortcutGroup::terminal;
}

enum class AppAction {
    palette,
    openParc,
    newLocalTerminal,
    closeSession,
    nextSession,
    prevSession,
    split,
    files,
    filesFullscreen,
    lockVault,
    settings,
    toggleRail,
    zoomIn,
    zoomOut,
    zoomReset,
    editorSave,
    editorUndo,
    editorRedo,
    editorGoToLine,
    editorCloseTab,
    editorRun,
    editorReindent,
    dataRunQuery,
    browserNewTab,
    browserCloseTab,
    browserNextTab,
    browserPrevTab,
    browserAddress,
    browserReload,
    browserBack,
    browserForward,
    browserFind,
    browserDevTools,
    browserPick,
    browserBookmark,
    browserResponsive
};

inline constexpr int appActionCount = 36;

// Every action, in declaration order.
const std::array<AppAction, appActionCount>& allAppActions();

QString appActionId(AppAction action);
std::optional<AppAction> appActionFromId(const QString& id);
ShortcutGroup appActionGroup(AppAction action);

} // namespace qm
