/*
 * Implements a text field: a controller holding text and selection, and a widget that shows it
 * through a single-line or a multi-line editor. A user's edit goes from the editor through the
 * formatters into the controller and then to onChanged; a change made on the controller goes the
 * other way, into the editor. syncing_ marks that one side is being written from the other, which
 * stops the echo, and lastValue_ keeps the last agreed value as the formatters' starting point.
 * Setters store their value, and those that affect the look end in refresh, which applies the
 * whole state again and so can run at any time.
 */
#include "ui/kit/qm_text_field.h"

#include "ui/kit/qm_accessible.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

#include <QEvent>
#include <QGuiApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

// --- formatters ---

const QList<QmInputFormatter>& digitsOnly()
{
    // Keeps the ASCII digits 0 to 9 and moves each selection end back by the characters removed
    // before it. The text 1a2b with the caret at 3 becomes 12 with the caret at 2: the a stood
    // before the caret, the b after it. A negative position is passed on unchanged.
    static const QList<QmInputFormatter> list{[](const QmTextValue&, const QmTextValue& after) {
        QmTextValue out;
        int removedBeforeBase = 0;
        int removedBeforeExtent = 0;
        for (int i = 0; i < after.text.size(); ++i) {
            const QChar ch = after.text.at(i);
            if (ch >= u'0' && ch <= u'9') {
                out.text.append(ch);
                continue;
            }
            removedBeforeBase += i < after.selectionBase ? 1 : 0;
            removedBeforeExtent += i < after.selectionExtent ? 1 : 0;
        }
        out.selectionBase = after.selectionBase < 0 ? after.selectionBase : after.selectionBase - removedBeforeBase;
        out.selectionExtent =
            after.selectionExtent < 0 ? after.selectionExtent : after.selectionExtent - removedBeforeExtent;
        return out;
    }};
    return list;
}

QmTextValue applyFormatters(const QList<QmInputFormatter>& formatters, const QmTextValue& before,
                            QmTextValue after)
{
    // Each formatter sees the result of the one before it, so their order matters, while the value
    // before the edit stays the same for all of them.
    for (const QmInputFormatter& format : formatters) {
        after = format(before, after);
    }
    return after;
}

// --- controller ---

QmTextController::QmTextController(QString text, QObject* parent) : QObject(parent)
{
    value_.text = std::move(text);
}

void QmTextController::setText(const QString& text)
{
    // Passes -1 for both selection ends, so no caret position comes with the new text.
    setValue({text, -1, -1});
}

void QmTextController::setValue(const QmTextValue& value)
{
    // An equal value emits nothing. Besides saving work, this ends the exchange between editor and
    // controller once both agree.
    if (value == value_) {
        return;
    }
    value_ = value;
    Q_EMIT changed();
}

// --- the editable text with its own caret ---

namespace {

// The editors draw no caret of their own (cursor width 0): ours is 1.5 px of `accent` with
// rounded ends, painted at the editor's cursor rectangle and blinking at the platform's rate.
class CaretlessStyle : public QProxyStyle {
public:
    // The proxy style takes ownership of the Fusion style created here.
    CaretlessStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        return metric == PM_TextCursorWidth ? 0 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Holds the blink state and paints the caret for both editor classes. It is given the widget it
// has to repaint, which for the multi-line editor is the viewport, and it must not outlive that
// widget.
class Caret {
public:
    explicit Caret(QWidget* editor) : editor_(editor)
    {
        blink_.setTimerType(Qt::CoarseTimer);
        QObject::connect(&blink_, &QTimer::timeout, editor, [this] {
            visible_ = !visible_;
            editor_->update();
        });
    }

    // Shows the caret again and restarts blinking (after a move or an edit).
    void restart()
    {
        visible_ = true;
        // The flash time covers a whole cycle, on and off, so the timer runs at half of it: 1000
        // ms toggles every 500 ms. With a time of 0, or without focus, the timer stops and the
        // caret stays in its visible state.
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        if (flash > 0 && editor_->hasFocus()) {
            blink_.start(flash / 2);
        } else {
            blink_.stop();
        }
        editor_->update();
    }
    // Leaves visible_ as it is: paint draws nothing without focus, and restart sets it again when
    // focus returns.
    void stop()
    {
        blink_.stop();
        editor_->update();
    }

    void paint(QPainter& p, const QRectF& at, bool focused, bool readOnly) const
    {
        if (!focused || !visible_ || readOnly) {
            return;
        }
        // The painter's state is saved and restored so that the caller can go on painting with its
        // own pen and brush.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(qm(editor_).colors.accent);
        // Starts on a pixel boundary so that one column is fully covered.
        p.drawRoundedRect(QRectF(std::floor(at.left()), at.top(), width, at.height()), 1, 1);
        p.restore();
    }

