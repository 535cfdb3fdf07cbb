#pragma once

// Two-finger zoom of the terminal font: spreading enlarges, pinching shrinks. Listens to touch
// points without claiming them, so taps, scrolling and selection still reach the terminal.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

namespace qm {

class TerminalFontSizeIndicator;

class TerminalPinchZoom : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<double()> fontSize;
        // Snaps, clamps, stores; true when the asked size lay outside 8..28.
        std::function<QCoro::Task<bool>(double)> setFontSize;
    };

    // Watches touches on `target` and shows the size badge in `host`'s top right corner.
    TerminalPinchZoom(QWidget* target, QWidget* host, Hooks hooks);
    ~TerminalPinchZoom() override;

    // The gesture steps, also fed directly by tests. Only touch pointers count.
    void pointerDown(int id, QPointF position, bool touch);
    void pointerMove(int id, QPointF position);
    void pointerUp(int id);

    bool pinching() const { return startDistance_.has_value(); }
    bool indicatorShown() const;
    TerminalFontSizeIndicator* indicator() const { return indicator_; }
    void placeIndicator();

    static constexpr int hideDelayMs = 700;

Q_SIGNALS:
    // The gesture asked for a size past 8..28, once each time it reaches the bound.
    void boundReached();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startPinch();
    void endPinch();
    double distance() const;
    QCoro::Task<> apply(double size);

    QWidget* host_;
    Hooks hooks_;
    QList<std::pair<int, QPointF>> pointers_;
    std::optional<double> startDistance_;
    std::optional<double> startSize_;
    bool atBound_ = false;
    QTimer hideTimer_;
    TerminalFontSizeIndicator* indicator_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
