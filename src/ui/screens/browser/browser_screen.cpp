/*
 * Puts the tab strip, the bars and the page area of the browser together, and keeps them in step
 * with the tab list, the browser preferences, the keymap and the window's width. Changes come in
 * through listeners, key events and bar signals. They update a few members, after which
 * rebuildBars() remakes the bars that no longer fit, rebuildArea() decides what the page area
 * holds, and layoutArea() does nothing but place it. Members must therefore be set before a
 * rebuild is called. Work that finishes later, in timers and menu coroutines, checks the shared
 * alive_ flag before it touches the screen.
 */
#include "ui/screens/browser/browser_screen.h"

#include "platform/clipboard.h"
#include "ui/kit/open_url.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/browser/browser_bars.h"
#include "ui/screens/browser/browser_icons.h"
#include "ui/screens/browser/browser_toolbar.h"
#include "ui/screens/browser/web_host.h"
#include "ui/screens/common/screen_keys.h"
#include "ui/state/browser_state.h"
#include "ui/state/keymap.h"
#include "web/web_address.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace qm {

namespace {

bool isApple()
{
#if defined(Q_OS_MACOS) || defined(Q_OS_IOS)
    return true;
#else
    return false;
#endif
}

// The actions that get a key on this screen. rebindKeys() binds just these, and run() has a case
// for each, so a new shortcut needs an entry here as well as a case there.
const AppAction browserActions[] = {
    AppAction::browserNewTab,   AppAction::browserCloseTab, AppAction::browserNextTab,  AppAction::browserPrevTab,
    AppAction::browserAddress,  AppAction::browserReload,   AppAction::browserBack,     AppAction::browserForward,
    AppAction::browserFind,     AppAction::browserDevTools, AppAction::browserPick,     AppAction::browserBookmark,
    AppAction::browserResponsive,
};

// A title for an entry of the history and bookmarks menus.
QString entryLabel(const QString& title, const QString& address)
{
    if (!title.isEmpty()) {
        return title;
    }
    const QString host = QUrl(address).host();
    return host.isEmpty() ? address : host;
}

void openInSystemBrowser(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    // An address without a scheme is dropped silently: "example.com" parses as a valid relative
    // URL with an empty scheme, so nothing is opened for it.
    if (url.isValid() && !url.scheme().isEmpty()) {
        openStoreLink(url);
    }
}

} // namespace

// The menu value of the "clear history" entry, which shares one list with page addresses. QString
// stores its length, so the leading NUL is kept as an ordinary character and keeps the value apart
// from any normal address.
const QString BrowserScreen::clearHistoryValue = QString(QChar(u'\0')) + QStringLiteral("clear");

// Here "horizontal" is the direction of the drag, not the shape: such a handle is a thin upright
// strip between two areas side by side. Only the thickness is fixed; layoutArea() gives the
// length.
PaneHandle::PaneHandle(bool horizontal, QWidget* parent) : QWidget(parent), horizontal_(horizontal)
{
    setObjectName(QStringLiteral("browser-devtools-handle"));
    setCursor(horizontal_ ? Qt::SplitHCursor : Qt::SplitVCursor);
    if (horizontal_) {
        setFixedWidth(browserHandleThickness);
    } else {
        setFixedHeight(browserHandleThickness);
    }
}

void PaneHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QmColors c = qm(this).colors;
    p.fillRect(rect(), c.surface);
    const QSizeF grip = horizontal_ ? QSizeF(2, 36) : QSizeF(36, 2);
    // Centres the grip in the strip. In an upright handle 600 high, the 36 high grip starts at
    // (600 - 36) / 2 = 282.
    const QRectF box(QPointF((width() - grip.width()) / 2, (height() - grip.height()) / 2), grip);
    p.setPen(Qt::NoPen);
    p.setBrush(c.line);
    p.drawRoundedRect(box, 1, 1);
}

void PaneHandle::mousePressEvent(QMouseEvent* event)
{
    // Global coordinates are used because the handle itself moves during the drag. Positions
    // relative to it would shift with each new layout and spoil the next difference.
    last_ = event->globalPosition();
}

void PaneHandle::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF now = event->globalPosition();
    // Each move reports the step since the previous one, not since the press: going from x 500 to
    // 510 and then to 515 emits 10 and then 5. The receiver has to add the steps up.
    const QPointF delta = now - last_;
    last_ = now;
    Q_EMIT dragged(horizontal_ ? delta.x() : delta.y());
}

