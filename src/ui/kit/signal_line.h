#pragma once

// A 2-pixel line under a session's header or rail entry that shows its connection at a glance:
// a sweep while connecting, solid when connected (closing a small gap right after a reconnect),
// marching dashes while reconnecting, broken in the middle when offline, a slash when failed,
// nothing once closed.

#include "core/contracts/session_records.h"
#include "core/observable.h"

#include <QColor>
#include <QLineF>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

namespace qm {

// What one frame of the line draws.
struct SignalPaint {
    LinkState state = LinkState::connecting;
    double t = 0;  // the animation's value, 0 to 1
    bool settling = false;
    bool reducedMotion = false;
    QColor success;
    QColor warning;
    QColor danger;
    QColor muted;
    double strokeWidth = 2;

    bool operator==(const SignalPaint&) const = default;
};

struct SignalStroke {
    QLineF line;
    QColor color;
};

// The strokes of one frame in a box of `width` × `height`; empty segments are left out.
std::vector<SignalStroke> signalStrokes(const SignalPaint& paint, double width, double height);
void paintSignalLine(QPainter& painter, const QRectF& box, const SignalPaint& paint);

// The static two-segment mark of the panels: 0 to 58 % and 66 % to 100 % of the width.
std::vector<SignalStroke> signalMarkStrokes(const QColor& color, double width, double height);
void paintSignalMark(QPainter& painter, const QRectF& box, const QColor& color);

class SignalLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int connectingCycleMs = 1200;
    static constexpr int reconnectingCycleMs = 900;
    static constexpr int settleMs = 240;
    static constexpr int lineHeight = 2;

    // `owner` keeps the observable alive (the session that holds it).
    SignalLine(Observable<LinkStatus>& link, std::shared_ptr<const void> owner, QWidget* parent = nullptr);

    // Follows another link from now on.
    void setLink(Observable<LinkStatus>& link, std::shared_ptr<const void> owner);

    // What the next paint draws.
    SignalPaint currentPaint() const;
    bool isAnimating() const { return controller_.state() == QAbstractAnimation::Running; }
    bool isSettling() const { return settling_; }
    int cycleMs() const { return controller_.duration(); }
    QVariantAnimation& controller() { return controller_; }

    QSize sizeHint() const override { return {120, lineHeight}; }
    QSize minimumSizeHint() const override { return {0, lineHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onStatus(const LinkStatus& status);
    void syncTicker(LinkState state);
    void endSettle();
    bool reducedMotion() const;

    std::shared_ptr<const void> owner_;
    Observable<LinkStatus>* link_ = nullptr;
    Subscription subscription_;
    QVariantAnimation controller_;
    LinkState lastState_ = LinkState::connecting;
    bool settling_ = false;
};

} // namespace qm
