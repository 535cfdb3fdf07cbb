/*
 * Shows a secret as a mask or as selectable text, and copies it to the clipboard. The widgets are
 * built once; after that the setters and the reveal toggle only change a field and call refresh(),
 * which derives labels, callbacks, visibility and height from the current state. The value is on
 * display only while it is revealed, revealable and not empty. Copying runs as a coroutine that
 * does not depend on the field staying alive.
 */
#include "ui/kit/qm_secret_field.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace qm {
namespace {

class ValueBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QmColors c = qm(this).colors;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.line, 1));
        p.setBrush(c.background);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    }
};

// Used for both the mask and the revealed text, so the two match in font and size: 12 for mono and
// 13 otherwise, or 13 and 15 on touch.
QmTextStyle secretStyle(const Qm& t, bool mono)
{
    return mono ? t.type.monoStyle(t.touch() ? 13 : 12) : t.type.ui(t.touch() ? 15 : 13);
}

} // namespace

QmSecretField::QmSecretField(const QString& label, std::optional<QString> value, bool revealable, bool mono,
                             bool multiline, std::optional<QString> warning, QWidget* parent)
    : QWidget(parent), label_(label), value_(std::move(value)), revealable_(revealable), mono_(mono),
      multiline_(multiline), warning_(std::move(warning))
{
    const AppLocalizations& l = kitL10n(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setSpacing(0);
    labelView_ = new QmElidedLabel(label_, [](const Qm& t) { return t.type.label(); });
    // With the width ignored, a long label is elided instead of widening the field; the stretch
    // gives it what the buttons leave.
    labelView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header->addWidget(labelView_, 1);
    reveal_ = new QmButton(l.actionReveal(), QmButtonVariant::ghost);
    reveal_->setObjectName(QStringLiteral("secret-reveal"));
    reveal_->setSmall(true);
    copy_ = new QmButton(l.actionCopy(), QmButtonVariant::ghost);
    copy_->setObjectName(QStringLiteral("secret-copy"));
    copy_->setSmall(true);
    copy_->setIcon(QmIcons::copy());
    header->addWidget(reveal_);
    header->addWidget(copy_);
    column->addLayout(header);
    column->addSpacing(4);

    box_ = new ValueBox(this);
    auto* inside = new QVBoxLayout(box_);
    // The 12 left and 12 right are the 24 that updateValueHeight() takes off the box's width;
    // change them together.
    inside->setContentsMargins(12, 8, 12, 8);
    inside->setSpacing(0);
    mask_ = new QmElidedLabel(QString(), [mono](const Qm& t) {
        QmTextStyle style = secretStyle(t, mono);
        style.color = t.colors.inkMuted;
        return style;
    });
    inside->addWidget(mask_);
    text_ = new QPlainTextEdit(box_);
    text_->setObjectName(QStringLiteral("secret-value"));
    text_->setReadOnly(true);
    // Set after setReadOnly(), which picks interaction flags of its own and would replace these.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->document()->setDocumentMargin(0);
    text_->viewport()->setAutoFillBackground(false);
    text_->setAutoFillBackground(false);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Key material has no spaces to break at.
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0px; }"));
    text_->setAccessibleName(label_);
    inside->addWidget(text_);
    column->addWidget(box_);

    // A widget rather than layout spacing, so that the gap can be hidden together with the
    // warning.
    warningGap_ = new QWidget(this);
    warningGap_->setFixedHeight(6);
    column->addWidget(warningGap_);
    warningLabel_ = new QmWrappedLabel(
        QString(), [](const Qm& t) { return t.type.ui(t.touch() ? 13 : 12, t.colors.warning); }, this);
    column->addWidget(warningLabel_);

    reveal_->setOnPressed([this] { toggleRevealed(); });
    copy_->setOnPressed([this] { copy(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

// The length depends on the kind of field, not on the value: a secret of 5 characters and one of
// 60 both give 12 bullets in a single-line field. A missing or empty value gives the dot.
QString QmSecretField::mask() const
{
    if (!hasValue()) {
        return QStringLiteral("·");
    }
    return QString(multiline_ ? 24 : 12, QChar(0x2022));
}

void QmSecretField::setValue(std::optional<QString> value)
{
    value_ = std::move(value);
    refresh();
}

// Leaves `revealed_` as it is: turning this off masks a revealed value, and turning it on again
// shows it again.
void QmSecretField::setRevealable(bool revealable)
{
    revealable_ = revealable;
    refresh();
}

void QmSecretField::setWarning(std::optional<QString> warning)
{
    warning_ = std::move(warning);
    refresh();
}

void QmSecretField::toggleRevealed()
{
    revealed_ = !revealed_;
    refresh();
}

void QmSecretField::refresh()
{
    const Qm t = qm(this);
    text_->setFont(secretStyle(t, mono_).font);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, t.colors.ink);
    text_->setPalette(palette);
    const AppLocalizations& l = kitL10n(this);
    const bool actionable = isActionable();
    reveal_->setLabel(revealed_ ? l.actionHide() : l.actionReveal());
    // When there is nothing to act on, an empty callback replaces the working one, so a press
    // neither reveals nor copies.
    reveal_->setOnPressed(actionable ? QmInteractive::Callback([this] { toggleRevealed(); }) : QmInteractive::Callback{});
    copy_->setOnPressed(actionable ? QmInteractive::Callback([this] { copy(); }) : QmInteractive::Callback{});
    // Depends on `revealable_` alone: a field that merely has no value gets no hint about
    // unlocking.
    const QString tooltip = revealable_ ? QString() : l.revealRequiresUnlock();
    reveal_->setTooltip(tooltip);
    copy_->setTooltip(tooltip);
    // Shown only while it may be: a locked vault hides the value again.
    const bool shown = revealed_ && actionable;
    mask_->setText(mask());
    mask_->setVisible(!shown);
    if (shown) {
        // Setting the text again would drop the user's selection and scroll position, so an
        // unchanged value is left alone.
        if (text_->toPlainText() != *value_) {
            text_->setPlainText(*value_);
        }
    } else {
        // While masked, the text widget does not hold the value at all, rather than just being
        // hidden.
        text_->clear();
    }
    text_->setVisible(shown);
    const bool warn = shown && warning_.has_value();
    warningGap_->setVisible(warn);
    warningLabel_->setText(warning_.value_or(QString()));
    warningLabel_->setVisible(warn);
    // Comes last because it returns early unless the text has been made visible above.
    updateValueHeight();
}

void QmSecretField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The catalogue is known once the field sits in its view.
    refresh();
}

void QmSecretField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateValueHeight();
}

// Lays the value out by itself to count its wrapped lines, then fixes the text's height to that
// count within 1 and maxLines(). The result depends on the width and not on the height, so the
// resize it causes settles at once.
void QmSecretField::updateValueHeight()
{
    // Asks about visibility relative to this field, so the height is also worked out before the
    // field itself is on screen.
    if (!text_->isVisibleTo(this)) {
        return;
    }
    const QFontMetricsF metrics(text_->font());
    const qreal width = std::max(1, box_->width() - 24);
    int lines = 0;
    QTextOption option;
    // Must be the same wrap mode as the text widget's, or the count would differ from what is
    // shown.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragraph : value_.value_or(QString()).split(u'\n')) {
        QTextLayout layout(paragraph, text_->font());
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how much text the line takes, so it has to be set before the next
            // line is created.
            line.setLineWidth(width);
            ++count;
        }
        layout.endLayout();
        // A blank line in the value still takes up one row.
        lines += std::max(1, count);
    }
    // A multiline value of 20 rows is shown as 12 with a scroll bar; a single-line one of 3 rows
    // as 2.
    const int shown = std::clamp(lines, 1, maxLines());
    text_->setVerticalScrollBarPolicy(lines > shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Rounded up with 2 pixels to spare: 5 rows at a spacing of 16.4 make 82, so the height is 84.
    text_->setFixedHeight(static_cast<int>(std::ceil(shown * metrics.lineSpacing())) + 2);
}

namespace {

// Takes the value by copy and the field as a QPointer, since both live in the coroutine across the
// wait, during which the field may be deleted or given another value.
QCoro::Task<void> copySecret(QPointer<QmSecretField> field, QString value)
{
    auto clipboard = kitClipboard();
    co_await writeSecretText(clipboard, value);
    // Runs even when the field has gone meanwhile.
    scheduleSecretClipboardClear(clipboard, value);
    // No toast when the field was deleted or hidden in the meantime.
    if (field && field->isVisible()) {
        QmToasts::show(field, kitL10n(field).actionCopied());
    }
}

} // namespace

// Not a coroutine itself, so `this` is not used after a suspension. The task starts at once and
// runs on when the returned object is dropped, as the copy button's callback does.
QCoro::Task<void> QmSecretField::copy()
{
    if (!hasValue()) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return copySecret(QPointer<QmSecretField>(this), *value_);
}

} // namespace qm
