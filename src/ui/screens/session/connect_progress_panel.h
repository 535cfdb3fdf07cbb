#pragma once

// The progress of a connect attempt: the current stage with a pulsing dot, one row per access
// path with its probe state and timing, failure details, and once a path has won the remaining
// steps. A pure view of one ConnectProgress value; it never acts on the session.

#include "core/contracts/session_records.h"

#include <QWidget>

#include <chrono>
#include <map>
#include <optional>

class QPainter;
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
    // Cross-fades after a change: the stage text's (180 ms) and the state icons' (160 ms), each
    // 0..1 (1: settled). What is fading out: the previous stage text, and per row key (a probe's
    // key, or "connect-step-" + the step's stage name) the previous icon state.
    double stageFade() const { return stageFade_; }
    QString fadingStageText() const { return stageFade_ < 1 ? previousStage_ : QString(); }
    double iconFade() const { return iconFade_; }
    std::optional<PathProbeState> fadingIconState(const QString& key) const;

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
    struct Step {
        QString key; // "connect-step-" + the step's stage name
        StepText text;
    };
    QList<Step> stepList() const;
    // The icon state of every row and step, by key.
    std::map<QString, PathProbeState> iconStates() const;
    void startFade(QVariantAnimation* fade, double& value, int ms);
    void paintIcon(QPainter& p, const QRectF& box, const QString& key, PathProbeState state) const;

    ConnectProgress progress_;
    QString previousStage_;
    std::map<QString, PathProbeState> fadingIcons_;
    QVariantAnimation* stageAnimation_ = nullptr;
    QVariantAnimation* iconAnimation_ = nullptr;
    double stageFade_ = 1.0;
    double iconFade_ = 1.0;
    QVariantAnimation* animation_ = nullptr;
    double pulse_ = 1.0;
    double spin_ = 0.0;
};

} // namespace qm