    static constexpr qreal width = 1.5;

private:
    QWidget* editor_;
    QTimer blink_;
    bool visible_ = true;
};

class QmLineEdit : public QLineEdit {
public:
    explicit QmLineEdit(QWidget* parent) : QLineEdit(parent), caret_(this)
    {
        auto* style = new CaretlessStyle();
        // setStyle does not take ownership, so the style is made a child of the editor and goes
        // with it.
        style->setParent(this);
        setStyle(style);
        connect(this, &QLineEdit::cursorPositionChanged, this, [this] { caret_.restart(); });
        // Text can change while the caret stays, as when Delete removes the character after it, so
        // this signal restarts the blinking as well.
        connect(this, &QLineEdit::textChanged, this, [this] { caret_.restart(); });
    }

    // Where the caret's line stands, in the editor's coordinates.
    QRectF caretLine() const
    {
        const QRect r = cursorRect();
        // Qt's cursor rectangle reaches 5 px left of the caret position.
        return QRectF(r.left() + 5, r.top(), 0, r.height());
    }

protected:
    // The editor paints first and the caret goes on top of the text. While text is selected no
    // caret is drawn, and a disabled editor is treated like a read-only one.
    void paintEvent(QPaintEvent* event) override
    {
        QLineEdit::paintEvent(event);
        QPainter p(this);
        caret_.paint(p, caretLine(), hasFocus() && !hasSelectedText(), isReadOnly() || !isEnabled());
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        caret_.restart();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        caret_.stop();
    }

private:
    Caret caret_;
};

class QmPlainEdit : public QPlainTextEdit {
public:
    // A scroll area paints its contents on the viewport, so that is the widget the caret repaints.
    // This editor has its own setting for the cursor width and needs no style for it.
    explicit QmPlainEdit(QWidget* parent) : QPlainTextEdit(parent), caret_(viewport())
    {
        setCursorWidth(0);
        connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { caret_.restart(); });
    }

    QRectF caretLine() const
    {
        const QRect r = cursorRect();
        return QRectF(r.left(), r.top(), 0, r.height());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPlainTextEdit::paintEvent(event);
        QPainter p(viewport());
        caret_.paint(p, caretLine(), hasFocus() && !textCursor().hasSelection(), isReadOnly() || !isEnabled());
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QPlainTextEdit::focusInEvent(event);
        caret_.restart();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QPlainTextEdit::focusOutEvent(event);
        caret_.stop();
    }

private:
    Caret caret_;
};

} // namespace

// The result is in the box's coordinates. The casts hold because rebuildEditor creates line_ and
// multi_ as exactly these two classes; a new editor class there has to be followed here.
QRectF QmTextField::caretLine() const
{
    if (line_ != nullptr) {
        return static_cast<const QmLineEdit*>(line_)->caretLine().translated(line_->mapTo(box(), QPoint()));
    }
    const QmPlainEdit* multi = static_cast<const QmPlainEdit*>(multi_);
    return multi->caretLine().translated(multi->viewport()->mapTo(box(), QPoint()));
}

// --- the box ---

class QmTextField::Box : public QWidget {
public:
    // The owner is read at each paint for its colours, border and hint, so a change in the field
    // needs only an update() of the box.
    explicit Box(QmTextField* owner) : QWidget(owner), owner_(owner)
    {
        setAttribute(Qt::WA_Hover);
        hint_ = new Hint(owner, this);
    }

    bool hovered = false;

protected:
    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        hovered = true;
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        hovered = false;
        update();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A click anywhere in the box edits the text.
        QWidget::mousePressEvent(event);
        if (owner_->enabled_) {
            owner_->focusEditor();
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int bw = owner_->borderWidth();
        p.setPen(Qt::NoPen);
        p.setBrush(owner_->enabled_ ? t.colors.surface : t.colors.background);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        p.setPen(QPen(owner_->borderColor(), bw));
        p.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the path is moved in by half the border's width and
        // its radius shrinks by as much. A border 2 wide is inset by 1 with radius 5, and its
        // outer edge still follows the filled shape's radius of 6.
        const qreal half = bw / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 6 - half, 6 - half);

    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        hint_->setGeometry(rect());
    }
    // While the box is being constructed hint_ is still null when the hint itself is added, hence
    // the null test. Children that are not widgets, such as the layout, have no place in the
    // stacking order.
    void childEvent(QChildEvent* event) override
    {
        QWidget::childEvent(event);
        // The hint stays in front of the editable text, whose own background may be opaque.
        if (event->added() && hint_ != nullptr && event->child() != hint_ && event->child()->isWidgetType()) {
            hint_->raise();
        }
    }

