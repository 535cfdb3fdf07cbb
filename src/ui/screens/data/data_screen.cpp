#include "ui/screens/data/data_screen.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/shell_icons.h"
#include "ui/screens/data/db_connection_editor.h"
#include "ui/screens/data/db_connections_pane.h"
#include "ui/screens/data/db_cross_fade.h"
#include "ui/screens/data/db_icons.h"
#include "ui/screens/data/db_sql_console.h"
#include "ui/screens/data/db_structure_view.h"
#include "ui/screens/data/db_table_view.h"
#include "ui/screens/data/db_users_view.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// Takes every item out of a layout, nested layouts included; their widgets are hidden now and
// deleted later (a tap inside one may be what rebuilds).
void clearLayout(QLayout* layout)
{
    while (layout->count() > 0) {
        QLayoutItem* entry = layout->takeAt(0);
        if (QWidget* widget = entry->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = entry->layout()) {
            clearLayout(inner);
        }
        delete entry;
    }
}

QWidget* replaceChild(QWidget* holder, QWidget* child)
{
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    while (layout->count() > 0) {
        QLayoutItem* entry = layout->takeAt(0);
        if (QWidget* widget = entry->widget(); widget != nullptr && widget != child) {
            widget->hide();
            widget->deleteLater();
        }
        delete entry;
    }
    child->setParent(holder);
    layout->addWidget(child);
    child->show();
    return child;
}

QWidget* holder(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    return widget;
}

class Divider : public QWidget {
public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
    {
        if (orientation == Qt::Vertical) {
            setFixedWidth(1);
        } else {
            setFixedHeight(1);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), qm(this).colors.line);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

DbConnectionWorkspace::DbConnectionWorkspace(providers::ProviderContainer& container, DbConnectionItem item,
                                             DbSessionPtr session, std::optional<DbTableRef> table, int tab, bool narrow,
                                             QWidget* parent)
    : QWidget(parent), container_(container), item_(std::move(item)), session_(std::move(session)),
      table_(std::move(table)), tab_(tab), narrow_(narrow)
{
    setObjectName(QStringLiteral("data-conn-") + item_.id);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new QWidget(this);
    header_->setFixedHeight(qm(this).touch() ? 52 : 44);
    headerRow_ = new QHBoxLayout(header_);
    headerRow_->setContentsMargins(10, 0, 8, 0);
    headerRow_->setSpacing(8);
    layout->addWidget(header_);
    layout->addWidget(new Divider(Qt::Horizontal, this));
    body_ = new QmViewSwitcher(this);
    layout->addWidget(body_, 1);
    listening_ = session_->onChange([this] { refresh(); });
    refresh();
}

DbConnectionWorkspace::~DbConnectionWorkspace() = default;

void DbConnectionWorkspace::setState(DbConnectionItem item, std::optional<DbTableRef> table, int tab)
{
    const bool itemChanged = item.label != item_.label || item.host != item_.host || item.port != item_.port ||
                             item.username != item_.username || item.engine != item_.engine ||
                             item.viaHostId != item_.viaHostId || item.tls != item_.tls;
    item_ = std::move(item);
    const bool moved = table != table_ || tab != tab_;
    table_ = std::move(table);
    tab_ = tab;
    if (itemChanged) {
        rebuildHeader();
    }
    if (moved) {
        rebuildHeader();
        showTab();
    }
}

QString DbConnectionWorkspace::subtitle() const
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QString text = dbEngineDisplayName(item_.engine) + QStringLiteral(" · ") + item_.username + QLatin1Char('@') +
                   item_.host + QLatin1Char(':') + QString::number(item_.port);
    if (item_.viaHostId) {
        if (const auto host = container_.read(vaultProvider)->byId<HostItem>(*item_.viaHostId)) {
            text += QStringLiteral(" · ") + l10n.dataViaHost(host->label);
        }
    }
    if (item_.tls) {
        text += QStringLiteral(" · TLS");
    }
    return text;
}

QWidget* DbConnectionWorkspace::tabContent() const
{
    return pages_ != nullptr ? pages_->currentWidget() : nullptr;
}

