// The data screen end to end against real servers: storing a connection, connecting, browsing a
// table, the per-connection tab and table, disconnecting and connecting again, the connection
// menu, the narrow layout with its table sheet; the connections pane's rows, badges and status
// dots; screenshots at three widths in two themes.

#include "ui/screens/data/data_screen.h"
#include "ui/screens/common/code_field.h"

#include "data_fixture.h"
#include "support/screen_checks.h"
#include "support/settle.h"
#include "ui/kit/fonts.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/data/db_connection_editor.h"
#include "ui/screens/data/db_connections_pane.h"
#include "ui/screens/data/db_schema_tree.h"
#include "ui/screens/data/db_sql_console.h"
#include "ui/screens/data/db_table_view.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/state/nav_state.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QPlainTextEdit>

namespace qm::test {
namespace {

// Each test starts with a window, a new vault and no database server. The order in a test matters:
// startServer() before item(), since item() takes its address from a running server, and store()
// before mount() where the connection is to be there from the start.
class DataScreenTest : public DataFixture {
protected:
    void SetUp() override
    {
        makeWindow(kitTheme(), {1200, 760});
        startVault();
    }

    DataScreen* mount(int width = 1200, int height = 760)
    {
        window->resize(width, height);
        // The window owns the screen, so a test that deletes it early must do so before the window
        // goes. The screen holds on to the container, which the fixture's TearDown() releases
        // after the window for that reason.
        auto* screen = new DataScreen(*container, window.get());
        // No layout manages the screen inside the window, so its size is set by hand and later
        // resizes of the window do not reach it.
        screen->setGeometry(0, 0, width, height);
        screen->show();
        QCoreApplication::processEvents();
        return screen;
    }

    // A table of 30 rows in "qm_data", made through a client of the server's own engine.
    void seed()
    {
        auto client = server->connect(server->params());
        const bool pg = server->engine() == DbEngine::postgres;
        waitForTask(client->query(QStringLiteral("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40))")));
        // Each engine has its own row generator: PostgreSQL has generate_series, MariaDB the
        // sequence table seq_1_to_30. The names need two forms as well, because || joins strings
        // in PostgreSQL but is a logical OR in MariaDB by default. Both give ids 1 to 30 with
        // names p1 to p30.
        waitForTask(client->query(pg ? QStringLiteral("INSERT INTO people SELECT g, 'p' || g FROM generate_series(1, 30) g")
                                     : QStringLiteral("INSERT INTO people SELECT seq, CONCAT('p', seq) FROM seq_1_to_30")));
        waitForTask(client->close());
    }

    bool waitReady(const QString& id)
    {
        // The manager may have no session for the id yet, so null simply means not ready and the
        // polling goes on, for at most 15 seconds.
        const bool ready = waitUntil([&] {
            const auto session = manager->sessionOf(id);
            return session && session->state() == DbSessionState::ready;
        }, 15000);
        // On a timeout the session's state and error go into the test log, since a bare false
        // would not tell a refused login from a slow server. The caller still has to stop, which
        // is why the calls are wrapped in ASSERT_TRUE.
        if (!ready) {
            const auto session = manager->sessionOf(id);
            ADD_FAILURE() << (session ? enumName(session->state()) : "no session") << " "
                          << (session ? session->error().value_or(QString()).toStdString() : std::string());
        }
        return ready;
    }