private:
    // Drawn over the whole box while the text is empty; lets every pointer event through.
    class Hint : public QWidget {
    public:
        Hint(QmTextField* owner, QWidget* parent) : QWidget(parent), owner_(owner)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setFocusPolicy(Qt::NoFocus);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            if (owner_->hint_.isEmpty() || !owner_->text().isEmpty()) {
                return;
            }
            QPainter p(this);
            const QmTextStyle style = owner_->textStyle();
            const QColor muted = qm(this).colors.inkMuted;
            // The 36 fits a prefix 16 wide: in a multi-line field it is the inset of 12, the
            // prefix and the gap of 8 that refresh puts after it.
            const qreal left = owner_->prefix_ ? 36 : 12;
            const QRectF area = owner_->isMultiLine() ? QRectF(left, 9, width() - left - 12, style.lineHeightPx())
                                                      : QRectF(left, 0, width() - left - 12, height());
            paintElidedText(p, area, style, muted, owner_->hint_, Qt::AlignLeft | Qt::AlignVCenter);
        }

    private:
        QmTextField* owner_;
    };

    QmTextField* owner_;
    Hint* hint_ = nullptr;
};

// --- the field ---

QmTextField::QmTextField(bool mono, bool autofocus, QWidget* parent)
    : QWidget(parent), mono_(mono), autofocus_(autofocus)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    labelView_ = new QmElidedLabel(QString(), qm(this).type.label(), this);
    labelGap_ = new QWidget(this);
    labelGap_->setFixedHeight(6);
    box_ = new Box(this);
    box_->setObjectName(QStringLiteral("field-box"));
    // As tall as its content: a field never stretches to fill a row.
    box_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The row stays empty here; refresh fills it with prefix, editor, suffix and clipboard group.
    auto* row = new QHBoxLayout(box_);
    row->setSpacing(0);
    belowGap_ = new QWidget(this);
    belowGap_->setFixedHeight(4);
    below_ = new QLabel(this);
    below_->setTextFormat(Qt::PlainText);
    below_->setWordWrap(true);
    column->addWidget(labelView_);
    column->addWidget(labelGap_);
    column->addWidget(box_);
    column->addWidget(belowGap_);
    column->addWidget(below_);

    clipboardGroup_ = new QWidget(box_);
    auto* buttons = new QHBoxLayout(clipboardGroup_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    reveal_ = new QmIconButton(QmIcons::eye(), QString(), clipboardGroup_);
    reveal_->setObjectName(QStringLiteral("field-reveal"));
    reveal_->setOnPressed([this] { toggleRevealed(); });
    copy_ = new QmIconButton(QmIcons::copy(), QString(), clipboardGroup_);
    copy_->setObjectName(QStringLiteral("field-copy"));
    paste_ = new QmIconButton(QmIcons::paste(), QString(), clipboardGroup_);
    paste_->setObjectName(QStringLiteral("field-paste"));
    buttons->addWidget(reveal_);
    buttons->addWidget(copy_);
    buttons->addWidget(paste_);

    ownController_ = new QmTextController(QString(), this);
    // With null the field takes its own controller. No editor exists yet, so nothing is synced at
    // this point.
    setController(nullptr);
    rebuildEditor();
    // Text and label colours are resolved in refresh; a new theme needs them again.
    connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, this, [this] { refresh(); });
}

// Without this, the connections would last until the QObject base is destroyed, when the field's
// own members are already gone.
QmTextField::~QmTextField()
{
    // The own controller goes with the field; nothing may sync into the dying editor.
    if (controller_) {
        disconnect(controller_, nullptr, this, nullptr);
    }
}

QmTextStyle QmTextField::textStyle() const
{
    const Qm t = qm(this);
    const int size = t.type.sizeBase();
    QmTextStyle style = mono_ ? t.type.monoStyle(size) : t.type.ui(size);
    style.color = enabled_ ? t.colors.ink : t.colors.inkDisabled();
    return style;
}

// The caller keeps ownership of a controller passed in; null returns to the field's own one. The
// editor then shows the new controller's value, so text typed under the previous controller stays
// behind with that one.
void QmTextField::setController(QmTextController* controller)
{
    if (controller_) {
        // Drops every connection from the old controller to this field, the one for destroyed
        // included, so a former controller can no longer reset the field when it goes.
        disconnect(controller_, nullptr, this, nullptr);
    }
    controller_ = controller != nullptr ? controller : ownController_;
    connect(controller_, &QmTextController::changed, this, [this] {
        // When the change came from the editor itself, writing it back would disturb the caret, so
        // only the parts that depend on the text follow: the copy button, which does nothing for
        // empty text, and the hint drawn in the box.
        if (!syncing_) {
            syncEditorFromController();
        }
        refreshClipboardGroup();
        box_->update();
    });
    if (controller_ != ownController_) {
        // A caller's controller that goes leaves the field with its own.
        connect(controller_, &QObject::destroyed, this, [this] { setController(nullptr); });
    }
    if (editor() != nullptr) {
        syncEditorFromController();
    }
}

QString QmTextField::text() const
{
    return controller_ ? controller_->text() : QString();
}

void QmTextField::setLabel(const QString& label)
{
    label_ = label;
    refresh();
}

void QmTextField::setHint(const QString& hint)
{
    hint_ = hint;
    box_->update();
    refreshAccessibleText();
}