void DbConnectionWorkspace::refresh()
{
    rebuildHeader();
    const DbSessionState state = session_->state();
    if (shownState_ == state) {
        return;
    }
    const bool wasReady = shownState_ == DbSessionState::ready;
    shownState_ = state;
    if (state != DbSessionState::ready) {
        if (wasReady || !tabsPage_) {
            tabsPage_ = nullptr;
            tabs_ = nullptr;
            pages_ = nullptr;
            rows_ = structure_ = nullptr;
            rowsTable_.reset();
            structureTable_.reset();
            console_ = nullptr;
            users_ = nullptr;
        }
        body_->setChild(statePanel());
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    tabsPage_ = new QWidget(body_);
    auto* column = new QVBoxLayout(tabsPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scroller = new QScrollArea(tabsPage_);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidgetResizable(true);
    QList<QmTab> tabs;
    const QStringList labels{l10n.dataTabRows(), l10n.dataTabStructure(), l10n.dataTabQuery(), l10n.dataTabUsers()};
    const QList<QmIcon> icons{ShellIcons::grid(false), dbColumnsIcon(), ShellIcons::terminal(false), dbPeopleIcon()};
    for (int i = 0; i < 4; ++i) {
        tabs.append(QmTab{labels[i], narrow_ ? icons[i] : QmIcon()});
    }
    tabs_ = new QmTabs(tabs, tab_, scroller);
    tabs_->setObjectName(QStringLiteral("data-tabs"));
    tabs_->setOnChanged([this](int index) { Q_EMIT tabChanged(index); });
    scroller->setWidget(tabs_);
    scroller->setFixedHeight(tabs_->sizeHint().height());
    column->addWidget(scroller);
    column->addWidget(new Divider(Qt::Horizontal, tabsPage_));
    pages_ = new QStackedWidget(tabsPage_);
    for (int i = 0; i < 4; ++i) {
        pages_->addWidget(holder(pages_));
    }
    column->addWidget(pages_, 1);
    body_->setChild(tabsPage_);
    showTab();
}

void DbConnectionWorkspace::showTab()
{
    if (pages_ == nullptr) {
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const int tab = std::clamp(tab_, 0, 3);
    // What the tab shows now fades out as its new content fades in.
    const bool replaced = (tab == 0 && (rows_ == nullptr || rowsTable_ != table_))
                          || (tab == 1 && (structure_ == nullptr || structureTable_ != table_))
                          || (tab == 2 && console_ == nullptr) || (tab == 3 && users_ == nullptr);
    const QPixmap before = fadedTab_ >= 0 && (tab != fadedTab_ || replaced) ? dbFadeSnapshot(pages_, kFadeMs) : QPixmap();
    tabs_->setIndex(tab);
    QWidget* slot = pages_->widget(tab);
    const auto noTable = [&](bool action) {
        QmEmptyState::Params params;
        params.title = l10n.dataPickTable();
        params.body = l10n.dataPickTableBody();
        if (action && narrow_) {
            params.primaryLabel = l10n.dataPickTable();
            params.onPrimary = [this] { Q_EMIT pickTableRequested(); };
        }
        auto* empty = new QmEmptyState(params, slot);
        empty->setObjectName(QStringLiteral("data-no-table"));
        return empty;
    };
    const QString suffix = table_ ? table_->database + QLatin1Char('-') + table_->table : QString();
    switch (tab) {
    case 0:
        if (rows_ == nullptr || rowsTable_ != table_) {
            rowsTable_ = table_;
            QWidget* view = table_ ? static_cast<QWidget*>(new DbTableView(session_, *table_, slot)) : noTable(true);
            if (table_) {
                view->setObjectName(QStringLiteral("data-rows-") + suffix);
            }
            rows_ = replaceChild(slot, view);
        }
        break;
    case 1:
        if (structure_ == nullptr || structureTable_ != table_) {
            structureTable_ = table_;
            QWidget* view = table_ ? static_cast<QWidget*>(new DbStructureView(session_, table_->database, table_->table, slot))
                                   : noTable(false);
            if (table_) {
                view->setObjectName(QStringLiteral("data-structure-") + suffix);
            }
            structure_ = replaceChild(slot, view);
        }
        break;
    case 2:
        if (console_ == nullptr) {
            const std::optional<QString> database = table_ ? std::optional<QString>(table_->database) : item_.database;
            console_ = new DbSqlConsole(container_, session_, database, slot);
            console_->setObjectName(QStringLiteral("data-sql-") + item_.id);
            replaceChild(slot, console_);
        }
        break;
    case 3:
        if (users_ == nullptr) {
            users_ = new DbUsersView(session_, slot);
            users_->setObjectName(QStringLiteral("data-users-") + item_.id);
            replaceChild(slot, users_);
        }
        break;
    }
    pages_->setCurrentIndex(tab);
    QObject* shown = shownIn(slot);
    const bool changed = tab != fadedTab_ || shown != fadedView_;
    fadedTab_ = tab;
    fadedView_ = shown;
    if (changed) {
        dbCrossFadeFrom(pages_, before, kFadeMs);
    }
}

QObject* DbConnectionWorkspace::shownIn(QWidget* slot)
{
    // The holder's one live child: the view it shows.
    for (QObject* child : slot->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isHidden()) {
            return widget;
        }
    }
    return nullptr;
}

void DbConnectionWorkspace::rebuildHeader()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    clearLayout(headerRow_);
    const DbSessionState state = session_->state();
    const bool ready = state == DbSessionState::ready;
    // The header's buttons live inside the workspace, which is there for each press.
    const auto emitting = [this](void (DbConnectionWorkspace::*signal)()) { return [this, signal] { Q_EMIT (this->*signal)(); }; };
    if (narrow_) {
        auto* back = new QmIconButton(dbArrowLeftIcon(), l10n.actionBack(), header_);
        back->setObjectName(QStringLiteral("data-back"));
        back->setOnPressed(emitting(&DbConnectionWorkspace::backRequested));
        headerRow_->addWidget(back);
    }
    headerRow_->addWidget(new DbEngineGlyph(item_.engine, 22, header_));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addStretch();
    auto* label = new QmElidedLabel(item_.label, [](const Qm& t) { return t.type.bodyStrong(); }, header_);
    label->setObjectName(QStringLiteral("data-conn-label"));
    texts->addWidget(label);
    auto* sub = new QmElidedLabel(subtitle(), [](const Qm& t) { return t.type.monoStyle(t.type.sizeSm() - 1, t.colors.inkMuted); },
                                  header_);
    sub->setObjectName(QStringLiteral("data-conn-subtitle"));
    texts->addWidget(sub);
    texts->addStretch();
    headerRow_->addLayout(texts, 1);
    if (narrow_ && ready) {
        auto* pick = new QmButton(table_ ? table_->table : l10n.dataPickTable(), QmButtonVariant::secondary, header_);
        pick->setObjectName(QStringLiteral("data-pick-table"));
        pick->setIcon(dbTableIcon());
        pick->setSmall(true);
        pick->setOnPressed(emitting(&DbConnectionWorkspace::pickTableRequested));
        headerRow_->addWidget(pick);
    }
    if (ready) {
        auto* disconnect = new QmButton(l10n.dataDisconnect(), QmButtonVariant::secondary, header_);
        disconnect->setObjectName(QStringLiteral("data-disconnect"));
        disconnect->setIcon(dbUnlinkIcon());
        disconnect->setSmall(true);
        disconnect->setOnPressed(emitting(&DbConnectionWorkspace::disconnectRequested));
        headerRow_->addWidget(disconnect);
    } else {
        const bool connecting = state == DbSessionState::connecting;
        auto* connect = new QmButton(connecting ? l10n.dataConnecting() : l10n.dataConnect(), QmButtonVariant::primary, header_);
        connect->setObjectName(QStringLiteral("data-connect"));
        connect->setIcon(QmIcons::bolt());
        connect->setSmall(true);
        connect->setBusy(connecting);
        if (!connecting) {
            connect->setOnPressed(emitting(&DbConnectionWorkspace::connectRequested));
        }
        // Buttons of the same label elsewhere on the page: a reader is told which connection.
        connect->setAccessibleDescription(item_.label);
        headerRow_->addWidget(connect);
    }
    auto* edit = new QmIconButton(QmIcons::pencil(), l10n.actionEdit(), header_);
    edit->setObjectName(QStringLiteral("data-edit"));
    edit->setAccessibleDescription(item_.label);
    edit->setOnPressed(emitting(&DbConnectionWorkspace::editRequested));
    headerRow_->addWidget(edit);
    auto* more = new QmIconButton(dbMoreIcon(), l10n.actionEdit(), header_);
    more->setObjectName(QStringLiteral("data-more"));
    // Its tooltip reads "Edit" as the pencil's does: the description tells them apart.
    more->setAccessibleDescription(l10n.browserMenu() + QStringLiteral(" · ") + item_.label);
    more->setOnPressed([this, more] { Q_EMIT menuRequested(more->mapToGlobal(QPoint(0, 0))); });
    headerRow_->addWidget(more);
}

QWidget* DbConnectionWorkspace::statePanel()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const DbSessionState state = session_->state();
    const auto connect = [this] { Q_EMIT connectRequested(); };
    QWidget* panel = nullptr;
    if (state == DbSessionState::connecting) {
        panel = new QWidget(body_);
        panel->setObjectName(QStringLiteral("data-state-connecting"));
        auto* column = new QVBoxLayout(panel);
        column->setSpacing(10);
        column->addStretch();
        auto* spinner = new DbSpinner(22, panel);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        auto* text = new QmElidedLabel(l10n.dataConnecting(), [](const Qm& t) { return t.type.bodyMuted(); }, panel);
        column->addWidget(text, 0, Qt::AlignHCenter);
        if (item_.viaHostId) {
            column->addWidget(new QmElidedLabel(l10n.dataTunnel(), [](const Qm& t) { return t.type.smallMuted(); }, panel), 0,
                              Qt::AlignHCenter);
        }
        column->addStretch();
        panel->setAccessibleName(l10n.dataConnecting());
        return panel;
    }
    QmEmptyState::Params params;
    QString key;
    if (state == DbSessionState::failed) {
        params.title = l10n.dataConnectionFailed();
        params.body = session_->error().value_or(QString());
        params.primaryLabel = l10n.dataRetry();
        key = QStringLiteral("data-state-failed");
    } else {
        params.title = item_.label;
        params.body = dbEngineDisplayName(item_.engine) + QStringLiteral(" · ") + item_.host + QLatin1Char(':') +
                      QString::number(item_.port);
        params.primaryLabel = l10n.dataConnect();
        key = QStringLiteral("data-state-idle");
    }
    params.onPrimary = connect;
    panel = new QmEmptyState(params, body_);
    panel->setObjectName(key);
    return panel;
}

