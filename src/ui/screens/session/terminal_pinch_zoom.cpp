/*
 * Turns two touch points on the target widget into font size changes and shows the size in a badge
 * on the host. The event filter feeds each touch point to pointerDown, pointerMove and pointerUp,
 * which keep the list of fingers that are down. The second finger fixes a start distance and start
 * size, later moves scale from these, and a third finger or a lifted one ends the pinch. The size
 * itself is read and stored through the hooks, so nothing here keeps the current font size.
 */
#include "ui/screens/session/terminal_pinch_zoom.h"

#include "ui/screens/session/terminal_font_size_indicator.h"

#include <QEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>

namespace qm {

TerminalPinchZoom::TerminalPinchZoom(QWidget* target, QWidget* host, Hooks hooks)
    : QObject(host), host_(host), hooks_(std::move(hooks))
{
    target->setAttribute(Qt::WA_AcceptTouchEvents);
    target->installEventFilter(this);
    indicator_ = new TerminalFontSizeIndicator(host);
    indicator_->hide();
    hideTimer_.setSingleShot(true);
    hideTimer_.setTimerType(Qt::PreciseTimer);
    hideTimer_.setInterval(hideDelayMs);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { indicator_->hide(); });
}

TerminalPinchZoom::~TerminalPinchZoom()
{
    *alive_ = false;
}

bool TerminalPinchZoom::indicatorShown() const
{
    return indicator_->isVisible();
}

void TerminalPinchZoom::placeIndicator()
{
    indicator_->resize(indicator_->sizeHint());
    indicator_->move(host_->width() - indicator_->width() - 8, 8);
    indicator_->raise();
}

double TerminalPinchZoom::distance() const
{
    if (pointers_.size() < 2) {
        return 0;
    }
    const QPointF d = pointers_[0].second - pointers_[1].second;
    return std::hypot(d.x(), d.y());
}

void TerminalPinchZoom::startPinch()
{
    hideTimer_.stop();
    // Distance and size are fixed once per pinch and each move scales from them, so rounding done
    // by the setter does not add up from move to move.
    startDistance_ = distance();
    startSize_ = hooks_.fontSize ? hooks_.fontSize() : 13.0;
    atBound_ = false;
    indicator_->setFontSize(*startSize_);
    placeIndicator();
    indicator_->show();
}

void TerminalPinchZoom::endPinch()
{
    if (!startDistance_) {
        return;
    }
    startDistance_.reset();
    startSize_.reset();
    hideTimer_.start();
}

// Only the press that makes exactly two fingers starts a pinch. After a third finger ended it,
// lifting back to two does not resume it, because no new press took place.
void TerminalPinchZoom::pointerDown(int id, QPointF position, bool touch)
{
    if (!touch) {
        return;
    }
    pointers_.append({id, position});
    if (pointers_.size() == 2) {
        startPinch();
    } else if (pointers_.size() > 2) {
        endPinch();
    }
}

void TerminalPinchZoom::pointerMove(int id, QPointF position)
{
    bool known = false;
    for (auto& [pid, pos] : pointers_) {
        if (pid == id) {
            pos = position;
            known = true;
        }
    }
    // A start distance under one pixel is refused because the ratio below divides by it.
    if (!known || !startDistance_ || pointers_.size() != 2 || *startDistance_ < 1.0) {
        return;
    }
    // Fingers 100 apart at size 13 that spread to 150 ask for 13 * 1.5 = 19.5.
    const double size = *startSize_ * (distance() / *startDistance_);
    apply(size);
}

QCoro::Task<> TerminalPinchZoom::apply(double size)
{
    if (!hooks_.setFontSize) {
        co_return;
    }
    // The object can be destroyed while the setter is awaited, so the flag is copied into the
    // coroutine and read before any member is touched again.
    const std::shared_ptr<bool> alive = alive_;
    const bool bound = co_await hooks_.setFontSize(size);
    if (!*alive) {
        co_return;
    }
    // Emits only on the step from inside to outside the range; staying outside is silent until a
    // size inside clears the flag.
    if (bound && !atBound_) {
        atBound_ = true;
        Q_EMIT boundReached();
    } else if (!bound) {
        atBound_ = false;
    }
    if (hooks_.fontSize) {
        indicator_->setFontSize(hooks_.fontSize());
        placeIndicator();
    }
}

void TerminalPinchZoom::pointerUp(int id)
{
    const auto before = pointers_.size();
    pointers_.removeIf([id](const auto& entry) { return entry.first == id; });
    if (pointers_.size() != before && pointers_.size() < 2) {
        endPinch();
    }
}

bool TerminalPinchZoom::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        const bool isTouch = touch->device() != nullptr && touch->device()->type() == QInputDevice::DeviceType::TouchScreen;
        for (const QEventPoint& point : touch->points()) {
            switch (point.state()) {
            case QEventPoint::Pressed: pointerDown(point.id(), point.position(), isTouch); break;
            case QEventPoint::Updated: pointerMove(point.id(), point.position()); break;
            case QEventPoint::Released: pointerUp(point.id()); break;
            default: break;
            }
        }
        if (event->type() == QEvent::TouchCancel) {
            pointers_.clear();
            endPinch();
        }
        break;
    }
    default:
        break;
    }
    // The base filter returns false, so the target still receives the touches.
    return QObject::eventFilter(watched, event);
}

} // namespace qm
