#pragma once

#include "ui/kit/tokens.h"
#include "ui/kit/qm_icons.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace qm {

class QmElidedLabel;
class QmIconButton;

// A text with its selection; an end below zero means no selection.
struct QmTextValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;

    bool hasSelection() const { return selectionBase >= 0 && selectionExtent >= 0; }
    bool operator==(const QmTextValue&) const = default;
};

// Turns an edit (the value before and the value the edit would give) into the value to keep.
using QmInputFormatter = std::function<QmTextValue(const QmTextValue& before, const QmTextValue& after)>;

// Lets only the digits 0 to 9 through.
const QList<QmInputFormatter>& digitsOnly();

// Runs `formatters` in order over an edit.
QmTextValue applyFormatters(const QList<QmInputFormatter>& formatters, const QmTextValue& before,
                            QmTextValue after);

// The text of a field, owned by whoever shows it; a field without one makes its own.
class QmTextController : public QObject {
    Q_OBJECT
public:
    explicit QmTextController(QString text = {}, QObject* parent = nullptr);

    QString text() const { return value_.text; }
    QmTextValue value() const { return value_; }
    // Sets the text and drops the selection.
    void setText(const QString& text);
    void setValue(const QmTextValue& value);

Q_SIGNALS:
    void changed();

private:
    QmTextValue value_;
};

enum class QmKeyboardType { text, multiline, number, emailAddress, url };
enum class QmTextCapitalization { none, words, sentences, characters };

// The one text-entry control: a label above the box, a hint inside the empty box, a note or an
// error below it, prefix and suffix views and the clipboard group (reveal, copy, paste).
class QmTextField : public QWidget {
    Q_OBJECT
public:
    QmTextField(bool mono, bool autofocus, QWidget* parent = nullptr);
    ~QmTextField() override;

    void setController(QmTextController* controller);
    QmTextController* controller() const { return controller_; }
    QString text() const;

    void setLabel(const QString& label);
    void setHint(const QString& hint);
    void setNote(const QString& note);
    // A non-empty error puts the field in the error state.
    void setError(const QString& error);
    void setMono(bool mono);
    void setObscure(bool obscure);
    void setFieldEnabled(bool enabled);
    // 1 is single-line; any other value (none: unbounded) multi-line.
    void setMaxLines(std::optional<int> maxLines);
    void setMinLines(std::optional<int> minLines);
    void setKeyboardType(std::optional<QmKeyboardType> type);
    void setInputFormatters(QList<QmInputFormatter> formatters);
    void setOnChanged(std::function<void(const QString&)> onChanged);
    void setOnSubmitted(std::function<void(const QString&)> onSubmitted);
    void setPrefix(QWidget* prefix);
    void setSuffix(QWidget* suffix);
    void setCopyable(bool copyable);
    void setPasteable(bool pasteable);
    void setAutofillHints(const QStringList& hints);
    void setTextCapitalization(QmTextCapitalization capitalization);
    void setSmall(bool small);
    // The name assistive technology reads for a field whose label stands outside it (a form
    // row's label); the field's own label comes first.
    void setSpokenLabel(const QString& label);

    bool isMultiLine() const { return maxLines_ != 1; }
    bool isObscured() const { return obscure_ && !revealed_; }
    bool hasError() const { return !error_.isEmpty(); }
    bool isFieldFocused() const;
    bool isBoxHovered() const;
    // The box's border as drawn: colour and width.
    QColor borderColor() const;
    int borderWidth() const;
    QWidget* box() const;
    // The caret's line (zero wide, as tall as the text) in the box's coordinates.
    QRectF caretLine() const;
    // The style of the editable text.
    QmTextStyle textStyle() const;
    QWidget* editor() const;
    // Gives the editable text keyboard focus.
    void focusEditor();

    // The clipboard group's actions, as its buttons run them.
    QCoro::Task<void> copy();
    QCoro::Task<void> paste();
    void toggleRevealed();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Box;

    // The horizontal margin QLineEdit keeps inside itself before its text.
    static constexpr int lineEditTextIndent = 2;
    QMargins editorInsets() const;

    void rebuildEditor();
    void refresh();
    void refreshClipboardGroup();
    void refreshAccessibleText();
    void updateMultiLineHeight();
    void syncEditorFromController();
    void onEditorEdited();
    QmTextValue editorValue() const;

    QPointer<QmTextController> controller_;
    QmTextController* ownController_ = nullptr;
    QString label_;
    QString hint_;
    QString note_;
    QString error_;
    QString spokenLabel_;
    // What this field last gave the editor as name and description: a name set by hand stays.
    QString autoName_;
    QString autoDescription_;
    bool mono_;
    bool autofocus_;
    bool autofocused_ = false;
    bool obscure_ = false;
    bool revealed_ = false;
    bool enabled_ = true;
    std::optional<int> maxLines_ = 1;
    std::optional<int> minLines_;
    std::optional<QmKeyboardType> keyboardType_;
    QList<QmInputFormatter> formatters_;
    std::function<void(const QString&)> onChanged_;
    std::function<void(const QString&)> onSubmitted_;
    QStringList autofillHints_;
    QmTextCapitalization capitalization_ = QmTextCapitalization::none;
    bool copyable_ = false;
    bool pasteable_ = false;
    bool small_ = false;
    bool syncing_ = false;
    QmTextValue lastValue_;

    QmElidedLabel* labelView_ = nullptr;
    QWidget* labelGap_ = nullptr;
    Box* box_ = nullptr;
    QPointer<QWidget> prefix_;
    QPointer<QWidget> suffix_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    QWidget* clipboardGroup_ = nullptr;
    QmIconButton* reveal_ = nullptr;
    QmIconButton* copy_ = nullptr;
    QmIconButton* paste_ = nullptr;
    QLabel* below_ = nullptr;
    QWidget* belowGap_ = nullptr;
};

} // namespace qm