// ---------------------------------------------------------------------------------------------

DataScreen::DataScreen(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), manager_(container.read(dbManagerProvider))
{
    setObjectName(QStringLiteral("data-screen"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    frame_ = new QHBoxLayout(this);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(0);
    const NavState nav = container_.read(navProvider);
    if (const auto* target = std::get_if<DataTarget>(&nav.target)) {
        input_ = target->connectionId;
        selected_ = input_;
    }
    subs_.push_back(container_.listen(navProvider, [this](const auto&, const NavState& next) {
        const auto* target = std::get_if<DataTarget>(&next.target);
        if (target == nullptr) {
            return;
        }
        if (target->connectionId && target->connectionId != input_) {
            selected_ = target->connectionId;
        }
        input_ = target->connectionId;
        rebuild();
    }));
    subs_.push_back(container_.listen(vaultRevisionProvider, [this](const auto&, const auto&) { rebuild(); }));
    if (manager_) {
        subs_.push_back(manager_->onChange([this] {
            // Only a session that was made or forgotten changes the workspace; the pane and the
            // workspace follow their sessions themselves.
            if (selected_ && workspace_ != nullptr && manager_->sessionOf(*selected_) != workspace_->session()) {
                rebuild();
            }
        }));
    }
    rebuild();
}

DataScreen::~DataScreen()
{
    subs_.clear();
}

std::vector<DbConnectionItem> DataScreen::connections() const
{
    std::vector<DbConnectionItem> list;
    for (const auto& item : container_.read(vaultProvider)->allOf<DbConnectionItem>()) {
        list.push_back(*item);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const DbConnectionItem& a, const DbConnectionItem& b) { return a.label.toLower() < b.label.toLower(); });
    return list;
}

std::optional<DbTableRef> DataScreen::tableOf(const QString& id) const
{
    const auto it = tables_.find(id);
    return it != tables_.end() ? it->second : std::nullopt;
}

int DataScreen::tabOf(const QString& id) const
{
    const auto it = tabs_.find(id);
    return it != tabs_.end() ? it->second : 0;
}

void DataScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if ((width() < kNarrowBelow) != narrow_) {
        rebuild();
    }
}