    DbConnectionItem item(const QString& id, const QString& label, DbEngine engine)
    {
        // With a server running, the connection takes over its address and login. Without one it
        // points to a loopback port nobody listens on, so an attempt to connect fails instead of
        // reaching some other database on the machine.
        DbConnectionItem out = server ? server->item() : DbConnectionItem{};
        out.id = id;
        out.label = label;
        // The engine given by the caller replaces the server's, so a connection meant to succeed
        // has to name the engine that was started.
        out.engine = engine;
        if (!server) {
            out.host = QStringLiteral("127.0.0.1");
            out.port = unusedLoopbackPort();
            out.username = QStringLiteral("nobody");
        }
        return out;
    }
};

// These ids are part of the object names of rows, trees and consoles, which is how the tests
// address the widgets of one connection and not the other's.
const QString kA = QStringLiteral("1a2b3c4d-0000-4000-8000-00000000000a");
const QString kB = QStringLiteral("1a2b3c4d-0000-4000-8000-00000000000b");

TEST_F(DataScreenTest, FirstStartOffersANewConnectionAndSelectsTheSavedOne)
{
    DataScreen* screen = mount();
    auto* empty = find<QmEmptyState>(QStringLiteral("data-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("data-no-connections")) != nullptr);
    ASSERT_NE(empty->primaryButton(), nullptr);
    EXPECT_EQ(empty->primaryButton()->label(), QStringLiteral("New connection"));
    empty->primaryButton()->activate();
    // The editor opens as a consequence of the button and not within activate(), so it is waited
    // for before the fields are filled.
    ASSERT_TRUE(waitUntil([&] { return find<DbConnectionEditor>(QStringLiteral("db-editor")) != nullptr; }));
    type(QStringLiteral("db-label"), QStringLiteral("Local maria"));
    type(QStringLiteral("db-username"), QStringLiteral("root"));
    ASSERT_TRUE(press(QStringLiteral("db-save")));
    // Saving goes through the vault file, so selection and idle panel appear some time after the
    // press. Both are required, because the checks below read the selected id.
    ASSERT_TRUE(waitUntil([&] { return screen->selectedId().has_value() && find<QWidget>(QStringLiteral("data-state-idle")); }, 8000));
    const auto stored = vault->allOf<DbConnectionItem>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(*screen->selectedId(), stored[0]->id);
    // Engine and port were never touched in the editor, so MySQL and 3306 are the values it starts
    // with.
    EXPECT_EQ(stored[0]->engine, DbEngine::mysql);
    EXPECT_EQ(stored[0]->port, 3306);
    // Not connected by itself.
    EXPECT_EQ(manager->sessionOf(stored[0]->id)->state(), DbSessionState::idle);
    EXPECT_NE(find<QmButton>(QStringLiteral("data-connect")), nullptr);
    // The header's buttons say what they act on: Connect and the two "Edit" ones (the pencil and
    // the menu) name the connection, and the menu says it is one.
    const QString label = QStringLiteral("Local maria");
    EXPECT_EQ(find(QStringLiteral("data-connect"))->accessibleDescription(), label);
    EXPECT_EQ(find(QStringLiteral("data-edit"))->accessibleDescription(), label);
    const QString more = find(QStringLiteral("data-more"))->accessibleDescription();
    EXPECT_TRUE(more.contains(label) && more.contains(QStringLiteral("More actions"))) << more.toStdString();
}

TEST_F(DataScreenTest, ConnectsBrowsesAndKeepsEachConnectionsTabAndTable)
{
    startServer(DbEngine::mariadb);
    seed();
    store(item(kA, QStringLiteral("alpha"), DbEngine::mariadb));
    store(item(kB, QStringLiteral("Beta"), DbEngine::mariadb));
    DataScreen* screen = mount();
    EXPECT_NE(find<QmEmptyState>(QStringLiteral("data-empty")), nullptr);
    ASSERT_EQ(screen->connections().size(), 2u);
    // A plain comparison of character codes would put Beta first, since B is 0x42 and a is 0x61;
    // the list is expected to start with alpha.
    EXPECT_EQ(screen->connections()[0].label, QStringLiteral("alpha"));

    // One press on the row selects the connection, expands it, records it as the navigation target
    // and starts connecting. The first three are checked at once, the connection is waited for.
    ASSERT_TRUE(press(QStringLiteral("data-conn-row-") + kA));
    EXPECT_EQ(screen->selectedId(), kA);
    EXPECT_TRUE(screen->expanded().contains(kA));
    EXPECT_EQ(std::get<DataTarget>(container->read(navProvider).target).connectionId, kA);
    ASSERT_TRUE(waitReady(kA));
    ASSERT_TRUE(waitUntil([&] { return find<QmTabs>(QStringLiteral("data-tabs")); }));
    EXPECT_NE(find<QWidget>(QStringLiteral("data-conn-status-") + kA + QStringLiteral("-ready")), nullptr);
    EXPECT_NE(find<QmEmptyState>(QStringLiteral("data-no-table")), nullptr);

    // The database's tables, on demand.
    const QString dbKey = DbSchemaTree::databaseKey(kA, QStringLiteral("qm_data"));
    // press() returns false as long as the row is not there, so the wait repeats it. The first
    // success ends the wait, which means the database is pressed once and not folded again.
    ASSERT_TRUE(waitUntil([&] { return press(QStringLiteral("data-db-") + kA + QStringLiteral("-qm_data")); }));
    ASSERT_TRUE(waitUntil([&] { return find<QmInteractive>(QStringLiteral("data-table-") + kA + QStringLiteral("-qm_data-people")) != nullptr; }, 8000));

    // Query first, then a table: the table switches to Data.
    screen->setTab(kA, 2);
    ASSERT_NE(find<DbSqlConsole>(QStringLiteral("data-sql-") + kA), nullptr);
    ASSERT_TRUE(press(QStringLiteral("data-table-") + kA + QStringLiteral("-qm_data-people")));
    EXPECT_EQ(screen->tabOf(kA), 0);
    EXPECT_EQ(screen->tableOf(kA), (DbTableRef{QStringLiteral("qm_data"), QStringLiteral("people")}));
    auto* rows = find<DbTableView>(QStringLiteral("data-rows-qm_data-people"));
    ASSERT_NE(rows, nullptr);
    // The view exists before its rows do. The range text is read after loading, when the 30 seeded
    // rows appear as 1 to 30.
    ASSERT_TRUE(waitUntil([&] { return !rows->loading(); }, 8000));
    EXPECT_EQ(rows->rangeText(), QStringLiteral("1 to 30"));
    screen->setTab(kA, 1);
    EXPECT_NE(find<QWidget>(QStringLiteral("data-structure-qm_data-people")), nullptr);

    // B on Query; A keeps Structure.
    ASSERT_TRUE(press(QStringLiteral("data-conn-row-") + kB));
    ASSERT_TRUE(waitReady(kB));
    ASSERT_TRUE(waitUntil([&] { return find<QmTabs>(QStringLiteral("data-tabs")) != nullptr; }));
    // The tab itself is activated here rather than calling setTab(), so the path from the tab bar
    // to the remembered tab of this connection is covered too.
    find<QmTabs>(QStringLiteral("data-tabs"))->tab(2)->activate();
    EXPECT_EQ(screen->tabOf(kB), 2);
    ASSERT_TRUE(press(QStringLiteral("data-conn-row-") + kA));
    // Showing another connection must not disconnect this one, so alpha is still ready and returns
    // at once with its Structure tab and its table.
    EXPECT_EQ(manager->sessionOf(kA)->state(), DbSessionState::ready);
    EXPECT_EQ(find<QmTabs>(QStringLiteral("data-tabs"))->index(), 1);
    EXPECT_NE(find<QWidget>(QStringLiteral("data-structure-qm_data-people")), nullptr);

    // Disconnect shows the idle panel; Connect brings back the same tab and table.
    screen->setTab(kA, 0);
    ASSERT_TRUE(press(QStringLiteral("data-disconnect")));
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("data-state-idle")) != nullptr; }));
    // The idle panel takes the place of the tabs, so the tab bar is gone while the connection is
    // closed.
    EXPECT_EQ(find<QmTabs>(QStringLiteral("data-tabs")), nullptr);
    ASSERT_TRUE(press(QStringLiteral("data-connect")));
    ASSERT_TRUE(waitReady(kA));
    ASSERT_TRUE(waitUntil([&] { return find<DbTableView>(QStringLiteral("data-rows-qm_data-people")) != nullptr; }));
}