void QmTextField::setSpokenLabel(const QString& label)
{
    spokenLabel_ = label;
    refreshAccessibleText();
}

void QmTextField::setNote(const QString& note)
{
    note_ = note;
    refresh();
}

void QmTextField::setError(const QString& error)
{
    // The comparison comes before the assignment and the announcement after refresh, so that the
    // line below already holds the new text. Setting the same error again, or clearing it,
    // announces nothing.
    const bool changed = error != error_;
    error_ = error;
    refresh();
    if (changed && hasError()) {
        announceAccessibleAlert(below_);
    }
}

void QmTextField::setMono(bool mono)
{
    mono_ = mono;
    refresh();
}

// Turning this off again does not bring back an earlier line limit: maxLines_ stays 1 until
// setMaxLines is called.
void QmTextField::setObscure(bool obscure)
{
    obscure_ = obscure;
    if (obscure_ && isMultiLine()) {
        // Obscured text is always one line.
        maxLines_ = 1;
        rebuildEditor();
    }
    refresh();
}

void QmTextField::setFieldEnabled(bool enabled)
{
    enabled_ = enabled;
    refresh();
}

void QmTextField::setMaxLines(std::optional<int> maxLines)
{
    // Read before maxLines_ changes, because isMultiLine may answer differently afterwards. The
    // editor is replaced only when its kind changes; going from a limit of 3 to one of 5 lines
    // keeps it, with its undo history.
    const bool wasMulti = isMultiLine();
    maxLines_ = obscure_ ? 1 : maxLines;
    if (wasMulti != isMultiLine()) {
        rebuildEditor();
    }
    refresh();
}

void QmTextField::setMinLines(std::optional<int> minLines)
{
    minLines_ = minLines;
    refresh();
}

void QmTextField::setKeyboardType(std::optional<QmKeyboardType> type)
{
    keyboardType_ = type;
    refresh();
}

// Applies to later edits and pastes only; text already in the field is not run through the new
// formatters.
void QmTextField::setInputFormatters(QList<QmInputFormatter> formatters)
{
    formatters_ = std::move(formatters);
}

// Called after an edit or a paste that changed the text. Setting the text through the controller
// does not call it.
void QmTextField::setOnChanged(std::function<void(const QString&)> onChanged)
{
    onChanged_ = std::move(onChanged);
}

void QmTextField::setOnSubmitted(std::function<void(const QString&)> onSubmitted)
{
    onSubmitted_ = std::move(onSubmitted);
}

// The field takes ownership: the widget is moved into the box, and the one it replaces is deleted.
// Passing the same widget again keeps it.
void QmTextField::setPrefix(QWidget* prefix)
{
    if (prefix_ && prefix_ != prefix) {
        prefix_->deleteLater();
    }
    prefix_ = prefix;
    if (prefix_) {
        prefix_->setParent(box_);
    }
    refresh();
}

void QmTextField::setSuffix(QWidget* suffix)
{
    if (suffix_ && suffix_ != suffix) {
        suffix_->deleteLater();
    }
    suffix_ = suffix;
    if (suffix_) {
        suffix_->setParent(box_);
    }
    refresh();
}

void QmTextField::setCopyable(bool copyable)
{
    copyable_ = copyable;
    refresh();
}

void QmTextField::setPasteable(bool pasteable)
{
    pasteable_ = pasteable;
    refresh();
}

void QmTextField::setAutofillHints(const QStringList& hints)
{
    autofillHints_ = hints;
    refresh();
}

void QmTextField::setTextCapitalization(QmTextCapitalization capitalization)
{
    capitalization_ = capitalization;
    refresh();
}

void QmTextField::setSmall(bool small)
{
    small_ = small;
    refresh();
}

QWidget* QmTextField::box() const
{
    return box_;
}

// After rebuildEditor exactly one of line_ and multi_ is set. Before its first run both are null,
// which callers during construction have to allow for.
QWidget* QmTextField::editor() const
{
    return line_ != nullptr ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(multi_);
}

void QmTextField::focusEditor()
{
    if (QWidget* e = editor()) {
        e->setFocus(Qt::OtherFocusReason);
    }
}

bool QmTextField::isFieldFocused() const
{
    const QWidget* e = editor();
    return e != nullptr && e->hasFocus();
}

bool QmTextField::isBoxHovered() const
{
    return box_->hovered;
}

// An error wins over focus, and focus over hover. The hover colour lies a quarter of the way from
// the normal line to the ink colour, and a disabled field does not show it.
QColor QmTextField::borderColor() const
{
    const QmColors c = qm(this).colors;
    const bool focused = isFieldFocused();
    if (focused && hasError()) {
        return c.danger;
    }
    if (focused) {
        return c.accent;
    }
    if (hasError()) {
        return c.danger;
    }
    if (box_->hovered && enabled_) {
        return lerpColor(c.lineStrong(), c.ink, 0.25);
    }
    return c.lineStrong();
}

int QmTextField::borderWidth() const
{
    return isFieldFocused() ? 2 : 1;
}