DbConnectionsPane* DataScreen::makePane(QWidget* parent)
{
    auto* pane = new DbConnectionsPane(manager_, parent);
    connect(pane, &DbConnectionsPane::toggleRequested, this, &DataScreen::toggle);
    connect(pane, &DbConnectionsPane::openRequested, this, &DataScreen::open);
    connect(pane, &DbConnectionsPane::tableSelected, this, &DataScreen::selectTable);
    connect(pane, &DbConnectionsPane::newConnectionRequested, this, [this] { newConnection(); });
    connect(pane, &DbConnectionsPane::menuRequested, this,
            [this](const DbConnectionItem& item, QPoint at) { connectionMenu(item, at); });
    return pane;
}

void DataScreen::buildFrame()
{
    clearLayout(frame_);
    pane_ = nullptr;
    divider_ = nullptr;
    workspace_ = nullptr;
    shownKey_.clear();
    if (!narrow_) {
        pane_ = makePane(this);
        pane_->setFixedWidth(kPaneWidth);
        frame_->addWidget(pane_);
        divider_ = new Divider(Qt::Vertical, this);
        frame_->addWidget(divider_);
    }
    main_ = new QmViewSwitcher(this);
    frame_->addWidget(main_, 1);
    framed_ = true;
}

void DataScreen::rebuild()
{
    if (building_) {
        again_ = true;
        return;
    }
    building_ = true;
    do {
        again_ = false;
        // Before its first resize the screen measures its parent.
        const int shownWidth = testAttribute(Qt::WA_Resized) || parentWidget() == nullptr ? width() : parentWidget()->width();
        const bool narrow = shownWidth < kNarrowBelow;
        if (!framed_ || narrow != narrow_) {
            narrow_ = narrow;
            buildFrame();
        }
        const std::vector<DbConnectionItem> list = connections();
        main_->setChild(mainContent(list));
        auto* shownPane = narrow_ ? qobject_cast<DbConnectionsPane*>(main_->child()) : pane_;
        if (shownPane != nullptr) {
            DbPaneState state;
            state.connections = list;
            state.selectedId = selected_;
            state.selectedTable = selected_ ? tableOf(*selected_) : std::nullopt;
            state.expanded = expanded_;
            shownPane->setState(std::move(state));
        }
        if (sheetTree_ && selected_) {
            sheetTree_->setState(tableOf(*selected_), expanded_);
        }
    } while (again_);
    building_ = false;
}

