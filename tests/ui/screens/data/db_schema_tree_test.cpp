// The schema tree over a real MariaDB session: its lines in each session state, tables loaded on
// demand into the session's cache, selection by database and table, and the owner's callbacks;
// screenshots at three widths in two themes.

#include "ui/screens/data/db_schema_tree.h"

#include "db/db_session_impl.h"
#include "support/db_servers.h"
#include "support/screen_checks.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QTest>

namespace qm::test {
namespace {

using Kind = DbSchemaEntry::Kind;

// Stands in for the owner of the tree. The tree reports a tap through a signal, the fixture
// changes expanded or selected, and apply() hands both back with setState. A test that writes to
// these members itself must call apply() afterwards, or the tree goes on with the old state.
class DbSchemaTreeTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        QString error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its server.
        ASSERT_TRUE(server.start(error)) << error.toStdString();
        // Two databases get a table called orders, so a selection by table name alone would mark
        // two lines. empty_db covers a database without tables. ANALYZE TABLE refreshes the
        // engine's row estimate, which the tests expect as "≈ 3" for items. qm_data is not created
        // here, so it has to come with the server.
        ASSERT_TRUE(server.adminSql(QStringLiteral(
            "CREATE DATABASE shop; CREATE TABLE shop.orders (id INT PRIMARY KEY); CREATE TABLE shop.items (id INT PRIMARY KEY);"
            "CREATE TABLE qm_data.orders (id INT PRIMARY KEY); CREATE DATABASE empty_db;"
            "INSERT INTO shop.items VALUES (1), (2), (3); ANALYZE TABLE shop.items;")));
        // The session is built but not opened. Each test opens it when it wants to, so one of them
        // can see the tree before any connection.
        session = std::make_shared<DbSessionImpl>(server.item(), &clientFor, DbTunnelOpener{});
    }

    // The window is the parent and owns the tree. Both signals are connected before the first
    // apply().
    DbSchemaTree* makeTree(int width = 320, int height = 480)
    {
        auto* tree = new DbSchemaTree(session, 1, true, window.get());
        tree->setGeometry(0, 0, width, height);
        // The owner's part: the expanded set and the selection, changed as taps ask.
        QObject::connect(tree, &DbSchemaTree::toggleRequested, tree, [this, tree](const QString& key) {
            // Each request is noted before it is answered, repeats included, so a test can count
            // how often the tree asked.
            toggled << key;
            // erase() returns how many keys it removed. The first tap on shop removes 0, so the
            // key goes in and the database opens; the second removes 1 and the database closes.
            if (!expanded.erase(key)) {
                expanded.insert(key);
            }
            apply(tree);
        });
        QObject::connect(tree, &DbSchemaTree::tableSelected, tree, [this, tree](const DbTableRef& table) {
            selected = table;
            apply(tree);
        });
        tree->show();
        // Whatever a test put into expanded and selected beforehand reaches the new tree here; the
        // screenshots rely on that.
        apply(tree);
        return tree;
    }

    void apply(DbSchemaTree* tree) { tree->setState(selected, expanded); }

    // Turns the entries into text that can be compared whole: two spaces per level, the name, the
    // detail in brackets and a star when selected. A selected table at level 2 with the detail "≈
    // 0" reads "    orders (≈ 0) *".
    QStringList lines(const DbSchemaTree* tree) const
    {
        QStringList out;
        for (const DbSchemaEntry& entry : tree->entries()) {
            // The system databases come with the server and would clutter each expected list. Just
            // their own database lines are dropped: tables under an expanded one would still be
            // listed.
            if (entry.kind == Kind::database && (entry.name == QStringLiteral("information_schema") || entry.name == QStringLiteral("mysql")
                                                  || entry.name == QStringLiteral("performance_schema") || entry.name == QStringLiteral("sys"))) {
                continue;
            }
            // One arg() call with all four strings fills the places in a single pass, so a name
            // that contains "%1" is not expanded again.
            out << QStringLiteral("%1%2%3%4").arg(QString(entry.level * 2, QLatin1Char(' ')), entry.name,
                                                 entry.detail ? QStringLiteral(" (") + *entry.detail + QLatin1Char(')') : QString(),
                                                 entry.selected ? QStringLiteral(" *") : QString());
        }
        return out;
    }

    // The key under which a database stands in expanded and toggled. It is made from the
    // connection's id and the database name, so the session must already exist.
    QString key(const QString& database) const { return DbSchemaTree::databaseKey(session->item().id, database); }

