// Pictures of every developer-tools view at three widths in a dark and a light theme, written
// under the build folder with one contact sheet per view.

#include "tool_view_fixture.h"

#include "ui/kit/fonts.h"
#include "ui/screens/browser/browser_devtools_tools.h"
#include "ui/screens/browser/browser_devtools_views.h"
#include "ui/screens/browser/browser_inspector_tabs.h"

#include <QPainter>

namespace qm::test {
namespace {

// Draws thirteen developer-tools views against one prepared page, each at three sizes in two
// themes, which makes 78 pictures and 13 contact sheets. SetUp prepares the output folder; the
// test then serves and loads a page rich enough to fill the views, and a table says for each view
// how to build it and when it has its data. Every picture gets a new window and a new view, is
// saved to disk, and is read back for the sheet. The sheet's layout relies on the order and sizes
// of the width and theme tables.
struct Width {
    const char* name;
    QSize size;
};
// The sheet below is laid out by hand for exactly these three sizes: its total width, its 700
// pixel rows and the division by 3 must change along with this table.
constexpr Width widths[] = {{"wide", {1100, 520}}, {"medium", {620, 620}}, {"narrow", {380, 700}}};
// The order decides the rows of the sheet: graphite fills the upper one, papier the lower one.
const char* const themes[] = {"graphite", "papier"};

class ToolViewScreenshots : public ToolViewTest {
protected:
    // Fonts are registered before the base fixture sets itself up, so whatever it builds can
    // already use them. A fatal failure here, such as a folder that cannot be made, keeps the test
    // body from running; a folder that already exists is fine.
    void SetUp() override
    {
        registerShippedFonts();
        ToolViewTest::SetUp();
        out = QDir(QDir::current().filePath(QStringLiteral("tool_view_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    QDir out;
};

TEST_F(ToolViewScreenshots, EveryViewAtThreeWidthsInTwoThemes)
{
    // Both files are served before the load, because the page requests them while it is loading.
    serve(QStringLiteral("/app.js"), QByteArray(5000, ' ') + "console.info('app ready')", "text/javascript");
    serve(QStringLiteral("/site.css"), ".note { color: #555 }", "text/css");
    // Each part of the page feeds some view: the onclick gives a listener, the flex box a layout,
    // the custom properties the variables, and the two setItem calls and the cookies the storage.
    // The animation is infinite so that it is still running whenever its view is built.
    load(QStringLiteral("<main id=card class='card wide' onclick='void 0' style='padding: 12px 7.26px'>"
                        "<h1>Title</h1><p class=note>Some text</p><img src='/logo.png'><i class=spin>*</i></main>"
                        "<script src='/app.js'></script>"
                        "<script>console.log('hello'); console.warn('slow path'); console.error('TypeError: x is undefined');"
                        "localStorage.setItem('theme', 'dark'); localStorage.setItem('token', 'abc123');</script>"),
         QStringLiteral("<link rel=stylesheet href='/site.css?v=3'><style>:root { --brand: #1e88e5; --gap: 8px; --radius: 6px }"
                        ".card { display: flex; gap: var(--gap); margin: 16px; border: 2px solid var(--brand);"
                        " font-family: Georgia, serif; border-radius: var(--radius) }"
                        "@keyframes turn { to { transform: rotate(1turn) } } .spin { display: inline-block;"
                        " animation: turn 3s linear infinite }</style>"),
         QStringLiteral("/page"), {{"Set-Cookie", "visit=1; Path=/"}, {"Set-Cookie", "keep=2; Expires=Wed, 05 Mar 2031 07:04:00 GMT; HttpOnly"}});
    // Commands run one after another, each awaited, which keeps their order. The last calls a
    // function the page does not define, so a failing evaluation is among them.
    for (const char* c : {"document.title", "1 + 1", "nope()"}) {
        waitForTask(page->evaluate(QString::fromLatin1(c)));
    }
    ASSERT_TRUE(waitUntil([&] { return page->resources.value().size() >= 3; }));
    // Several views below are built from the inspector's current details, so an element has to be
    // selected before any of them is made.
    select(QStringLiteral("#card"));

    // One row of the table: name goes into the file names, make builds the view, and ready is
    // polled once the view is shown. The ready functions cast the fixture's view without a check,
    // so each must stay beside the make that builds that same class.
    struct Shot {
        const char* name;
        std::function<QWidget*()> make;
        std::function<bool()> ready;
    };
    // For views that the test photographs without waiting for a data condition of their own.
    const auto always = [] { return true; };
    const std::vector<Shot> shots{
        {"console", [&] { return makeToolView(DevTool::console, page, nullptr); }, always},
        {"network",
         [&] { return makeToolView(DevTool::network, page, nullptr); },
         [&] { return !static_cast<NetworkView*>(view)->sizes().isEmpty(); }},
        {"storage",
         [&] { return makeToolView(DevTool::storage, page, nullptr); },
         [&] { return static_cast<StorageView*>(view)->loaded(); }},
        {"performance",
         [&] { return makeToolView(DevTool::performance, page, nullptr); },
         [&] { return static_cast<PerformanceView*>(view)->loaded(); }},
        {"source",
         [&] { return makeToolView(DevTool::source, page, nullptr); },
         [&] { return static_cast<SourceView*>(view)->source().has_value(); }},
        {"computed", [&] { return makeDetailView(DetailTab::computed, page->inspector().details.value(), page, nullptr); }, always},
        {"variables",
         [&] { return makeDetailView(DetailTab::variables, std::nullopt, page, nullptr); },
         [&] { return static_cast<VariablesView*>(view)->allVariables().has_value(); }},
        {"box", [&] { return makeDetailView(DetailTab::box, page->inspector().details.value(), page, nullptr); }, always},
        {"layout", [&] { return makeDetailView(DetailTab::layout, page->inspector().details.value(), page, nullptr); }, always},
        {"fonts",
         [&] { return makeDetailView(DetailTab::fonts, page->inspector().details.value(), page, nullptr); },
         [&] { return static_cast<FontsView*>(view)->fonts().has_value(); }},
        {"animations",
         [&] { return makeDetailView(DetailTab::animations, std::nullopt, page, nullptr); },
         [&] { return static_cast<AnimationsView*>(view)->animations().has_value(); }},
        {"a11y", [&] { return makeDetailView(DetailTab::a11y, page->inspector().details.value(), page, nullptr); }, always},
        {"listeners", [&] { return makeDetailView(DetailTab::listeners, page->inspector().details.value(), page, nullptr); }, always},
    };
    for (const Shot& shot : shots) {
        QList<QImage> pictures;
        for (const char* theme : themes) {
            for (const Width& w : widths) {
                // The previous view goes before its window is replaced, and the pointer is cleared
                // so that nothing deletes it twice. Building afresh, not resizing, means each
                // picture shows the view as first laid out at that size.
                delete view;
                view = nullptr;
                makeWindow(kitTheme(theme), w.size);
                // Makes the window paint its own background, so areas the view leaves bare show
                // the theme's colour.
                window->setAutoFillBackground(true);
                show(shot.make());
                // Some views read their data from the page after they are shown, hence up to ten
                // seconds. A timeout ends the whole test, so the views after this one get no
                // pictures.
                ASSERT_TRUE(waitUntil(shot.ready, 10000)) << shot.name;
                settle();
                // For example console_wide_graphite; the file on disk has .png added.
                const QString name = QStringLiteral("%1_%2_%3").arg(QLatin1String(shot.name), QLatin1String(w.name), QLatin1String(theme));
                saveShot(out, name);
                pictures << QImage(out.filePath(name + QStringLiteral(".png")));
            }
        }
        // One sheet per view: the dark row above the light one.
        const int cellW = 1100 + 380 + 620 + 40;
        // Two rows of 700, the tallest size, and three gaps of 10 give 1430.
        QImage sheet(cellW, 2 * 700 + 30, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is filled before anything is drawn; the grey
        // also sets off both themes.
        sheet.fill(Qt::gray);
        QPainter painter(&sheet);
        for (int i = 0; i < pictures.size(); ++i) {
            // Pictures arrive theme by theme with three widths each, so i / 3 is the theme and i %
            // 3 the width. Picture 5 is the narrow one in the second theme: x = 10 + 1110 + 630 =
            // 1750 and y = 10 + 710 = 720.
            const int row = i / 3;
            int x = 10;
            for (int j = 0; j < i % 3; ++j) {
                x += widths[j].size.width() + 10;
            }
            painter.drawImage(QPoint(x, 10 + row * 710), pictures[i]);
        }
        // Painting is finished explicitly before the image is saved.
        painter.end();
        sheet.save(out.filePath(QStringLiteral("sheet_%1.png").arg(QLatin1String(shot.name))));
    }
}

} // namespace
} // namespace qm::test
