/*
 * Provides the building parts of the settings page: a row that sets a label and a control side by
 * side or stacked, a block that can replace its content, and small helpers for columns, buttons,
 * notes and gaps. SettingsRow has no layout object; heightForWidth() announces a height and
 * place() positions the children with the same sums, so the two must be changed together.
 * SettingsBlock holds one content widget at a time, made by the builder it was given, and
 * rebuild() swaps it while keeping the keyboard focus where it can.
 */
#include "ui/screens/settings/settings_kit.h"

#include "ui/kit/qm_menu.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int kRowPadding = 10;
constexpr int kGap = 12;
constexpr int kStackGap = 8;

QmTextStyle rowLabelStyle(const Qm& tokens)
{
    return tokens.type.ui(tokens.touch() ? 15 : 13);
}

} // namespace

SettingsRow::SettingsRow(const QString& label, QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control)
{
    label_ = new QmWrappedLabel(label, [](const Qm& tokens) { return rowLabelStyle(tokens); }, this);
    control_->setParent(this);
    // A dropdown is read by the row's label and then its value, not by its value alone.
    QList<QmSelectBase*> selects = control_->findChildren<QmSelectBase*>();
    // findChildren() looks below the control and not at the control itself, so a control that is a
    // dropdown is added by hand.
    if (auto* select = qobject_cast<QmSelectBase*>(control_)) {
        selects.prepend(select);
    }
    for (QmSelectBase* select : selects) {
        // A dropdown that already has a label keeps it.
        if (select->label().isEmpty()) {
            select->setLabel(label);
        }
    }
    if (control_->accessibleName().isEmpty()) {
        control_->setAccessibleName(label);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth() only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int SettingsRow::labelHeight(int width) const
{
    // The width left beside the control can reach zero or less, hence the floor of 1.
    return label_->heightForWidth(std::max(1, width));
}

// With a label 18 high and a control 30 high, the stacked form needs 20 + 18 + 8 + 30 + 1 = 77 and
// the form side by side 20 + 30 + 1 = 51. The last pixel is the divider's.
int SettingsRow::heightForWidth(int width) const
{
    const int controlHeight = control_->hasHeightForWidth()
        ? control_->heightForWidth(width < stackBelow ? width : controlWidth)
        : control_->sizeHint().height();
    if (width < stackBelow) {
        return kRowPadding * 2 + labelHeight(width) + kStackGap + controlHeight + 1;
    }
    return kRowPadding * 2 + std::max(labelHeight(width - controlWidth - kGap), controlHeight) + 1;
}

QSize SettingsRow::sizeHint() const
{
    return {stackBelow + 80, heightForWidth(stackBelow + 80)};
}

QSize SettingsRow::minimumSizeHint() const
{
    return {120, heightForWidth(120)};
}

bool SettingsRow::event(QEvent* event)
{
    // Arrives when a child's size hint changes. The parent layout is told through
    // updateGeometry(), and place() runs at once because the row's own size may stay the same, in
    // which case no resize event follows.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void SettingsRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void SettingsRow::place()
{
    const int w = width();
    const int controlHeight = control_->hasHeightForWidth()
        ? control_->heightForWidth(w < stackBelow ? w : controlWidth)
        : control_->sizeHint().height();
    if (w < stackBelow) {
        const int lh = labelHeight(w);
        label_->setGeometry(0, kRowPadding, w, lh);
        control_->setGeometry(0, kRowPadding + lh + kStackGap, w, controlHeight);
    } else {
        const int labelWidth = w - controlWidth - kGap;
        const int lh = labelHeight(labelWidth);
        // The lower of the two is centred on the taller: with a label of 18 and a control of 30,
        // the label starts at 10 + 6 = 16 and the control at 10.
        const int inner = std::max(lh, controlHeight);
        label_->setGeometry(0, kRowPadding + (inner - lh) / 2, labelWidth, lh);
        control_->setGeometry(w - controlWidth, kRowPadding + (inner - controlHeight) / 2, controlWidth, controlHeight);
    }
}

void SettingsRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), qm(this).colors.line);
}

SettingsBlock::SettingsBlock(const QString& name, Build build, QWidget* parent)
    : QWidget(parent), build_(std::move(build))
{
    setObjectName(name);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The builder already runs here, so whatever it uses must be ready before the block is
    // created.
    rebuild();
}

SettingsBlock::~SettingsBlock()
{
    // Dropped while the block is still whole; its child widgets are deleted later, in the QWidget
    // destructor.
    subscriptions_.clear();
}

void SettingsBlock::rebuild()
{
    // Only the name is kept, since the focused widget goes with the old content. A widget without
    // an object name loses the focus on a rebuild.
    QString focusName;
    if (QWidget* focused = QApplication::focusWidget(); focused && content_ && content_->isAncestorOf(focused)) {
        focusName = focused->objectName();
    }
    if (content_) {
        // Hidden before it loses its parent, because a widget without one is a window. Deletion
        // waits for the event loop: the rebuild may have been set off by a button inside this
        // content whose handler is still running.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = build_ ? build_(this) : nullptr;
    // A builder that returns null hides the whole block; a later rebuild that returns content
    // shows it again.
    setVisible(content_ != nullptr);
    if (!content_) {
        return;
    }
    layout_->addWidget(content_);
    content_->show();
    if (!focusName.isEmpty()) {
        // The new content may lack that widget, for instance the button of a removed entry; the
        // focus is then not set.
        if (auto* again = content_->findChild<QWidget*>(focusName); again && again->focusPolicy() != Qt::NoFocus) {
            again->setFocus(Qt::OtherFocusReason);
        }
    }
}

// `layout` is an output: it is overwritten with the new column's layout, to which the caller adds
// its rows.
QWidget* makeColumn(QWidget* parent, QVBoxLayout*& layout, const QString& name)
{
    auto* box = new QWidget(parent);
    if (!name.isEmpty()) {
        box->setObjectName(name);
    }
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return box;
}

QWidget* atLineStart(QWidget* child, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    child->setParent(line);
    layout->addWidget(child);
    // The stretch takes up the spare width, so the child is not pulled across the line.
    layout->addStretch(1);
    return line;
}

QmButton* makeSettingsButton(const QString& label, const QString& name, const QmIcon& icon,
                             std::function<void(QWidget* context)> action, QWidget* parent)
{
    auto* button = new QmButton(label, QmButtonVariant::secondary, parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setSmall(!qm(parent).touch());
    if (action) {
        // The action is handed the button's parent, not the button, and is skipped if that parent
        // has been destroyed.
        QPointer<QWidget> context(parent);
        button->setOnPressed([action, context] {
            if (context) {
                action(context);
            }
        });
    }
    return button;
}

QWidget* makeSettingsNote(const QString& text, QWidget* parent, const QString& name)
{
    auto* note = new QmWrappedLabel(text, [](const Qm& tokens) { return tokens.type.smallMuted(); }, parent);
    note->setContentsMargins(0, 4, 0, 0);
    if (!name.isEmpty()) {
        note->setObjectName(name);
    }
    note->setAccessibleName(text);
    return note;
}

QWidget* makeGap(int height, QWidget* parent)
{
    auto* gap = new QWidget(parent);
    gap->setFixedHeight(height);
    return gap;
}

} // namespace qm
