#pragma once

// The in-app browser workspace: the tab strip, the active tab's toolbar with its find and
// responsive bars, the progress line, and the page area with the developer tools docked beside
// or below it. It runs the browser's shortcuts and its three menus.

#include <QPointer>
#include <QWidget>

#include "providers/provider.h"
#include "ui/screens/browser/browser_devtools.h"
#include "ui/screens/browser/browser_geometry.h"
#include "ui/state/app_action.h"
#include "web/browser_prefs.h"
#include "web/browser_tabs.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;
class QVBoxLayout;

namespace qm {

class BrowserToolbar;
class DeviceFrame;
class FindBar;
class ProgressLine;
class QmTextController;
class ResponsiveBar;
class TabStrip;
class WebHost;

// The bar between the page and the docked pane.
class PaneHandle : public QWidget {
    Q_OBJECT
public:
    explicit PaneHandle(bool horizontal, QWidget* parent = nullptr);
    bool horizontal() const { return horizontal_; }

Q_SIGNALS:
    // How far the pointer moved along the handle's axis since the last report.
    void dragged(double delta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool horizontal_;
    QPointF last_;
};

class BrowserScreen : public QWidget {
    Q_OBJECT
public:
    explicit BrowserScreen(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~BrowserScreen() override;

    // Runs one browser action as its shortcut does.
    void run(AppAction action);
    bool narrow() const;

    TabStrip* tabStrip() const { return tabStrip_; }
    BrowserToolbar* toolbar() const { return toolbar_; }
    FindBar* findBar() const { return findBar_; }
    ResponsiveBar* responsiveBar() const { return responsiveBar_; }
    ProgressLine* progressLine() const { return progress_; }
    DeviceFrame* deviceFrame() const { return frame_; }
    DevToolsPane* dockedPane() const { return pane_; }
    PaneHandle* paneHandle() const { return handle_; }
    QWidget* pageArea() const { return area_; }
    QWidget* emptyState() const { return empty_; }
    // The stack's place of a tab's page view ("page-" and the page id), none before it was made.
    QWidget* pageView(const QString& pageId) const;

    bool devtoolsOpen() const { return devtoolsOpen_; }
    bool findOpen() const { return findOpen_; }
    bool responsive() const { return responsive_; }
    bool mobileUa() const { return mobileUa_; }
    DevicePreset preset() const { return preset_; }
    bool rotated() const { return rotated_; }
    double bottomSplit() const { return bottomSplit_; }
    double sideSplit() const { return sideSplit_; }
    QmTextController* customWidth() const { return customWidth_; }
    QmTextController* customHeight() const { return customHeight_; }

    void toggleDevTools(std::optional<DevTool> tool = std::nullopt);
    void setResponsive(bool on);
    void setMobileUa(bool on);
    void setPreset(DevicePreset preset);
    void toggleRotated();
    void dragHandle(double delta);

    // The menus; each completes once the pick (or the dismissal) was handled.
    QCoro::Task<> openMainMenu(QPoint at);
    QCoro::Task<> openHistoryMenu(QPoint at);
    QCoro::Task<> openBookmarksMenu(QPoint at);
    // The value of the history menu's clear entry: no address can be it.
    static const QString clearHistoryValue;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    BrowserTabs& tabs() const;
    BrowserPrefs& prefs() const;
    WebPagePtr active() const;
    void rebindKeys();
    void onTabs();
    void rebuildBars();
    void rebuildArea();
    void layoutArea();
    void syncPageViews();
    void focusAddressSoon();
    void takeFocusSoon();
    void followWindowWidth();
    void dropPane();

    providers::ProviderContainer& container_;
    std::shared_ptr<const WebHost> host_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<Subscription> subs_;

    bool devtoolsOpen_ = false;
    std::optional<DevTool> tool_;
    double bottomSplit_ = 0.6;
    double sideSplit_ = 0.55;
    bool findOpen_ = false;
    bool responsive_ = false;
    DevicePreset preset_ = DevicePreset::phone;
    bool rotated_ = false;
    bool mobileUa_ = false;
    QmTextController* customWidth_ = nullptr;
    QmTextController* customHeight_ = nullptr;
    bool narrow_ = false;

    QVBoxLayout* column_ = nullptr;
    TabStrip* tabStrip_ = nullptr;
    QWidget* bars_ = nullptr;
    QVBoxLayout* barsLayout_ = nullptr;
    BrowserToolbar* toolbar_ = nullptr;
    FindBar* findBar_ = nullptr;
    ResponsiveBar* responsiveBar_ = nullptr;
    ProgressLine* progress_ = nullptr;
    QWidget* area_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::map<QString, QWidget*> views_;
    QWidget* empty_ = nullptr;
    QWidget* unsupported_ = nullptr;
    DeviceFrame* frame_ = nullptr;
    DevToolsPane* pane_ = nullptr;
    PaneHandle* handle_ = nullptr;
    QString shownPageId_;
    std::function<bool(QKeyEvent*)> keys_;
};

} // namespace qm
