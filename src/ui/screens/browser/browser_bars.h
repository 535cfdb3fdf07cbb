#pragma once

// The small views of the browser screen: the tab strip, the responsive bar and device frame, the
// find bar, and the view shown in place of a page when there is no in-app engine.

#include <QPointer>
#include <QWidget>

#include "core/observable.h"
#include "ui/screens/browser/browser_geometry.h"
#include "web/browser_tabs.h"
#include "web/web_page.h"

#include <vector>

class QHBoxLayout;
class QScrollArea;
class QLabel;

namespace qm {

class QmIconButton;
class QmInteractive;
class QmTextController;
class QmTextField;
class QmElidedLabel;
template <typename T>
class QmSegmented;

// One tab: its mark (a spinner while loading), its title and its close button.
class TabChip : public QWidget {
    Q_OBJECT
public:
    TabChip(WebPagePtr page, bool active, QWidget* parent = nullptr);

    static constexpr int width = 180;
    QmInteractive* surface() const { return surface_; }
    QmIconButton* closeButton() const { return close_; }
    QString titleText() const;
    bool active() const { return active_; }

Q_SIGNALS:
    void selectPressed();
    void closePressed();

private:
    WebPagePtr page_;
    bool active_ = false;
    QmInteractive* surface_ = nullptr;
    QmIconButton* close_ = nullptr;
    std::vector<Subscription> subs_;
    double spin_ = 0;
};

class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);

    void setTabs(const BrowserTabsState& tabs);
    QList<TabChip*> chips() const { return chips_; }
    QmIconButton* newTabButton() const { return newTab_; }

    static constexpr int height = 36;

Q_SIGNALS:
    void selectPressed(const QString& pageId);
    void closePressed(const QString& pageId);
    void newTabPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QmIconButton* newTab_ = nullptr;
    QList<TabChip*> chips_;
};

// The device presets, the size (or the two custom fields), rotate, mobile user agent and close.
class ResponsiveBar : public QWidget {
    Q_OBJECT
public:
    ResponsiveBar(DevicePreset preset, bool rotated, bool mobileUa, QmTextController* customWidth,
                  QmTextController* customHeight, QWidget* parent = nullptr);

    QLabel* sizeLabel() const { return size_; }
    QmTextField* widthField() const { return width_; }
    QmTextField* heightField() const { return height_; }
    QmIconButton* rotateButton() const { return rotate_; }
    QmIconButton* mobileUaButton() const { return mobileUa_; }
    QmIconButton* closeButton() const { return close_; }
    QWidget* presets() const;

Q_SIGNALS:
    void presetPicked(DevicePreset preset);
    void rotatePressed();
    void customSizeChanged();
    // Asks for the mobile user agent on or off: the opposite of what the bar was made with.
    void mobileUaPressed(bool on);
    void closePressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QmSegmented<DevicePreset>* presets_ = nullptr;
    QLabel* size_ = nullptr;
    QmTextField* width_ = nullptr;
    QmTextField* height_ = nullptr;
    QmIconButton* rotate_ = nullptr;
    QmIconButton* mobileUa_ = nullptr;
    QmIconButton* close_ = nullptr;
};

// Holds the page view at the device's size: centred when it fits, else in scroll views.
class DeviceFrame : public QWidget {
    Q_OBJECT
public:
    explicit DeviceFrame(QWidget* parent = nullptr);

    void setDeviceSize(QSizeF size);
    // The frame places `content` in its device box; it does not take ownership away for good:
    // `release` hands it back.
    void hold(QWidget* content);
    QWidget* release();
    QWidget* box() const { return box_; }
    // The device's shadow: a plain panel under the box, so that no effect stands over the page.
    QWidget* shadow() const { return shadow_; }
    QScrollArea* scrollArea() const { return scroll_; }
    bool centred() const { return centred_; }
    QSizeF deviceSize() const { return size_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QSizeF size_{390, 844};
    QWidget* box_ = nullptr;
    QWidget* shadow_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    QPointer<QWidget> content_;
    bool centred_ = true;
};

// Finds every match of the typed text in the page; clears them when emptied and when it goes.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(WebPagePtr page, QWidget* parent = nullptr);
    ~FindBar() override;

    QmTextField* field() const { return field_; }
    QmIconButton* closeButton() const { return close_; }
    const WebPagePtr& page() const { return page_; }
    // The bar is going: its matches are cleared now, not when it is deleted later.
    void dismiss();

Q_SIGNALS:
    void closePressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void find(const QString& text);

    WebPagePtr page_;
    bool dismissed_ = false;
    QmTextController* text_ = nullptr;
    QmTextField* field_ = nullptr;
    QmIconButton* close_ = nullptr;
};

// In place of a page when the platform has no in-app web engine.
class UnsupportedView : public QWidget {
    Q_OBJECT
public:
    explicit UnsupportedView(WebPagePtr page, QWidget* parent = nullptr);

    QWidget* emptyState() const { return state_; }

private:
    void rebuild();

    WebPagePtr page_;
    QWidget* state_ = nullptr;
    Subscription urlWatch_;
};

// Paints a bar's bottom rule.
void paintBottomRule(QWidget* bar, bool fillSurface = true);

} // namespace qm