// Reads text and selection as one value. The single-line branch gives the selection from left to
// right whichever way it was made, while the multi-line one keeps the direction: characters 1 to 4
// selected backwards give base 4 and extent 1.
QmTextValue QmTextField::editorValue() const
{
    if (line_ != nullptr) {
        QmTextValue v{line_->text(), line_->cursorPosition(), line_->cursorPosition()};
        if (line_->hasSelectedText()) {
            v.selectionBase = line_->selectionStart();
            v.selectionExtent = line_->selectionEnd();
        }
        return v;
    }
    const QTextCursor cursor = multi_->textCursor();
    return {multi_->toPlainText(), cursor.anchor(), cursor.position()};
}

// Replaces the editor with one of the kind isMultiLine asks for. The text and selection live in
// the controller, so the new editor takes them over; the undo history goes with the old one.
void QmTextField::rebuildEditor()
{
    if (QWidget* old = editor()) {
        // The old editor lives on until its deletion runs: cut it off from this field and out of
        // the focus chain, or a focus move in between reaches a handler that reads the new one.
        old->removeEventFilter(this);
        QObject::disconnect(old, nullptr, this, nullptr);
        old->hide();
        old->deleteLater();
    }
    line_ = nullptr;
    multi_ = nullptr;
    if (!isMultiLine()) {
        line_ = new QmLineEdit(box_);
        line_->setFrame(false);
        line_->setTextMargins(0, 0, 0, 0);
        // textEdited reports only edits made by the user, not setText, so this connection needs no
        // syncing_ check, unlike textChanged of the multi-line editor.
        connect(line_, &QLineEdit::textEdited, this, [this] { onEditorEdited(); });
        connect(line_, &QLineEdit::cursorPositionChanged, this, [this] {
            // Only a pure caret move is passed on here. While the two texts differ, an edit is
            // still on its way to onEditorEdited, and storing it now would let it past the
            // formatters and hide the change.
            if (!syncing_ && line_->text() == text()) {
                syncing_ = true;
                controller_->setValue(editorValue());
                lastValue_ = editorValue();
                syncing_ = false;
            }
        });
        // A selection can change while the caret stays where it is, so it is followed by a signal
        // of its own.
        connect(line_, &QLineEdit::selectionChanged, this, [this] {
            if (!syncing_ && line_->text() == text()) {
                syncing_ = true;
                controller_->setValue(editorValue());
                lastValue_ = editorValue();
                syncing_ = false;
            }
        });
        // Return submits only in a single-line field; in the multi-line editor it starts a new
        // line.
        connect(line_, &QLineEdit::returnPressed, this, [this] {
            if (onSubmitted_) {
                onSubmitted_(text());
            }
        });
    } else {
        multi_ = new QmPlainEdit(box_);
        multi_->setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next widget and does not enter a tab character into the text.
        multi_->setTabChangesFocus(true);
        multi_->viewport()->setAutoFillBackground(false);
        multi_->document()->setDocumentMargin(0);
        connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
            // textChanged is also emitted when syncEditorFromController sets the text, and that
            // must not count as an edit by the user.
            if (!syncing_) {
                onEditorEdited();
            }
        });
        connect(multi_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
            if (!syncing_ && multi_->toPlainText() == text()) {
                syncing_ = true;
                controller_->setValue(editorValue());
                lastValue_ = editorValue();
                syncing_ = false;
            }
        });
        // Follows the document itself, so the height is also adjusted when the text comes from the
        // controller and syncing_ holds back the edit handler.
        connect(multi_->document(), &QTextDocument::contentsChanged, this, [this] { updateMultiLineHeight(); });
    }
    editor()->setAutoFillBackground(false);
    editor()->installEventFilter(this);
    // The clipboard buttons act on the text: Tab reaches them after it, not before. A widget
    // given a parent joins the end of the focus chain, behind the new editor.
    clipboardGroup_->setParent(nullptr);
    clipboardGroup_->setParent(box_);
    // The text goes in before refresh, so that the height is measured on the real content.
    syncEditorFromController();
    refresh();
}

