#pragma once

#include "ui/screens/common/handoff.h"
#include "ui/kit/qm_interactive.h"

#include <QCoro/QCoroTask>

namespace qm {

class QmElidedLabel;
class QmIconButton;
class QmIcon;

// The look of the kept and remembered rows: the hover or press fill, rounded (a bottom divider in
// the phone variant), and the leading glyph at the left.
void paintSessionListRow(QPainter& painter, const QWidget& row, const QmInteractionState& state, bool phone,
                         const QmIcon& glyph);
// An arrow down into a tray: taking a session over to this device.
QmIcon resumeGlyph();

// One kept session: its title, the device and how long ago it was kept (or that its host is
// gone), a tap or "Resume" to resume it here, and "Terminate" after a question.
class KeptSessionRow : public QmInteractive {
    Q_OBJECT
public:
    KeptSessionRow(providers::ProviderContainer& ref, KeptSession kept, bool phone = false, QWidget* parent = nullptr);

    const KeptSession& kept() const { return kept_; }
    QString subtitle() const;
    QmIconButton* resumeButton() const { return resume_; }
    QmIconButton* terminateButton() const { return terminate_; }

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    QCoro::Task<> confirmTerminate();

    providers::ProviderContainer& ref_;
    KeptSession kept_;
    bool phone_;
    QmElidedLabel* title_ = nullptr;
    QmElidedLabel* subtitle_ = nullptr;
    QmIconButton* resume_ = nullptr;
    QmIconButton* terminate_ = nullptr;
};

} // namespace qm
