/*
 * Draws and lays out small status and form widgets: chips, an on/off switch, a key/value row, a
 * banner, placeholder rows, a failure block and an editor footer. Painting and measuring ask
 * qm(this) for colours, fonts and touch mode at the time of use instead of storing them. Where
 * children are placed by hand, heightForWidth and the placement step run on resize must use the
 * same margins, or text gets cut off. The switch never flips its own value on a tap: it passes the
 * wanted value to the handler, and the knob moves once setValue is called. The failure block and
 * the footer leave placement to layouts.
 */
#include "ui/kit/qm_status.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace qm {
namespace {

// Shared by the badge and the key hint, in sizeHint as well as in paintEvent, so the measured text
// and the painted text use the same font.
QmTextStyle chipStyle(const Qm& t, const QColor& color)
{
    QmTextStyle style = t.type.monoStyle(11, color);
    style.height = 1.3;
    return style;
}

int chipHeight(const QmTextStyle& style)
{
    return static_cast<int>(std::ceil(style.lineHeightPx())) + 2;
}

} // namespace

// --- QmBadge ---

QmBadge::QmBadge(const QString& text, bool strong, QWidget* parent) : QWidget(parent), text_(text), strong_(strong)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QColor QmBadge::fill() const
{
    const QmColors c = qm(this).colors;
    // A strong badge inverts the colours, ink behind background-coloured text, so this choice and
    // the one in textColor() have to change together.
    return strong_ ? c.ink : withAlpha(c.ink, 0.08);
}

QColor QmBadge::textColor() const
{
    const QmColors c = qm(this).colors;
    return strong_ ? c.background : c.inkMuted;
}

QSize QmBadge::sizeHint() const
{
    const QmTextStyle style = chipStyle(qm(this), textColor());
    // The 10 extra pixels are the 5 pixel insets left and right in paintEvent; with less, the
    // label would be elided even at its own size hint.
    return {textWidth(style, text_) + 10, chipHeight(style)};
}

void QmBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    const QmTextStyle style = chipStyle(qm(this), textColor());
    paintElidedText(p, QRectF(rect()).adjusted(5, 1, -5, -1), style, style.color, text_, Qt::AlignCenter);
}

// --- QmKeyHint ---

QmKeyHint::QmKeyHint(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize QmKeyHint::sizeHint() const
{
    const QmTextStyle style = chipStyle(qm(this), qm(this).colors.inkMuted);
    return {textWidth(style, text_) + 10, chipHeight(style)};
}

void QmKeyHint::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Qm t = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.colors.line, 1));
    p.setBrush(t.colors.raised);
    // A 1 pixel pen is centred on its path, so the half-pixel inset keeps the whole stroke inside
    // the widget and on full pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    const QmTextStyle style = chipStyle(t, t.colors.inkMuted);
    paintElidedText(p, QRectF(rect()).adjusted(5, 1, -5, -1), style, style.color, text_, Qt::AlignCenter);
}

// --- QmTag ---

namespace {

QmTextStyle tagStyle(const Qm& t)
{
    QmTextStyle style = t.type.ui(11);
    style.height = 1.2;
    return style;
}

// Side of the remove button: a 12 pixel icon with 2 pixels of padding around it, which the builder
// takes off again before painting.
constexpr int removeSide = 12 + 2 * 2;

} // namespace

QmTag::QmTag(const QString& label, std::function<void()> onRemove, QWidget* parent) : QWidget(parent), label_(label)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
    // Without a handler remove_ stays null, and insets, size, placement and painting all test that
    // pointer to decide whether to reserve room for the button.
    if (onRemove) {
        remove_ = new QmInteractive(this);
        remove_->setObjectName(QStringLiteral("tag-remove"));
        // Keyboard focus is shown by the icon turning from muted to full ink, the same as on
        // hover, so no ring is drawn.
        remove_->setShowFocusRing(false);
        remove_->setSemanticLabel(kitL10n(parent).actionRemove());
        remove_->setOnTap(std::move(onRemove));
        remove_->setBuilder([this](QPainter& p, const QRectF& r, const QmInteractionState& s) {
            const QmColors c = qm(this).colors;
            QmIcons::close().paint(p, r.adjusted(2, 2, -2, -2), s.hovered || s.focused ? c.ink : c.inkMuted);
        });
    }
}

