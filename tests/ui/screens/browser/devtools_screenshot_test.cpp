// Review sheets of the developer tools at three widths in two themes, written under the build
// folder: docked below and beside a page with an element selected, in the sheet of a narrow
// window on the tree and on the details, and each details tab after three selections in turn.

#include "devtools_fixture.h"

#include "support/screen_checks.h"
#include "ui/screens/browser/browser_inspector_tabs.h"
#include "ui/kit/fonts.h"

#include <QDir>
#include <QPainter>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// Walks the developer tools through combinations of theme, window width and details tab and writes
// a picture of the window at each stop. The sample document is loaded into a fresh window by
// openTitleSelected(), which also opens the tools and selects the heading; the tests then branch
// on whether the screen is narrow, because the tools are docked in one case and in a sheet in the
// other. The screen is deleted at the end of each round, before the next one replaces the window.
// Assertions along the way make sure that the wanted view is up before it is pictured.
const QString styledHead = QStringLiteral(
    "<style>:root{--brand:#1e88e5}.card{display:flex;gap:8px;padding:12px;border:1px solid #ccc;color:var(--brand)}"
    ".card h1{font-size:20px;margin:0}h1{color:red;font-weight:600}p{color:#333}"
    "@media (min-width: 100px){.card p{line-height:1.4}}</style>");
// The heading matches both ".card h1" and "h1" and has an inline letter-spacing. Its own red beats
// the var(--brand) colour it would inherit from the card, so one selection brings matched,
// inherited and inline styles together.
const QString styledBody = QStringLiteral(
    "<div id=main class='card wide' data-role=demo><h1 class=title style='letter-spacing:1px'>Hello</h1>"
    "<p>Some text here</p><!-- note --><ul><li>one</li><li>two</li></ul></div>");

struct Width {
    const char* name;
    QSize size;
};
// The names go into the picture names, and "wide" also picks the size at which the colour dialog
// and the node menu are shown.
constexpr Width widths[] = {{"wide", {1400, 900}}, {"medium", {900, 820}}, {"narrow", {440, 900}}};

class DevToolsScreenshotTest : public test::DevToolsTest {
protected:
    void SetUp() override
    {
        // Fonts are registered ahead of the base SetUp, so that whatever it builds already finds
        // them.
        registerShippedFonts();
        test::DevToolsTest::SetUp();
        out = QDir(QDir::current().filePath(QStringLiteral("devtools_screenshots")));
        // mkpath() also succeeds when the folder exists, so a repeated run writes into the same
        // place.
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }
    void shoot(const QString& name) { shootWindow(out, name); }
    // A fresh window of the theme and size with the tools open and the heading selected.
    void openTitleSelected(const char* theme, QSize size)
    {
        makeWindow(test::kitTheme(theme), size);
        window->setAutoFillBackground(true);
        // A new store forgets the dock side. The first test ends its docked rounds with the dock
        // on the right, and without this the next round's "bottom" picture would start from there.
        store = std::make_shared<MemoryPreferences>();
        startContainer();
        openDocument(styledBody, styledHead, size);
        ASSERT_NE(openTools(), nullptr);
        ASSERT_TRUE(select(QStringLiteral("h1.title")));
        settle();
    }
    QDir out;
};

