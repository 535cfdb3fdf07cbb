// The Data tab against a real MariaDB: paging, page sizes, sorting, the user's filter, cells
// edited in place, rows added, deleted and copied, and a table without a primary key; screenshots
// at three widths in two themes.

#include "ui/screens/data/db_table_view.h"

#include "db/db_session_impl.h"
#include "platform/clipboard.h"
#include "support/db_servers.h"
#include "support/screen_checks.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/data/db_grid.h"

#include <QDir>
#include <QLineEdit>

namespace qm::test {
namespace {

QString toastText()
{
    QWidget* toast = QmToasts::current();
    return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
}

class DbTableViewTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        QString error;
        ASSERT_TRUE(server.start(error)) << error.toStdString();
        ASSERT_TRUE(server.adminSql(QStringLiteral(
            "USE qm_data; CREATE TABLE qm_data.people (id INT PRIMARY KEY, name VARCHAR(40), note VARCHAR(40) NULL);"
            "INSERT INTO qm_data.people SELECT seq, CONCAT('p', LPAD(seq, 3, '0')), IF(seq % 10 = 0, NULL, 'x') FROM seq_1_to_100;"
            "CREATE TABLE qm_data.loose (a INT, b VARCHAR(10)); INSERT INTO qm_data.loose VALUES (1, 'one'), (2, 'two');")));
        session = std::make_shared<DbSessionImpl>(server.item(), &clientFor, DbTunnelOpener{});
        waitForTask(session->open());
        ASSERT_EQ(session->state(), DbSessionState::ready);
        clipboard = std::make_shared<FakeClipboard>();
        setKitClipboard(clipboard);
    }

    void TearDown() override
    {
        runPendingSecretClipboardClear();
        setKitClipboard(nullptr);
        KitTest::TearDown();
    }

    DbTableView* makeView(const QString& table, QSize size = {900, 480})
    {
        auto* view = new DbTableView(session, DbTableRef{QStringLiteral("qm_data"), table}, window.get());
        view->setGeometry(QRect(QPoint(0, 0), size));
        view->show();
        settle(view);
        return view;
    }

    void settle(DbTableView* view)
    {
        ASSERT_TRUE(waitUntil([&] { return !view->loading(); }, 10000));
        QCoreApplication::processEvents();
    }

    QStringList column(DbTableView* view, int c)
    {
        QStringList out;
        for (const auto& row : view->grid()->result()->rows) {
            out << dbValueText(row.at(std::size_t(c))).value_or(QStringLiteral("NULL"));
        }
        return out;
    }

    QmIconButton* button(DbTableView* view, const char* key)
    {
        return view->findChild<QmIconButton*>(QString::fromLatin1(key));
    }

    QString fetch(const QString& sql)
    {
        QString out;
        EXPECT_TRUE(server.adminSql(sql, &out));
        return out;
    }

    DbServer server{DbEngine::mariadb};
    std::shared_ptr<DbSessionImpl> session;
    std::shared_ptr<FakeClipboard> clipboard;
};

TEST_F(DbTableViewTest, PagesSortsAndFilters)
{
    DbTableView* view = makeView(QStringLiteral("people"));
    ASSERT_EQ(view->errorText(), std::nullopt);
    EXPECT_EQ(view->rangeText(), QStringLiteral("1 to 100"));
    EXPECT_TRUE(button(view, "data-next")->isSurfaceEnabled());
    EXPECT_FALSE(button(view, "data-prev")->isSurfaceEnabled());
    view->nextPage();
    settle(view);
    EXPECT_EQ(view->offset(), 100);
    EXPECT_EQ(view->rangeText(), QStringLiteral("0"));
    EXPECT_FALSE(button(view, "data-next")->isSurfaceEnabled());
    EXPECT_TRUE(button(view, "data-prev")->isSurfaceEnabled());
    view->setPageSize(50);
    settle(view);
    EXPECT_EQ(view->offset(), 0);
    EXPECT_EQ(view->rangeText(), QStringLiteral("1 to 50"));

    view->sortBy(QStringLiteral("name"));
    settle(view);
    EXPECT_EQ(column(view, 1).first(), QStringLiteral("p001"));
    view->nextPage();
    settle(view);
    view->sortBy(QStringLiteral("name"));
    settle(view);
    EXPECT_FALSE(view->ascending());
    EXPECT_EQ(view->offset(), 0);
    EXPECT_EQ(column(view, 1).first(), QStringLiteral("p100"));

    view->applyFilter(QStringLiteral("   "));
    settle(view);
    EXPECT_EQ(view->appliedFilter(), QString());
    EXPECT_EQ(view->grid()->result()->rows.size(), 50u);
    view->applyFilter(QStringLiteral("  note IS NULL "));
    settle(view);
    EXPECT_EQ(view->rangeText(), QStringLiteral("1 to 10"));
    view->applyFilter(QStringLiteral("nosuch = 1"));
    settle(view);
    ASSERT_TRUE(view->errorText().has_value());
    EXPECT_TRUE(view->errorText()->startsWith(QStringLiteral("1054: "))) << view->errorText()->toStdString();
    EXPECT_FALSE(view->grid()->isVisible());
    view->applyFilter(QString());
    settle(view);
    EXPECT_EQ(view->errorText(), std::nullopt);
    EXPECT_TRUE(view->grid()->isVisible());
}