std::pair<int, int> QmTag::insets() const
{
    // The right inset shrinks to 2 next to the remove button because the button brings its own
    // padding around the icon.
    return {6, remove_ != nullptr ? 2 : 6};
}

QSize QmTag::sizeHint() const
{
    const Qm t = qm(this);
    const auto [left, right] = insets();
    // For a 50 pixel label this gives 6 + 50 + 6 = 62 without a button, and 6 + 50 + 16 + 2 = 74
    // with one.
    const int w = left + textWidth(tagStyle(t), label_) + (remove_ != nullptr ? removeSide : 0) + right;
    return {w, t.touch() ? 26 : 20};
}

void QmTag::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (remove_ != nullptr) {
        const int right = insets().second;
        // Must agree with the text end computed in paintEvent. At width 80 the button starts at 80
        // - 2 - 16 = 62, which is also where the label has to stop.
        remove_->setGeometry(width() - right - removeSide, (height() - removeSide) / 2, removeSide, removeSide);
    }
}

namespace {

// Draws the outline and label for both the widget and the list-cell chip. `left` counts from the
// chip's left edge, while `end` is an x position in painter coordinates; the difference is held at
// zero or more for chips too narrow for text. The painter state is saved and restored, since in a
// list cell the painter belongs to the caller.
void paintTagFrame(QPainter& p, const QRectF& chip, const Qm& t, const QString& label, int left, int end)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.colors.lineStrong(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    const QmTextStyle style = tagStyle(t);
    paintElidedText(p, QRectF(chip.left() + left, chip.top(), std::max(0.0, end - chip.left() - left), chip.height()),
                    style, style.color, label, Qt::AlignLeft | Qt::AlignVCenter);
    p.restore();
}

} // namespace

// Has to match QmTag::sizeHint() for a tag without a remove button, so that a chip painted in a
// cell is as wide as the real widget.
int qmTagChipWidth(const Qm& tokens, const QString& label)
{
    return 6 + textWidth(tagStyle(tokens), label) + 6;
}

// Repeats the heights in QmTag::sizeHint(); change both places together.
int qmTagChipHeight(const Qm& tokens)
{
    return tokens.touch() ? 26 : 20;
}

void paintQmTagChip(QPainter& painter, const QRectF& rect, const Qm& tokens, const QString& label)
{
    const qreal h = qmTagChipHeight(tokens);
    // The chip takes its natural width unless the cell is narrower, in which case the label is
    // elided. In a cell 36 high, a 20 high chip starts 8 pixels below the cell's top.
    const QRectF chip(rect.left(), rect.top() + (rect.height() - h) / 2, std::min<qreal>(rect.width(), qmTagChipWidth(tokens, label)), h);
    paintTagFrame(painter, chip, tokens, label, 6, static_cast<int>(chip.right()) - 6);
}

void QmTag::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto [left, right] = insets();
    const int end = width() - right - (remove_ != nullptr ? removeSide : 0);
    paintTagFrame(p, QRectF(rect()), qm(this), label_, left, end);
}

// --- QmSwitch ---