// By keys alone: a connection opened from its row, a database and a table from the tree, the
// tabs by the arrows with the keyboard on the tab chosen, the console entered with Tab and left
// with Ctrl+Tab.
TEST_F(DataScreenTest, KeysAloneOpenATableSwitchTabsAndLeaveTheConsole)
{
    startServer(DbEngine::mariadb);
    seed();
    store(item(kA, QStringLiteral("alpha"), DbEngine::mariadb));
    DataScreen* screen = mount();
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        // A hidden widget is reported as none even if it formally has the focus, since a user
        // would not see where the keyboard is.
        return (focus != nullptr && focus->isVisible() ? focus->objectName() : QStringLiteral("(none)")).toStdString();
    };
    const auto keyOn = [this](const QString& name, Qt::Key key) {
        auto* control = find<QWidget>(name);
        if (control == nullptr) {
            return false;
        }
        // The key goes to the widget that ends up with the focus, which can differ from the named
        // one if that passes its focus on.
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), key);
        QCoreApplication::processEvents();
        return true;
    };
    ASSERT_TRUE(keyOn(QStringLiteral("data-conn-row-") + kA, Qt::Key_Space));
    ASSERT_TRUE(waitReady(kA));
    const QString database = QStringLiteral("data-db-") + kA + QStringLiteral("-qm_data");
    const QString table = QStringLiteral("data-table-") + kA + QStringLiteral("-qm_data-people");
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(database) != nullptr; }, 8000));
    ASSERT_TRUE(keyOn(database, Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(table) != nullptr; }, 8000));
    // Opening the database adds rows to the tree. The focus has to survive that change, or the
    // following Tab would start from somewhere else.
    EXPECT_EQ(focusName(), database.toStdString()) << "the keyboard stays on the database it opened";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(focusName(), table.toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return find<DbTableView>(QStringLiteral("data-rows-qm_data-people")) != nullptr; }));
    EXPECT_EQ(screen->tableOf(kA), (DbTableRef{QStringLiteral("qm_data"), QStringLiteral("people")}));
    EXPECT_EQ(focusName(), table.toStdString());

    // The tabs: Right moves to the next one and opens it; the keyboard stays on the tab bar.
    auto* tabs = find<QmTabs>(QStringLiteral("data-tabs"));
    ASSERT_NE(tabs, nullptr);
    tabs->tab(0)->setFocus(Qt::TabFocusReason);
    for (int expected : {1, 2}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->tabOf(kA), expected);
        // The tab bar is looked up again in each pass, because a pointer from before the tab
        // change might belong to a bar that has been replaced.
        ASSERT_TRUE(waitUntil([&] {
            auto* shown = find<QmTabs>(QStringLiteral("data-tabs"));
            return shown != nullptr && shown->tab(expected) != nullptr && shown->tab(expected)->hasFocus();
        })) << expected << ": " << focusName();
    }
    // Tab goes on into the console, whose editor keeps Tab; Ctrl+Tab leaves it.
    auto* console = find<DbSqlConsole>(QStringLiteral("data-sql-") + kA);
    ASSERT_NE(console, nullptr);
    QWidget* code = console->editor()->textArea();
    // The number of stops between the tab bar and the editor is not fixed here, so Tab is pressed
    // up to ten times and the loop ends once the editor has the focus.
    bool reached = false;
    for (int i = 0; i < 10 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = code->hasFocus();
    }
    ASSERT_TRUE(reached) << focusName();
    // Plain Tab is text for the editor, so a keyboard user would be stuck without Ctrl+Tab. The
    // focus must also arrive at some widget and not merely vanish.
    QTest::keyClick(code, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_FALSE(code->hasFocus());
    EXPECT_NE(QApplication::focusWidget(), nullptr);
}