TEST_F(DbTableViewTest, EditsCellsByKeyAndSaysWhenTheRowIsGone)
{
    DbTableView* view = makeView(QStringLiteral("people"));
    DbGrid* grid = view->grid();
    const auto editCell = [&](int row, int column, const QString& text) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(grid->model()->index(row, column)).center());
        QCoreApplication::processEvents();
        auto* editor = grid->findChild<QLineEdit*>(QStringLiteral("db-cell-editor"));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    };
    editCell(1, 2, QStringLiteral("O'Brien"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Cell saved"); }));
    EXPECT_EQ(fetch(QStringLiteral("SELECT note FROM qm_data.people WHERE id = 2")), QStringLiteral("O'Brien"));
    EXPECT_EQ(column(view, 2).at(1), QStringLiteral("O'Brien"));

    ASSERT_TRUE(server.adminSql(QStringLiteral("DELETE FROM qm_data.people WHERE id = 3")));
    editCell(2, 2, QStringLiteral("late"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("That row is no longer there; the table was read again."); }));
    settle(view);
    EXPECT_EQ(column(view, 0).at(2), QStringLiteral("4")) << "the page was read again";
}

TEST_F(DbTableViewTest, DeletesAfterAskingAddsThroughTheFormAndCopies)
{
    DbTableView* view = makeView(QStringLiteral("people"));
    view->deleteRow(0);
    ASSERT_TRUE(waitUntil([&] { return !routes().isEmpty(); }));
    closeRoutes();
    EXPECT_EQ(fetch(QStringLiteral("SELECT COUNT(*) FROM qm_data.people")), QStringLiteral("100")) << "cancelled: nothing sent";

    view->deleteRow(0);
    ASSERT_TRUE(waitUntil([&] { return !routes().isEmpty(); }));
    QmButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QmButton* b : routes().front()->findChildren<QmButton*>()) {
            if (b->accessibleName() == QStringLiteral("Delete")) {
                confirm = b;
            }
        }
        return confirm != nullptr;
    }));
    confirm->activate();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Row deleted"); }));
    EXPECT_EQ(fetch(QStringLiteral("SELECT COUNT(*) FROM qm_data.people WHERE id = 1")), QStringLiteral("0"));

    view->addRow();
    ASSERT_TRUE(waitUntil([&] { return !routes().isEmpty() && routes().front()->findChild<DbNewRowForm*>() != nullptr; }));
    auto* form = routes().front()->findChild<DbNewRowForm*>();
    QTest::keyClicks(form->findChild<QmTextField*>(QStringLiteral("data-new-id"))->editor(), QStringLiteral("500"));
    QTest::keyClicks(form->findChild<QmTextField*>(QStringLiteral("data-new-name"))->editor(), QStringLiteral("added"));
    form->save();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Row added"); }));
    EXPECT_EQ(fetch(QStringLiteral("SELECT CONCAT(name, '/', IFNULL(note, 'NULL')) FROM qm_data.people WHERE id = 500")),
              QStringLiteral("added/NULL"));

    settle(view);
    const int tenth = 8; // id 10 after id 1 went: its note is NULL
    ASSERT_EQ(column(view, 0).at(tenth), QStringLiteral("10"));
    view->copyRow(tenth);
    ASSERT_TRUE(waitUntil([&] { return clipboard->text.has_value(); }));
    EXPECT_EQ(*clipboard->text, QStringLiteral("10\tp010\t"));
    EXPECT_EQ(pendingSecretClipboardClearCount(), 1) << "the copied row is cleared in 30 s, as the toast says";
}

TEST_F(DbTableViewTest, ATableWithoutAPrimaryKeyIsReadOnly)
{
    DbTableView* view = makeView(QStringLiteral("loose"));
    EXPECT_TRUE(view->primaryKey().isEmpty());
    auto* banner = view->findChild<QmBanner*>(QStringLiteral("data-read-only"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(button(view, "data-add-row")->isSurfaceEnabled());
    EXPECT_FALSE(button(view, "data-delete-row")->isSurfaceEnabled());
    EXPECT_EQ(button(view, "data-add-row")->toolTip(), QStringLiteral("No primary key: read only"));
    DbGrid* grid = view->grid();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(grid->model()->index(0, 1)).center());
    EXPECT_EQ(grid->editingCell(), std::nullopt);
}

TEST_F(DbTableViewTest, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("db_table_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [label, width] : std::vector<std::pair<QString, int>>{
                 {QStringLiteral("wide"), 1200}, {QStringLiteral("medium"), 820}, {QStringLiteral("narrow"), 390}}) {
            makeWindow(kitTheme(theme), {width, 420});
            window->setAutoFillBackground(true);
            DbTableView* view = makeView(QStringLiteral("people"), {width, 420});
            view->grid()->setFocus();
            grabTo(window.get(), out.filePath(QStringLiteral("db_table_%1_%2.png").arg(label, QString::fromLatin1(theme))));
            EXPECT_TRUE(fullyInside(view->findChild<QmTextField*>(QStringLiteral("data-where")), window.get()));
            EXPECT_TRUE(fullyInside(button(view, "data-next"), window.get())) << label.toStdString();
        }
    }
}

} // namespace
} // namespace qm::test
