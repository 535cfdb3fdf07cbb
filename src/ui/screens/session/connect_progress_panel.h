#pragma once

// The progress of a connect attempt: the current stage with a pulsing dot, one row per access
// path with its probe state and timing, failure details, and once a path has won the remaining
// steps. A pure view of one ConnectProgress value; it never acts on the session.

#include "core/contracts/session_records.h"

#include <QWidget>

#include <chrono>
#include <optional>

class QVariantAnimation;

namespace qm {

class AppLocalizations;

// Seconds with one fraction digit in the catalogue's number format ("0.4", "1,0").
QString connectSeconds(const QWidget* context, std::chrono::microseconds duration);

class ConnectProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit ConnectProgressPanel(QWidget* parent = nullptr);

    void setProgress(const ConnectProgress& progress);
    const ConnectProgress& progress() const { return progress_; }
    bool isEmptyProgress() const { return progress_.probes.empty(); }

    // What is drawn, for assistive technology and tests.
    struct ProbeRowText {
        QString key;  // "connect-probe-" + address + ":" + port
        QString name;
        QString address;
        QString status;
        PathProbeState state = PathProbeState::waiting;
        std::optional<QString> detail;
    };
    struct StepText {
        QString label;
        PathProbeState state = PathProbeState::waiting;
    };
    QString stageKey() const;  // "connect-stage-" + the stage's name
    QString stageText() const;
    QList<ProbeRowText> probeRows() const;
    QList<StepText> steps() const;
    bool pulseActive() const;
    // The dot's phase 0..1 (1: full and still).
    double pulsePhase() const { return pulse_; }

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

    static constexpr int maxWidth = 380;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void syncPulse();
    int contentHeight(int width) const;

    ConnectProgress progress_;
    QVariantAnimation* animation_ = nullptr;
    double pulse_ = 1.0;
    double spin_ = 0.0;
};

} // namespace qm