// A tab change is a true cross-fade: mid-way the old content (its picture) and the new one are
// both shown, each partly; after 160 ms only the new one is, at full opacity. Under reduced
// motion the change is immediate.
TEST_F(DataScreenTest, ATabChangeCrossFadesTheOldContentOutAsTheNewFadesIn)
{
    startServer(DbEngine::postgres);
    store(item(kA, QStringLiteral("alpha"), DbEngine::postgres));
    // The same steps run with full and with reduced motion on a newly mounted screen each time.
    // Under reduced motion the fading widgets must not even exist for a moment.
    for (const bool reduced : {false, true}) {
        QmThemeHost::setScopedTheme(window.get(), kitTheme("graphite", reduced));
        DataScreen* screen = mount();
        // The first time, the main content cross-fades from the empty state to the connection.
        QmEmptyState* empty = reduced ? nullptr : find<QmEmptyState>(QStringLiteral("data-empty"));
        ASSERT_TRUE(reduced || empty != nullptr);
        ASSERT_TRUE(press(QStringLiteral("data-conn-row-") + kA));
        if (!reduced) {
            // Just the direct children are searched, since switchers nested deeper in the content
            // would otherwise be found as well and the single main one could not be told apart.
            const QList<QmViewSwitcher*> mains = screen->findChildren<QmViewSwitcher*>(Qt::FindDirectChildrenOnly);
            ASSERT_EQ(mains.size(), 1);
            EXPECT_EQ(mains[0]->leaving(), QList<QWidget*>{empty});
        }
        ASSERT_TRUE(waitReady(kA));
        ASSERT_TRUE(waitUntil([&] { return find<QmTabs>(QStringLiteral("data-tabs")) != nullptr; }));
        // The state panel's own switch is over before the tabs change.
        QTest::qWait(250);
        screen->setTab(kA, 2);
        auto* console = find<DbSqlConsole>(QStringLiteral("data-sql-") + kA);
        ASSERT_NE(console, nullptr);
        // The console sits in a page and the page in the container that fades as a whole. The
        // opacity effect is on that container, so the test climbs two levels. A change of that
        // nesting breaks this line.
        QWidget* pages = console->parentWidget()->parentWidget();
        QWidget* ghost = find<QWidget>(QStringLiteral("data-fade-out"));
        if (reduced) {
            EXPECT_EQ(ghost, nullptr);
            EXPECT_EQ(pages->graphicsEffect(), nullptr);
        } else {
            ASSERT_NE(ghost, nullptr);
            EXPECT_EQ(ghost->geometry(), pages->geometry());
            // After 60 of the 160 ms the fade is under way but not over, so the opacity has to lie
            // strictly between 0 and 1. At 0 or 1 there would be no overlap of old and new
            // content.
            QTest::qWait(60);
            auto* fading = qobject_cast<QGraphicsOpacityEffect*>(pages->graphicsEffect());
            ASSERT_NE(fading, nullptr);
            EXPECT_GT(fading->opacity(), 0.0);
            EXPECT_LT(fading->opacity(), 1.0);
            EXPECT_TRUE(ghost->isVisible());
            ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("data-fade-out")) == nullptr; }, 1000));
            // The effect is removed at the end rather than left at full opacity, so finding none
            // means the new content is painted normally.
            EXPECT_EQ(pages->graphicsEffect(), nullptr);
        }
        EXPECT_TRUE(console->isVisible());
        // The session belongs to the manager, not to the screen. Left open, it would be ready at
        // once in the second round, and the round would not start from the same point.
        waitForTask(manager->closeSession(kA));
        delete screen;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DataScreenTest, TheMenuConnectsDisconnectsDuplicatesAndDeletes)
{
    startServer(DbEngine::mariadb);
    store(item(kA, QStringLiteral("alpha"), DbEngine::mariadb));
    store(item(kB, QStringLiteral("beta"), DbEngine::mariadb));
    DataScreen* screen = mount();
    // Chooses an entry of the menu in the topmost route by the beginning of its accessible name.
    // Connect therefore does not match Disconnect, and the first match wins. The result is false
    // if no menu opens or no entry fits.
    const auto pick = [&](const QString& label) {
        QmMenuList* list = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            list = routes().isEmpty() ? nullptr : routes().last()->findChild<QmMenuList*>();
            return list != nullptr;
        }));
        // EXPECT_TRUE records a failure but lets the code continue, so the null list has to be
        // handled separately.
        if (list == nullptr) {
            return false;
        }
        for (int i = 0; i < list->accessibleItemCount(); ++i) {
            if (list->accessibleItem(i).name.startsWith(label)) {
                list->pressAccessibleItem(i);
                return true;
            }
        }
        return false;
    };
    DbConnectionItem a = *vault->byId<DbConnectionItem>(kA);
    screen->connectionMenu(a, window->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(pick(QStringLiteral("Connect")));
    ASSERT_TRUE(waitReady(kA));
    EXPECT_TRUE(screen->expanded().contains(kA));
    ASSERT_TRUE(waitUntil([&] { return find<DbSchemaTree>() != nullptr; }));

    // Disconnected through the menu: the session goes and so does its tree.
    screen->connectionMenu(a, window->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(pick(QStringLiteral("Disconnect")));
    // Disconnecting removes the session from the manager altogether, so sessionOf() gives null
    // here, while the row shows the connection as idle.
    ASSERT_TRUE(waitUntil([&] { return manager->sessionOf(kA) == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return find<DbSchemaTree>() == nullptr; }));
    EXPECT_NE(find<QWidget>(QStringLiteral("data-conn-status-") + kA + QStringLiteral("-idle")), nullptr);

    // A duplicate becomes the selected connection.
    screen->connectionMenu(a, window->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(pick(QStringLiteral("Duplicate")));
    ASSERT_TRUE(waitUntil([&] { return find<DbConnectionEditor>(QStringLiteral("db-editor")) != nullptr; }));
    ASSERT_TRUE(press(QStringLiteral("db-save")));
    // Two stored connections and the copy make three. The selection must have moved as well,
    // because the copy's id is read from it in the next step.
    ASSERT_TRUE(waitUntil([&] { return vault->allOf<DbConnectionItem>().size() == 3 && screen->selectedId().has_value() && *screen->selectedId() != kA; }, 8000));
    const QString copy = *screen->selectedId();
    EXPECT_EQ(vault->byId<DbConnectionItem>(copy)->label, QStringLiteral("alpha (copie)"));

    // Deleting another connection keeps the selection; deleting the selected one clears it.
    const auto confirmDelete = [&] {
        // The dialog's button is searched in the whole window by its label and visibility. The
        // wait ends with the first button activated, so the deletion is confirmed a single time.
        EXPECT_TRUE(waitUntil([&] {
            for (QmButton* button : window->findChildren<QmButton*>()) {
                if (button->isVisible() && button->label() == QStringLiteral("Delete")) {
                    button->activate();
                    return true;
                }
            }
            return false;
        }));
    };
    screen->connectionMenu(*vault->byId<DbConnectionItem>(kB), window->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(pick(QStringLiteral("Delete")));
    confirmDelete();
    ASSERT_TRUE(waitUntil([&] { return vault->byId<DbConnectionItem>(kB) == nullptr; }, 8000));
    // The deleted connection was not the selected one, so the copy stays selected; the second
    // deletion then hits the selection itself and has to leave it empty.
    EXPECT_EQ(screen->selectedId(), copy);
    screen->connectionMenu(*vault->byId<DbConnectionItem>(copy), window->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(pick(QStringLiteral("Delete")));
    confirmDelete();
    ASSERT_TRUE(waitUntil([&] { return !screen->selectedId().has_value(); }, 8000));
    EXPECT_NE(find<QmEmptyState>(QStringLiteral("data-empty")), nullptr);
}

TEST_F(DataScreenTest, AFailedConnectionIsRetriedFromItsRow)
{
    // No server is started in this test, so the connection gets an unused port and fails by
    // itself, without a wrong password or a stopped server being needed.
    DbConnectionItem broken = item(kA, QStringLiteral("nowhere"), DbEngine::postgres);
    store(broken);
    DataScreen* screen = mount();
    ASSERT_TRUE(press(QStringLiteral("data-conn-row-") + kA));
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("data-state-failed")) != nullptr; }, 15000));
    auto* dot = find<DbStatusDot>(QStringLiteral("data-conn-status-") + kA + QStringLiteral("-failed"));
    ASSERT_NE(dot, nullptr);
    EXPECT_FALSE(dot->pulsing());
    EXPECT_EQ(dot->color(), tokens().colors.danger);
    EXPECT_DOUBLE_EQ(dot->opacity(), 1.0);
    const DbSessionPtr first = manager->sessionOf(kA);
    // The states are collected through a listener, because connecting can be over between two
    // polls. The list is declared before the subscription, so it is destroyed after it and the
    // callback never writes to a list that is gone.
    std::vector<DbSessionState> states;
    auto watching = first->onChange([&] { states.push_back(first->state()); });
    ASSERT_TRUE(press(QStringLiteral("data-conn-row-") + kA));
    // Tapped again: it connects again (and fails again).
    ASSERT_TRUE(waitUntil([&] { return std::count(states.begin(), states.end(), DbSessionState::failed) > 0; }, 15000));
    // The listener is attached to the session from the first attempt. That it sees connecting
    // shows that the retry reuses this session object instead of making a new one. The count of
    // failed is needed because the panel still shows the first failure at this time.
    EXPECT_EQ(states.front(), DbSessionState::connecting);
    EXPECT_EQ(screen->selectedId(), kA);
    ASSERT_TRUE(press(QStringLiteral("data-conn-row-") + kA));
    // Each tap on a failed row tries again; the failure comes back from the resolver's thread.
    EXPECT_TRUE(waitUntil([&] { return find<QmEmptyState>(QStringLiteral("data-state-failed")) != nullptr; }, 15000));
}

