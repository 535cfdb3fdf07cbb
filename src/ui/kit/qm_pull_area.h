#pragma once

#include <QElapsedTimer>
#include <QScrollArea>

#include <functional>

namespace qm {

// A vertical scroll area that tells when the user pulls its content down past the top: by the
// wheel or a touchpad already at the top (as soon as the pull is long enough), or by a touch drag
// that overshoots the top (once the finger lets go; touch drags scroll it as a finger would). One
// pull reports once, however long it goes on.
class QmPullArea : public QScrollArea {
public:
    // How far past the top a pull goes before it counts: wheel angle (two notches), touchpad and
    // touch pixels.
    static constexpr int kWheelAngle = 240;
    static constexpr int kPullPixels = 64;
    // Wheel events further apart than this start a new pull.
    static constexpr int kWheelGapMs = 400;

    explicit QmPullArea(QWidget* parent = nullptr);

    void setOnPulled(std::function<void()> pulled) { pulled_ = std::move(pulled); }

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void report();

    std::function<void()> pulled_;
    QElapsedTimer lastWheel_;
    int wheelAngle_ = 0;
    int wheelPixels_ = 0;
    bool wheelReported_ = false;
    qreal touchOvershoot_ = 0;
    bool touchReported_ = false;
};

} // namespace qm
