/*
 * Keeps a chip in step with the links of one session. Each change of the list goes through
 * `rebuild`, which derives the count, the aggregate state, the label and the visibility;
 * `sizeHint` and `paintContent` then only read the stored label and state. The counting, ranking
 * and colouring are free functions without state of their own. A tap hands the session on to the
 * links menu.
 */
#include "ui/screens/session/links_badge.h"

#include "ui/screens/session/links_menu.h"
#include "ui/screens/session/session_link_sheet.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

namespace {

constexpr int kLabelPixels = 11;

// Both the size hint and the painting take the style from here, so the measured text width matches
// the drawn one.
QmTextStyle labelStyle(const QWidget* widget)
{
    QmTextStyle style = qm(widget).type.mono();
    style.font.setPixelSize(kLabelPixels);
    return style;
}

} // namespace

// Failed and revoked targets are left out: a link with one active, one revoking and one failed
// target counts 2.
int activeLinkCount(const std::vector<SessionLink>& links)
{
    int count = 0;
    for (const SessionLink& link : links) {
        for (const SessionLinkTarget& target : link.targets) {
            count += target.state == SessionLinkState::active || target.state == SessionLinkState::provisioning
                             || target.state == SessionLinkState::revoking
                         ? 1
                         : 0;
        }
    }
    return count;
}

// One pass collects flags and the tests after it rank them, so the order of links and targets does
// not matter. A target that failed for a reason other than its revocation sets no flag; if nothing
// else is going on, the result is `revoked`.
SessionLinkState aggregateLinkState(const std::vector<SessionLink>& links)
{
    bool revokeFailed = false;
    bool revoking = false;
    bool installing = false;
    bool active = false;
    for (const SessionLink& link : links) {
        for (const SessionLinkTarget& target : link.targets) {
            revokeFailed = revokeFailed
                           || (target.state == SessionLinkState::failed && target.errorCode == QStringLiteral("revoke_failed"));
            revoking = revoking || target.state == SessionLinkState::revoking;
            installing = installing || target.state == SessionLinkState::provisioning;
            active = active || target.state == SessionLinkState::active;
        }
    }
    // A failed revocation outranks everything: with five active targets and one of these, the
    // badge still turns to the danger colour.
    if (revokeFailed) {
        return SessionLinkState::failed;
    }
    if (revoking) {
        return SessionLinkState::revoking;
    }
    if (installing) {
        return SessionLinkState::provisioning;
    }
    return active ? SessionLinkState::active : SessionLinkState::revoked;
}

QColor linkStateColor(const QmColors& colors, SessionLinkState state)
{
    switch (state) {
    case SessionLinkState::active:
        return colors.success;
    case SessionLinkState::provisioning:
    case SessionLinkState::revoking:
        return colors.warning;
    case SessionLinkState::failed:
        return colors.danger;
    case SessionLinkState::revoked:
        break;
    }
    return colors.inkMuted;
}

LinksBadge::LinksBadge(providers::ProviderContainer& ref, TerminalSessionPtr session, std::optional<int> height,
                       QWidget* parent)
    : QmInteractive(parent), ref_(ref), session_(std::move(session)), height_(height.value_or(kDefaultHeight))
{
    setBorderRadius(3);
    setTooltip(kitL10n(this).actionLink());
    setOnTap([this] {
        // `this->` is required, since the constructor's `height` parameter hides the method of
        // that name. The menu opens 2 px below the badge.
        const QPoint below = mapToGlobal(QPoint(0, this->height() + 2));
        showLinksMenu(this, ref_, session_, below);
    });
    linksSub_ = session_->links().subscribe([this](const std::vector<SessionLink>& links) { rebuild(links); });
    // Fills in the label and visibility from the list as it stands, without relying on the
    // subscription to report it.
    rebuild(session_->links().value());
}

void LinksBadge::rebuild(const std::vector<SessionLink>& links)
{
    const AppLocalizations& l10n = kitL10n(this);
    const int count = activeLinkCount(links);
    // Looks at the state of the link as a whole, not of its targets, unlike the count and the
    // aggregate.
    const bool anyFailed = std::any_of(links.begin(), links.end(),
                                       [](const SessionLink& link) { return link.state == SessionLinkState::failed; });
    aggregate_ = aggregateLinkState(links);
    switch (aggregate_) {
    case SessionLinkState::revoking:
        label_ = l10n.linkStateRevoking();
        break;
    case SessionLinkState::provisioning:
        label_ = l10n.linkStateProvisioning();
        break;
    // A failed aggregate also gets the count as its label; only the stripe's colour tells it
    // apart.
    default:
        label_ = l10n.linkBadge(count);
        break;
    }
    setSemanticLabel(label_);
    // A failed link keeps the badge on screen even at a count of 0, so the failure stays reachable
    // through the menu. Once all links are merely revoked, the badge disappears.
    setVisible(!links.empty() && (count > 0 || anyFailed));
    updateGeometry();
    update();
}

// The terms follow the painting from left to right: stripe, gap, icon, gap, text, right margin. At
// the default height of 20 the icon is 12 px and the total is the text width plus 31. Painting
// leaves the text 1 px more than it measured, so changing a gap here means changing it there.
QSize LinksBadge::sizeHint() const
{
    const int icon = height_ - 8;
    return {2 + 6 + icon + 4 + textWidth(labelStyle(this), label_) + 7, height_};
}

void LinksBadge::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF chip = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(chip, 3, 3);
    p.fillPath(shape, withAlpha(t.colors.ink, state.hovered ? 0.05 : 0.08));
    // The clip cuts the square 2 px stripe to the chip's rounded corners, and the restore lifts it
    // again before the icon and the text.
    p.save();
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, 2, height()), linkStateColor(t.colors, aggregate_));
    p.restore();
    const int icon = height_ - 8;
    const QRectF iconRect(8, (height() - icon) / 2.0, icon, icon);
    LinkIcons::link().paint(p, iconRect, t.colors.ink);
    paintElidedText(p, QRectF(iconRect.right() + 4, 0, width() - iconRect.right() - 4 - 6, height()), labelStyle(this),
                    t.colors.ink, label_, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace qm