TEST_F(DataScreenTest, StatusDotsPulseOnlyWhileConnectingAndBadgesShowTheEngine)
{
    for (const auto& [state, pulses] : std::vector<std::pair<DbSessionState, bool>>{
             {DbSessionState::idle, false}, {DbSessionState::connecting, true}, {DbSessionState::ready, false},
             {DbSessionState::failed, false}, {DbSessionState::closed, false}}) {
        DbStatusDot dot(state, window.get());
        EXPECT_EQ(dot.pulsing(), pulses) << enumName(state);
        // Each dot is switched to ready, whatever it began with. For the connecting one this
        // proves that the pulse stops and the opacity returns to 1.0 instead of staying where the
        // pulse left it.
        dot.setState(DbSessionState::ready);
        EXPECT_FALSE(dot.pulsing());
        EXPECT_DOUBLE_EQ(dot.opacity(), 1.0);
        EXPECT_EQ(dot.color(), tokens().colors.success);
    }
    EXPECT_EQ(DbStatusDot::kPulseMs, 900);
    struct Case {
        DbEngine engine;
        const char* letters;
        GroupColor color;
    };
    for (const Case& c : {Case{DbEngine::mysql, "My", GroupColor::blue}, Case{DbEngine::mariadb, "Ma", GroupColor::teal},
                          Case{DbEngine::postgres, "Pg", GroupColor::violet}}) {
        EXPECT_EQ(dbEngineLetters(c.engine), QString::fromLatin1(c.letters));
        EXPECT_EQ(dbEngineColor(c.engine), c.color);
    }
}

