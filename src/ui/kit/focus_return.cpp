#include "ui/kit/focus_return.h"

#include <QApplication>

#include <vector>

namespace qm {

FocusReturn::FocusReturn() : window_(QApplication::activeWindow()), control_(QApplication::focusWidget())
{
    if (window_ == nullptr && control_ != nullptr) {
        window_ = control_->window();
    }
}

FocusReturn::FocusReturn(QWidget* window)
    : window_(window != nullptr ? window->window() : nullptr),
      control_(window_ != nullptr ? window_->focusWidget() : nullptr)
{
}

FocusReturn::FocusReturn(QWidget* window, QWidget* control)
    : window_(window != nullptr ? window->window() : nullptr), control_(control)
{
}

bool FocusReturn::restore(bool activate, Qt::FocusReason reason) const
{
    if (activate && window_ != nullptr && window_->isVisible() && !window_->isActiveWindow()) {
        window_->activateWindow();
        // Platforms that activate later (X11 waits for the window manager) still give the
        // keyboard to the window's focus widget once they do, which is set below.
        if (QApplication::activeWindow() == nullptr) {
            QApplication::setActiveWindow(window_);
        }
    }
    if (control_ == nullptr || !control_->isVisible() || (window_ != nullptr && control_->window() != window_)) {
        return false;
    }
    control_->setFocus(reason);
    return true;
}

namespace {

// Gives the keyboard to `control`, made under `under` by a rebuild, unless it was hidden on
// purpose (an old control on its way out). Its own layout would show it a pass later: it is shown
// now, so that the keyboard can go to it at once.
bool focusMadeControl(QWidget* under, QWidget* control)
{
    std::vector<QWidget*> waiting;
    for (QWidget* up = control; up != nullptr && up != under; up = up->parentWidget()) {
        if (up->isHidden()) {
            if (up->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                return false;
            }
            waiting.push_back(up);
        }
    }
    for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
        (*it)->show();
    }
    control->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace

bool focusRebuilt(QWidget* under, const QString& name)
{
    if (name.isEmpty()) {
        return false;
    }
    for (QWidget* again : under->findChildren<QWidget*>(name)) {
        if (focusMadeControl(under, again)) {
            return true;
        }
    }
    return false;
}

bool focusFirstIn(QWidget* under)
{
    QWidget* w = under;
    for (int guard = 0; guard < 100000; ++guard) {
        w = w->nextInFocusChain();
        if (w == nullptr || w == under) {
            break;
        }
        if (under->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled()
            && focusMadeControl(under, w)) {
            return true;
        }
    }
    return false;
}

} // namespace qm
