/*
 * Builds the pane that shows one developer tool at a time for a web page, along with the tool bar,
 * menu item, size text and copy helpers. The header's tabs choose the tool; each switch deletes
 * the old view and makes a new one, so no view object lives across it. Changes to the page's
 * colour scheme and to the dock preference come back through subscriptions that refresh the header
 * buttons. Menus and copies are coroutines, and the pane or view may be gone when they resume, so
 * they hold what they still need and check it first.
 */
#include "ui/screens/browser/browser_devtools.h"

#include "l10n/app_locales.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/browser/browser_devtools_views.h"
#include "ui/screens/browser/browser_icons.h"
#include "ui/screens/browser/browser_inspector.h"
#include "ui/state/browser_state.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qm {

namespace {

// QLatin1String only points at the characters and does not own them, so the callers here pass
// string literals.
QmIcon strokedIcon(const char* data)
{
    return QmIcon::stroked(QLatin1String(data));
}

QmIcon moonIcon()
{
    // Built on the first call and shared by later ones, as in the other icon functions here.
    static const QmIcon icon = strokedIcon("M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z");
    return icon;
}

QmIcon sunIcon()
{
    static const QmIcon icon = strokedIcon("M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8zM12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4"
                                           "M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4");
    return icon;
}

QmIcon arrowSouth()
{
    static const QmIcon icon = strokedIcon("M12 4v16M6 14l6 6 6-6");
    return icon;
}

QmIcon arrowEast()
{
    static const QmIcon icon = strokedIcon("M4 12h16M14 6l6 6-6 6");
    return icon;
}

QmIcon arrowWest()
{
    static const QmIcon icon = strokedIcon("M20 12H4M10 6l-6 6 6 6");
    return icon;
}

QString schemeLabel(const AppLocalizations& l, WebColorScheme scheme)
{
    // There is no default case, so a compiler can warn when an enumerator is added without a
    // label. Anything not returned from the switch gets the automatic label.
    switch (scheme) {
    case WebColorScheme::light: return l.devSchemeLight();
    case WebColorScheme::dark: return l.devSchemeDark();
    case WebColorScheme::automatic: break;
    }
    return l.devSchemeAuto();
}

QString toolLabel(const AppLocalizations& l, DevTool tool)
{
    switch (tool) {
    case DevTool::inspector: return l.devInspector();
    case DevTool::console: return l.devConsole();
    case DevTool::network: return l.devNetwork();
    case DevTool::storage: return l.devStorage();
    case DevTool::performance: return l.devPerformance();
    case DevTool::source: return l.devSource();
    }
    return {};
}

// Gives the order of the tabs. A tool is also cast to int to serve as its tab index, so this order
// must match the enumerators, counted from 0.
const DevTool allTools[] = {DevTool::inspector, DevTool::console, DevTool::network,
                            DevTool::storage,   DevTool::performance, DevTool::source};

// The global point under the bottom-left corner of `w`; the origin before it has a size.
QPoint menuPoint(const QWidget* w)
{
    if (w->width() <= 0 || w->height() <= 0) {
        return {};
    }
    return w->mapToGlobal(QPoint(0, w->height()));
}

// A row that scrolls sideways when it is wider than its place, without a visible scroll bar.
QScrollArea* sidewaysStrip(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // Has to follow setWidget, which turns background filling on for the content.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

QmMenuItem<QString> browserMenuItem(QString value, QString label, QmIcon icon, std::optional<QString> detail, bool danger)
{
    QmMenuItem<QString> item;
    item.value = std::move(value);
    item.entry.label = std::move(label);
    item.entry.icon = std::move(icon);
    item.entry.detail = std::move(detail);
    item.entry.danger = danger;
    return item;
}

// Below 1024 the plain number is shown, so 1023 stays in bytes. 1536 becomes 1.5 kilobytes; from
// 10240 the decimal is dropped, so 20480 becomes 20. From 1048576 on it counts megabytes with one
// decimal.
QString formatBytes(qint64 n)
{
    const auto l10n = ambientL10n();
    if (n < 1024) {
        return l10n->i18nSizeBytes(QString::number(n));
    }
    if (n < 1048576) {
        return l10n->i18nSizeKilobytes(formatDecimal(n / 1024.0, n < 10240 ? 1 : 0));
    }
    return l10n->i18nSizeMegabytes(formatDecimal(n / 1048576.0, 1));
}

// The text is taken by value so that it lives in the coroutine across the wait. The toast's
// wording is looked up beforehand, while the view is known to exist; a view that has gone or is
// hidden by then gets no toast.
QCoro::Task<> devtoolsCopy(QWidget* view, QString text)
{
    QPointer<QWidget> self(view);
    const QString toast = kitL10n(view).devCopied();
    const auto clipboard = kitClipboard();
    co_await clipboard->writeText(text);
    if (self && self->isVisible()) {
        QmToasts::show(self, toast);
    }
}

QCoro::Task<> devtoolsCopySecret(QWidget* view, QString text)
{
    QPointer<QWidget> self(view);
    const QString toast = kitL10n(view).actionCopied();
    const auto clipboard = kitClipboard();
    co_await writeSecretText(clipboard, text);
    // Comes before the view is checked, so the clearing is scheduled even if the view was closed
    // during the write.
    scheduleSecretClipboardClear(clipboard, text);
    if (self && self->isVisible()) {
        QmToasts::show(self, toast);
    }
}

// The leading widgets and the filter go into a strip that scrolls sideways when space is short;
// the trailing ones stay outside it and remain in view. Both sets are given new parents here, so
// the bar owns them from then on. Without a filter controller no filter field is made.
DevToolBar::DevToolBar(Options options, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 leaves free the pixel row where paintEvent draws the rule.
    row->setContentsMargins(6, 0, 6, 1);
    row->setSpacing(8);
    auto* strip = new QWidget(this);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(6);
    for (QWidget* w : options.leading) {
        w->setParent(strip);
        stripRow->addWidget(w);
    }
    if (options.filter != nullptr) {
        filterField_ = new QmTextField(false, false, strip);
        filterField_->setObjectName(QStringLiteral("devtools-filter"));
        filterField_->setController(options.filter);
        filterField_->setMaxLines(1);
        filterField_->setSmall(true);
        filterField_->setHint(kitL10n(parent).devFilter());
        filterField_->setTextCapitalization(QmTextCapitalization::none);
        filterField_->setFixedWidth(options.filterWidth);
        filterField_->editor()->setAccessibleName(kitL10n(parent).devFilter());
        filterField_->setOnChanged([this](const QString& text) { Q_EMIT filterChanged(text); });
        stripRow->addWidget(filterField_);
    }
    stripRow->addStretch(1);
    row->addWidget(sidewaysStrip(strip, this), 1);
    for (QWidget* w : options.trailing) {
        w->setParent(this);
        row->addWidget(w);
    }
}

void DevToolBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), qm(this).colors.line);
}

