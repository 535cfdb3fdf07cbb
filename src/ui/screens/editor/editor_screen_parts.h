#pragma once

// What the pieces of the editor screen share: the container, the workspace and session the screen
// edits, the view their dialogs and toasts belong to, and the questions on a tab that every piece
// asks the same way.

#include "core/contracts/editor_sessions.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace qm {

class EditorFind;
class ScintillaTextController;

struct EditorScreenParts {
    providers::ProviderContainer& container;
    EditorWorkspacePtr workspace;
    // None for the drafts.
    EditorSessionPtr session;
    // The screen: where dialogs open and toasts show. It outlives its pieces (they are its children).
    QWidget* view = nullptr;
};

// The session's link is not up: nothing is written or run.
bool editorLinkDown(const EditorSessionPtr& session);
// The active tab takes typing: it is writable and the link is up.
bool editorCanEdit(const EditorWorkspacePtr& workspace, const EditorSessionPtr& session);
// The read-only banner's text for a reason (empty for none).
QString editorReadOnlyText(const QWidget* context, ReadOnlyReason reason);
ScintillaTextController* editorCodeOf(const EditorTabPtr& tab);
EditorFind* editorFindOf(const EditorTabPtr& tab);

// The commands on the text: the line asked for, and the language's indentation made again.
QCoro::Task<> editorGoToLine(QWidget* view, EditorTabPtr tab);
void editorReindent(QWidget* view, const EditorLanguages& languages, const EditorTabPtr& tab);

} // namespace qm