TEST_F(DataScreenTest, NarrowShowsOneViewAtATimeWithTheTableSheet)
{
    startServer(DbEngine::postgres);
    seed();
    store(item(kA, QStringLiteral("pg"), DbEngine::postgres));
    // At 720 pixels the screen still shows pane and content side by side, and at 719 it is narrow.
    // The two widths pin the limit from both sides.
    DataScreen* screen = mount(720, 700);
    EXPECT_FALSE(screen->narrow());
    EXPECT_NE(screen->pane(), nullptr);
    screen->open(*vault->byId<DbConnectionItem>(kA));
    ASSERT_TRUE(waitReady(kA));
    EXPECT_TRUE(screen->pane()->isVisible());
    EXPECT_EQ(find<QWidget>(QStringLiteral("data-back")), nullptr);

    // The screen is resized while connected, so the change of layout has to keep the open
    // connection and replace the pane with a back button and a table button.
    screen->resize(719, 700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen->narrow());
    EXPECT_EQ(find<DbConnectionsPane>(QStringLiteral("data-pane")), nullptr);
    ASSERT_NE(find<QWidget>(QStringLiteral("data-back")), nullptr);
    auto* pickButton = find<QmButton>(QStringLiteral("data-pick-table"));
    ASSERT_NE(pickButton, nullptr);
    EXPECT_EQ(pickButton->label(), QStringLiteral("Pick a table"));

    ASSERT_TRUE(press(QStringLiteral("data-pick-table")));
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("data-table-sheet")) != nullptr; }));
    const QString dbKey = DbSchemaTree::databaseKey(kA, QStringLiteral("qm_data"));
    // The sheet contains the same kind of tree as the pane, under the same object names, and
    // opening a database there is recorded in the same expanded set.
    ASSERT_TRUE(waitUntil([&] { return press(QStringLiteral("data-db-") + kA + QStringLiteral("-qm_data")); }));
    EXPECT_TRUE(screen->expanded().contains(dbKey));
    const bool picked = waitUntil([&] { return press(QStringLiteral("data-table-") + kA + QStringLiteral("-qm_data-people")); }, 8000);
    if (!picked) {
        // If the table never shows up, the entries of all trees are written to the log, with the
        // visibility of their tree, to tell a missing table from one that is present but hidden.
        for (auto* tree : window->findChildren<DbSchemaTree*>()) {
            for (const auto& e : tree->entries()) {
                ADD_FAILURE() << tree->isVisible() << " " << e.key.toStdString() << " " << e.name.toStdString();
            }
        }
    }
    ASSERT_TRUE(picked);
    ASSERT_TRUE(waitUntil([&] { return find<DbTableView>(QStringLiteral("data-rows-qm_data-people")) != nullptr; }));
    EXPECT_EQ(find<QmButton>(QStringLiteral("data-pick-table"))->label(), QStringLiteral("people"));

    ASSERT_TRUE(press(QStringLiteral("data-back")));
    EXPECT_FALSE(screen->selectedId().has_value());
    ASSERT_TRUE(waitUntil([&] { return find<DbConnectionsPane>(QStringLiteral("data-pane")) != nullptr; }));
    // Without a selection the narrow screen is filled by the list of connections, so the empty
    // state that a wide one shows beside the list has no place.
    EXPECT_EQ(find<QmEmptyState>(QStringLiteral("data-empty")), nullptr);
}