    // Declared before session, so it is destroyed after it: the fixture lets go of its session
    // while the server object still exists.
    DbServer server{DbEngine::mariadb};
    std::shared_ptr<DbSessionImpl> session;
    std::set<QString> expanded;
    std::optional<DbTableRef> selected;
    QStringList toggled;
};

// One tree is kept through three states: not yet opened, refused, ready. After the refusal its
// entries are read without apply(), so the tree has to follow the session by itself.
TEST_F(DbSchemaTreeTest, FollowsTheSessionState)
{
    DbSchemaTree* tree = makeTree();
    EXPECT_EQ(lines(tree), QStringList{QStringLiteral("  Connect")});
    // A copy, so server.item() keeps the right password for the second attempt. The id is the same
    // in both, and with it the keys in expanded.
    DbConnectionItem wrong = server.item();
    wrong.password = QStringLiteral("nope");
    session->setItem(wrong);
    waitForTask(session->open());
    const std::vector<DbSchemaEntry> failed = tree->entries();
    // The error is the one line left: neither Connect nor a database stands beside it.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].error);
    // 1045 is MariaDB's code for a refused login. Just the start is compared, because the rest is
    // the server's own wording.
    EXPECT_TRUE(failed[0].name.startsWith(QStringLiteral("server: 1045: "))) << failed[0].name.toStdString();

    expanded.insert(key(QStringLiteral("shop")));
    session->setItem(server.item());
    waitForTask(session->open());
    apply(tree);
    // The expanded set survived the failure: the tables load on the first build.
    ASSERT_TRUE(waitUntil([&] { return session->tableCache().contains(QStringLiteral("shop")); }));
    // The detail of a database needs its tables. shop is expanded and loaded, so it says "2
    // tables"; empty_db and qm_data are closed and carry no detail.
    EXPECT_EQ(lines(tree), (QStringList{QStringLiteral("  empty_db"), QStringLiteral("  qm_data"),
                                        QStringLiteral("  shop (2 tables)"), QStringLiteral("    items (≈ 3)"),
                                        QStringLiteral("    orders (≈ 0)")}));
}

// Here the session is ready before the tree exists, so the tree must read the present state and
// not wait for a change.
TEST_F(DbSchemaTreeTest, ExpandsLoadsAndSelectsThroughTheOwner)
{
    waitForTask(session->open());
    DbSchemaTree* tree = makeTree();
    // Spelled out by hand, which pins the form of the row keys: data-db-, the connection's id,
    // then the database.
    const QString shopKey = QStringLiteral("data-db-") + session->item().id + QStringLiteral("-shop");
    QmInteractive* shop = tree->rowFor(shopKey);
    ASSERT_NE(shop, nullptr);
    // The toggle leads to new rows, so the shop pointer is not used after this; later steps ask
    // rowFor() again.
    shop->activate();
    EXPECT_EQ(toggled, QStringList{key(QStringLiteral("shop"))});
    // "Loading" until the tables come, unless the worker answered before the tap returned.
    const QStringList afterTap = lines(tree);
    EXPECT_TRUE(afterTap.contains(QStringLiteral("    Loading")) || afterTap.contains(QStringLiteral("    items (≈ 3)")))
        << afterTap.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(waitUntil([&] { return lines(tree).contains(QStringLiteral("    items (≈ 3)")); }));

    // The same name in two databases: only the chosen database's line is selected.
    expanded.insert(key(QStringLiteral("qm_data")));
    // Put into the set directly and not by a tap, so toggled does not grow.
    expanded.insert(key(QStringLiteral("empty_db")));
    apply(tree);
    // The two databases load separately; the wait ends once neither shows its Loading line.
    ASSERT_TRUE(waitUntil([&] { return !lines(tree).contains(QStringLiteral("    Loading")); }));
    QmInteractive* orders = tree->rowFor(QStringLiteral("data-table-") + session->item().id + QStringLiteral("-shop-orders"));
    ASSERT_NE(orders, nullptr);
    orders->activate();
    EXPECT_EQ(selected, (DbTableRef{QStringLiteral("shop"), QStringLiteral("orders")}));
    // Covers the three wordings of the count: no table, 1 table, 2 tables. An expanded database
    // without tables also gets a line of its own below it.
    EXPECT_EQ(lines(tree), (QStringList{QStringLiteral("  empty_db (no table)"), QStringLiteral("    Empty table"),
                                        QStringLiteral("  qm_data (1 table)"), QStringLiteral("    orders (≈ 0)"),
                                        QStringLiteral("  shop (2 tables)"), QStringLiteral("    items (≈ 3)"),
                                        QStringLiteral("    orders (≈ 0) *")}));

    // Estimates read as the engine gives them, without digit grouping.
    EXPECT_EQ(AppLocalizations::of(tree).dataRowsApprox(1200), QStringLiteral("≈ 1200"));

    // Collapsing keeps the cache: expanding again asks nothing.
    tree->rowFor(shopKey)->activate();
    EXPECT_FALSE(lines(tree).contains(QStringLiteral("    items (≈ 3)")));
    tree->rowFor(shopKey)->activate();
    // Read with no wait after the tap, so the tables have to come from the cache.
    EXPECT_TRUE(lines(tree).contains(QStringLiteral("    items (≈ 3)")));
}

