/*
 * Looks up a group's colour swatch by name, picks its variant for the current theme, and paints it
 * as a dot. `GroupDot` keeps only a pointer to the swatch and resolves the colour at each paint,
 * so a repaint after a theme change uses the right variant.
 */
#include "ui/kit/group_colors.h"

#include "ui/kit/accessible_image.h"
#include "ui/kit/qm.h"

#include <QPainter>

namespace qm {

const GroupColorSwatch* groupColorSwatch(std::string_view name)
{
    for (const GroupColorSwatch& s : groupColorSwatches) {
        if (s.name == name) {
            return &s;
        }
    }
    // Found pointers refer to the constant table, so they stay valid for the whole run and are
    // never freed.
    return nullptr;
}

QColor groupColorOf(const GroupColorSwatch& swatch, const QmColors& colors)
{
    return QColor::fromRgba(colors.isDark() ? swatch.onDark : swatch.onLight);
}

GroupDot::GroupDot(int size, QWidget* parent) : QWidget(parent), size_(size)
{
    markAsAccessibleImage(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setColor(nullptr);
}

void GroupDot::setColor(const GroupColorSwatch* swatch, const QString& label)
{
    // Must be set before `sizeHint` is read below, which gives 0 by 0 without a swatch.
    swatch_ = swatch;
    setAccessibleName(swatch != nullptr ? label : QString());
    setFixedSize(sizeHint());
    // Hidden so that layouts give it no spacing either; never shown as a window of its own.
    if (swatch == nullptr) {
        hide();
    } else if (parentWidget() != nullptr) {
        show();
    }
    update();
}

QSize GroupDot::sizeHint() const
{
    return swatch_ != nullptr ? QSize(size_, size_) : QSize(0, 0);
}

void GroupDot::paintEvent(QPaintEvent*)
{
    if (swatch_ == nullptr) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(groupColorOf(*swatch_, qm(this).colors));
    painter.drawEllipse(QRectF(0, 0, size_, size_));
}

} // namespace qm
