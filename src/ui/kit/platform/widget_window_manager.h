#pragma once

#include "platform/window_manager.h"

#include <QPointer>
#include <QWidget>

namespace qm {

// The main window as a Qt top-level widget. Close interception is an event filter on the window:
// the close button always reports `closeRequested`, and with prevent-close on the window stays.
class WidgetWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit WidgetWindowManager(QWidget* window, QObject* parent = nullptr);

    void setMinimumSize(QSize size) override;
    QSize size() const override;
    void setSize(QSize size) override;
    void center() override;
    void show() override;
    void hide() override;
    void focus() override;
    bool isVisible() const override;
    void setPreventClose(bool prevent) override { preventClose_ = prevent; }
    bool isPreventClose() const override { return preventClose_; }
    void destroy() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    bool preventClose_ = false;
    bool destroying_ = false;
};

} // namespace qm
