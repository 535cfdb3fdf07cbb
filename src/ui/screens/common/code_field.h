#pragma once

// A text area for code that one screen family lends another: where the program composes it, the
// code editor's own view (its highlighting, style, line numbers and find bar); else a plain text
// box, so a screen built without the editor still takes text.

#include <QString>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace qm {

struct CodeFieldOptions {
    // The language the text is highlighted as (the editor's language ids: "sql").
    QString languageId;
    QString initial;
    int indentWidth = 2;
    QString accessibleName;
};

class CodeField : public QWidget {
public:
    using QWidget::QWidget;

    virtual QString text() const = 0;
    // The selected text with line feeds; empty without a selection.
    virtual QString selectedText() const = 0;
    // Replaces the whole text as one undoable edit, the cursor at its end.
    virtual void replaceAll(const QString& text) = 0;
    virtual void undo() = 0;
    // The widget that takes the keys (to filter them and to give it the focus).
    virtual QWidget* textArea() const = 0;
};

using CodeFieldFactory = std::function<CodeField*(const CodeFieldOptions& options, QWidget* parent)>;

// The plain text box: no highlighting, a tab inserts the indent's spaces.
CodeField* plainCodeField(const CodeFieldOptions& options, QWidget* parent);

} // namespace qm