// By keys alone: Space opens a database and Enter picks a table; the rows are made again each
// time, and the keyboard stays on the line it was on.
TEST_F(DbSchemaTreeTest, KeysOpenADatabaseAndPickATableAndTheKeyboardKeepsItsLine)
{
    waitForTask(session->open());
    DbSchemaTree* tree = makeTree();
    const QString prefix = QStringLiteral("data-db-") + session->item().id;
    const QString shopKey = prefix + QStringLiteral("-shop");
    const QString itemsKey = QStringLiteral("data-table-") + session->item().id + QStringLiteral("-shop-items");
    // A focused widget that is hidden counts as none, so a row already replaced cannot pass for
    // the one on screen. The result is a std::string, which GoogleTest prints readably on a
    // mismatch.
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        return (focus != nullptr && focus->isVisible() ? focus->objectName() : QStringLiteral("(none)")).toStdString();
    };
    ASSERT_NE(tree->rowFor(shopKey), nullptr);
    // A hidden widget does not take the focus at once, so the row must be on screen before
    // setFocus.
    ASSERT_TRUE(waitUntil([&] { return tree->rowFor(shopKey)->isVisible(); }));
    tree->rowFor(shopKey)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focusName(), shopKey.toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(toggled, QStringList{key(QStringLiteral("shop"))});
    ASSERT_TRUE(waitUntil([&] { return tree->rowFor(itemsKey) != nullptr; }));
    // Pending events run first, so the focus is read after the new rows have settled.
    QCoreApplication::processEvents();
    EXPECT_EQ(focusName(), shopKey.toStdString());
    // Tab goes from the database to its first table; items stands before orders.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(focusName(), itemsKey.toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(selected, (DbTableRef{QStringLiteral("shop"), QStringLiteral("items")}));
    QCoreApplication::processEvents();
    // Picking a table calls setState, so this may be a new row; the focus has to be on the one
    // with the same name.
    EXPECT_EQ(focusName(), itemsKey.toStdString());
}

// Readers are told a tree of tree items, the databases with their open or closed state; the
// arrows walk it: Down and Up between lines, Right opens a database and then enters it, Left goes
// back to the database and then closes it, Home and End to the first and last line.
TEST_F(DbSchemaTreeTest, ReadersAndTheArrowsMeetATree)
{
    waitForTask(session->open());
    DbSchemaTree* tree = makeTree();
    const QString shopKey = QStringLiteral("data-db-") + session->item().id + QStringLiteral("-shop");
    const QString itemsKey = QStringLiteral("data-table-") + session->item().id + QStringLiteral("-shop-items");
    const QString ordersKey = QStringLiteral("data-table-") + session->item().id + QStringLiteral("-shop-orders");
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && focus->isVisible() ? focus->objectName() : QStringLiteral("(none)");
    };
    // Sends the key to whatever has the focus at that moment, because the row may have been
    // replaced since the last press. Events are run afterwards so the next check sees the result.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCoreApplication::processEvents();
    };
    auto* body = tree->findChild<QWidget*>(QStringLiteral("data-schema-tree"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(body)->role(), QAccessible::Tree);
    // Asks for the row and its interface anew on each call; one kept from before a toggle could
    // belong to a row that is gone.
    const auto shopState = [&] { return QAccessible::queryAccessibleInterface(tree->rowFor(shopKey))->state(); };
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tree->rowFor(shopKey))->role(), QAccessible::TreeItem);
    EXPECT_TRUE(shopState().expandable);
    // collapsed and expanded are separate flags in QAccessible::State, so each is checked.
    EXPECT_TRUE(shopState().collapsed);
    EXPECT_FALSE(shopState().expanded);

    ASSERT_TRUE(waitUntil([&] { return tree->rowFor(shopKey)->isVisible(); }));
    tree->rowFor(shopKey)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Right);
    EXPECT_EQ(toggled, QStringList{key(QStringLiteral("shop"))});
    ASSERT_TRUE(waitUntil([&] { return tree->rowFor(itemsKey) != nullptr && tree->rowFor(itemsKey)->isVisible(); }));
    // The first Right opens shop and leaves the focus there. The second, on the open database,
    // moves to its first table and toggles nothing.
    EXPECT_EQ(focusName(), shopKey);
    EXPECT_TRUE(shopState().expanded);
    const QAccessible::State table = QAccessible::queryAccessibleInterface(tree->rowFor(itemsKey))->state();
    EXPECT_FALSE(table.expandable) << "a table opens nothing";

    press(Qt::Key_Right);
    EXPECT_EQ(focusName(), itemsKey) << "an open database is entered";
    press(Qt::Key_Down);
    EXPECT_EQ(focusName(), ordersKey);
    // Pressed on orders, the second table, so the jump to shop is told apart from a step to the
    // line above, which is items.
    press(Qt::Key_Left);
    EXPECT_EQ(focusName(), shopKey) << "a table goes back to its database";
    press(Qt::Key_Left);
    EXPECT_EQ(toggled.size(), 2) << "and the database closes";
    EXPECT_EQ(focusName(), shopKey);
    EXPECT_TRUE(shopState().collapsed);
    // The databases above shop include system ones, so the test asks just for another database and
    // does not name it.
    press(Qt::Key_Up);
    EXPECT_TRUE(focusName().startsWith(QStringLiteral("data-db-")) && focusName() != shopKey) << focusName().toStdString();
    press(Qt::Key_End);
    // Taken from entries() and not from lines(), which leaves the system databases out although
    // the keyboard visits them.
    EXPECT_EQ(focusName(), tree->entries().back().key);
    press(Qt::Key_Home);
    EXPECT_EQ(focusName(), tree->entries().front().key);
    EXPECT_EQ(toggled.size(), 2) << "moving opens nothing";
}

