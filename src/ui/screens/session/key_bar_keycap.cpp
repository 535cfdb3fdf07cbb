/*
 * Draws one key of the phone key bar and one row of the phone sheets, and supplies the words and
 * glyphs they show. A cap asks `keyBarIcon` first and falls back to `keyBarLabel` when the icon is
 * null; `sizeHint` and `paintContent` make that same choice, so they must change together or a
 * label is measured one way and drawn another. The spoken label comes from `keyBarLabel` in both
 * cases. Colours and type are read from the theme at each paint, while the muted state is held in
 * the cap and changes its size as well as its look.
 */
#include "ui/screens/session/key_bar_keycap.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QPainter>
#include <QLayout>

namespace qm {

// Null is accepted and ignored, so a caller can pass a view it may not have created yet.
void retireView(QWidget* view)
{
    if (view == nullptr) {
        return;
    }
    view->hide();
    // Deletion is deferred, so without this the layout would still count the old item while a
    // replacement is being added.
    if (QWidget* parent = view->parentWidget(); parent && parent->layout()) {
        parent->layout()->removeWidget(view);
    }
    view->deleteLater();
}

// Matches on the key's `hint`, whereas `keyBarIcon` matches on its `id`. A key can therefore have
// a translated word without an icon, as "delete" does, or an icon without a translated word, as
// the arrows do.
QString keyBarLabel(const AppLocalizations& l10n, const KeyBarKey& key)
{
    if (key.hint == QLatin1String("enter")) {
        return l10n.keyBarEnter();
    }
    if (key.hint == QLatin1String("delete")) {
        return l10n.keyBarDelete();
    }
    if (key.hint == QLatin1String("paste")) {
        return l10n.actionPaste();
    }
    if (key.hint == QLatin1String("file")) {
        return l10n.keyBarFile();
    }
    return key.label;
}

namespace KeyBarIcons {

// Each use defines one function whose icon is built on the first call and then returned as a copy.
// It has to be a macro because `QStringLiteral` needs the path as a literal, which a function
// parameter could not give it.
#define QM_STROKED_ICON(name, data)                                         \
    QmIcon name()                                                           \
    {                                                                       \
        static const QmIcon icon = QmIcon::stroked(QStringLiteral(data));   \
        return icon;                                                        \
    }

QM_STROKED_ICON(arrowLeft, "M19 12H5M11 6l-6 6 6 6")
QM_STROKED_ICON(arrowRight, "M5 12h14M13 6l6 6-6 6")
QM_STROKED_ICON(keyboard, "M3 6h18v12H3zM7 10h.01M11 10h.01M15 10h.01M8 14h8")
QM_STROKED_ICON(shortText, "M4 9h16M4 15h10")
QM_STROKED_ICON(tune, "M4 7h9M17 7h3M15 5v4M4 17h3M11 17h9M9 15v4")
QM_STROKED_ICON(dragHandle, "M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01")
QM_STROKED_ICON(uploadFile, "M14 3H6v18h12V7zM14 3v4h4M12 17v-6M9 14l3-3 3 3")
QM_STROKED_ICON(returnKey, "M20 5v7H5M9 8l-4 4 4 4")
QM_STROKED_ICON(refresh, "M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7")
QM_STROKED_ICON(textIncrease, "M3 19l5-14 5 14M5 14h6M17 9v6M14 12h6")
QM_STROKED_ICON(textDecrease, "M3 19l5-14 5 14M5 14h6M14 12h6")
QM_STROKED_ICON(fontSize, "M4 7V5h10v2M9 5v14M7 19h4M14 12v-1h6v1M17 11v8M16 19h2")
QM_STROKED_ICON(stop, "M6 6h12v12H6z")
QM_STROKED_ICON(devices, "M4 16V6h14v2M2 19h12M16 10h6v10h-6zM19 17h.01")
QM_STROKED_ICON(moreVertical, "M12 5h.01M12 12h.01M12 19h.01")
QM_STROKED_ICON(upload, "M12 16V4M7 9l5-5 5 5M5 20h14")
QM_STROKED_ICON(folder, "M3 6h6l2 2h10v11H3z")
QM_STROKED_ICON(error, "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 8v4M12 16h.01")

#undef QM_STROKED_ICON

} // namespace KeyBarIcons

QmIcon keyBarIcon(const KeyBarKey& key)
{
    if (key.id == QLatin1String("left")) {
        return KeyBarIcons::arrowLeft();
    }
    if (key.id == QLatin1String("right")) {
        return KeyBarIcons::arrowRight();
    }
    if (key.id == QLatin1String("up")) {
        return QmIcons::arrowUp();
    }
    if (key.id == QLatin1String("down")) {
        return QmIcons::arrowDown();
    }
    if (key.id == QLatin1String("enter")) {
        return KeyBarIcons::returnKey();
    }
    if (key.id == QLatin1String("paste")) {
        return QmIcons::paste();
    }
    if (key.id == QLatin1String("file")) {
        return KeyBarIcons::uploadFile();
    }
    // A null icon is the signal to draw the label instead, so an unknown id is a normal case here
    // and not an error.
    return {};
}

// ---- Sheet row -------------------------------------------------------------------------------

PhoneSheetRow::PhoneSheetRow(QmIcon icon, QString label, bool danger, QWidget* parent)
    : QmInteractive(parent), icon_(std::move(icon)), label_(std::move(label)), danger_(danger)
{
    setSemanticLabel(label_);
    setBorderRadius(0);
}

// Pressed is tested before hovered because a pointer that presses the row usually hovers over it
// too; only one tint is laid down.
void PhoneSheetRow::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm q = qm(this);
    if (state.pressed) {
        p.fillRect(rect(), q.colors.pressed());
    } else if (state.hovered) {
        p.fillRect(rect(), q.colors.hover());
    }
    const QColor iconColor = danger_ ? q.colors.danger : q.colors.inkMuted;
    const QColor textColor = danger_ ? q.colors.danger : q.colors.ink;
    const int side = 20;
    icon_.paint(p, QRectF(16, (height() - side) / 2.0, side, side), iconColor);
    // The text starts at 16 + 20 + 12 = 48 and stops 16 px short of the right edge. In a row 360
    // px wide that leaves 296 px, and a longer label is elided.
    paintElidedText(p, QRectF(16 + side + 12, 0, width() - (16 + side + 12) - 16, height()), q.type.body(), textColor,
                    label_, Qt::AlignVCenter | Qt::AlignLeft);
}

