/*
 * Runs a modal layer from entrance to removal and hands its outcome to a waiting coroutine. A
 * single progress value drives the surface's geometry, its opacity and the barrier's tint; opening
 * animates it to 1, popping animates it back to 0 and then deletes the route. The outcome is
 * settled as soon as the pop starts, in a completion object that the awaiter shares, so it can be
 * read after the route is gone. Focus is kept inside while the route is open and handed back on
 * the way out.
 */
#include "ui/kit/qm_route.h"

#include "ui/kit/focus_return.h"
#include "ui/kit/qm.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qm {

void QmRouteCompletion::complete(std::optional<std::any> value)
{
    if (done) {
        return;
    }
    done = true;
    result = std::move(value);
    if (waiter) {
        // The waiter is emptied before the resume is queued, so the handle is resumed once. With
        // no waiter yet, the stored result stays for an awaiter that comes later and finds `done`
        // set.
        const std::coroutine_handle<> handle = std::exchange(waiter, {});
        // Resume outside the event handler that closed the route.
        QMetaObject::invokeMethod(qApp, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

// --- QmRouteSurface ---

QmRouteSurface::QmRouteSurface(QWidget* content, qreal radius, Qt::Edges border, bool roundBottom,
                               QWidget* parent)
    : QWidget(parent), content_(content), radius_(radius), border_(border), roundBottom_(roundBottom)
{
    auto* layout = new QVBoxLayout(this);
    // One pixel is kept free on each bordered edge, so the content does not cover the line painted
    // there.
    layout->setContentsMargins(border & Qt::LeftEdge ? 1 : 0, border & Qt::TopEdge ? 1 : 0,
                               border & Qt::RightEdge ? 1 : 0, border & Qt::BottomEdge ? 1 : 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    content->setAutoFillBackground(false);
}

int QmRouteSurface::heightForWidth(int width) const
{
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                         : layout()->totalSizeHint().height();
}

QSize QmRouteSurface::sizeHint() const
{
    return layout()->totalSizeHint();
}

QPainterPath QmRouteSurface::shape() const
{
    QPainterPath path;
    const QRectF r = QRectF(rect());
    if (radius_ <= 0) {
        path.addRect(r);
    } else if (roundBottom_) {
        path.addRoundedRect(r, radius_, radius_);
    } else {
        // Top corners only.
        path.addRoundedRect(QRectF(r.left(), r.top(), r.width(), r.height() + radius_), radius_, radius_);
        // The rounded rectangle reaches one radius below the surface, and the clip cuts that part
        // off. At height 200 and radius 12 it is 212 tall, so its lower corners curve between 200
        // and 212, outside the clip, and the bottom stays square.
        path = path.intersected([&] {
            QPainterPath clip;
            clip.addRect(r);
            return clip;
        }());
    }
    return path;
}

void QmRouteSurface::paintEvent(QPaintEvent*)
{
    const QmColors c = qm(this).colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.raised);
    p.drawPath(shape());
    p.setPen(QPen(c.line, 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel inwards centres the 1-pixel pen on the outermost pixels; on the edge itself
    // half of the line would be cut off.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (border_ == Qt::Edges(Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge) && roundBottom_) {
        p.drawRoundedRect(r, radius_ - 0.5, radius_ - 0.5);
        return;
    }
    if (border_ & Qt::LeftEdge) {
        p.drawLine(r.topLeft(), r.bottomLeft());
    }
    if (border_ & Qt::TopEdge) {
        if (radius_ > 0) {
            QPainterPath top;
            top.moveTo(r.left(), r.top() + radius_);
            // Angles run counter-clockwise from three o'clock, so 180 with a sweep of -90 goes
            // from the left edge up to the top.
            top.arcTo(QRectF(r.left(), r.top(), 2 * radius_, 2 * radius_), 180, -90);
            top.lineTo(r.right() - radius_, r.top());
            top.arcTo(QRectF(r.right() - 2 * radius_, r.top(), 2 * radius_, 2 * radius_), 90, -90);
            p.drawPath(top);
        } else {
            p.drawLine(r.topLeft(), r.topRight());
        }
    }
}

void QmRouteSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (radius_ > 0) {
        // A mask is in the coordinates of the widget it is set on, hence the shift by the
        // content's position.
        const QPainterPath inContent = shape().translated(-content_->pos());
        content_->setMask(QRegion(inContent.toFillPolygon().toPolygon()));
    }
}

void QmRouteSurface::mousePressEvent(QMouseEvent* event)
{
    // A click on the surface is not a click on the barrier.
    event->accept();
}

// --- QmRoute ---

QmRoute::QmRoute(QWidget* window, bool dismissible, QColor barrier, int transitionMs)
    : QmOverlayLayer(window), dismissible_(dismissible), barrier_(barrier), transitionMs_(transitionMs)
{
    // Taken before open() can move the focus, so that pop() knows where to return it.
    focusBefore_ = window->focusWidget();
    setFocusPolicy(Qt::NoFocus);
}

QmRoute::QmRoute(QWidget* window, bool dismissible, QmThemedBarrier barrier, int transitionMs)
    : QmRoute(window, dismissible, QColor(Qt::transparent), transitionMs)
{
    themedBarrier_ = barrier;
}

QColor QmRoute::barrierColor() const
{
    if (!themedBarrier_) {
        return barrier_;
    }
    const QmColors c = qm(this).colors;
    return withAlpha(c.background, c.isDark() ? themedBarrier_->darkAlpha : themedBarrier_->lightAlpha);
}

// Covers a route destroyed without a pop, for instance along with its window: the waiter still
// resumes, with nothing. After a pop this call has no effect.
QmRoute::~QmRoute()
{
    completion_->complete(std::nullopt);
}

QmRoute* QmRoute::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* route = qobject_cast<QmRoute*>(const_cast<QWidget*>(w))) {
            return route;
        }
    }
    return nullptr;
}

