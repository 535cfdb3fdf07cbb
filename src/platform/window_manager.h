#pragma once

#include <QObject>
#include <QSize>

namespace qm {

// The main window as the desktop sees it. Sizes are logical pixels.
class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setMinimumSize(QSize size) = 0;
    virtual QSize size() const = 0;
    virtual void setSize(QSize size) = 0;
    // Centres the window on the screen it is on.
    virtual void center() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Raises the window and gives it the keyboard focus.
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    // With prevent-close on, the close button leaves the window open; `closeRequested` is sent
    // either way.
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;
    // Closes the window for good, whatever prevent-close says.
    virtual void destroy() = 0;

Q_SIGNALS:
    void closeRequested();
};

// Window of tests: plain state, and `pressClose` for the close button.
class FakeWindowManager : public WindowManager {
    Q_OBJECT
public:
    using WindowManager::WindowManager;

    void setMinimumSize(QSize size) override { minimumSize = size; }
    QSize size() const override { return currentSize; }
    void setSize(QSize size) override { currentSize = size.expandedTo(minimumSize); }
    void center() override { ++centred; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void focus() override { ++focused; }
    bool isVisible() const override { return visible; }
    void setPreventClose(bool prevent) override { preventClose = prevent; }
    bool isPreventClose() const override { return preventClose; }
    void destroy() override
    {
        destroyed = true;
        visible = false;
    }

    // The close button: reports the close and closes unless prevented.
    void pressClose();

    QSize minimumSize;
    QSize currentSize{1280, 720};
    bool visible = true;
    bool preventClose = false;
    bool destroyed = false;
    int centred = 0;
    int focused = 0;
};

} // namespace qm