TEST_F(DataScreenTest, FollowsTheNavigationInput)
{
    store(item(kA, QStringLiteral("a"), DbEngine::mysql));
    store(item(kB, QStringLiteral("b"), DbEngine::mysql));
    // The target is set before the screen exists, so it has to be read when the screen is made.
    // The later calls cover changes that arrive while it is shown.
    container->notifier(navProvider).openData(kB);
    DataScreen* screen = mount();
    EXPECT_EQ(screen->selectedId(), kB);
    container->notifier(navProvider).openData(std::nullopt);
    // A data target without a connection means showing the data screen as it is, so the selection
    // stays.
    EXPECT_EQ(screen->selectedId(), kB);
    container->notifier(navProvider).openData(kA);
    EXPECT_EQ(screen->selectedId(), kA);
    ASSERT_NE(find<QWidget>(QStringLiteral("data-conn-") + kA), nullptr);
    // The port is chosen when the item is made, so the expected text takes it from the stored
    // connection.
    EXPECT_EQ(screen->workspace()->subtitle(), QStringLiteral("MySQL · nobody@127.0.0.1:") + QString::number(vault->byId<DbConnectionItem>(kA)->port));
}

TEST_F(DataScreenTest, TheShellShowsItForADataTarget)
{
    const ShellViews views = container->read(shellViewsProvider);
    // The factory is stored as a callable that may be empty, and calling an empty one would throw,
    // so it is tested first.
    ASSERT_TRUE(static_cast<bool>(views.data));
    QWidget* view = views.data(*container, WidthClass::wide, window.get());
    EXPECT_NE(qobject_cast<DataScreen*>(view), nullptr);
    delete view;
}

TEST_F(DataScreenTest, AnExpandedTreeLeavesNoBandBeforeTheNextConnection)
{
    startServer(DbEngine::mariadb);
    store(item(kA, QStringLiteral("alpha"), DbEngine::mariadb));
    store(item(kB, QStringLiteral("beta"), DbEngine::mariadb));
    DataScreen* screen = mount();
    screen->connectItem(*vault->byId<DbConnectionItem>(kA));
    ASSERT_TRUE(waitReady(kA));
    QWidget* next = nullptr;
    DbSchemaTree* tree = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        next = find<QWidget>(QStringLiteral("data-conn-row-") + kB);
        // Both pointers are found anew in each pass, as a rebuild can replace the widgets.
        // Clearing the tree here keeps one from an earlier pass from satisfying the condition.
        tree = nullptr;
        if (next != nullptr) {
            for (DbSchemaTree* shown : next->parentWidget()->findChildren<DbSchemaTree*>()) {
                if (!shown->isHidden()) {
                    tree = shown;
                }
            }
        }
        return tree != nullptr && find<QWidget>(QStringLiteral("data-db-") + kA + QStringLiteral("-qm_data")) != nullptr;
    }));
    QCoreApplication::processEvents();
    // QRect::bottom() is the last row inside the rectangle, so one is added for the edge. A tree
    // at 40 with a height of 60 has its bottom at 99, and the next row must start at 100.
    EXPECT_EQ(tree->geometry().bottom() + 1, next->geometry().top()) << "the next connection follows the tree's last line";
    // A tree stretched beyond its size hint would also touch the next row but show an empty band
    // at its end, so the height is checked separately.
    EXPECT_EQ(tree->height(), tree->sizeHint().height());
}

