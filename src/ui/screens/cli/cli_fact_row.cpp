/*
 * Puts a label and a selectable value side by side or stacked. The constructor builds both and
 * ends with setWide, which alone decides direction, spacing and the label's width, so a new row
 * starts in the wide form.
 */
#include "ui/screens/cli/cli_fact_row.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QBoxLayout>
#include <QLabel>

namespace qm {

CliFactRow::CliFactRow(const QString& label, const QString& value, bool mono, int labelWidth, QWidget* parent)
    : QWidget(parent), labelWidth_(labelWidth)
{
    const Qm tokens = qm(parent ? parent : this);
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    label_ = new QmWrappedLabel(label, [](const Qm& t) { return t.type.smallMuted(); }, this);
    value_ = mono ? new QmWrappedLabel(value, [](const Qm& t) { return t.type.mono(); }, this)
                  : new QmWrappedLabel(value, [](const Qm& t) { return t.type.body(); }, this);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value_->setAccessibleName(label);
    layout_->addWidget(label_, 0, Qt::AlignTop);
    layout_->addWidget(value_, 1);
    setWide(true);
}

// May be called again at any time, since both branches set every property that the other one
// changes.
void CliFactRow::setWide(bool wide)
{
    layout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout_->setSpacing(wide ? 8 : 2);
    if (wide) {
        label_->setFixedWidth(labelWidth_);
    } else {
        // setFixedWidth pins minimum and maximum alike, so both have to be released before the
        // stacked label can use the full width.
        label_->setMinimumWidth(0);
        label_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

QString CliFactRow::value() const
{
    return value_->text();
}

} // namespace qm