QWidget* DataScreen::mainContent(const std::vector<DbConnectionItem>& list)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const DbConnectionItem* selected = nullptr;
    for (const DbConnectionItem& item : list) {
        if (selected_ && item.id == *selected_) {
            selected = &item;
        }
    }
    DbSessionPtr session = selected != nullptr && manager_ ? manager_->sessionFor(*selected) : nullptr;
    QString key;
    if (session) {
        key = QStringLiteral("data-conn-") + selected->id + QLatin1Char('/') +
              QString::number(quintptr(session.get()), 16);
    } else {
        key = narrow_ ? QStringLiteral("pane") : QStringLiteral("data-empty");
    }
    if (key == shownKey_ && main_->child() != nullptr) {
        if (workspace_ != nullptr && selected != nullptr) {
            workspace_->setState(*selected, tableOf(selected->id), tabOf(selected->id));
        }
        return main_->child();
    }
    shownKey_ = key;
    workspace_ = nullptr;
    if (session) {
        const QString id = selected->id;
        const auto itemNow = [this, id]() -> std::optional<DbConnectionItem> {
            for (const DbConnectionItem& item : connections()) {
                if (item.id == id) {
                    return item;
                }
            }
            return std::nullopt;
        };
        workspace_ = new DbConnectionWorkspace(container_, *selected, session, tableOf(id), tabOf(id), narrow_, main_);
        connect(workspace_, &DbConnectionWorkspace::tabChanged, this, [this, id](int tab) { setTab(id, tab); });
        connect(workspace_, &DbConnectionWorkspace::connectRequested, this, [this, itemNow] {
            if (const auto item = itemNow()) {
                connectItem(*item);
            }
        });
        connect(workspace_, &DbConnectionWorkspace::disconnectRequested, this, [this, id] {
            if (manager_) {
                manager_->closeSession(id);
            }
        });
        connect(workspace_, &DbConnectionWorkspace::editRequested, this, [this, itemNow] {
            if (const auto item = itemNow()) {
                editDbConnection(this, container_, *item, std::nullopt);
            }
        });
        connect(workspace_, &DbConnectionWorkspace::menuRequested, this, [this, itemNow](QPoint at) {
            if (const auto item = itemNow()) {
                connectionMenu(*item, at);
            }
        });
        connect(workspace_, &DbConnectionWorkspace::backRequested, this, &DataScreen::back);
        connect(workspace_, &DbConnectionWorkspace::pickTableRequested, this, [this, itemNow] {
            if (const auto item = itemNow()) {
                pickTable(*item);
            }
        });
        return workspace_;
    }
    if (narrow_) {
        auto* pane = makePane(main_);
        pane->setObjectName(QStringLiteral("data-pane"));
        return pane;
    }
    QmEmptyState::Params params;
    if (!list.empty()) {
        params.title = l10n.dataPickConnection();
        params.body = l10n.dataPickConnectionBody();
    } else {
        params.title = l10n.dataNoConnections();
        params.body = l10n.dataNoConnectionsBody();
    }
    params.primaryLabel = l10n.dataNewConnection();
    // The empty state lives inside the screen.
    params.onPrimary = [this] { newConnection(); };
    auto* empty = new QmEmptyState(params, main_);
    empty->setObjectName(QStringLiteral("data-empty"));
    return empty;
}