TEST_F(DevToolsScreenshotTest, ToolsAtThreeWidthsInTwoThemes)
{
    // Each theme gives eight pictures: four at the wide size, two at the medium one and two in the
    // narrow sheet, so sixteen in all.
    for (const char* theme : {"graphite", "papier"}) {
        for (const Width& w : widths) {
            const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(w.name), QLatin1String(theme));
            openTitleSelected(theme, w.size);
            // A failed ASSERT in openTitleSelected() leaves just that helper, so the loop has to
            // look for the failure itself before it uses the tools.
            if (HasFatalFailure()) {
                return;
            }
            if (!screen->narrow()) {
                shoot(QStringLiteral("devtools_bottom_") + suffix);
                EXPECT_TRUE(test::fullyInside(named(QStringLiteral("devtools-close")), window.get()));
                EXPECT_TRUE(test::fullyInside(named(QStringLiteral("devtools-layout")), window.get()));
                if (QLatin1String(w.name) == QLatin1String("wide")) {
                    auto* swatch = waitNamed<QmInteractive>(QStringLiteral("devtools-swatch-color"));
                    ASSERT_NE(swatch, nullptr);
                    swatch->activate();
                    ASSERT_NE(waitNamed(QStringLiteral("devtools-color-field")), nullptr);
                    shoot(QStringLiteral("devtools_colour_dialog_") + suffix);
                    // The colour dialog has to be closed before the node menu opens, or it would
                    // be in the next picture.
                    closeRoutes();
                    // This is a copy of the rows, so the iterator found in it stays valid while
                    // the tree goes on working.
                    const auto rows = tree()->rows();
                    const auto h1 = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
                        return r.node.tag == QLatin1String("h1");
                    });
                    QmInteractive* line = h1 == rows.end() ? nullptr : tree()->lineOf(h1->node.id);
                    ASSERT_NE(line, nullptr);
                    // The menu's task ends when the menu closes, so it is held through the picture
                    // and awaited after closeRoutes().
                    auto menu = tree()->openMenu(h1->node, line->mapToGlobal(QPoint(line->width() / 3, line->height())));
                    ASSERT_NE(openMenu(), nullptr);
                    shoot(QStringLiteral("devtools_node_menu_") + suffix);
                    closeRoutes();
                    waitForTask(std::move(menu));
                }
                waitForTask(prefs().setDock(DevToolsDock::right));
                settle();
                // The tree is looked up afresh and waited for, since changing the dock side may
                // leave the pane without its rows for a while.
                waitUntil([&] { return tree() != nullptr && !tree()->rows().empty(); });
                waitForTask(inspector().refresh());
                shoot(QStringLiteral("devtools_right_") + suffix);
            } else {
                // In the sheet, tree and details take turns, and a selection brings up the
                // details. They are pictured first, then the panel is switched back to the tree.
                ASSERT_TRUE(waitUntil([&] { return panel()->showingDetails(); }));
                shoot(QStringLiteral("devtools_sheet_details_") + suffix);
                panel()->setShowDetails(false);
                shoot(QStringLiteral("devtools_sheet_tree_") + suffix);
                closeRoutes();
            }
            // The screen goes while its window and container still exist; the null keeps a
            // dangling pointer from being used or deleted again.
            delete screen;
            screen = nullptr;
        }
    }
}

// Each details tab keeps its view while three elements are selected in turn; the sheet shows what
// the last one looks like there.
TEST_F(DevToolsScreenshotTest, EachDetailsTabAfterThreeSelections)
{
    // Nine tabs at three widths in two themes make 54 pictures.
    const DetailTab tabs[] = {DetailTab::rules,  DetailTab::computed,   DetailTab::box,  DetailTab::variables, DetailTab::layout,
                              DetailTab::fonts, DetailTab::animations, DetailTab::a11y, DetailTab::listeners};
    for (const char* theme : {"graphite", "papier"}) {
        for (const Width& w : widths) {
            const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(w.name), QLatin1String(theme));
            openTitleSelected(theme, w.size);
            if (HasFatalFailure()) {
                return;
            }
            if (screen->narrow()) {
                ASSERT_TRUE(waitUntil([&] { return panel()->showingDetails(); }));
            }
            for (DetailTab tab : tabs) {
                auto* cell = waitNamed<QmInteractive>(QStringLiteral("devtools-detail-") + detailTabName(tab));
                ASSERT_NE(cell, nullptr);
                cell->activate();
                settle();
                // If the body is destroyed during the selections, the QPointer reads null and the
                // comparison below fails. A raw pointer could match a new widget that happened to
                // get the same address.
                QPointer<QWidget> body = panel()->details()->body();
                // The heading comes last, so it is the element in the picture. "li" matches two
                // items, of which select() takes the first hit.
                for (const QString& selector : {QStringLiteral("#main"), QStringLiteral("li"), QStringLiteral("h1.title")}) {
                    ASSERT_TRUE(select(selector));
                    settle();
                }
                if (tab != DetailTab::rules) {
                    EXPECT_EQ(panel()->details()->body(), body.data()) << detailTabName(tab).toStdString();
                }
                QTest::qWait(150); // fetched lists arrive
                shoot(QStringLiteral("inspector_%1_%2").arg(detailTabName(tab), suffix));
            }
            delete screen;
            screen = nullptr;
        }
    }
}

} // namespace
} // namespace qm
