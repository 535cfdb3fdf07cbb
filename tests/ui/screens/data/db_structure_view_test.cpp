// The Structure tab against a real MariaDB: the table's columns in a read-only grid, the failure
// of a session that is not ready, and a view closed before its answer; screenshots at three
// widths in two themes.

#include "ui/screens/data/db_structure_view.h"

#include "db/db_session_impl.h"
#include "support/db_servers.h"
#include "support/screen_checks.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/data/db_grid.h"

#include <QDir>

namespace qm::test {
namespace {

// Opens the session and makes the table that the views describe. A view gets just the session and
// the two names and loads by itself, so the tests wait on its phase.
class DbStructureViewTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        QString error;
        ASSERT_TRUE(server.start(error)) << error.toStdString();
        session = std::make_shared<DbSessionImpl>(server.item(), &clientFor, DbTunnelOpener{});
        waitForTask(session->open());
        ASSERT_EQ(session->state(), DbSessionState::ready) << session->error().value_or(QString()).toStdString();
        // Each column covers another case: a key that counts up, a column that must have a value
        // and has a default, and one that may be NULL.
        waitForTask(session->query(QStringLiteral("CREATE TABLE qm_data.orders (id INT AUTO_INCREMENT PRIMARY KEY, "
                                                  "label VARCHAR(40) NOT NULL DEFAULT 'new', note TEXT NULL)")));
    }

    // The view is owned by the window and may still be loading when it is returned.
    DbStructureView* makeView(QSize size = {700, 320})
    {
        auto* view = new DbStructureView(session, QStringLiteral("qm_data"), QStringLiteral("orders"), window.get());
        view->setGeometry(QRect(QPoint(0, 0), size));
        view->show();
        return view;
    }

    // Declared before session, so that the session is released first when the fixture is
    // destroyed.
    DbServer server{DbEngine::mariadb};
    std::shared_ptr<DbSessionImpl> session;
};

TEST_F(DbStructureViewTest, ListsTheColumnsInAReadOnlyGrid)
{
    DbStructureView* view = makeView();
    EXPECT_EQ(view->objectName(), QStringLiteral("data-structure-qm_data-orders"));
    // Waits for either outcome, so a failed load is reported next with its error text and not as a
    // timeout.
    ASSERT_TRUE(waitUntil([&] { return view->phase() != DbStructureView::Phase::loading; }));
    ASSERT_EQ(view->phase(), DbStructureView::Phase::shown) << view->errorText().toStdString();
    auto* badge = view->findChild<QmBadge*>(QStringLiteral("data-structure-count"));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    DbGrid* grid = view->grid();
    ASSERT_NE(grid->result(), nullptr);
    EXPECT_EQ(grid->result()->columns, (QStringList{QStringLiteral("Column"), QStringLiteral("Type"), QStringLiteral("Null"),
                                                    QStringLiteral("Key"), QStringLiteral("Default"), QStringLiteral("Extra")}));
    // Fatal, because the rows are read by index below.
    ASSERT_EQ(grid->result()->rows.size(), 3u);
    const auto& id = grid->result()->rows[0];
    EXPECT_EQ(id[0].toString(), QStringLiteral("id"));
    EXPECT_EQ(id[2].toString(), QStringLiteral("NO"));
    EXPECT_EQ(id[3].toString(), QStringLiteral("PRI"));
    // A missing default stays a real NULL, distinct from an empty text.
    EXPECT_TRUE(id[4].isNull()) << "no default shows as NULL";
    EXPECT_EQ(id[5].toString(), QStringLiteral("auto_increment"));
    // Row 2 is note, the one column declared NULL.
    EXPECT_EQ(grid->result()->rows[2][2].toString(), QStringLiteral("YES"));
    // Read only: nothing opens an editor, nothing sorts.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(grid->model()->index(1, 1)).center());
    // The double click went to row 1, column 1, which is the type of label.
    EXPECT_EQ(grid->editingCell(), std::nullopt);
    EXPECT_EQ(grid->sortColumn(), std::nullopt);
}

TEST_F(DbStructureViewTest, ASessionThatIsNotReadySaysClosedAndAClosedViewWaitsForNothing)
{
    // Closed before the view is made, so the load has to end in the failed phase and not stay at
    // loading.
    waitForTask(session->close());
    DbStructureView* view = makeView();
    ASSERT_TRUE(waitUntil([&] { return view->phase() != DbStructureView::Phase::loading; }));
    EXPECT_EQ(view->phase(), DbStructureView::Phase::failed);
    EXPECT_EQ(view->errorText(), QStringLiteral("closed"));

    waitForTask(session->open());
    // Deleted with no events run in between, so its answer may still be on the way.
    auto* gone = makeView();
    delete gone;
    // The answer that comes later finds no view; a fresh one still loads.
    DbStructureView* again = makeView();
    // The wait runs the event loop, so a late answer for the deleted view would arrive during it,
    // while the new view loads over the same session.
    ASSERT_TRUE(waitUntil([&] { return again->phase() == DbStructureView::Phase::shown; }));
}

TEST_F(DbStructureViewTest, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("db_structure_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [label, width] : std::vector<std::pair<QString, int>>{
                 {QStringLiteral("wide"), 1100}, {QStringLiteral("medium"), 760}, {QStringLiteral("narrow"), 390}}) {
            // Each picture gets a new window for its theme and width, and a new view that loads
            // the columns again.
            makeWindow(kitTheme(theme), {width, 300});
            window->setAutoFillBackground(true);
            DbStructureView* view = makeView({width, 300});
            // The picture is taken in the shown phase, so it holds the columns and not the loading
            // state.
            ASSERT_TRUE(waitUntil([&] { return view->phase() == DbStructureView::Phase::shown; }));
            const QImage image = grabTo(window.get(), out.filePath(QStringLiteral("db_structure_%1_%2.png").arg(label, QString::fromLatin1(theme))));
            // Even at a width of 390 the grid and the count badge must lie wholly within the
            // window.
            EXPECT_TRUE(fullyInside(view->grid(), window.get()));
            EXPECT_TRUE(fullyInside(view->findChild<QmBadge*>(QStringLiteral("data-structure-count")), window.get()));
            EXPECT_FALSE(image.isNull());
        }
    }
}

} // namespace
} // namespace qm::test