QmSwitch::QmSwitch(bool value, std::function<void(bool)> onChanged, const QString& label,
                   std::optional<QString> description, QWidget* parent)
    : QmInteractive(parent), value_(value), onChanged_(std::move(onChanged)), knobT_(value ? 1 : 0)
{
    // The row: not focusable, no ring, not a button; a click anywhere toggles.
    setFocusable(false);
    setShowFocusRing(false);
    setIsButton(false);
    label_ = new QmWrappedLabel(label, [](const Qm& t) { return t.type.ui(t.type.sizeBase()); }, this);
    // Lets clicks on the text fall through to the row, which carries the toggle handler.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (description) {
        description_ = new QmWrappedLabel(*description, [](const Qm& t) { return t.type.smallMuted(); }, this);
        description_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The track is a child surface of its own so that it can take focus and be announced, while
    // the row around it only widens the click area.
    track_ = new QmInteractive(this);
    track_->setObjectName(QStringLiteral("switch-track"));
    track_->setSemanticLabel(label);
    // Read as on or off, not as a plain button.
    track_->setAnnouncedRole(QAccessible::CheckBox);
    track_->setBuilder([this](QPainter& p, const QRectF& r, const QmInteractionState&) {
        const Qm tokens = qm(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor border = trackBorder();
        const qreal radius = r.height() / 2;
        p.setBrush(trackFill());
        // Off, the track is an outline, inset by half the 1.5 pixel pen so the stroke is not
        // clipped. On, trackBorder() is transparent and the fill covers the full rectangle.
        if (border.alpha() > 0) {
            p.setPen(QPen(border, 1.5));
            p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
        } else {
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(r, radius, radius);
        }
        const qreal knob = tokens.touch() ? 18 : 14;
        // Leaves 2 pixels free at both ends. With a 32 pixel track and a 14 pixel knob, x runs
        // from 2 at knobT_ 0 to 16 at knobT_ 1, so the knob ends at 30.
        const qreal x = 2 + knobT_ * (r.width() - 4 - knob);
        p.setPen(Qt::NoPen);
        p.setBrush(knobColor());
        p.drawEllipse(QRectF(r.left() + x, r.top() + (r.height() - knob) / 2, knob, knob));
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Comes last because refresh() uses track_ and installs the tap handlers; there is nothing to
    // animate from yet.
    refresh(false);
}

QWidget* QmSwitch::labelView() const
{
    return label_;
}

QWidget* QmSwitch::descriptionView() const
{
    return description_;
}

// Does not call the handler, so an owner may call this from inside it without a loop. Passing the
// current value again ends a running animation and puts the knob straight at its end position.
void QmSwitch::setValue(bool value)
{
    const bool changed = value != value_;
    value_ = value;
    refresh(changed);
}

void QmSwitch::setOnChanged(std::function<void(bool)> onChanged)
{
    // The handler also decides isSwitchEnabled(), so the refresh is needed both to rewire the taps
    // and to repaint in the enabled or disabled colours.
    onChanged_ = std::move(onChanged);
    refresh(false);
}

// Row and track are separate surfaces and both must be switched, or one would go on accepting
// input. The handler is kept, so enabling again needs no rewiring.
void QmSwitch::setSwitchEnabled(bool enabled)
{
    setSurfaceEnabled(enabled);
    track_->setSurfaceEnabled(enabled);
    track_->update();
    update();
}

QColor QmSwitch::trackFill() const
{
    const QmColors c = qm(this).colors;
    if (value_) {
        return isSwitchEnabled() ? c.accent : withAlpha(c.accent, 0.40);
    }
    return Qt::transparent;
}

QColor QmSwitch::trackBorder() const
{
    const QmColors c = qm(this).colors;
    if (value_) {
        return Qt::transparent;
    }
    return isSwitchEnabled() ? c.lineStrong() : c.line;
}

QColor QmSwitch::knobColor() const
{
    const QmColors c = qm(this).colors;
    if (value_) {
        return c.onAccent;
    }
    return isSwitchEnabled() ? c.inkMuted : withAlpha(c.inkMuted, 0.55);
}

QSize QmSwitch::trackSize() const
{
    return qm(this).touch() ? QSize(40, 24) : QSize(32, 20);
}

// Brings taps, selection, knob and painting in line with value_ and onChanged_. With no handler,
// an empty callback is installed on both surfaces.
void QmSwitch::refresh(bool animate)
{
    const Callback toggle = onChanged_ ? Callback([this] {
        // Calls a copy, because the handler may itself call setOnChanged(), which would replace
        // the function object while it is still running.
        const auto callback = onChanged_;
        callback(!value_);
    })
                                       : Callback{};
    setOnTap(toggle);
    // The row itself stays out of the focus chain; the track takes focus.
    setFocusable(false);
    track_->setOnTap(toggle);
    track_->setSelected(value_);
    track_->setBorderRadius(trackSize().height());
    // Stops the old animation first, so that two of them never write knobT_ at once. Deletion is
    // deferred because this can be reached while that animation is still emitting.
    if (animation_ != nullptr) {
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    const double target = value_ ? 1 : 0;
    // The motion settings can turn the duration into 0, and then the knob jumps to its target.
    const int duration = qm(this).motion.duration(animationMs);
    if (!animate || duration == 0) {
        knobT_ = target;
    } else {
        animation_ = new QVariantAnimation(this);
        // Starts from where the knob is now, not from the opposite end: a switch reversed at 0.6
        // moves back from 0.6 without a jump.
        animation_->setStartValue(knobT_);
        animation_->setEndValue(target);
        animation_->setDuration(duration);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            knobT_ = v.toDouble();
            track_->update();
        });
        animation_->start();
    }
    track_->update();
    update();
}

// Mirrors placeChildren(): 16 pixels between text and track, 8 above and 8 below, and 2 between
// label and description. At width 320 with a 32 pixel track the text gets 272. The track's height
// is the minimum for the content.
int QmSwitch::heightForWidth(int width) const
{
    const int textW = std::max(1, width - 16 - trackSize().width());
    int textH = label_->heightForWidth(textW);
    if (description_ != nullptr) {
        textH += 2 + description_->heightForWidth(textW);
    }
    return 16 + std::max(textH, trackSize().height());
}

QSize QmSwitch::sizeHint() const
{
    int textW = label_->sizeHint().width();
    if (description_ != nullptr) {
        textW = std::max(textW, description_->sizeHint().width());
    }
    // Caps the preferred text width at 480 so that a long description wraps instead of widening
    // the form.
    const int w = std::min(textW, 480) + 16 + trackSize().width();
    return {w, heightForWidth(w)};
}

void QmSwitch::resizeEvent(QResizeEvent* event)
{
    QmInteractive::resizeEvent(event);
    placeChildren();
}

bool QmSwitch::event(QEvent* event)
{
    // A label restyled for its window asks for room again.
    if (event->type() == QEvent::LayoutRequest) {
        placeChildren();
        updateGeometry();
    }
    return QmInteractive::event(event);
}

void QmSwitch::placeChildren()
{
    const QSize track = trackSize();
    const int textW = std::max(0, width() - 16 - track.width());
    // Measures with at least 1 pixel even when no width is left for the text, as heightForWidth()
    // does, though the label's own width may be 0.
    const int lh = label_->heightForWidth(std::max(1, textW));
    label_->setGeometry(0, 8, textW, lh);
    if (description_ != nullptr) {
        description_->setGeometry(0, 8 + lh + 2, textW, description_->heightForWidth(std::max(1, textW)));
    }
    track_->setGeometry(width() - track.width(), 8, track.width(), track.height());
}

// --- QmKeyValue ---

QmKeyValue::QmKeyValue(const QString& label, const QString& value, bool mono, bool selectable, QWidget* parent)
    : QWidget(parent)
{
    key_ = new QmElidedLabel(label, [](const Qm& t) { return t.type.label(); }, this);
    // Captures `mono` by value, since the label keeps using the role after this constructor has
    // returned.
    const QmStyleRole style = [mono](const Qm& t) {
        return mono ? t.type.monoStyle(t.type.sizeSm()) : t.type.ui(t.type.sizeBase());
    };
    if (selectable) {
        // Fingerprints and keys have no spaces: the selectable value wraps anywhere, within the row.
        value_ = new QmSelectableText(value, style, this);
    } else {
        // A value that is not selectable is limited to three lines; the full text still reaches
        // assistive tools through the description below.
        value_ = new QmClampedLabel(value, style, 3, this);
    }
    // Read as the label and then the value itself (a fingerprint, an address).
    value_->setAccessibleName(label);
    value_->setAccessibleDescription(value);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The label column has a fixed width and the value wraps in the rest, so at width 352 the value
// gets 240. The 1 matches the label's offset in placeChildren(), and the 12 stays free below, as
// both children sit at the top.
int QmKeyValue::heightForWidth(int width) const
{
    const int valueW = std::max(1, width - labelWidth);
    return std::max(1 + key_->sizeHint().height(), value_->heightForWidth(valueW)) + 12;
}

QSize QmKeyValue::sizeHint() const
{
    return {labelWidth + 240, heightForWidth(labelWidth + 240)};
}

bool QmKeyValue::event(QEvent* event)
{
    // There is no layout object here, so Qt posts this event when a child's size hint changes. The
    // children are placed again, and updateGeometry() then makes the parent ask for the new
    // height.
    if (event->type() == QEvent::LayoutRequest) {
        placeChildren();
        updateGeometry();
    }
    return QWidget::event(event);
}

void QmKeyValue::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void QmKeyValue::placeChildren()
{
    key_->setGeometry(0, 1, labelWidth, key_->sizeHint().height());
    const int valueW = std::max(0, width() - labelWidth);
    value_->setGeometry(labelWidth, 0, valueW, value_->heightForWidth(std::max(1, valueW)));
}

// --- QmBanner ---

QmBanner::QmBanner(const QString& message, QmIcon icon, QmBannerTone tone, std::optional<QString> actionLabel,
                   std::function<void()> onAction, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), tone_(tone)
{
    message_ = new QmClampedLabel(message, [](const Qm& t) { return t.type.ui(t.type.sizeSm()); }, 2, this);
    message_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without an action label, action_ stays null and onAction is dropped; layoutContent() then
    // gives the message the full width.
    if (actionLabel) {
        actionLabel_ = *actionLabel;
        action_ = new QmInteractive(this);
        action_->setObjectName(QStringLiteral("banner-action"));
        action_->setSemanticLabel(*actionLabel);
        action_->setOnTap(std::move(onAction));
        action_->setBuilder([this](QPainter& p, const QRectF& r, const QmInteractionState& s) {
            const Qm tokens = qm(this);
            QmTextStyle style = tokens.type.smallStrong();
            style.font.setUnderline(s.hovered && action_->isSurfaceEnabled());
            paintElidedText(p, r.adjusted(6, 3, -6, -3), style, style.color, actionLabel_, Qt::AlignCenter);
        });
    }
    setAccessibleName(message);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QColor QmBanner::iconColor() const
{
    const QmColors c = qm(this).colors;
    switch (tone_) {
    case QmBannerTone::neutral:
        return c.inkMuted;
    case QmBannerTone::warn:
        return c.warning;
    case QmBannerTone::bad:
        return c.danger;
    }
    // Reached only by a value outside the enumeration, which is shown as neutral.
    return c.inkMuted;
}

// Measures and places in one function, so the reported height cannot drift from the real layout.
// With `apply` false nothing is moved, which heightForWidth() needs, as it may be asked about
// widths that are never used.
int QmBanner::layoutContent(int width, bool apply) const
{
    const Qm t = qm(this);
    int actionW = 0;
    int actionH = 0;
    if (action_ != nullptr) {
        // The 12 here and the 6 below are the paddings the action's builder takes off again, 6 at
        // each side and 3 above and below.
        actionW = textWidth(t.type.smallStrong(), actionLabel_) + 12;
        actionH = static_cast<int>(std::ceil(t.type.smallStrong().lineHeightPx())) + 6;
    }
    const int textLeft = 16 + 16 + 8;
    // At width 480 without an action the text spans 40 to 464, thus 424 pixels. An action 62
    // pixels wide also costs a gap of 12 and leaves 350.
    const int textRight = width - 16 - (action_ != nullptr ? 12 + actionW : 0);
    const int textW = std::max(1, textRight - textLeft);
    const int textH = message_->heightForWidth(textW);
    // The tallest of icon, message and action sets the content height, and the message and action
    // are centred within it.
    const int inner = std::max({16, textH, actionH});
    if (apply) {
        message_->setGeometry(textLeft, 8 + (inner - textH) / 2, textW, textH);
        if (action_ != nullptr) {
            action_->setGeometry(width - 16 - actionW, 8 + (inner - actionH) / 2, actionW, actionH);
        }
    }
    // The last pixel is the bottom line drawn in paintEvent. An 18 pixel message gives 8 + 18 + 8
    // + 1 = 35.
    return 8 + inner + 8 + 1;
}

int QmBanner::heightForWidth(int width) const
{
    return layoutContent(width, false);
}

QSize QmBanner::sizeHint() const
{
    return {480, heightForWidth(480)};
}

void QmBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent(width(), true);
}

void QmBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QmColors c = qm(this).colors;
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), c.line);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves the bottom line out when centring, so the icon lines up with the text: at height 35
    // it starts at 9.
    icon_.paint(p, QRectF(16, (height() - 1 - 16) / 2.0, 16, 16), iconColor());
}

