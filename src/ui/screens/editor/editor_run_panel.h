#pragma once

// Running and debugging the active file, and the panel under the code that shows the last run.

#include <QObject>

#include "core/contracts/session_records.h"
#include "ui/screens/editor/editor_screen_parts.h"

#include <optional>

class QWidget;

namespace qm {

class EditorSaving;

// What the run panel shows: the last run of the screen.
struct EditorRunOutcome {
    QString command;
    QString path;
    std::optional<CommandResult> result;
    std::optional<QString> error;
};

// The folder of a document path: "/" for a top-level file or a bare name.
QString editorDirOf(const QString& path);
// What the run panel's output reads: the streams, "[output truncated]", or "No output".
QString editorRunOutputText(const CommandResult& result, const QString& truncatedWord, const QString& noOutput);

class EditorRunPanel final : public QObject {
    Q_OBJECT
public:
    // A dirty file is saved through `saving` before it runs.
    EditorRunPanel(EditorScreenParts parts, EditorSaving& saving, QObject* parent);

    bool running() const { return running_; }
    const std::optional<EditorRunOutcome>& outcome() const { return outcome_; }
    // The panel in its opening frame, when the last run was of `tab`'s file; else none.
    QWidget* buildFrame(QWidget* parent, const EditorTabPtr& tab);

    QCoro::Task<> runFile(EditorTabPtr tab);
    QCoro::Task<> debugFile(EditorTabPtr tab);

Q_SIGNALS:
    // What the panel shows changed; with `now`, the screen shows it before the run goes on.
    void changed(bool now);

private:
    QWidget* buildPanel(QWidget* parent);
    // True (and said) when the path holds a control character: such a path is never typed or run.
    bool refuseControlCharacters(const QString& path);
    QCoro::Task<> sendToLocalTerminal(QString commandLine);
    void toast(const QString& text);

    EditorScreenParts parts_;
    EditorSaving& saving_;
    std::optional<EditorRunOutcome> outcome_;
    // How tall the panel was at the last build (0: not shown), where its next frame opens from.
    int panelHeight_ = 0;
    bool running_ = false;
};

} // namespace qm