void DataScreen::open(const DbConnectionItem& item)
{
    selected_ = item.id;
    container_.notifier(navProvider).openData(item.id);
    const DbSessionPtr session = manager_ ? manager_->sessionOf(item.id) : nullptr;
    if (session && (session->state() == DbSessionState::connecting || session->state() == DbSessionState::ready)) {
        rebuild();
        return;
    }
    connectItem(item);
}

void DataScreen::connectItem(const DbConnectionItem& item)
{
    if (!manager_) {
        // A bundle without the database client (the program always has one): say so rather than
        // do nothing.
        QmToasts::show(this, AppLocalizations::of(this).dataDemoUnavailable());
        return;
    }
    const DbSessionPtr session = manager_->sessionFor(item);
    expanded_.insert(item.id);
    rebuild();
    // Never raises: the outcome shows in the session's state.
    session->open();
}

void DataScreen::selectTable(const QString& connectionId, const DbTableRef& table)
{
    selected_ = connectionId;
    tables_[connectionId] = table;
    tabs_[connectionId] = 0;
    container_.notifier(navProvider).openData(connectionId);
    rebuild();
}

void DataScreen::toggle(const QString& key)
{
    if (expanded_.contains(key)) {
        expanded_.erase(key);
    } else {
        expanded_.insert(key);
    }
    rebuild();
}

void DataScreen::setTab(const QString& connectionId, int tab)
{
    tabs_[connectionId] = tab;
    rebuild();
}

void DataScreen::back()
{
    selected_.reset();
    rebuild();
}

