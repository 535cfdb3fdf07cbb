/*
 * Turns a connection state into line strokes and animates them in a thin widget. A status change
 * goes through onStatus, which either starts the one-off settle run or lets syncTicker start or
 * stop the repeating cycle. Both runs share one controller, and settling_ tells them apart. Each
 * controller step requests a repaint, which takes a snapshot with currentPaint and passes it to
 * signalStrokes, a function of its arguments alone.
 */
#include "ui/kit/signal_line.h"

#include "ui/kit/qm.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>

namespace qm {

std::vector<SignalStroke> signalStrokes(const SignalPaint& p, double w, double h)
{
    std::vector<SignalStroke> out;
    const double y = h / 2;
    auto segment = [&](double a, double b, const QColor& color) {
        if (a < b) {
            out.push_back({QLineF(a, y, b, y), color});
        }
    };
    switch (p.state) {
    case LinkState::connecting: {
        // With reduced motion the sweep stands still at half the width.
        const double progress = p.reducedMotion ? 0.5 : QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(p.t);
        segment(0, w * progress, p.muted);
        break;
    }
    case LinkState::connected:
        if (!p.settling) {
            segment(0, w, p.success);
        } else {
            const double progress = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(p.t);
            // At width 100 the gap starts at 32, with strokes 0 to 34 and 66 to 100. At the end of
            // the run it is 0 and the halves meet at 50.
            const double gap = (1 - progress) * 0.32 * w;
            const double c = (w - gap) / 2;
            segment(0, c, p.success);
            segment(w - c, w, p.success);
        }
        break;
    case LinkState::reconnecting: {
        // Dashes 6 long every 10; one period of march per cycle.
        const double phase = p.reducedMotion ? 0 : p.t * 10;
        // Starting one period to the left brings in the dash that is entering the box: at phase 7
        // it spans -3 to 3 and is clipped to 0 to 3. A full cycle shifts the pattern by exactly
        // one period, so the loop restarts without a jump.
        for (double x = phase - 10; x < w; x += 10) {
            segment(std::max(x, 0.0), std::min(x + 6, w), p.warning);
        }
        break;
    }
    case LinkState::offline: {
        // The gap is 32 at width 100 but stops growing at 40, reached at width 125.
        const double gap = std::min(0.32 * w, 40.0);
        const double c = (w - gap) / 2;
        segment(0, c, p.warning);
        segment(w - c, w, p.warning);
        break;
    }
    case LinkState::failed:
        segment(0, w, p.danger);
        out.push_back({QLineF(w / 2 - 3, y + 3, w / 2 + 3, y - 3), p.danger});
        break;
    case LinkState::closed:
        break;
    }
    return out;
}

namespace {

// Strokes are in the box's own coordinates, hence the translation. Flat caps keep each one at its
// exact length; caps that stick out would narrow the gaps between dashes.
void strokeAll(QPainter& painter, const QRectF& box, const std::vector<SignalStroke>& strokes, double width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    for (const auto& stroke : strokes) {
        painter.setPen(QPen(stroke.color, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(stroke.line);
    }
    painter.restore();
}

} // namespace

void paintSignalLine(QPainter& painter, const QRectF& box, const SignalPaint& paint)
{
    strokeAll(painter, box, signalStrokes(paint, box.width(), box.height()), paint.strokeWidth);
}

std::vector<SignalStroke> signalMarkStrokes(const QColor& color, double w, double h)
{
    const double y = h / 2;
    return {{QLineF(0, y, 0.58 * w, y), color}, {QLineF(0.66 * w, y, w, y), color}};
}

void paintSignalMark(QPainter& painter, const QRectF& box, const QColor& color)
{
    strokeAll(painter, box, signalMarkStrokes(color, box.width(), box.height()), 2);
}

SignalLine::SignalLine(Observable<LinkStatus>& link, std::shared_ptr<const void> owner, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(lineHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    controller_.setStartValue(0.0);
    controller_.setEndValue(1.0);
    controller_.setDuration(connectingCycleMs);
    connect(&controller_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Matters only for the settle run: once it ends, the line is repainted as plain connected. A
    // repeating run that is stopped also lands here, with the flag off, and is ignored.
    connect(&controller_, &QVariantAnimation::finished, this, [this] {
        if (settling_) {
            settling_ = false;
            update();
        }
    });
    // A change of the motion preference arrives with a new theme.
    connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, this, [this] {
        if (link_ != nullptr) {
            syncTicker(link_->value().state);
        }
    });
    setLink(link, std::move(owner));
}

void SignalLine::setLink(Observable<LinkStatus>& link, std::shared_ptr<const void> owner)
{
    // The old subscription goes before the old owner is released, since that release may destroy
    // the observable it belongs to.
    subscription_.cancel();
    owner_ = std::move(owner);
    link_ = &link;
    // The new link's state is taken over directly and not passed through onStatus, so switching to
    // a link that is already connected plays no settle.
    lastState_ = link.value().state;
    // Has to come before syncTicker, which does nothing while a settle is in progress.
    endSettle();
    subscription_ = link.subscribe([this](const LinkStatus& status) { onStatus(status); });
    syncTicker(lastState_);
    update();
}

bool SignalLine::reducedMotion() const
{
    return qm(this).motion.reduced;
}

void SignalLine::onStatus(const LinkStatus& status)
{
    const LinkState previous = lastState_;
    const LinkState current = status.state;
    lastState_ = current;
    // Only these three states lead into a settle. Coming from failed or closed, the line turns
    // solid at once.
    const bool fromDown = previous == LinkState::reconnecting || previous == LinkState::offline
        || previous == LinkState::connecting;
    if (current == LinkState::connected && fromDown && !reducedMotion()) {
        // A short settle closes the gap once the link is back. Stopping a repeating run reports it
        // finished, so the flag is set only after the stop.
        controller_.stop();
        settling_ = true;
        controller_.setDuration(settleMs);
        controller_.setLoopCount(1);
        controller_.setCurrentTime(0);
        controller_.start();
        update();
        return;
    }
    // Any other status ends a running settle, including a repeated connected one, because
    // lastState_ is then already connected.
    endSettle();
    syncTicker(current);
    update();
}

void SignalLine::endSettle()
{
    if (settling_) {
        // The settle run ends here; the ticker starts afresh for the new state.
        settling_ = false;
        controller_.stop();
    }
}

void SignalLine::syncTicker(LinkState state)
{
    if (settling_) {
        return;
    }
    if (!reducedMotion() && (state == LinkState::connecting || state == LinkState::reconnecting)) {
        // Set even while the cycle is running, so going from connecting to reconnecting changes
        // the pace from 1200 to 900 ms without a restart.
        controller_.setDuration(state == LinkState::connecting ? connectingCycleMs : reconnectingCycleMs);
        if (!isAnimating()) {
            // Repeats until stopped. It is set on each start because a settle leaves the loop
            // count at 1.
            controller_.setLoopCount(-1);
            controller_.start();
        }
        return;
    }
    controller_.stop();
    controller_.setCurrentTime(0);
}

SignalPaint SignalLine::currentPaint() const
{
    const Qm tokens = qm(this);
    SignalPaint p;
    p.state = link_ != nullptr ? link_->value().state : LinkState::closed;
    // A controller at rest counts as 0, whatever value its last run left behind.
    p.t = isAnimating() || settling_ ? controller_.currentValue().toDouble() : 0.0;
    p.settling = settling_;
    p.reducedMotion = tokens.motion.reduced;
    p.success = tokens.colors.success;
    p.warning = tokens.colors.warning;
    p.danger = tokens.colors.danger;
    p.muted = tokens.colors.inkMuted;
    return p;
}

void SignalLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSignalLine(painter, QRectF(rect()), currentPaint());
}

} // namespace qm