TEST_F(DbSchemaTreeTest, Screenshots)
{
    registerShippedFonts();
    waitForTask(session->open());
    // Filled before any tree exists; each makeTree() in the loops passes them on.
    expanded = {key(QStringLiteral("shop")), key(QStringLiteral("empty_db"))};
    selected = DbTableRef{QStringLiteral("shop"), QStringLiteral("items")};
    const QDir out(QDir::current().filePath(QStringLiteral("db_schema_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [label, width] : std::vector<std::pair<QString, int>>{
                 {QStringLiteral("wide"), 420}, {QStringLiteral("medium"), 300}, {QStringLiteral("narrow"), 220}}) {
            // Theme and width belong to the window, so each of the six pictures gets a new window
            // and a new tree.
            makeWindow(kitTheme(theme), {width, 420});
            window->setAutoFillBackground(true);
            DbSchemaTree* tree = makeTree(width, 420);
            // Both expanded databases list their tables, each rebuilding the tree when it comes.
            ASSERT_TRUE(waitUntil([&] {
                // The cache belongs to the session, which all rounds share. From the second round
                // on this holds at once, and the wait for the visible row does the work.
                return session->tableCache().contains(QStringLiteral("shop"))
                       && session->tableCache().contains(QStringLiteral("empty_db"));
            }));
            // The rows made once the tables came are shown a pass or more later.
            const QString itemsKey = QStringLiteral("data-table-") + session->item().id + QStringLiteral("-shop-items");
            const auto shown = [&] { return tree->rowFor(itemsKey) != nullptr && tree->rowFor(itemsKey)->isVisible(); };
            ASSERT_TRUE(waitUntil(shown));
            // Rows waiting in deleteLater are removed now, so old ones cannot get into the
            // picture.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(waitUntil(shown)) << lines(tree).join(QLatin1Char('|')).toStdString();
            // The keyboard walked down from the selected table: its ring on the next line.
            QApplication::setActiveWindow(window.get());
            // The Tab reason marks the focus as coming from the keyboard, as a ring needs. Down
            // then moves the focus to orders while the selection stays on items.
            tree->rowFor(itemsKey)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QCoreApplication::processEvents();
            grabTo(window.get(), out.filePath(QStringLiteral("db_schema_%1_%2.png").arg(label, QString::fromLatin1(theme))));
            ASSERT_TRUE(waitUntil(shown)) << lines(tree).join(QLatin1Char('|')).toStdString();
            // Looked up after the last wait, so that the pointer belongs to a row now on screen.
            QmInteractive* items = tree->rowFor(itemsKey);
            EXPECT_TRUE(items->isSelected());
            EXPECT_TRUE(fullyInside(items, window.get()));
        }
    }
}

} // namespace
} // namespace qm::test
