/*
 * Shows a recovery key as numbered groups in a wrapping frame, with a button that copies the whole
 * key. The constructor cuts the key at its hyphens into child widgets that measure and paint
 * themselves. placeGroups() is the one source of the geometry: size queries run it to measure and
 * resizeEvent() runs it to move the groups, so both agree on where the rows break. Copying works
 * on its own copy of the key and may outlast the widget.
 */
#include "ui/screens/vault/recovery_key_display.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 12;
constexpr int kGapX = 14;
constexpr int kGapY = 8;

QmTextStyle numberStyle(const Qm& t)
{
    return t.type.monoStyle(t.type.sizeSm(), t.type.inkMuted);
}

QmTextStyle groupStyle(const Qm& t, bool medium)
{
    // The large form is the medium size plus 3, so it follows when the theme's medium size
    // changes.
    return t.type.monoStyle(medium ? t.type.sizeMd() : t.type.sizeMd() + 3, t.type.ink);
}

} // namespace

QString recoveryGroupNumber(int index)
{
    // In a monospaced face " 7" and "12" are equally wide, so the groups behind the numbers line
    // up. A number of three digits is not cut.
    return QString::number(index).rightJustified(2, QLatin1Char(' '));
}

RecoveryKeyGroup::RecoveryKeyGroup(int index, QString group, bool medium, QWidget* parent)
    : QWidget(parent), index_(index), group_(std::move(group)), medium_(medium)
{
    setAccessibleName(QStringLiteral("%1 %2").arg(index_).arg(group_));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RecoveryKeyGroup::sizeHint() const
{
    const Qm t = qm(this);
    const QmTextStyle num = numberStyle(t);
    const QmTextStyle grp = groupStyle(t, medium_);
    // Must measure the same pieces that paintEvent() draws, the number with its space and then the
    // group, or the text would be clipped.
    const int width = textWidth(num, number() + QLatin1Char(' ')) + textWidth(grp, group_);
    const int height = QFontMetrics(fontWithFeatures(grp)).height();
    return {width, height};
}

void RecoveryKeyGroup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Qm t = qm(this);
    const QmTextStyle num = numberStyle(t);
    const QmTextStyle grp = groupStyle(t, medium_);
    const QFontMetrics groupMetrics(fontWithFeatures(grp));
    const QFontMetrics numberMetrics(fontWithFeatures(num));
    // Number and group stand on one baseline, taken from the group's font, although their sizes
    // differ.
    const int baseline = groupMetrics.ascent();
    painter.setFont(fontWithFeatures(num));
    painter.setPen(num.color);
    const QString lead = number() + QLatin1Char(' ');
    painter.drawText(QPointF(0, baseline), lead);
    painter.setFont(fontWithFeatures(grp));
    painter.setPen(grp.color);
    painter.drawText(QPointF(numberMetrics.horizontalAdvance(lead), baseline), group_);
}

RecoveryKeyDisplay::RecoveryKeyDisplay(QString key, bool medium, QWidget* parent) : QWidget(parent), key_(std::move(key))
{
    setObjectName(QStringLiteral("recovery-key-display"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("recovery-key-frame"));
    const QStringList groups = key_.split(QLatin1Char('-'));
    for (int i = 0; i < groups.size(); ++i) {
        // The frame owns the groups, and groups() finds them again among its children, so no list
        // is kept. "AB-CD" gives group 1 "AB" and group 2 "CD"; a key without a hyphen gives a
        // single group.
        new RecoveryKeyGroup(i + 1, groups[i], medium, frame_);
    }
    const auto& l10n = kitL10n(parent);
    copy_ = new QmButton(l10n.actionCopy(), QmButtonVariant::secondary, this);
    copy_->setObjectName(QStringLiteral("recovery-key-copy"));
    copy_->setSmall(true);
    copy_->setIcon(QmIcons::copy());
    copy_->setOnPressed([this] { copy(); });
}

// The groups flow by hand: box layouts nested in the page lose a wrapping height.
int RecoveryKeyDisplay::placeGroups(int width, bool apply) const
{
    const int right = std::max(1, width - kPadX);
    int x = kPadX;
    int y = kPadY;
    int rowHeight = 0;
    for (RecoveryKeyGroup* group : groups()) {
        const QSize size = group->sizeHint();
        // Example with width 200 and groups 80 wide: the right limit is 186, the second group
        // would start at 108 and end at 188, so it wraps. The first test keeps a group wider than
        // the frame on its row instead of leaving an empty row above it.
        if (x > kPadX && x + size.width() > right) {
            x = kPadX;
            y += rowHeight + kGapY;
            rowHeight = 0;
        }
        if (apply) {
            group->setGeometry(QRect(QPoint(x, y), size));
        }
        x += size.width() + kGapX;
        rowHeight = std::max(rowHeight, size.height());
    }
    return y + rowHeight + kPadY;
}

int RecoveryKeyDisplay::heightForWidth(int width) const
{
    // The 8 is the gap above the copy button and must match the one in resizeEvent().
    return placeGroups(width, false) + 8 + copy_->sizeHint().height();
}

QSize RecoveryKeyDisplay::sizeHint() const
{
    return {400, heightForWidth(400)};
}

QSize RecoveryKeyDisplay::minimumSizeHint() const
{
    int widest = 0;
    for (RecoveryKeyGroup* group : groups()) {
        widest = std::max(widest, group->sizeHint().width());
    }
    // At this width the widest group just fits a row of its own: it ends at widest + 14, which is
    // also the right limit.
    return {widest + 2 * kPadX, heightForWidth(widest + 2 * kPadX)};
}

void RecoveryKeyDisplay::resizeEvent(QResizeEvent* event)
{
    const int frameHeight = placeGroups(width(), true);
    frame_->setGeometry(0, 0, width(), frameHeight);
    copy_->setGeometry(QRect(QPoint(0, frameHeight + 8), copy_->sizeHint()));
    // The height the rows need at this width is enforced as a minimum. Setting it only when it
    // differs keeps the resize it may cause from repeating without end.
    const int wanted = heightForWidth(width());
    if (minimumHeight() != wanted) {
        setMinimumHeight(wanted);
    }
    QWidget::resizeEvent(event);
}

QList<RecoveryKeyGroup*> RecoveryKeyDisplay::groups() const
{
    return frame_->findChildren<RecoveryKeyGroup*>();
}

QCoro::Task<void> RecoveryKeyDisplay::copy()
{
    // The widget may be deleted during the wait, so the key is copied out of it and the widget is
    // reached only through the pointer.
    QPointer<RecoveryKeyDisplay> self(this);
    const QString key = key_;
    auto clipboard = kitClipboard();
    co_await writeSecretText(clipboard, key);
    // The clearing runs even when the display has gone meanwhile.
    scheduleSecretClipboardClear(clipboard, key);
    if (self && self->isVisible()) {
        QmToasts::show(self, kitL10n(self).actionCopied());
    }
}

void RecoveryKeyDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Qm t = qm(this);
    // Moved in by half a pixel so that the 1 px outline falls on whole pixels and stays inside the
    // frame.
    const QRectF box = QRectF(frame_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(t.colors.line, 1));
    painter.setBrush(t.colors.surface);
    painter.drawRoundedRect(box, 8, 8);
}

} // namespace qm