void QmRoute::popFrom(const QWidget* widget, std::any value)
{
    if (QmRoute* route = of(widget)) {
        route->pop(std::move(value));
    }
}

// The first setProgress() already calls surfaceGeometry(), so whatever the subclass's override
// reads must be set before this call. Progress 0 is applied before show(), so the surface does not
// flash in its final state.
void QmRoute::open(QmRouteSurface* surface)
{
    surface_ = surface;
    fade_ = new QGraphicsOpacityEffect(surface_);
    surface_->setGraphicsEffect(fade_);
    setProgress(0.0);
    show();
    raise();
    QWidget* focus = window()->focusWidget();
    // Content that already took the focus keeps it; otherwise the route takes it, so that Escape
    // and Tab arrive here.
    if (focus == nullptr || !isAncestorOf(focus)) {
        setFocus(Qt::PopupFocusReason);
    }
    animateTo(1.0, [this] {
        // Drawn directly once in place.
        surface_->setGraphicsEffect(nullptr);
        // Removing the effect deletes it, so the pointer must go too: setProgress() writes through
        // it, and pop() reads it to decide whether to make a new one.
        fade_ = nullptr;
    });
}

void QmRoute::pop(std::any value)
{
    if (closing_) {
        return;
    }
    closing_ = true;
    // Completed before the fade-out, so the awaiting code goes on while the route is still
    // disappearing.
    completion_->complete(value.has_value() ? std::optional<std::any>(std::move(value)) : std::nullopt);
    // From here on clicks reach the screen beneath, even though the layer is still fading.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Back on the control that opened the route; else the keyboard leaves the closing content.
    if (!FocusReturn(window(), focusBefore_).restore(false) && (hasFocus() || isAncestorOf(window()->focusWidget()))) {
        clearFocus();
        if (QWidget* f = window()->focusWidget(); f && isAncestorOf(f)) {
            f->clearFocus();
        }
    }
    // A pop during the entrance finds the effect still installed and goes on with it.
    if (surface_ != nullptr && fade_ == nullptr) {
        fade_ = new QGraphicsOpacityEffect(surface_);
        surface_->setGraphicsEffect(fade_);
    }
    animateTo(0.0, [this] {
        hide();
        // Deferred because this can run inside a signal of the animation, which is a child of the
        // route.
        deleteLater();
    });
}

void QmRoute::dismiss()
{
    if (dismissible_) {
        pop();
    }
}

void QmRoute::setProgress(double t)
{
    progress_ = t;
    if (fade_ != nullptr) {
        fade_->setOpacity(t);
    }
    layoutLayer();
    update();
}

// Starts from the current progress, so a route popped at 0.4 fades from 0.4 to 0 without a jump.
// Without a duration, `done` runs before this returns.
void QmRoute::animateTo(double target, std::function<void()> done)
{
    if (animation_ != nullptr) {
        // Stopping short of the end does not emit finished(), so the `done` of the replaced
        // animation is dropped: an interrupted entrance does not remove the effect that the
        // fade-out uses.
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    if (transitionMs_ <= 0) {
        setProgress(target);
        done();
        return;
    }
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    animation_->setDuration(transitionMs_);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setProgress(v.toDouble()); });
    connect(animation_, &QVariantAnimation::finished, this, [this, target, done = std::move(done)] {
        setProgress(target);
        animation_->deleteLater();
        animation_ = nullptr;
        done();
    });
    animation_->start();
}

void QmRoute::layoutLayer()
{
    if (surface_ != nullptr) {
        surface_->setGeometry(surfaceGeometry(progress_));
    }
}

void QmRoute::paintEvent(QPaintEvent*)
{
    const QColor barrier = barrierColor();
    if (barrier.alpha() == 0) {
        return;
    }
    QPainter p(this);
    // The barrier fades along with the surface: an alpha of 0.5 at progress 0.4 paints at 0.2.
    p.fillRect(rect(), withAlpha(barrier, barrier.alphaF() * progress_));
}

void QmRoute::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (surface_ == nullptr || !surface_->geometry().contains(event->position().toPoint())) {
        dismiss();
    }
}

void QmRoute::keyPressEvent(QKeyEvent* event)
{
    // Keys stop here: the screen beneath is inert while a route is open.
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        dismiss();
    }
}

// Returns true even when nothing else can take the focus, which keeps Qt from looking for a target
// outside the route.
bool QmRoute::focusNextPrevChild(bool next)
{
    // Tab cycles inside the route.
    QWidget* start = window()->focusWidget();
    if (start == nullptr || !isAncestorOf(start)) {
        start = this;
    }
    QWidget* w = start;
    for (int guard = 0; guard < 10000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == start) {
            break;
        }
        // The focus chain runs through the whole window, so widgets outside the route are stepped
        // over here.
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

} // namespace qm