QCoro::Task<> DataScreen::newConnection()
{
    const QPointer<DataScreen> self(this);
    auto editing = editDbConnection(this, container_, std::nullopt, std::nullopt);
    const std::optional<DbConnectionItem> saved = co_await editing;
    if (saved && self) {
        self->selected_ = saved->id;
        self->rebuild();
    }
}

QCoro::Task<> DataScreen::connectionMenu(DbConnectionItem item, QPoint globalPosition)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const DbSessionPtr session = manager_ ? manager_->sessionOf(item.id) : nullptr;
    const bool ready = session && session->state() == DbSessionState::ready;
    QmMenuItems<QString> items;
    items.append(QmMenuItem<QString>{ready ? QStringLiteral("disconnect") : QStringLiteral("connect"),
                                     QmMenuEntry{ready ? l10n.dataDisconnect() : l10n.dataConnect(),
                                                 ready ? dbUnlinkIcon() : QmIcons::bolt()}});
    items.append(QmMenuItem<QString>{QStringLiteral("edit"), QmMenuEntry{l10n.actionEdit(), QmIcons::pencil()}});
    items.append(QmMenuItem<QString>{QStringLiteral("duplicate"), QmMenuEntry{l10n.actionDuplicate(), QmIcons::copy()}});
    items.append(std::nullopt);
    QmMenuEntry remove{l10n.actionDelete(), QmIcons::bin()};
    remove.danger = true;
    items.append(QmMenuItem<QString>{QStringLiteral("delete"), remove});
    const QPointer<DataScreen> self(this);
    auto picking = showQmMenu<QString>(this, items, globalPosition);
    const std::optional<QString> picked = co_await picking;
    if (!picked || !self) {
        co_return;
    }
    if (*picked == QLatin1String("connect")) {
        self->connectItem(item);
    } else if (*picked == QLatin1String("disconnect")) {
        if (self->manager_) {
            co_await self->manager_->closeSession(item.id);
        }
    } else if (*picked == QLatin1String("edit")) {
        auto editing = editDbConnection(self, self->container_, item, std::nullopt);
        co_await editing;
    } else if (*picked == QLatin1String("duplicate")) {
        auto copying = editDbConnection(self, self->container_, std::nullopt, item);
        const std::optional<DbConnectionItem> copy = co_await copying;
        if (copy && self) {
            self->selected_ = copy->id;
            self->rebuild();
        }
    } else if (*picked == QLatin1String("delete")) {
        auto deleting = deleteDbConnection(self, self->container_, item);
        const bool deleted = co_await deleting;
        if (deleted && self && self->selected_ == item.id) {
            self->selected_.reset();
            self->rebuild();
        }
    }
}

QCoro::Task<> DataScreen::pickTable(DbConnectionItem item)
{
    const DbSessionPtr session = manager_ ? manager_->sessionOf(item.id) : nullptr;
    if (!session) {
        co_return;
    }
    const QPointer<DataScreen> self(this);
    const int height = int(window()->height() * 0.7);
    QmRouteBuilder builder = [self, session, height](QmRoute& route) -> QWidget* {
        auto* box = new QWidget(&route);
        box->setObjectName(QStringLiteral("data-table-sheet"));
        box->setFixedHeight(height);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 8, 0, 8);
        auto* tree = new DbSchemaTree(session, 0, false, box);
        layout->addWidget(tree);
        connect(tree, &DbSchemaTree::tableSelected, tree, [tree](const DbTableRef& table) { QmRoute::popFrom(tree, table); });
        if (self) {
            connect(tree, &DbSchemaTree::toggleRequested, self, &DataScreen::toggle);
            self->sheetTree_ = tree;
        }
        return box;
    };
    QmSheetOptions options;
    options.side = QmSheetSide::bottom;
    QmSheetRoute* route = openQmSheet(this, builder, options);
    if (route == nullptr) {
        co_return;
    }
    rebuild();
    const std::optional<DbTableRef> picked = routeValue<DbTableRef>(co_await route->awaiter());
    if (picked && self) {
        self->selectTable(item.id, *picked);
    }
}

} // namespace qm