BrowserScreen::BrowserScreen(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), host_(container.read(webHostProvider))
{
    setObjectName(QStringLiteral("browser"));
    setFocusPolicy(Qt::StrongFocus);
    // The screen owns the two size texts, not the responsive bar. rebuildBars() remakes that bar
    // each time, and what was typed has to outlive it.
    customWidth_ = new QmTextController(QStringLiteral("1024"), this);
    customHeight_ = new QmTextController(QStringLiteral("768"), this);
    // The frame follows the typed size.
    connect(customWidth_, &QmTextController::changed, this, [this] { layoutArea(); });
    connect(customHeight_, &QmTextController::changed, this, [this] { layoutArea(); });
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    tabStrip_ = new TabStrip(this);
    connect(tabStrip_, &TabStrip::selectPressed, this, [this](const QString& id) { tabs().select(id); });
    connect(tabStrip_, &TabStrip::closePressed, this, [this](const QString& id) { tabs().close(id); });
    connect(tabStrip_, &TabStrip::newTabPressed, this, [this] { tabs().newTab(); });
    column_->addWidget(tabStrip_);
    bars_ = new QWidget(this);
    barsLayout_ = new QVBoxLayout(bars_);
    barsLayout_->setContentsMargins(0, 0, 0, 0);
    barsLayout_->setSpacing(0);
    column_->addWidget(bars_);
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("browser-page-area"));
    // The area can change size without the screen doing so, for example when a bar appears above
    // it, so its own resize events drive layoutArea().
    area_->installEventFilter(this);
    column_->addWidget(area_, 1);
    stack_ = new QStackedWidget(area_);
    stack_->setObjectName(QStringLiteral("browser-page-stack"));
    frame_ = new DeviceFrame(area_);
    frame_->hide();

    // Needed before the first onTabs() below, since both the bars and the docked pane depend on
    // it.
    narrow_ = isBrowserNarrow(window()->width());
    subs_.push_back(container_.listen(browserTabsProvider, [this](const auto&, const auto&) { onTabs(); }));
    // Bookmarks live in these preferences too, so the star is refreshed on any change. The area is
    // rebuilt only for a new dock side, or when there is no earlier state to compare with.
    subs_.push_back(container_.listen(browserPrefsProvider, [this](const auto& before, const auto& after) {
        if (toolbar_ != nullptr) {
            toolbar_->refreshStar();
        }
        if (!before || before->dock != after.dock) {
            rebuildArea();
        }
    }));
    subs_.push_back(container_.listen(keymapProvider, [this](const auto&, const auto&) { rebindKeys(); }));
    rebindKeys();
    // Filtering on the application lets shortcuts work whichever child has the focus. It also
    // brings in events of every other widget, which eventFilter() has to sort out.
    qApp->installEventFilter(this);
    // Fills the screen for the first time. It comes last because it uses the tab strip, the stack,
    // the frame and the bar layout made above.
    onTabs();
}

BrowserScreen::~BrowserScreen()
{
    *alive_ = false;
    // Done while the members are still whole. The base class destructor deletes the child widgets
    // later, and events sent during that time must not reach eventFilter() here.
    qApp->removeEventFilter(this);
    // The find bar clears its matches while the page view is still there.
    delete findBar_;
    findBar_ = nullptr;
}

BrowserTabs& BrowserScreen::tabs() const
{
    return container_.notifier(browserTabsProvider);
}

BrowserPrefs& BrowserScreen::prefs() const
{
    return container_.notifier(browserPrefsProvider);
}

WebPagePtr BrowserScreen::active() const
{
    return tabs().state().active();
}

bool BrowserScreen::narrow() const
{
    return narrow_;
}

// Returns the stack's place around the host's view, not that view itself. The result is null for
// an unknown id, and for every id when the host is not supported, because syncPageViews() then
// makes no places.
QWidget* BrowserScreen::pageView(const QString& pageId) const
{
    const auto it = views_.find(pageId);
    return it == views_.end() ? nullptr : it->second;
}

// Builds the key handler anew from the current keymap and replaces the old one whole. Each action
// is paired with itself, as the screen's actions and the keymap's are the same type here.
void BrowserScreen::rebindKeys()
{
    std::vector<std::pair<AppAction, AppAction>> table;
    for (const AppAction action : browserActions) {
        table.emplace_back(action, action);
    }
    keys_ = screenKeys<AppAction>(container_.read(keymapProvider), table, isApple(), [this](AppAction action) { run(action); });
}