// initialTool_ remembers the last tool asked for from outside, and tool_ the one on show, which is
// the inspector when none was asked for. In a sheet there are no dock or close buttons, so dock_
// stays null.
BrowserDevTools::BrowserDevTools(providers::ProviderContainer& container, WebPagePtr page,
                                 std::optional<DevTool> initialTool, bool inSheet, QWidget* parent)
    : QWidget(parent), container_(container), page_(std::move(page)), initialTool_(initialTool),
      tool_(initialTool.value_or(DevTool::inspector)), inSheet_(inSheet)
{
    setObjectName(QStringLiteral("browser-devtools-pane"));
    const AppLocalizations& l = kitL10n(parent != nullptr ? static_cast<QObject*>(parent) : this);
    setAccessibleName(l.browserDevTools());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("devtools-header"));
    header->setFixedHeight(37);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 4, 1);
    row->setSpacing(2);
    QList<QmTab> labels;
    for (DevTool t : allTools) {
        labels.append(QmTab{toolLabel(l, t), {}});
    }
    tabs_ = new QmTabs(labels, static_cast<int>(tool_), header);
    tabs_->setObjectName(QStringLiteral("devtools-tabs"));
    tabs_->setCompact(true);
    tabs_->setOnChanged([this](int i) {
        // Checks the index before it is used on the array, so a value such as -1 for no tab is
        // ignored.
        if (i >= 0 && i < static_cast<int>(std::size(allTools))) {
            selectTool(allTools[i]);
        }
    });
    auto* tabsHolder = new QWidget(header);
    auto* tabsRow = new QHBoxLayout(tabsHolder);
    tabsRow->setContentsMargins(4, 0, 0, 0);
    tabsRow->setSpacing(0);
    tabsRow->addWidget(tabs_);
    tabsRow->addStretch(1);
    row->addWidget(sidewaysStrip(tabsHolder, header), 1);

    scheme_ = new QmIconButton(sunIcon(), l.devColorScheme(), header);
    scheme_->setObjectName(QStringLiteral("devtools-scheme"));
    scheme_->setSize(28);
    scheme_->setIconSize(16);
    scheme_->setOnPressed([this] { openSchemeMenu(); });
    row->addWidget(scheme_);
    if (!inSheet_) {
        dock_ = new QmIconButton(arrowSouth(), l.devDock(), header);
        dock_->setObjectName(QStringLiteral("devtools-dock"));
        dock_->setSize(28);
        dock_->setIconSize(16);
        dock_->setOnPressed([this] { openDockMenu(); });
        row->addWidget(dock_);
        // The arguments are ignored because refreshDock reads the current preference itself.
        subs_.push_back(container_.listen(browserPrefsProvider, [this](const auto&, const auto&) { refreshDock(); }));
        close_ = new QmIconButton(QmIcons::close(), l.actionClose(), header);
        close_->setObjectName(QStringLiteral("devtools-close"));
        close_->setSize(28);
        close_->setIconSize(16);
        close_->setOnPressed([this] { Q_EMIT closePressed(); });
        row->addWidget(close_);
    }
    column->addWidget(header);
    subs_.push_back(page_->colorScheme.subscribe([this](const WebColorScheme&) { refreshScheme(); }));
    // The icon shows whether the page is effectively dark, so it is refreshed on this value as
    // well as on the chosen scheme.
    subs_.push_back(page_->autoDark.subscribe([this](const bool&) { refreshScheme(); }));
    refreshScheme();
    refreshDock();
    // Needs the column layout with the header already in it, because the view is added below.
    showTool();
}