// Copies the controller's value into the editor with syncing_ set, so the signals this causes are
// not taken for edits or caret moves by the user.
void QmTextField::syncEditorFromController()
{
    const QmTextValue v = controller_->value();
    syncing_ = true;
    if (line_ != nullptr) {
        // The text is set only when it differs, because setting it clears the undo history and
        // moves the caret.
        if (line_->text() != v.text) {
            line_->setText(v.text);
        }
        if (v.hasSelection()) {
            const int len = static_cast<int>(v.text.size());
            // The selection may reach beyond the text, so both ends are clamped: base 1 and extent
            // 9 in a text of 3 characters give 1 and 3.
            const int a = std::clamp(v.selectionBase, 0, len);
            const int b = std::clamp(v.selectionExtent, 0, len);
            if (a == b) {
                line_->setCursorPosition(a);
            } else {
                // The length is negative when the extent lies before the base; setSelection allows
                // that and then selects to the left, so the caret ends at the extent.
                line_->setSelection(a, b - a);
            }
        }
    } else if (multi_ != nullptr) {
        if (multi_->toPlainText() != v.text) {
            multi_->setPlainText(v.text);
        }
        if (v.hasSelection()) {
            const int len = static_cast<int>(v.text.size());
            QTextCursor cursor = multi_->textCursor();
            // The first call places the anchor and the second drags the caret from it, which keeps
            // the direction of the selection.
            cursor.setPosition(std::clamp(v.selectionBase, 0, len));
            cursor.setPosition(std::clamp(v.selectionExtent, 0, len), QTextCursor::KeepAnchor);
            multi_->setTextCursor(cursor);
        }
    }
    lastValue_ = v;
    syncing_ = false;
}

// Takes an edit through the formatters into the controller. With digitsOnly, typing a after 12
// gives 12a with the caret at 3 and is kept as 12 with the caret at 2. That differs from what was
// typed, so the editor is rewritten, but the text equals the one before and onChanged_ is not
// called.
void QmTextField::onEditorEdited()
{
    const QString before = lastValue_.text;
    const QmTextValue typed = editorValue();
    const QmTextValue kept = applyFormatters(formatters_, lastValue_, typed);
    syncing_ = true;
    // With syncing_ set, the field's own handler for this change leaves the editor alone, so a
    // plain edit keeps its caret and undo history.
    controller_->setValue(kept);
    syncing_ = false;
    if (kept != typed) {
        syncEditorFromController();
    }
    // Stored before the callback runs, since the callback may set another value on the controller,
    // which then has to remain the last one.
    lastValue_ = kept;
    if (kept.text != before && onChanged_) {
        onChanged_(kept.text);
    }
}

// Changes only how the text is shown: obscure_ stays set, so the input hints and the way the text
// is copied remain those of a secret.
void QmTextField::toggleRevealed()
{
    revealed_ = !revealed_;
    refresh();
}

namespace {

// A free function and not a member, so that the coroutine keeps a guarded pointer in place of a
// bare this. The text is read before the first wait; after it the field may be gone and is tested
// before use.
QCoro::Task<void> copyFrom(QPointer<QmTextField> field, bool secret)
{
    const QString value = field->text();
    if (value.isEmpty()) {
        co_return;
    }
    auto clipboard = kitClipboard();
    if (secret) {
        co_await writeSecretText(clipboard, value);
    } else {
        co_await clipboard->writeText(value);
    }
    if (field && field->isVisible()) {
        QmToasts::show(field, kitL10n(field).valueCopied());
    }
    if (secret) {
        // Runs even when the field has gone meanwhile.
        scheduleSecretClipboardClear(clipboard, value);
    }
}

} // namespace

QCoro::Task<void> QmTextField::copy()
{
    // Passes obscure_ and not the state on screen, so a password that is currently revealed is
    // still copied as a secret.
    return copyFrom(QPointer<QmTextField>(this), obscure_);
}

namespace {

// Everything needed after the wait comes in as a parameter and is kept by the coroutine. The text
// goes to the controller that was in use when the paste began, even if the field has been given
// another one meanwhile.
QCoro::Task<void> pasteInto(QPointer<QmTextField> field, QPointer<QmTextController> controller,
                            QList<QmInputFormatter> formatters, std::function<void(const QString&)> onChanged)
{
    const std::optional<QString> clip = co_await kitClipboard()->readText();
    if (!field || !controller || !clip || clip->isEmpty()) {
        co_return;
    }
    // Read after the wait, so typing done while the clipboard was being fetched is kept.
    const QmTextValue before = controller->value();
    const int len = static_cast<int>(before.text.size());
    // Without a selection the text is added at the end. Otherwise it replaces the selected part,
    // whose ends are put in order first: XY pasted over characters 1 to 3 of abcd gives aXYd with
    // the caret at 3.
    int start = len;
    int end = len;
    if (before.hasSelection()) {
        start = std::clamp(std::min(before.selectionBase, before.selectionExtent), 0, len);
        end = std::clamp(std::max(before.selectionBase, before.selectionExtent), 0, len);
    }
    QmTextValue after;
    after.text = before.text.left(start) + *clip + before.text.mid(end);
    after.selectionBase = after.selectionExtent = start + static_cast<int>(clip->size());
    // Pasted text passes the same formatters as typed text.
    const QmTextValue kept = applyFormatters(formatters, before, after);
    controller->setValue(kept);
    // The controller's change reaches the editor through the sync, which does not count as an
    // edit, so onChanged has to be called from here.
    if (onChanged && kept.text != before.text) {
        onChanged(kept.text);
    }
}

} // namespace

QCoro::Task<void> QmTextField::paste()
{
    return pasteInto(QPointer<QmTextField>(this), controller_, formatters_, onChanged_);
}