bool BrowserScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only watched: returning false lets the area handle it as usual.
    if (watched == area_ && event->type() == QEvent::Resize) {
        layoutArea();
        return false;
    }
    // Only keys meant for this screen.
    QKeyEvent* key = screenKeyEvent(this, watched, event);
    if (key == nullptr) {
        return false;
    }
    // Only a key that a binding took is swallowed. Any other key goes on to the focused widget, so
    // typing in a field is not disturbed.
    if (keys_ && keys_(key)) {
        event->accept();
        return true;
    }
    return false;
}

// Measures the window, not the screen, and acts only when the width crosses the narrow limit.
// Ordinary resizing thus leaves the bars and the tools pane alone. narrow_ is set first because
// both rebuilds read it.
void BrowserScreen::followWindowWidth()
{
    const bool now = isBrowserNarrow(window()->width());
    if (now != narrow_) {
        narrow_ = now;
        rebuildBars();
        rebuildArea();
    }
}

void BrowserScreen::takeFocusSoon()
{
    // After the current turn: the screen is still shown and nothing in its window holds the focus
    // (a window that is not active keeps the control that will have it back).
    QTimer::singleShot(0, this, [this, alive = alive_] {
        const QWidget* held = window()->focusWidget();
        if (*alive && isVisible() && (held == nullptr || !held->isVisible())) {
            setFocus(Qt::OtherFocusReason);
        }
    });
}

// Lets go of the pane and its handle together, since layoutArea() needs both to lay out a dock.
// They are deleted later rather than at once, because the call can come from the pane's own
// closePressed signal, whose code is still running.
void BrowserScreen::dropPane()
{
    for (QWidget* w : std::initializer_list<QWidget*>{pane_, handle_}) {
        if (w != nullptr) {
            w->hide();
            w->deleteLater();
        }
    }
    pane_ = nullptr;
    handle_ = nullptr;
}

void BrowserScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    followWindowWidth();
}

void BrowserScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The screen may have been built before it sat in its final window, so the width is taken
    // again when it is shown.
    followWindowWidth();
    takeFocusSoon();
}

// Runs for any change of the tab list, so it must be cheap when the page stays the same. The views
// are synced first, because rebuildArea() ends in a layout that shows the stack.
void BrowserScreen::onTabs()
{
    tabStrip_->setTabs(tabs().state());
    syncPageViews();
    const WebPagePtr page = active();
    const QString id = page ? page->id() : QString();
    // The bars depend on the active page only, so a change in another tab leaves them alone. The
    // second test catches a toolbar without a page, or a page without a toolbar, even when the id
    // looks unchanged.
    if (id != shownPageId_ || (toolbar_ == nullptr) != (page == nullptr)) {
        shownPageId_ = id;
        rebuildBars();
    }
    rebuildArea();
}