// Demo mode's data screen, composed as the program composes a container without a bundle of its
// own (a new demo engine's): its own database manager connects and tests a connection of the
// demo's vault against a real server, and its sessions end with the container.
TEST_F(DataScreenTest, TheDemosDataScreenConnectsAndTestsThroughAManagerOfItsOwn)
{
    startServer(DbEngine::postgres);
    // The fixture's container replaces the engine with its own bundle; this one gets the program's
    // overrides alone and so makes a demo engine for itself.
    auto demoContainer = std::make_unique<providers::ProviderContainer>(programOverrides());
    const EngineServices demo = demoContainer->read(engineProvider);
    ASSERT_NE(demo.vault, nullptr) << "a demo engine's bundle, not an empty one";
    const std::shared_ptr<DbManager> demoManager = demoContainer->read(dbManagerProvider);
    ASSERT_NE(demoManager, nullptr);
    EXPECT_NE(demoManager, container->read(dbManagerProvider));
    {
        // A third container in a scope of its own is compared with the first demo one and
        // destroyed at the brace, before the demo connection is made.
        providers::ProviderContainer other(programOverrides());
        EXPECT_NE(other.read(vaultProvider), demo.vault) << "each container gets a new demo engine";
        EXPECT_NE(other.read(dbManagerProvider), demoManager);
    }

    // The item carries the address of the running server, so the demo vault leads to a real
    // connection.
    const DbConnectionItem shown = item(kA, QStringLiteral("demo db"), DbEngine::postgres);
    waitForTask(demo.vault->upsert(VaultItem(shown)));
    auto* screen = new DataScreen(*demoContainer, window.get());
    screen->setGeometry(0, 0, 1200, 760);
    screen->show();
    QCoreApplication::processEvents();
    screen->connectItem(shown);
    ASSERT_TRUE(waitUntil([&] {
        const auto session = demoManager->sessionOf(kA);
        return session && session->state() == DbSessionState::ready;
    }, 15000));
    EXPECT_EQ(manager->sessionOf(kA), nullptr) << "the other container's manager is not used";

    auto* editor = new DbConnectionEditor(*demoContainer, shown, std::nullopt, window.get());
    editor->show();
    waitForTask(editor->runTest());
    EXPECT_EQ(editor->testState(), DbConnectionEditor::TestState::ok) << editor->testMessage().value_or(QString()).toStdString();
    // Editor and screen were built on the demo container, so they are deleted before it is reset
    // below.
    delete editor;
    delete screen;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    demoContainer.reset();
    // The test still holds a shared pointer, so the manager object outlives the container and can
    // be asked. That it has no session any more shows that the container ended the sessions and
    // did not merely drop its own pointer.
    EXPECT_EQ(demoManager->sessionOf(kA), nullptr) << "disposed with its container";
}

TEST_F(DataScreenTest, Screenshots)
{
    registerShippedFonts();
    startServer(DbEngine::mariadb);
    seed();
    const QDir out(QDir::current().filePath(QStringLiteral("data_screen_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    store(item(kA, QStringLiteral("Production MariaDB with a rather long label"), DbEngine::mariadb));
    // This connection is listed to show another badge and is never connected; the running server
    // is a MariaDB one.
    store(item(kB, QStringLiteral("analytics"), DbEngine::postgres));
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [label, width] : std::vector<std::pair<QString, int>>{
                 {QStringLiteral("wide"), 1200}, {QStringLiteral("medium"), 820}, {QStringLiteral("narrow"), 390}}) {
            makeWindow(kitTheme(theme), {width, 640});
            window->setAutoFillBackground(true);
            DataScreen* screen = mount(width, 640);
            // The table is chosen before connecting, so the rows view appears as soon as the
            // session is ready and no clicks through the tree are needed.
            screen->selectTable(kA, DbTableRef{QStringLiteral("qm_data"), QStringLiteral("people")});
            screen->connectItem(*vault->byId<DbConnectionItem>(kA));
            ASSERT_TRUE(waitReady(kA));
            auto* rows = static_cast<DbTableView*>(nullptr);
            ASSERT_TRUE(waitUntil([&] { return (rows = find<DbTableView>(QStringLiteral("data-rows-qm_data-people"))) != nullptr; }));
            ASSERT_TRUE(waitUntil([&] { return !rows->loading(); }, 8000));
            // The tree stands beside the content in the wide and medium pictures. At 390 it would
            // be in a sheet, so nothing is expanded there.
            if (width > 720) {
                const QString dbKey = DbSchemaTree::databaseKey(kA, QStringLiteral("qm_data"));
                // toggle() would fold a database that is already open, so it is called for a
                // closed one alone.
                if (!screen->expanded().contains(dbKey)) {
                    screen->toggle(dbKey);
                }
                waitUntil([&] { return find<QmInteractive>(QStringLiteral("data-table-") + kA + QStringLiteral("-qm_data-people")) != nullptr; });
            }
            saveShot(out, QStringLiteral("data_%1_%2").arg(label, QString::fromLatin1(theme)));
            // The menu button has to stay within the window at all three widths, in spite of the
            // long connection label.
            EXPECT_TRUE(fullyInside(find<QWidget>(QStringLiteral("data-more")), window.get())) << label.toStdString();
            screen->setTab(kA, 2);
            auto* console = find<DbSqlConsole>(QStringLiteral("data-sql-") + kA);
            ASSERT_NE(console, nullptr);
            console->editor()->replaceAll(QStringLiteral("SELECT id, name FROM qm_data.people WHERE id < 6"));
            waitForTask(console->run());
            saveShot(out, QStringLiteral("data_query_%1_%2").arg(label, QString::fromLatin1(theme)));
            screen->setTab(kA, 3);
            waitUntil([&] { return find<QWidget>(QStringLiteral("data-user-root@localhost")) != nullptr; }, 8000);
            saveShot(out, QStringLiteral("data_users_%1_%2").arg(label, QString::fromLatin1(theme)));
            // The next round mounts a new screen on the same manager, so the session is closed
            // here to let that round connect from the beginning.
            waitForTask(manager->closeSession(kA));
            delete screen;
        }
    }
}

} // namespace
} // namespace qm::test