// Writes name and description only while the editor's are empty or still the ones set here last
// time, as kept in autoName_ and autoDescription_. A name given to the editor by other code is
// therefore left alone. A newly built editor starts empty and is filled in by the next refresh.
void QmTextField::refreshAccessibleText()
{
    QWidget* e = editor();
    if (e == nullptr) {
        return;
    }
    // Read by its label (else the placeholder) and described by its error, else its note.
    const QString name = !label_.isEmpty() ? label_ : !spokenLabel_.isEmpty() ? spokenLabel_ : hint_;
    // Set only when it changes: Qt tells assistive technology of every call, same text or not.
    if (e->accessibleName().isEmpty() || e->accessibleName() == autoName_) {
        if (e->accessibleName() != name) {
            e->setAccessibleName(name);
        }
        autoName_ = name;
    }
    const QString description = hasError() ? error_ : note_;
    if (e->accessibleDescription().isEmpty() || e->accessibleDescription() == autoDescription_) {
        if (e->accessibleDescription() != description) {
            e->setAccessibleDescription(description);
        }
        autoDescription_ = description;
    }
    // The line under the box is an alert while it holds an error.
    if (below_ != nullptr) {
        setAccessibleRole(below_, hasError() ? kAnnouncedRole : QAccessible::StaticText);
    }
}

// Applies every stored setting to the child widgets. It sets absolute values and empties the row
// before filling it, so calling it repeatedly gives the same result. It needs an editor, so
// rebuildEditor must have created one.
void QmTextField::refresh()
{
    const Qm t = qm(this);
    const bool multi = isMultiLine();
    refreshAccessibleText();

    labelView_->setText(label_);
    labelView_->setTextStyle(t.type.label());
    labelView_->setVisible(!label_.isEmpty());
    labelGap_->setVisible(!label_.isEmpty());

    const QString belowText = hasError() ? error_ : note_;
    below_->setText(belowText);
    QmTextStyle belowStyle = hasError() ? t.type.ui(t.type.sizeSm(), t.colors.danger) : t.type.smallMuted();
    below_->setFont(belowStyle.font);
    QPalette belowPalette = below_->palette();
    belowPalette.setColor(QPalette::WindowText, belowStyle.color);
    below_->setPalette(belowPalette);
    below_->setVisible(!belowText.isEmpty());
    belowGap_->setVisible(!belowText.isEmpty());

    // The editable text.
    const QmTextStyle style = textStyle();
    QWidget* e = editor();
    e->setFont(style.font);
    QPalette palette = e->palette();
    // All three groups get the same colours, so the selection does not change its look when the
    // window loses focus, and disabled text takes the colour chosen by textStyle.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, style.color);
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Window, Qt::transparent);
        palette.setColor(group, QPalette::Highlight, withAlpha(t.colors.accent, 0.25));
        palette.setColor(group, QPalette::HighlightedText, t.colors.ink);
    }
    e->setPalette(palette);
    // The editable text draws no panel of its own whatever style sheet the application runs:
    // the box is its background.
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
    };
    e->setStyleSheet(QStringLiteral("QLineEdit, QPlainTextEdit { background: transparent; border: none; "
                                    "padding: 0px; color: %1; selection-background-color: %2; "
                                    "selection-color: %3; lineedit-password-character: 8226; }")
                         .arg(rgba(style.color), rgba(withAlpha(t.colors.accent, 0.25)), rgba(t.colors.ink)));
    e->setEnabled(enabled_);
    Qt::InputMethodHints hints;
    if (mono_) {
        hints |= Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    }
    // Without an explicit type the keyboard follows the kind of editor. Text and multiline add no
    // hint of their own.
    switch (keyboardType_.value_or(multi ? QmKeyboardType::multiline : QmKeyboardType::text)) {
    case QmKeyboardType::number:
        hints |= Qt::ImhDigitsOnly;
        break;
    case QmKeyboardType::emailAddress:
        hints |= Qt::ImhEmailCharactersOnly;
        break;
    case QmKeyboardType::url:
        hints |= Qt::ImhUrlCharactersOnly;
        break;
    case QmKeyboardType::text:
    case QmKeyboardType::multiline:
        break;
    }
    if (capitalization_ == QmTextCapitalization::characters) {
        hints |= Qt::ImhPreferUppercase;
    }
    // Tied to obscure_ and the autofill hints and not to what is shown, so a revealed password is
    // still marked as sensitive and kept out of word prediction.
    if (obscure_ || autofillHints_.contains(QStringLiteral("password")) ||
        autofillHints_.contains(QStringLiteral("newPassword"))) {
        hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    }
    e->setInputMethodHints(hints);
    if (line_ != nullptr) {
        // Only the single-line editor has an echo mode, which is why setObscure forces the field
        // to one line.
        line_->setEchoMode(isObscured() ? QLineEdit::Password : QLineEdit::Normal);
    }
    updateMultiLineHeight();

    auto* row = static_cast<QHBoxLayout*>(box_->layout());
    row->setContentsMargins(editorInsets());
    box_->setMinimumHeight(small_ ? t.space.controlSmall() : t.space.control());
    box_->setCursor(enabled_ ? Qt::IBeamCursor : Qt::ArrowCursor);
    if (!enabled_) {
        box_->unsetCursor();
    }
    // Deletes the layout items and not the widgets in them, which stay children of the box and are
    // added again below. The spacers are made anew each time, so they do not pile up.
    while (row->count() > 0) {
        delete row->takeAt(0);
    }
    const Qt::Alignment align = multi ? Qt::AlignTop : Qt::AlignVCenter;
    if (prefix_) {
        QPalette prefixPalette = prefix_->palette();
        prefixPalette.setColor(QPalette::WindowText, t.colors.inkMuted);
        prefix_->setPalette(prefixPalette);
        row->addWidget(prefix_, 0, align);
        row->addSpacing(8);
    }
    // The editor is the only item with a stretch factor, so it takes all the width the others
    // leave.
    row->addWidget(e, 1, align);
    if (suffix_) {
        row->addSpacing(8);
        row->addWidget(suffix_, 0, align);
    }
    const bool group = copyable_ || pasteable_;
    clipboardGroup_->setVisible(group);
    if (group) {
        row->addSpacing(4);
        row->addWidget(clipboardGroup_, 0, align);
    }
    refreshClipboardGroup();
    box_->update();
}