// ---- Key cap ---------------------------------------------------------------------------------

namespace {

constexpr int kCapMinWidth = KeyBarKeyCap::kMinWidth;
constexpr int kCapHeight = KeyBarKeyCap::kHeight;
constexpr int kChipHeight = 32;
constexpr int kCapPad = 10;
constexpr int kIconSide = KeyBarKeyCap::kIconSide;
constexpr int kCheckSide = 12;

} // namespace

// The body reads `key_` and not `key`, which has been moved from by then.
KeyBarKeyCap::KeyBarKeyCap(KeyBarKey key, Look look, QWidget* parent) : QmInteractive(parent), key_(std::move(key)), look_(look)
{
    setSemanticLabel(keyBarLabel(kitL10n(this), key_));
    setBorderRadius(6);
}

void KeyBarKeyCap::showEvent(QShowEvent* event)
{
    // The catalogue of the window the cap ends up in.
    setSemanticLabel(keyBarLabel(kitL10n(this), key_));
    // The label may have changed language with the window, and its width feeds `sizeHint`, so the
    // layout has to ask again.
    updateGeometry();
    QmInteractive::showEvent(event);
}

// Muting widens a chip by the room for its check mark, so a real change needs a new layout as well
// as a repaint. Setting the same value again costs neither.
void KeyBarKeyCap::setMuted(bool muted)
{
    if (muted_ != muted) {
        muted_ = muted;
        updateGeometry();
        update();
    }
}

// The minimum size is this same hint, so a layout that respects it does not squeeze a cap below
// its content.
QSize KeyBarKeyCap::sizeHint() const
{
    const Qm q = qm(this);
    int content = kIconSide;
    if (keyBarIcon(key_).isNull()) {
        content = textWidth(q.type.mono(), keyBarLabel(kitL10n(this), key_));
    }
    // An icon gives 18 + 20 = 38, which is raised to 44; a label 30 px wide gives 50. Labels up to
    // 24 px wide share the least width.
    int width = std::max(kCapMinWidth, content + 2 * kCapPad);
    // Room for the 12 px check mark and a gap: the 50 px chip above becomes 66 px when muted.
    if (look_ == Look::chip && muted_) {
        width += kCheckSide + 4;
    }
    return {width, look_ == Look::chip ? kChipHeight : kCapHeight};
}

void KeyBarKeyCap::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm q = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selection is drawn only on the bar itself, and it wins over the muted look because it is
    // tested first below.
    const bool latched = isSelected() && look_ == Look::bar;
    // The half-pixel inset centres the 1 px outline on whole pixels; on the bare rect half of it
    // would fall outside the widget.
    QRectF cap = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = q.colors.raised;
    QColor border = q.colors.line;
    QColor ink = q.colors.ink;
    if (latched) {
        fill = q.colors.accent;
        border = q.colors.accent;
        ink = q.colors.onAccent;
    } else if (muted_) {
        fill = Qt::transparent;
        border = q.colors.line;
        ink = q.colors.inkMuted;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(cap, 6, 6);
    // The state tint goes over the fill and under the glyph. A muted cap still answers a press but
    // shows no hover.
    if (state.pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(q.colors.pressed());
        p.drawRoundedRect(cap, 6, 6);
    } else if (state.hovered && !muted_) {
        p.setPen(Qt::NoPen);
        p.setBrush(q.colors.hover());
        p.drawRoundedRect(cap, 6, 6);
    }
    // The padding is 2 px less per side than in `sizeHint`, which makes up for the outline inset:
    // a 30 px label in a 50 px cap gets 50 - 1 - 16 = 33 px and is not elided.
    QRectF content = cap.adjusted(kCapPad - 2, 0, -(kCapPad - 2), 0);
    if (look_ == Look::chip && muted_) {
        const QRectF check(content.right() - kCheckSide, cap.center().y() - kCheckSide / 2.0, kCheckSide, kCheckSide);
        QmIcons::check().paint(p, check, q.colors.inkMuted);
        // Icon or label is centred in what remains to the left of the check mark. At the hinted
        // width that is still 5 px more than the label needs.
        content.setRight(check.left() - 2);
    }
    const QmIcon icon = keyBarIcon(key_);
    if (!icon.isNull()) {
        icon.paint(p, QRectF(content.center().x() - kIconSide / 2.0, content.center().y() - kIconSide / 2.0, kIconSide, kIconSide), ink);
    } else {
        paintElidedText(p, content, q.type.mono(), ink, keyBarLabel(kitL10n(this), key_), Qt::AlignCenter);
    }
}

} // namespace qm