BrowserDevTools::~BrowserDevTools() = default;

// Acts only when the request itself changes. If the console was asked for and the user then moved
// to the network tab, a repeated request for the console leaves the network tab open.
void BrowserDevTools::setInitialTool(std::optional<DevTool> tool)
{
    if (!tool || tool == initialTool_) {
        return;
    }
    initialTool_ = tool;
    selectTool(*tool);
}

void BrowserDevTools::selectTool(DevTool tool)
{
    if (tool == tool_ && view_ != nullptr) {
        return;
    }
    // Set before the tab index, so that if the tabs report the change back while a view exists,
    // the nested call sees the same tool and returns.
    tool_ = tool;
    tabs_->setIndex(static_cast<int>(tool));
    showTool();
}

void BrowserDevTools::showTool()
{
    if (view_ != nullptr) {
        view_->hide();
        // Deleted later because the switch may come from an event the old view is still handling.
        // Hiding it at once keeps it from showing beside the new one.
        view_->deleteLater();
        view_ = nullptr;
    }
    if (tool_ == DevTool::inspector) {
        view_ = new InspectorPanel(page_, inSheet_, this);
    } else {
        view_ = makeToolView(tool_, page_, this);
    }
    // A view that named itself keeps its name; the general one is only a fallback.
    view_->setObjectName(view_->objectName().isEmpty() ? QStringLiteral("devtools-view") : view_->objectName());
    // The cast relies on the constructor having installed a QVBoxLayout. The stretch of 1 gives
    // the view the height left under the fixed header.
    static_cast<QVBoxLayout*>(layout())->addWidget(view_, 1);
    // A child added to a parent that is already visible stays hidden until it is shown.
    view_->show();
}

