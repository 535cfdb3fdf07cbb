#pragma once

// The database client's screen: the connections pane beside the workspace of the chosen
// connection (one of them at a time below 720 pixels), with its header, its connect and
// disconnect controls and, once connected, the Data, Structure, Query and Users tabs. The screen
// remembers, for as long as it is shown, the chosen connection and each connection's table, tab
// and expansion; the sessions belong to the manager and outlive it.

#include <QPointer>
#include <QWidget>

#include "core/contracts/db_session.h"
#include "providers/provider.h"
#include "ui/screens/data/db_schema_tree.h"

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <set>

class QHBoxLayout;
class QStackedWidget;

namespace qm {

class DbConnectionsPane;
class DbSqlConsole;
class DbUsersView;
class QmTabs;
class QmViewSwitcher;

class DbConnectionWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 160;
    DbConnectionWorkspace(providers::ProviderContainer& container, DbConnectionItem item, DbSessionPtr session,
                          std::optional<DbTableRef> table, int tab, bool narrow, QWidget* parent = nullptr);
    ~DbConnectionWorkspace() override;

    void setState(DbConnectionItem item, std::optional<DbTableRef> table, int tab);
    const DbSessionPtr& session() const { return session_; }
    // The subtitle under the label: engine, user@host:port, the SSH host, TLS.
    QString subtitle() const;
    QmTabs* tabs() const { return tabs_; }
    QWidget* tabContent() const;
    DbSqlConsole* console() const { return console_; }

Q_SIGNALS:
    void tabChanged(int tab);
    void connectRequested();
    void disconnectRequested();
    void editRequested();
    void menuRequested(QPoint globalPosition);
    // Narrow layouts only.
    void backRequested();
    void pickTableRequested();

private:
    void refresh();
    void rebuildHeader();
    QWidget* statePanel();
    void showTab();
    static QObject* shownIn(QWidget* slot);

    providers::ProviderContainer& container_;
    DbConnectionItem item_;
    DbSessionPtr session_;
    std::optional<DbTableRef> table_;
    int tab_ = 0;
    bool narrow_;
    std::optional<DbSessionState> shownState_;

    QWidget* header_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    QmViewSwitcher* body_ = nullptr;
    QPointer<QWidget> tabsPage_;
    QmTabs* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* rows_ = nullptr;
    QWidget* structure_ = nullptr;
    std::optional<DbTableRef> rowsTable_;
    std::optional<DbTableRef> structureTable_;
    DbSqlConsole* console_ = nullptr;
    DbUsersView* users_ = nullptr;
    // What the last fade brought in: a change of tab or of the view in it fades again.
    int fadedTab_ = -1;
    QPointer<QObject> fadedView_;
    Subscription listening_;
};

class DataScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 720;
    static constexpr int kPaneWidth = 280;

    explicit DataScreen(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~DataScreen() override;

    // The connections sorted by their lower-cased labels.
    std::vector<DbConnectionItem> connections() const;
    const std::optional<QString>& selectedId() const { return selected_; }
    std::optional<DbTableRef> tableOf(const QString& id) const;
    int tabOf(const QString& id) const;
    const std::set<QString>& expanded() const { return expanded_; }
    bool narrow() const { return narrow_; }
    DbConnectionsPane* pane() const { return pane_; }
    DbConnectionWorkspace* workspace() const { return workspace_; }

    void open(const DbConnectionItem& item);
    void connectItem(const DbConnectionItem& item);
    void selectTable(const QString& connectionId, const DbTableRef& table);
    void toggle(const QString& key);
    void setTab(const QString& connectionId, int tab);
    void back();
    QCoro::Task<> newConnection();
    QCoro::Task<> connectionMenu(DbConnectionItem item, QPoint globalPosition);
    QCoro::Task<> pickTable(DbConnectionItem item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void buildFrame();
    // A pane that tells this screen what is tapped in it.
    DbConnectionsPane* makePane(QWidget* parent);
    QWidget* mainContent(const std::vector<DbConnectionItem>& list);

    providers::ProviderContainer& container_;
    std::shared_ptr<DbManager> manager_;
    std::optional<QString> input_;
    std::optional<QString> selected_;
    std::map<QString, std::optional<DbTableRef>> tables_;
    std::map<QString, int> tabs_;
    std::set<QString> expanded_;
    bool narrow_ = false;
    bool framed_ = false;
    bool building_ = false;
    bool again_ = false;
    QString shownKey_;

    QHBoxLayout* frame_ = nullptr;
    DbConnectionsPane* pane_ = nullptr;
    QWidget* divider_ = nullptr;
    QmViewSwitcher* main_ = nullptr;
    DbConnectionWorkspace* workspace_ = nullptr;
    // The schema tree of an open table sheet, kept in step with the expanded keys.
    QPointer<DbSchemaTree> sheetTree_;
    std::vector<Subscription> subs_;
};

} // namespace qm