QMargins QmTextField::editorInsets() const
{
    // Inside the border the insets are 12 minus its width, so the text stands 12 from the box's
    // edge whether the border is 1 or 2 wide. A single-line editor indents its text by 2 itself.
    const int side = isMultiLine() ? 12 : 12 - lineEditTextIndent;
    const int vertical = isMultiLine() ? 8 : 0;
    return {side, vertical, 12, vertical};
}

// Sets a fixed height from the number of lines shown. With 7 lines, a minimum of 3 and a maximum
// of 5 it shows 5 and lets the editor scroll; with 2 lines it shows 3. Where the limits conflict
// the maximum wins, and without one the field grows with its text.
void QmTextField::updateMultiLineHeight()
{
    if (multi_ == nullptr) {
        return;
    }
    // Grows with its lines between minLines and maxLines.
    const qreal lineH = QFontMetricsF(textStyle().font).lineSpacing();
    // A plain text document reports its height in lines, not in pixels, so it can be compared with
    // the limits directly; a wrapped paragraph counts once for each line it fills.
    const int lines = static_cast<int>(multi_->document()->size().height());
    int shown = std::max(lines, minLines_.value_or(1));
    if (maxLines_) {
        shown = std::min(shown, std::max(1, *maxLines_));
    }
    // Scrolls only once the text has more lines than the field shows.
    multi_->setVerticalScrollBarPolicy(lines > shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const QMargins m = multi_->contentsMargins();
    // Rounded up so that the last line is not cut: 5 lines of 16.5 give 82.5, so 83, to which the
    // editor's margins and a fixed 4 are added.
    multi_->setFixedHeight(static_cast<int>(std::ceil(shown * lineH)) + m.top() + m.bottom() + 4);
}

// Runs on each change of the controller as well as from refresh, because the copy button depends
// on whether there is text.
void QmTextField::refreshClipboardGroup()
{
    const Qm t = qm(this);
    const AppLocalizations& l = kitL10n(this);
    const int side = t.touch() ? 32 : 24;
    const int icon = t.touch() ? 18 : 14;
    for (QmIconButton* b : {reveal_, copy_, paste_}) {
        b->setSize(side);
        b->setIconSize(icon);
    }
    reveal_->setVisible(obscure_);
    reveal_->setIcon(revealed_ ? QmIcons::eyeOff() : QmIcons::eye());
    reveal_->setIconTooltip(revealed_ ? l.actionHide() : l.actionReveal());
    copy_->setVisible(copyable_);
    copy_->setIconTooltip(l.actionCopy());
    // Empty text leaves the button without a callback, so there is nothing to press; it gets one
    // again with the first character.
    copy_->setOnPressed(text().isEmpty() ? QmInteractive::Callback{} : [this] { copy(); });
    paste_->setVisible(true);
    paste_->setIconTooltip(l.actionPaste());
    paste_->setOnPressed(enabled_ ? QmInteractive::Callback{[this] { paste(); }} : QmInteractive::Callback{});
}

void QmTextField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The catalogue and theme are known once the field sits in its view.
    refresh();
    // autofocused_ limits this to the first time the field is shown, so hiding and showing it
    // again does not pull the focus back.
    if (autofocus_ && !autofocused_) {
        autofocused_ = true;
        focusEditor();
    }
}

// The box paints its border from the editor's focus but gets no focus events itself, so they are
// watched here to repaint it. The event is passed on, and the editor still handles it.
bool QmTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        box_->layout()->setContentsMargins(editorInsets());
        box_->update();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qm