// The icon tells how the page looks now, while the tooltip and the selected state tell what was
// chosen. A dark page on the automatic scheme has a moon, the automatic label and no selection.
void BrowserDevTools::refreshScheme()
{
    const AppLocalizations& l = kitL10n(this);
    const WebColorScheme scheme = page_->colorScheme.value();
    scheme_->setIcon(page_->effectiveDark() ? moonIcon() : sunIcon());
    scheme_->setIconTooltip(l.devColorScheme() + QStringLiteral(" : ") + schemeLabel(l, scheme));
    scheme_->setSelected(scheme != WebColorScheme::automatic);
}

void BrowserDevTools::refreshDock()
{
    // Happens in a sheet, where the constructor still calls this function but makes no button.
    if (dock_ == nullptr) {
        return;
    }
    switch (container_.notifier(browserPrefsProvider).state().dock) {
    case DevToolsDock::bottom: dock_->setIcon(arrowSouth()); break;
    case DevToolsDock::right: dock_->setIcon(arrowEast()); break;
    case DevToolsDock::left: dock_->setIcon(arrowWest()); break;
    }
}

QCoro::Task<> BrowserDevTools::openSchemeMenu()
{
    const AppLocalizations& l = kitL10n(this);
    const WebColorScheme current = page_->colorScheme.value();
    QmMenuItems<WebColorScheme> items;
    for (WebColorScheme s : {WebColorScheme::automatic, WebColorScheme::light, WebColorScheme::dark}) {
        QmMenuItem<WebColorScheme> item;
        item.value = s;
        item.entry.label = schemeLabel(l, s);
        item.entry.icon = s == current ? BrowserIcons::radioOn() : BrowserIcons::radioOff();
        items.append(item);
    }
    // Holds the page across the wait, so the rest of the coroutine uses no member of the pane,
    // which may be deleted while the menu is open. The page itself may have been disposed of by
    // then, so that is checked before the scheme is set.
    const WebPagePtr page = page_;
    const std::optional<WebColorScheme> picked = co_await showQmMenu<WebColorScheme>(this, items, menuPoint(scheme_));
    if (picked && !page->disposed()) {
        page->setColorScheme(*picked);
    }
}

QCoro::Task<> BrowserDevTools::openDockMenu()
{
    // The container is reached through the pane, so this menu has to know whether the pane still
    // exists when the pick arrives.
    QPointer<BrowserDevTools> self(this);
    const AppLocalizations& l = kitL10n(this);
    BrowserPrefs& prefs = container_.notifier(browserPrefsProvider);
    const DevToolsDock current = prefs.state().dock;
    QmMenuItems<DevToolsDock> items;
    const std::pair<DevToolsDock, QString> sides[] = {
        {DevToolsDock::bottom, l.devDockBottom()}, {DevToolsDock::right, l.devDockRight()}, {DevToolsDock::left, l.devDockLeft()}};
    for (const auto& [side, label] : sides) {
        QmMenuItem<DevToolsDock> item;
        item.value = side;
        item.entry.label = label;
        item.entry.icon = side == current ? BrowserIcons::radioOn() : BrowserIcons::radioOff();
        items.append(item);
    }
    const std::optional<DevToolsDock> picked = co_await showQmMenu<DevToolsDock>(this, items, menuPoint(dock_));
    if (picked && self) {
        // Asks the container for the notifier again instead of using the reference taken before
        // the wait. The header's arrow is not set here; it follows through the listener made in
        // the constructor.
        co_await self->container_.notifier(browserPrefsProvider).setDock(*picked);
    }
}

// In a sheet the pane asks for the window's full width and its sheet height; elsewhere 400 by 300
// is only a starting size.
QSize BrowserDevTools::sizeHint() const
{
    if (inSheet_ && window() != nullptr) {
        return {window()->width(), sheetHeight_};
    }
    return {400, 300};
}

void BrowserDevTools::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QmColors c = qm(this).colors;
    p.fillRect(rect(), c.surface);
    // Row 36 is the last of the header's 37, left free by the bottom margin of the header's
    // layout, so the line shows through beneath the tabs.
    p.fillRect(QRect(0, 36, width(), 1), c.line);
}

} // namespace qm