// Makes the stack match the tab list: one place for each open page, kept as long as its tab lives.
// Switching tabs only changes the current widget, so the view of a hidden tab is not built again.
void BrowserScreen::syncPageViews()
{
    const auto& pages = tabs().state().pages;
    // Views of closed tabs go; the page itself is disposed later by the tab list.
    for (auto it = views_.begin(); it != views_.end();) {
        const bool kept = std::any_of(pages.begin(), pages.end(), [&](const WebPagePtr& p) { return p->id() == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        // removeWidget() takes the place out of the stack but does not delete it, so it still has
        // to be hidden and deleted here. erase() then returns the next valid iterator for the
        // loop.
        stack_->removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();
        it = views_.erase(it);
    }
    if (!host_->supported()) {
        return;
    }
    for (const auto& page : pages) {
        if (!views_.contains(page->id())) {
            // The stack's place of the page holds the host's view of it.
            auto* place = new QWidget(stack_);
            place->setObjectName(QStringLiteral("page-") + page->id());
            auto* fill = new QVBoxLayout(place);
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(host_->buildView(page, place));
            stack_->addWidget(place);
            views_[page->id()] = place;
        }
    }
    const WebPagePtr page = active();
    // Without an active page that has a view, the first tab's view is put in front instead.
    if (page && views_.contains(page->id())) {
        stack_->setCurrentWidget(views_[page->id()]);
    } else if (!pages.empty() && views_.contains(pages.front()->id())) {
        stack_->setCurrentWidget(views_[pages.front()->id()]);
    }
}

// Brings the bars in line with the active page, narrow_, findOpen_, responsive_ and the device
// settings. Dropped bars are hidden at once and deleted later, since the call often comes from a
// signal of the very bar that goes.
void BrowserScreen::rebuildBars()
{
    const WebPagePtr page = active();
    const auto drop = [](auto*& bar) {
        if (bar != nullptr) {
            bar->hide();
            bar->deleteLater();
            bar = nullptr;
        }
    };
    // A bar is made again only when what it shows changed: the toolbar and the progress line for
    // another page or width, the find bar for another page; so typed text and focus stay.
    const bool samePage = toolbar_ != nullptr && page && toolbar_->page() == page && toolbar_->compact() == narrow_;
    // Read before the toolbar may be dropped, so that its replacement can take the focus over, for
    // instance when the width limit is crossed while an address is being typed.
    const bool hadAddressFocus = toolbar_ != nullptr && toolbar_->addressField()->isFieldFocused();
    if (!samePage) {
        drop(toolbar_);
        drop(progress_);
    }
    if (findBar_ != nullptr && (!findOpen_ || !page || findBar_->page() != page)) {
        // A key inside the bar may be what closes it: it goes later, its matches now.
        findBar_->dismiss();
        drop(findBar_);
    }
    // This bar gets its preset, rotation and user agent choice when it is made, so it is remade on
    // every pass.
    drop(responsiveBar_);
    // Without a page all the bars were dropped above, so nothing is left to arrange.
    if (!page) {
        return;
    }
    if (toolbar_ == nullptr) {
        toolbar_ = new BrowserToolbar(page, prefs(), narrow_, bars_);
        connect(toolbar_, &BrowserToolbar::devToolsPressed, this, [this] { toggleDevTools(); });
        connect(toolbar_, &BrowserToolbar::findPressed, this, [this] { run(AppAction::browserFind); });
        connect(toolbar_, &BrowserToolbar::responsivePressed, this, [this] { setResponsive(!responsive_); });
        connect(toolbar_, &BrowserToolbar::bookmarksMenuPressed, this, [this](QPoint at) { openBookmarksMenu(at); });
        connect(toolbar_, &BrowserToolbar::historyMenuPressed, this, [this](QPoint at) { openHistoryMenu(at); });
        connect(toolbar_, &BrowserToolbar::mainMenuPressed, this, [this](QPoint at) { openMainMenu(at); });
        // Leaving the address field for nowhere gives the focus back to the screen, so the
        // shortcuts keep working.
        connect(qApp, &QApplication::focusChanged, toolbar_,
                [this, field = toolbar_->addressField(), alive = alive_](QWidget* old, QWidget* now) {
                    // Also reached while the screen's children go: the screen is then half gone.
                    if (*alive && old == field->editor() && now == nullptr) {
                        takeFocusSoon();
                    }
                });
        if (hadAddressFocus) {
            toolbar_->focusAddress();
        }
    }
    // A kept toolbar needs this too: its marks can change while its page does not.
    toolbar_->setMarks(devtoolsOpen_, findOpen_, responsive_);
    if (findOpen_ && findBar_ == nullptr) {
        findBar_ = new FindBar(page, bars_);
        connect(findBar_, &FindBar::closePressed, this, [this] { run(AppAction::browserFind); });
    }
    if (responsive_ && host_->supported()) {
        responsiveBar_ = new ResponsiveBar(preset_, rotated_, mobileUa_, customWidth_, customHeight_, bars_);
        connect(responsiveBar_, &ResponsiveBar::presetPicked, this, [this](DevicePreset preset) { setPreset(preset); });
        connect(responsiveBar_, &ResponsiveBar::rotatePressed, this, [this] { toggleRotated(); });
        connect(responsiveBar_, &ResponsiveBar::customSizeChanged, this, [this] { layoutArea(); });
        connect(responsiveBar_, &ResponsiveBar::mobileUaPressed, this, [this](bool on) { setMobileUa(on); });
        connect(responsiveBar_, &ResponsiveBar::closePressed, this, [this] { setResponsive(false); });
    }
    if (progress_ == nullptr) {
        progress_ = new ProgressLine(page, bars_);
    }
    // Top to bottom: toolbar, find bar, responsive bar, progress line.
    int at = 0;
    for (QWidget* bar : std::initializer_list<QWidget*>{toolbar_, findBar_, responsiveBar_, progress_}) {
        if (bar != nullptr) {
            barsLayout_->removeWidget(bar);
            barsLayout_->insertWidget(at++, bar);
            bar->show();
        }
    }
}

// Decides which widgets the page area holds: the empty state without a page, a notice when the
// host is not supported, and the docked tools pane with its handle. It always ends in
// layoutArea(), because new children have no useful geometry yet.
void BrowserScreen::rebuildArea()
{
    const WebPagePtr page = active();
    if (empty_ != nullptr && page) {
        empty_->hide();
        empty_->deleteLater();
        empty_ = nullptr;
    }
    if (!page && empty_ == nullptr) {
        const AppLocalizations& l10n = kitL10n(this);
        QmEmptyState::Params params;
        params.title = l10n.browserEmptyTitle();
        params.body = l10n.browserEmptyBody();
        params.primaryLabel = l10n.browserNewTab();
        params.onPrimary = [this] { run(AppAction::browserNewTab); };
        empty_ = new QmEmptyState(params, area_);
        empty_->setObjectName(QStringLiteral("browser-empty"));
        empty_->show();
    }
    // The notice belongs to one page, so it is made again on each pass instead of being checked
    // for a changed page.
    if (unsupported_ != nullptr) {
        unsupported_->hide();
        unsupported_->deleteLater();
        unsupported_ = nullptr;
    }
    if (page && !host_->supported()) {
        unsupported_ = new UnsupportedView(page, area_);
        unsupported_->show();
    }
    // The docked pane follows the active page, the dock side and the window's width.
    const bool docked = page && devtoolsOpen_ && !narrow_;
    const bool side = prefs().state().dock != DevToolsDock::bottom;
    // The pane is kept where possible. Moving the dock from left to right needs only a new layout,
    // as both use the same kind of handle. Moving it to the bottom changes the handle's direction
    // and remakes both widgets.
    if (pane_ != nullptr && (!docked || pane_->page() != page || (handle_ != nullptr && handle_->horizontal() != side))) {
        dropPane();
    }
    if (docked && pane_ == nullptr) {
        pane_ = new DevToolsPane(container_, page, tool_, false, area_);
        connect(pane_, &DevToolsPane::closePressed, this, [this] {
            devtoolsOpen_ = false;
            rebuildBars();
            rebuildArea();
        });
        handle_ = new PaneHandle(side, area_);
        connect(handle_, &PaneHandle::dragged, this, [this](double delta) { dragHandle(delta); });
        pane_->show();
        handle_->show();
    }
    layoutArea();
}

// Computes all geometry from the current members and creates nothing, so it can run on each drag
// step and each typed size. The pane and handle take their share first, and the page gets what is
// left.
void BrowserScreen::layoutArea()
{
    const QRect all = area_->rect();
    const WebPagePtr page = active();
    if (empty_ != nullptr) {
        empty_->setGeometry(all);
    }
    QRect content = all;
    if (pane_ != nullptr && handle_ != nullptr) {
        const int W = all.width();
        const int H = all.height();
        switch (prefs().state().dock) {
        case DevToolsDock::bottom: {
            // The clamp keeps the pane inside the area. With a height of 600 and a pane of 200,
            // the pane starts at 400, the handle sits just above it, and the page gets 400 less
            // the handle's thickness. When the pane fills the area that remainder is negative,
            // hence the lower limit of 0 for the content.
            const int h = std::clamp(bottomPaneHeight(H, bottomSplit_), 0, H);
            pane_->setGeometry(0, H - h, W, h);
            handle_->setGeometry(0, H - h - browserHandleThickness, W, browserHandleThickness);
            content = QRect(0, 0, W, std::max(0, H - h - browserHandleThickness));
            break;
        }
        case DevToolsDock::right: {
            const int w = std::clamp(sidePaneWidth(W, sideSplit_), 0, W);
            pane_->setGeometry(W - w, 0, w, H);
            handle_->setGeometry(W - w - browserHandleThickness, 0, browserHandleThickness, H);
            content = QRect(0, 0, std::max(0, W - w - browserHandleThickness), H);
            break;
        }
        case DevToolsDock::left: {
            const int w = std::clamp(sidePaneWidth(W, sideSplit_), 0, W);
            pane_->setGeometry(0, 0, w, H);
            handle_->setGeometry(w, 0, browserHandleThickness, H);
            // Only with the left dock does the page not start at 0. In an area 1000 wide with a
            // pane of 300, it starts at 300 plus the handle's thickness and is 700 less that
            // thickness wide.
            content = QRect(w + browserHandleThickness, 0, std::max(0, W - w - browserHandleThickness), H);
            break;
        }
        }
    }
    if (unsupported_ != nullptr) {
        unsupported_->setGeometry(content);
    }
    const bool showStack = page && host_->supported();
    const bool framed = showStack && responsive_;
    if (framed) {
        // The one stack moves between the area and the device frame. Its parent is checked first,
        // because reparenting a widget hides it and should not happen on every layout.
        if (stack_->parentWidget() != frame_->box()) {
            frame_->hold(stack_);
        }
        frame_->setGeometry(content);
        frame_->setDeviceSize(effectiveDeviceSize(preset_, rotated_, customWidth_->text(), customHeight_->text()));
        frame_->show();
    } else {
        if (stack_->parentWidget() != area_) {
            // The frame lets go of the stack before the area becomes its parent again.
            frame_->release();
            stack_->setParent(area_);
        }
        frame_->hide();
        stack_->setGeometry(content);
    }
    // Comes last, because a change of parent above leaves the stack hidden.
    stack_->setVisible(showStack);
}

void BrowserScreen::focusAddressSoon()
{
    // toolbar_ is looked up when the timer fires, not now, so the focus goes to the toolbar that
    // is current by then and not to one of the former tab.
    QTimer::singleShot(0, this, [this, alive = alive_] {
        if (*alive && toolbar_ != nullptr) {
            toolbar_->focusAddress();
        }
    });
}

// The single entry for shortcuts, also used by some of the buttons. The first switch holds what
// works without an open page; past the null check, the second can use the page freely.
void BrowserScreen::run(AppAction action)
{
    const WebPagePtr page = active();
    switch (action) {
    case AppAction::browserNewTab:
        tabs().newTab();
        focusAddressSoon();
        return;
    case AppAction::browserNextTab: tabs().selectNext(1); return;
    case AppAction::browserPrevTab: tabs().selectNext(-1); return;
    default: break;
    }
    if (!page) {
        return;
    }
    switch (action) {
    case AppAction::browserCloseTab: tabs().close(page->id()); break;
    case AppAction::browserAddress:
        if (toolbar_ != nullptr) {
            toolbar_->focusAddress();
        }
        break;
    case AppAction::browserReload: page->reload(); break;
    case AppAction::browserBack: page->goBack(); break;
    case AppAction::browserForward: page->goForward(); break;
    case AppAction::browserFind:
        findOpen_ = !findOpen_;
        // Makes or drops the find bar according to the flag just flipped, so findBar_ tells below
        // which of the two happened.
        rebuildBars();
        if (findBar_ != nullptr) {
            findBar_->field()->focusEditor();
        } else if (QApplication::focusWidget() == nullptr) {
            setFocus(Qt::OtherFocusReason); // the shortcuts keep working after the bar is gone
        }
        break;
    case AppAction::browserDevTools: toggleDevTools(); break;
    case AppAction::browserPick:
        // Naming a tool means the tools are opened or stay open, never closed, so the inspector is
        // there before picking starts.
        toggleDevTools(DevTool::inspector);
        page->startPicking();
        break;
    case AppAction::browserBookmark: prefs().toggleBookmark(page->url.value(), page->displayTitle()); break;
    case AppAction::browserResponsive: setResponsive(!responsive_); break;
    default: break;
    }
}

// With a tool, the docked pane is opened, or switched to that tool if it is already there. Without
// one, the pane is opened or closed in turn. A narrow window gets a bottom sheet instead, and
// devtoolsOpen_ and tool_ stay untouched.
void BrowserScreen::toggleDevTools(std::optional<DevTool> tool)
{
    const WebPagePtr page = active();
    if (!page) {
        return;
    }
    if (narrow_) {
        const int height = static_cast<int>(window()->height() * browserSheetShare);
        providers::ProviderContainer& container = container_;
        // The builder captures the container, the page, the tool and the height, but not the
        // screen, so it reads none of the screen's members when it runs.
        openQmSheet(this, [&container, page, tool, height](QmRoute&) -> QWidget* {
            auto* pane = new DevToolsPane(container, page, tool, true);
            pane->setSheetHeight(height);
            pane->setMinimumHeight(height);
            return pane;
        }, QmSheetOptions{true, QmSheetSide::bottom, 400});
        return;
    }
    if (tool) {
        tool_ = tool;
        devtoolsOpen_ = true;
        // rebuildArea() keeps a pane that still fits, and only a new pane is given tool_ when it
        // is made. A kept one has to be told here.
        if (pane_ != nullptr) {
            pane_->setInitialTool(tool_);
        }
    } else {
        devtoolsOpen_ = !devtoolsOpen_;
    }
    rebuildBars();
    rebuildArea();
}

// Leaving responsive mode with a page open also takes back the mobile user agent. The page is then
// reloaded, as what it shows was requested under the old one. The mode itself changes without a
// reload.
void BrowserScreen::setResponsive(bool on)
{
    const bool wasMobile = mobileUa_;
    responsive_ = on;
    const WebPagePtr page = active();
    if (!on && wasMobile && page) {
        mobileUa_ = false;
        if (page->controller()) {
            page->controller()->setUserAgent(std::nullopt);
        }
        page->reload();
    }
    rebuildBars();
    rebuildArea();
}

void BrowserScreen::setMobileUa(bool on)
{
    mobileUa_ = on;
    if (const WebPagePtr page = active()) {
        // A page may have no controller. The choice is then only kept in mobileUa_, and the reload
        // is still asked for.
        if (page->controller()) {
            page->controller()->setUserAgent(on ? std::optional<QString>(mobileUserAgent) : std::nullopt);
        }
        page->reload();
    }
    rebuildBars();
}

void BrowserScreen::setPreset(DevicePreset preset)
{
    preset_ = preset;
    // The bars are remade so that the responsive bar shows the new preset. For the area a new
    // layout is enough, since only the frame's size changes.
    rebuildBars();
    layoutArea();
}

void BrowserScreen::toggleRotated()
{
    rotated_ = !rotated_;
    rebuildBars();
    layoutArea();
}

// Adds one drag step to the stored split and lays out again. The left and right docks share one
// split, while the bottom dock keeps its own. The last argument tells the sides apart: the same
// step to the right widens a left pane but narrows a right one.
void BrowserScreen::dragHandle(double delta)
{
    const QSize size = area_->size();
    switch (prefs().state().dock) {
    case DevToolsDock::bottom: bottomSplit_ = draggedBottomSplit(bottomSplit_, delta, size.height()); break;
    case DevToolsDock::right: sideSplit_ = draggedSideSplit(sideSplit_, delta, size.width(), false); break;
    case DevToolsDock::left: sideSplit_ = draggedSideSplit(sideSplit_, delta, size.width(), true); break;
    }
    layoutArea();
}

// Builds the menu, waits for a choice and carries it out. The page is taken before the wait, so
// the choice applies to the tab the menu was opened for, even if another became active meanwhile.
QCoro::Task<> BrowserScreen::openMainMenu(QPoint at)
{
    const WebPagePtr page = active();
    if (!page) {
        co_return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    const bool marked = prefs().state().isBookmarked(page->url.value());
    const WebColorScheme scheme = page->colorScheme.value();
    const auto radio = [&](WebColorScheme s) { return scheme == s ? BrowserIcons::radioOn() : BrowserIcons::radioOff(); };
    QmMenuItems<QString> items{
        browserMenuItem(QStringLiteral("new"), l10n.browserNewTab(), BrowserIcons::plus()),
        browserMenuItem(QStringLiteral("bookmark"), marked ? l10n.browserBookmarked() : l10n.browserBookmarkToggle(),
                 marked ? BrowserIcons::starFilled() : BrowserIcons::star()),
        browserMenuItem(QStringLiteral("copy"), l10n.browserCopyUrl(), QmIcons::copy()),
        browserMenuItem(QStringLiteral("external"), l10n.browserOpenExternal(), BrowserIcons::globe()),
        std::nullopt,
        browserMenuItem(QStringLiteral("scheme_auto"), l10n.devSchemeAuto(), radio(WebColorScheme::automatic), l10n.devColorScheme()),
        browserMenuItem(QStringLiteral("scheme_light"), l10n.devSchemeLight(), radio(WebColorScheme::light), l10n.devColorScheme()),
        browserMenuItem(QStringLiteral("scheme_dark"), l10n.devSchemeDark(), radio(WebColorScheme::dark), l10n.devColorScheme()),
        std::nullopt,
        browserMenuItem(QStringLiteral("responsive"), l10n.browserResponsive(),
                 responsive_ ? BrowserIcons::checkOn() : BrowserIcons::checkOff()),
        browserMenuItem(QStringLiteral("zoom_in"), l10n.shortcutTextLarger()),
        browserMenuItem(QStringLiteral("zoom_out"), l10n.shortcutTextSmaller()),
        browserMenuItem(QStringLiteral("zoom_reset"), l10n.actionTextDefault()),
        std::nullopt,
        browserMenuItem(QStringLiteral("cookies"), l10n.browserClearSiteCookies()),
        browserMenuItem(QStringLiteral("cache"), l10n.browserClearCache()),
        browserMenuItem(QStringLiteral("history"), l10n.browserClearHistory()),
        std::nullopt,
        browserMenuItem(QStringLiteral("close"), l10n.browserCloseTab(), QmIcons::close(), std::nullopt, true),
    };
    // Copied into the coroutine, because the screen may be destroyed while the menu is open and
    // its members can then no longer be read. The flag is tested before anything else after the
    // wait.
    auto alive = alive_;
    QPointer<BrowserScreen> self(this);
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, at);
    if (!*alive || !picked) {
        co_return;
    }
    const QString& v = *picked;
    const auto& controller = page->controller();
    if (v == QLatin1String("new")) {
        tabs().newTab();
    } else if (v == QLatin1String("bookmark")) {
        prefs().toggleBookmark(page->url.value(), page->displayTitle());
    } else if (v == QLatin1String("close")) {
        tabs().close(page->id());
    } else if (v == QLatin1String("copy")) {
        auto clipboard = kitClipboard();
        const QString text = page->url.value();
        co_await clipboard->writeText(text);
        // Writing to the clipboard is a second wait, so the screen may be gone by now even though
        // it passed the check above. The QPointer is null in that case.
        if (self) {
            QmToasts::show(self, kitL10n(self).browserUrlCopied());
        }
    } else if (v == QLatin1String("external")) {
        openInSystemBrowser(page->url.value());
    } else if (v == QLatin1String("scheme_auto")) {
        page->setColorScheme(WebColorScheme::automatic);
    } else if (v == QLatin1String("scheme_light")) {
        page->setColorScheme(WebColorScheme::light);
    } else if (v == QLatin1String("scheme_dark")) {
        page->setColorScheme(WebColorScheme::dark);
    } else if (v == QLatin1String("responsive")) {
        setResponsive(!responsive_);
    } else if (v.startsWith(QLatin1String("zoom_"))) {
        if (controller) {
            // The two factors are inverse, 1.1 × (1 / 1.1) = 1, so a step in and a step out
            // cancel. "zoom_reset" passes 0 in place of a factor.
            controller->zoomBy(v == QLatin1String("zoom_in") ? 1.1 : v == QLatin1String("zoom_out") ? 1 / 1.1 : 0);
        }
    } else if (v == QLatin1String("cookies")) {
        if (controller) {
            controller->clearCookies(page->url.value());
        }
        page->reload();
    } else if (v == QLatin1String("cache")) {
        if (controller) {
            controller->clearCache();
        }
        page->reload();
    } else if (v == QLatin1String("history")) {
        prefs().clearHistory();
    }
}

// Each entry carries its address as its value, so the pick can be opened directly. An empty
// history gives a toast instead of a menu.
QCoro::Task<> BrowserScreen::openHistoryMenu(QPoint at)
{
    // A copy, so the entries stay the same while the menu is built from them, whatever happens to
    // the stored history.
    const auto history = prefs().state().history;
    if (history.empty()) {
        QmToasts::show(this, kitL10n(this).browserNoHistory());
        co_return;
    }
    QmMenuItems<QString> items;
    // At most the first 25 entries are listed: of 40 stored, 25 are shown, and of 3, all 3.
    for (size_t i = 0; i < history.size() && i < 25; ++i) {
        items.append(browserMenuItem(history[i].url, entryLabel(history[i].title, history[i].url), BrowserIcons::clock(), history[i].url));
    }
    items.append(std::nullopt);
    items.append(browserMenuItem(clearHistoryValue, kitL10n(this).browserClearHistory(), {}, std::nullopt, true));
    auto alive = alive_;
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, at);
    if (!*alive || !picked) {
        co_return;
    }
    // Tested first, as this value is not an address and must not reach open().
    if (*picked == clearHistoryValue) {
        // The page is asked for only in the other branch, after the wait, so the address opens in
        // the tab that is active at that moment. With no tab left the pick does nothing.
        prefs().clearHistory();
    } else if (const WebPagePtr page = active()) {
        page->open(*picked);
    }
}

// Works like the history menu, but lists every bookmark without a limit and has no entry for
// clearing, so each value is an address.
QCoro::Task<> BrowserScreen::openBookmarksMenu(QPoint at)
{
    const auto bookmarks = prefs().state().bookmarks;
    if (bookmarks.empty()) {
        QmToasts::show(this, kitL10n(this).browserNoBookmarks());
        co_return;
    }
    QmMenuItems<QString> items;
    for (const auto& b : bookmarks) {
        items.append(browserMenuItem(b.url, entryLabel(b.title, b.url), BrowserIcons::star(), b.url));
    }
    auto alive = alive_;
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, at);
    if (!*alive || !picked) {
        co_return;
    }
    // The active tab is read after the wait and may be none, if the last one closed while the menu
    // was open.
    if (const WebPagePtr page = active()) {
        page->open(*picked);
    }
}

} // namespace qm
