#pragma once

// The developer tools of a page: six tools behind a row of tabs, with the page's colour scheme,
// the docking side and a close button in the header; and the small pieces the tool views share
// (their tool bar, the byte counts, copying to the clipboard).

#include <QWidget>

#include "core/observable.h"
#include "ui/kit/qm_menu.h"
#include "providers/provider.h"
#include "web/web_page.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace qm {

class QmIconButton;
class QmTabs;
class QmTextController;
class QmTextField;

// A menu entry of the browser's menus with the value it gives.
QmMenuItem<QString> browserMenuItem(QString value, QString label, QmIcon icon = {},
                                    std::optional<QString> detail = std::nullopt, bool danger = false);

// In tab order.
enum class DevTool { inspector, console, network, storage, performance, source };

// "1023 B", "1.5 KB", "20 KB", "1.0 MB", with the units of the ambient catalogue.
QString formatBytes(qint64 bytes);

// Puts `text` on the clipboard, then shows "Copied" over `view` when it is still shown.
QCoro::Task<> devtoolsCopy(QWidget* view, QString text);
// For values that are often secrets (cookies, web storage): the clipboard is cleared 30 s later
// and the toast says so.
QCoro::Task<> devtoolsCopySecret(QWidget* view, QString text);

// The bar on top of a tool view: leading controls and an optional filter field, which scroll
// sideways together, then the trailing controls at the right end. 36 high.
class DevToolBar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Given: a filter field over this text is shown (the bar does not own it).
        QmTextController* filter = nullptr;
        QList<QWidget*> leading;
        QList<QWidget*> trailing;
        int filterWidth = 180;
    };
    explicit DevToolBar(Options options, QWidget* parent = nullptr);

    QmTextField* filterField() const { return filterField_; }

    static constexpr int barHeight = 36;

Q_SIGNALS:
    // The filter field's text as typed.
    void filterChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QmTextField* filterField_ = nullptr;
};

// The pane. Docked it has a dock menu and a close button; in a sheet neither.
class BrowserDevTools : public QWidget {
    Q_OBJECT
public:
    BrowserDevTools(providers::ProviderContainer& container, WebPagePtr page, std::optional<DevTool> initialTool,
                    bool inSheet, QWidget* parent = nullptr);
    ~BrowserDevTools() override;

    const WebPagePtr& page() const { return page_; }
    // The tool asked for when the pane was made (or last rebuilt with one).
    std::optional<DevTool> firstTool() const { return initialTool_; }
    // A parent asking again: the pane switches only when the asked tool changed.
    void setInitialTool(std::optional<DevTool> tool);
    DevTool tool() const { return tool_; }
    void selectTool(DevTool tool);
    // The shown tool's view.
    QWidget* toolView() const { return view_; }
    QmTabs* tabs() const { return tabs_; }
    QmIconButton* schemeButton() const { return scheme_; }
    QmIconButton* dockButton() const { return dock_; }
    QmIconButton* closeButton() const { return close_; }

    bool inSheet() const { return inSheet_; }
    void setSheetHeight(int height) { sheetHeight_ = height; }
    bool hasHeightForWidth() const override { return inSheet_; }
    int heightForWidth(int) const override { return sheetHeight_; }
    QSize sizeHint() const override;

    // The menus; each completes once the pick (or the dismissal) was handled.
    QCoro::Task<> openSchemeMenu();
    QCoro::Task<> openDockMenu();

Q_SIGNALS:
    void closePressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshScheme();
    void refreshDock();
    void showTool();

    providers::ProviderContainer& container_;
    WebPagePtr page_;
    std::optional<DevTool> initialTool_;
    DevTool tool_ = DevTool::inspector;
    bool inSheet_ = false;
    int sheetHeight_ = 300;
    QmTabs* tabs_ = nullptr;
    QmIconButton* scheme_ = nullptr;
    QmIconButton* dock_ = nullptr;
    QmIconButton* close_ = nullptr;
    QWidget* view_ = nullptr;
    std::vector<Subscription> subs_;
};

using DevToolsPane = BrowserDevTools;

} // namespace qm
