#include "ui/kit/qm_pull_area.h"

#include <QScrollBar>
#include <QScrollEvent>
#include <QScroller>
#include <QScrollerProperties>
#include <QWheelEvent>

namespace qm {

QmPullArea::QmPullArea(QWidget* parent) : QScrollArea(parent)
{
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    QScrollerProperties properties = QScroller::scroller(viewport())->scrollerProperties();
    // A short list does not scroll, yet it still takes a pull.
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    QScroller::scroller(viewport())->setScrollerProperties(properties);
}

void QmPullArea::wheelEvent(QWheelEvent* event)
{
    const bool gap = !lastWheel_.isValid() || lastWheel_.elapsed() > kWheelGapMs
                     || event->phase() == Qt::ScrollBegin;
    lastWheel_.start();
    if (gap) {
        wheelAngle_ = 0;
        wheelPixels_ = 0;
        wheelReported_ = false;
    }
    const QScrollBar* bar = verticalScrollBar();
    const bool atTop = bar->value() <= bar->minimum();
    const int angle = event->angleDelta().y();
    const int pixels = event->pixelDelta().y();
    if (!atTop || angle < 0 || pixels < 0) {
        // Scrolling the content, or back down: a pull starts again from the top.
        wheelAngle_ = 0;
        wheelPixels_ = 0;
        QScrollArea::wheelEvent(event);
        return;
    }
    wheelAngle_ += angle;
    wheelPixels_ += pixels;
    if (!wheelReported_ && (wheelAngle_ >= kWheelAngle || wheelPixels_ >= kPullPixels)) {
        wheelReported_ = true;
        report();
    }
    event->accept();
}

bool QmPullArea::event(QEvent* event)
{
    if (event->type() == QEvent::Scroll) {
        auto* scroll = static_cast<QScrollEvent*>(event);
        if (scroll->scrollState() == QScrollEvent::ScrollStarted) {
            touchOvershoot_ = 0;
            touchReported_ = false;
        }
        // Content pulled down past the top overshoots upwards. Reported once the finger has let
        // go and the content is back: whoever hears it may rebuild what is under the finger.
        touchOvershoot_ = std::max(touchOvershoot_, -scroll->overshootDistance().y());
        if (scroll->scrollState() == QScrollEvent::ScrollFinished && !touchReported_ && touchOvershoot_ >= kPullPixels) {
            touchReported_ = true;
            const bool handled = QScrollArea::event(event);
            report();
            return handled;
        }
    }
    return QScrollArea::event(event);
}

void QmPullArea::report()
{
    if (pulled_) {
        pulled_();
    }
}

} // namespace qm
