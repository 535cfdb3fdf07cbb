#pragma once

// Where the keyboard was when a dialog opened, so that closing the dialog gives it back: a native
// dialog leaves its window inactive (no focus anywhere, the window's shortcuts dead) until the
// window is activated again.

#include <QPointer>
#include <QWidget>

namespace qm {

class FocusReturn {
public:
    // The focused control and the active window, as they are now.
    FocusReturn();
    // The control that holds the keyboard in `window` (the one it gets back when activated).
    explicit FocusReturn(QWidget* window);
    // That control of that window.
    FocusReturn(QWidget* window, QWidget* control);

    QWidget* window() const { return window_; }
    QWidget* control() const { return control_; }

    // Puts the keyboard back on the control when it is still shown; with `activate`, the window is
    // made active again first (after a dialog of its own window). False when the control is gone.
    bool restore(bool activate, Qt::FocusReason reason = Qt::PopupFocusReason) const;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> control_;
};

// Gives the keyboard to the control named `name` that a rebuild has just made under `under` (the
// old ones are hidden, on their way out), so a rebuild leaves the keyboard where it was. False
// when there is no such control.
bool focusRebuilt(QWidget* under, const QString& name);
// Gives the keyboard to the first control under `under` that Tab reaches; false when none.
bool focusFirstIn(QWidget* under);

} // namespace qm