// --- QmSkeletonRows ---

QmSkeletonRows::QmSkeletonRows(int count, std::optional<QString> semanticLabel, QWidget* parent)
    : QWidget(parent), count_(count)
{
    setAccessibleName(semanticLabel.value_or(QString()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int QmSkeletonRows::rowHeight() const
{
    return qm(this).touch() ? 52 : 36;
}

QList<QRectF> QmSkeletonRows::barsOfRow(int i, int rowHeight)
{
    const qreal y = (rowHeight - 1 - 10) / 2.0;
    const qreal first = 120 + 24 * (i % 3);
    return {QRectF(16, y, first, 10), QRectF(16 + first + 24, y, 140, 10),
            QRectF(16 + first + 24 + 140 + 24, y, 80, 10)};
}

QSize QmSkeletonRows::sizeHint() const
{
    // Uses the widest first bar, 168, so that no row is clipped at the preferred width of 468.
    return {16 + 168 + 24 + 140 + 24 + 80 + 16, count_ * rowHeight()};
}

void QmSkeletonRows::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QmColors c = qm(this).colors;
    p.setRenderHint(QPainter::Antialiasing);
    const int h = rowHeight();
    const QColor line = withAlpha(c.line, c.line.alphaF() * 0.6);
    for (int i = 0; i < count_; ++i) {
        const int top = i * h;
        p.fillRect(QRect(0, top + h - 1, width(), 1), line);
        p.setPen(Qt::NoPen);
        p.setBrush(c.line);
        p.save();
        // Cuts the fixed-width bars at the right margin when the widget is narrow. The clip is
        // undone for every row, as the next separator must again span the full width.
        p.setClipRect(QRect(16, top, std::max(0, width() - 32), h));
        for (const QRectF& bar : barsOfRow(i, h)) {
            p.drawRoundedRect(bar.translated(0, top), 3, 3);
        }
        p.restore();
    }
}

// --- QmErrorState ---

QmErrorState::QmErrorState(const QString& title, const QString& body, const QString& actionLabel,
                           std::function<void()> onAction, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* content = new QWidget(this);
    content->setMaximumWidth(380);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SignalMark(48, 2, [](const QmColors& c) { return c.danger; }), 0, Qt::AlignLeft);
    column->addSpacing(16);
    // Widgets made here without a parent are adopted by `content` when they join its layout, which
    // then owns and deletes them.
    column->addWidget(new QmWrappedLabel(title, [](const Qm& t) { return t.type.title(); }));
    column->addSpacing(8);
    column->addWidget(new QmWrappedLabel(body, [](const Qm& t) { return t.type.bodyMuted(); }));
    column->addSpacing(16);
    button_ = new QmButton(actionLabel, QmButtonVariant::secondary);
    button_->setOnPressed(std::move(onAction));
    column->addWidget(button_, 0, Qt::AlignLeft);
    centerInArea(outer, content);
}

// --- QmEditorFooter ---

QmEditorFooter::QmEditorFooter(Params params, QWidget* parent) : QWidget(parent)
{
    // Touch mode is read from the parent once, at construction, and sets the size of all the
    // buttons.
    const Qm t = qm(parent);
    auto* wrap = new QmWrapLayout(this, 8, Qt::AlignRight | Qt::AlignVCenter);
    const bool small = !t.touch();
    // Adding order is reading order: delete, spacer, unsaved note, cancel, save. Without a delete
    // label neither the button nor its spacer exists, and deleteButton() returns null.
    if (params.deleteLabel) {
        delete_ = new QmButton(*params.deleteLabel, QmButtonVariant::danger);
        delete_->setSmall(small);
        delete_->setOnPressed(params.onDelete);
        wrap->addWidget(delete_);
        // Keeps the destructive button further away from the others than the layout's normal
        // spacing would.
        auto* spacer = new QWidget();
        spacer->setFixedSize(16, 1);
        wrap->addWidget(spacer);
    }
    // The note exists only if the footer is built dirty; otherwise dirtyView() stays null.
    if (params.dirty) {
        auto* dirty = new QmElidedLabel(params.dirtyLabel, [](const Qm& t) { return t.type.smallMuted(); });
        dirty_ = dirty;
        wrap->addWidget(dirty);
    }
    cancel_ = new QmButton(params.cancelLabel, QmButtonVariant::ghost);
    cancel_->setSmall(small);
    cancel_->setOnPressed(params.onCancel);
    wrap->addWidget(cancel_);
    save_ = new QmButton(params.saveLabel, QmButtonVariant::primary);
    save_->setSmall(small);
    save_->setOnPressed(params.onSave);
    wrap->addWidget(save_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The bar can wrap onto more lines when narrow, so its height has to be asked for by width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

} // namespace qm
