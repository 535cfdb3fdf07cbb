#pragma once

// The row under the tab strip: back, forward, reload or stop, the address field with its
// history suggestions and bookmark star, and the buttons of the menus, responsive mode, find and
// the developer tools; and the 2-pixel progress line under it.

#include <QPointer>
#include <QWidget>

#include "core/observable.h"
#include "web/browser_prefs.h"
#include "web/web_page.h"

#include <functional>
#include <vector>

class QVBoxLayout;
class QProgressBar;

namespace qm {

class QmIcon;
class QmIconButton;
class QmInteractive;
class QmTextController;
class QmTextField;

class BrowserToolbar : public QWidget {
    Q_OBJECT
public:
    BrowserToolbar(WebPagePtr page, BrowserPrefs& prefs, bool compact, QWidget* parent = nullptr);
    ~BrowserToolbar() override;

    static constexpr int rowHeight = 44;
    static int suggestionLimit(bool compact) { return compact ? 4 : 6; }

    const WebPagePtr& page() const { return page_; }
    bool compact() const { return compact_; }
    // The three switches only mark their buttons.
    void setMarks(bool devtoolsOpen, bool findOpen, bool responsive);
    QmTextField* addressField() const { return address_; }
    QmIconButton* button(const QString& key) const;
    QWidget* suggestionPanel() const { return panel_; }
    QList<QmInteractive*> suggestionRows() const { return rows_; }
    const std::vector<HistoryEntry>& suggestions() const { return suggestions_; }
    void focusAddress();
    // The star follows the bookmarks; the screen calls this when they change.
    void refreshStar();

    // The menu anchor of a button: its bottom-left corner on the screen, the origin before layout.
    static QPoint below(const QWidget* button);

Q_SIGNALS:
    void devToolsPressed();
    void findPressed();
    void responsivePressed();
    // Each asks for its menu at a global position (the bottom-left corner of the button).
    void bookmarksMenuPressed(QPoint at);
    void historyMenuPressed(QPoint at);
    void mainMenuPressed(QPoint at);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void go(const QString& text);
    void sync();
    void setSuggestions(std::vector<HistoryEntry> entries);
    void refreshNav();
    void onFocus(bool focused);
    QmIconButton* addButton(const QString& key, const QmIcon& icon, const QString& tip, std::function<void()> onPress);

    WebPagePtr page_;
    BrowserPrefs& prefs_;
    bool compact_ = false;
    QWidget* row_ = nullptr;
    QmTextController* text_ = nullptr;
    QmTextField* address_ = nullptr;
    QmIconButton* star_ = nullptr;
    QWidget* panel_ = nullptr;
    QVBoxLayout* panelLayout_ = nullptr;
    QList<QmInteractive*> rows_;
    std::vector<HistoryEntry> suggestions_;
    std::vector<Subscription> subs_;
    QList<QmIconButton*> buttons_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool focused_ = false;
};

// Loading: the page's progress, or a running bar at 0 %. Not loading: empty, the same height.
class ProgressLine : public QWidget {
    Q_OBJECT
public:
    explicit ProgressLine(WebPagePtr page, QWidget* parent = nullptr);

    QProgressBar* bar() const { return bar_; }
    // The shown fraction, none while indeterminate or hidden.
    std::optional<double> value() const;

private:
    void refresh();

    WebPagePtr page_;
    QProgressBar* bar_ = nullptr;
    std::vector<Subscription> subs_;
};

} // namespace qm
