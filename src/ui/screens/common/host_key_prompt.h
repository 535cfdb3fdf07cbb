#pragma once

// The question asked when a host presents an unknown key (first contact: a light question) or a
// key that differs from the pinned one (a warning that is hard to click through).

#include "core/contracts/session_records.h"
#include "ui/kit/qm_interactive.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;

namespace qm {

class QmButton;

// A tick box with its label; Space, Enter or a click toggles it.
class HostKeyConfirmBox : public QmInteractive {
    Q_OBJECT
public:
    HostKeyConfirmBox(const QString& label, QWidget* parent = nullptr);
    bool isChecked() const { return checked_; }
    void setChecked(bool checked);
    QSize sizeHint() const override;

Q_SIGNALS:
    void changed(bool checked);

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    QString label_;
    bool checked_ = false;
};

class HostKeyPromptView : public QWidget {
    Q_OBJECT
public:
    explicit HostKeyPromptView(const HostKeyPrompt& prompt, QWidget* parent = nullptr);

    bool isChangedKey() const { return prompt_.pinnedFingerprint.has_value(); }
    // "host" or "host:port" when the port is not 22.
    static QString hostLabel(const HostKeyPrompt& prompt);

    QmButton* acceptButton() const { return accept_; }
    QmButton* refuseButton() const { return refuse_; }
    HostKeyConfirmBox* confirmBox() const { return confirm_; }
    QString titleText() const;
    QString bodyText() const;
    // True while the two buttons sit side by side.
    bool buttonsInRow() const { return buttonsInRow_; }

    static constexpr int rowBreakpoint = 460;

Q_SIGNALS:
    // The user's answer: true to trust the key.
    void decided(bool trust);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutButtons();
    void refreshAccept();

    HostKeyPrompt prompt_;
    QWidget* buttons_ = nullptr;
    QmButton* accept_ = nullptr;
    QmButton* refuse_ = nullptr;
    HostKeyConfirmBox* confirm_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    bool buttonsInRow_ = true;
};

// Shows the prompt as a dialog (at most 560 wide; dismissible only for a first contact).
// True only when the user accepted the key.
QCoro::Task<bool> showHostKeyPrompt(QWidget* context, HostKeyPrompt prompt);

} // namespace qm
