/*
 * Paints two tappable controls on top of QmInteractive: a rounded badge holding an icon and a
 * number, and a box shaped like a text field whose tap opens the command palette. Both read the
 * theme through qm(this) while painting, so no colour or font is kept between paints. The badge's
 * sizeHint and paintContent repeat the same measures and have to change together. The field keeps
 * its key hint as a child widget managed by placeHint, which runs at construction, on resize and
 * at the start of the text layout in paintContent, because the painted text ends where the hint
 * begins.
 */
#include "ui/shell/session_marker.h"

#include "l10n/generated/app_localizations.h"
#include "ui/shell/command_palette.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_status.h"

#include <QPainter>

namespace qm {

namespace {

QFont sized(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

QmIcon searchGlyph()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14ZM21 21l-5-5"));
    return icon;
}

} // namespace

SessionMarker::SessionMarker(QmIcon icon, int count, const QString& tooltip, bool compact, QWidget* parent)
    : QmInteractive(parent), icon_(std::move(icon)), count_(count), compact_(compact)
{
    setTooltip(tooltip);
    setSemanticLabel(tooltip);
    setIsButton(true);
    setHoverCursor(Qt::PointingHandCursor);
    setOnTap([this] { Q_EMIT tapped(anchor()); });
    // The 4 pixels on the left are a gap before the badge; sizeHint counts them, paintContent
    // starts the outline after them and anchor() skips them.
    setContentsMargins(4, 0, 0, 0);
}

bool SessionMarker::large() const
{
    return qm(this).touch() && !compact_;
}

QSize SessionMarker::sizeHint() const
{
    const int iconSide = large() ? 14 : 12;
    const QFontMetrics metrics(sized(qm(this).type.small().font, 11));
    // Gap 4, padding 6, icon, 3 between icon and number, the number, padding 6. With a 12 icon and
    // a number 7 wide this gives 38.
    const int w = 4 + 6 + iconSide + 3 + metrics.horizontalAdvance(QString::number(count_)) + 6;
    return {w, iconSide + 8};
}

QPoint SessionMarker::anchor() const
{
    // A hidden or unsized badge has no useful corner to map, so the null point is returned
    // instead.
    if (!isVisible() || width() <= 0 || height() <= 0 || window() == nullptr) {
        return {};
    }
    return mapTo(window(), QPoint(4, height()));
}

void SessionMarker::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-pixel insets centre the 1-wide outline on whole pixels, which keeps it sharp.
    const QRectF badge = QRectF(rect()).adjusted(4.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(t.colors.line, 1));
    p.setBrush(state.hovered ? t.colors.raised : t.colors.surface);
    p.drawRoundedRect(badge, 6, 6);
    const int iconSide = large() ? 14 : 12;
    const QRectF iconBox(badge.left() + 5.5, badge.center().y() - iconSide / 2.0, iconSide, iconSide);
    icon_.paint(p, iconBox, t.colors.ink);
    p.setFont(sized(t.type.small().font, 11));
    p.setPen(t.colors.ink);
    p.drawText(QRectF(iconBox.right() + 3, badge.top(), badge.right() - iconBox.right() - 3, badge.height()),
               Qt::AlignVCenter | Qt::AlignLeft, QString::number(count_));
}

CommandField::CommandField(providers::ProviderContainer& ref, bool commandForm, QWidget* parent)
    : QmInteractive(parent), ref_(ref), commandForm_(commandForm)
{
    setObjectName(QStringLiteral("command-field"));
    setIsButton(true);
    setHoverCursor(Qt::IBeamCursor);
    setSemanticLabel(kitL10n(this).commandPlaceholder());
    setOnTap([this] { showCommandPalette(this, ref_); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    placeHint();
}

QString CommandField::placeholder() const
{
    const AppLocalizations& l10n = kitL10n(this);
    return commandForm_ ? l10n.commandPlaceholder() : l10n.searchHosts();
}

std::optional<QString> CommandField::keyHint() const
{
    if (qm(this).touch()) {
        return std::nullopt;
    }
    const AppLocalizations& l10n = kitL10n(this);
    return isApplePlatform() ? l10n.commandHint() : l10n.commandHintCtrl();
}

void CommandField::placeHint()
{
    const auto text = keyHint();
    if (!text) {
        if (hint_ != nullptr) {
            hint_->hide();
        }
        return;
    }
    // The hint takes its text at construction, so a changed text needs a new widget. Deleting the
    // null pointer on first use does nothing, which lets both cases share this branch.
    if (hint_ == nullptr || hintText_ != *text) {
        delete hint_;
        hint_ = new QmKeyHint(*text, this);
        // Clicks on the hint fall through to the field, so they open the palette too.
        hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        hintText_ = *text;
    }
    const QSize size = hint_->sizeHint();
    // Kept 8 from the right edge: in a field 280 wide, a hint of 40 starts at 232, and
    // paintContent then ends the text at 224.
    hint_->setGeometry(width() - 8 - size.width(), (height() - size.height()) / 2, size.width(), size.height());
    hint_->show();
}

void CommandField::resizeEvent(QResizeEvent* event)
{
    QmInteractive::resizeEvent(event);
    placeHint();
}

QSize CommandField::sizeHint() const
{
    return {280, qm(this).space.controlSmall() + 4};
}

void CommandField::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(state.hovered ? t.colors.lineStrong() : t.colors.line, 1));
    p.setBrush(t.colors.surface);
    p.drawRoundedRect(box, 6, 6);
    const QRectF icon(box.left() + 10, box.center().y() - 7.5, 15, 15);
    searchGlyph().paint(p, icon, t.colors.inkMuted);
    // Repeated here because density or language can change without a resize; the hint must be
    // current before its left edge limits the text.
    placeHint();
    double right = box.right() - 8;
    if (hint_ != nullptr && hint_->isVisible()) {
        right = hint_->geometry().left() - 8;
    }
    p.setFont(sized(t.type.small().font, t.touch() ? 13 : 12));
    p.setPen(t.colors.inkMuted);
    // A field too narrow for icon and hint would give a negative width, hence the floor of zero.
    const QRectF text(icon.right() + 8, box.top(), std::max(0.0, right - icon.right() - 8), box.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(placeholder(), Qt::ElideRight, static_cast<int>(text.width())));
}

} // namespace qm
