/*
 * Implements CodeField as a frame around one QPlainTextEdit: reads and edits are forwarded to that
 * box, whose document is the sole store of the text, and an event filter on it turns a bare Tab
 * into spaces.
 */
#include "ui/screens/common/code_field.h"

#include "ui/kit/qm.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace qm {

namespace {

class PlainCodeField final : public CodeField {
public:
    PlainCodeField(const CodeFieldOptions& options, QWidget* parent) : CodeField(parent), indent_(options.indentWidth)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        edit_ = new QPlainTextEdit(this);
        edit_->setAccessibleName(options.accessibleName);
        edit_->setFrameShape(QFrame::NoFrame);
        edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit_->setFont(qm(parent).type.mono().font);
        edit_->setPlainText(options.initial);
        edit_->moveCursor(QTextCursor::End);
        // The box has the focus and receives the keys, so this widget sees them only through a
        // filter.
        edit_->installEventFilter(this);
        column->addWidget(edit_);
        setFocusProxy(edit_);
    }

    QString text() const override { return edit_->toPlainText(); }
    QString selectedText() const override
    {
        // A selection spans lines with U+2029.
        QString selected = edit_->textCursor().selectedText();
        selected.replace(QChar(0x2029), QLatin1Char('\n'));
        return selected;
    }
    void replaceAll(const QString& text) override
    {
        // The edit goes through a cursor because setPlainText would clear the undo history. The
        // edit block joins removal and insertion, so a single undo() brings the old text back.
        QTextCursor cursor(edit_->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        cursor.endEditBlock();
        edit_->setTextCursor(cursor);
    }
    void undo() override { edit_->undo(); }
    QWidget* textArea() const override { return edit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == edit_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Shift+Tab and other combinations pass through. The width is fixed, not aligned to a
            // column: with indent_ 2, a Tab between "a" and "b" gives "a", two spaces, "b". A
            // selection is replaced by the spaces.
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
                edit_->insertPlainText(QString(indent_, QLatin1Char(' ')));
                return true;
            }
        }
        return CodeField::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* edit_ = nullptr;
    int indent_;
};

} // namespace

CodeField* plainCodeField(const CodeFieldOptions& options, QWidget* parent)
{
    return new PlainCodeField(options, parent);
}

} // namespace qm
