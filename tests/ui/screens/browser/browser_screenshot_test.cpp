// Review sheets of the browser at three widths in two themes, written under the build folder:
// a loaded page with tabs, the find bar and the docked tools; the phone frame; the empty browser.

#include "browser_fixture.h"

#include "support/screen_checks.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_actions.h"
#include "ui/screens/browser/browser_bars.h"
#include "ui/screens/browser/browser_toolbar.h"

#include <QDir>
#include <QScreen>
#include <QPainter>

namespace qm {
namespace {

using test::waitForTask;

// A window size together with the word that names it in the image files, so one table drives both
// the layout and the file names.
struct Width {
    const char* name;
    QSize size;
};
// The screen counts as narrow below 720 pixels, so 1400 and 900 fall on the wide side of that
// limit and 440 on the narrow side.
constexpr Width widths[] = {{"wide", {1400, 820}}, {"medium", {900, 820}}, {"narrow", {440, 900}}};

class BrowserScreenshotTest : public test::BrowserTest {
protected:
    void SetUp() override
    {
        // The fonts are registered before the base fixture sets up, so whatever it builds can
        // already find them.
        registerShippedFonts();
        test::BrowserTest::SetUp();
        // The folder is relative to the directory the test runs in. mkpath also succeeds when the
        // folder exists, so a second run writes over the old images.
        out = QDir(QDir::current().filePath(QStringLiteral("browser_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }
    void shoot(const QString& name) { shootWindow(out, name); }
    QDir out;
};

TEST_F(BrowserScreenshotTest, BrowserAtThreeWidthsInTwoThemes)
{
    for (const char* theme : {"graphite", "papier"}) {
        for (const Width& w : widths) {
            // Width and theme both go into the suffix, as in "wide_graphite", so the six passes
            // never overwrite each other's images.
            const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(w.name), QLatin1String(theme));
            makeWindow(test::kitTheme(theme), w.size);
            window->setAutoFillBackground(true);
            store = std::make_shared<MemoryPreferences>(); // a device that remembers nothing
            startContainer();
            openScreen(w.size);
            shoot(QStringLiteral("browser_empty_") + suffix);
            // The empty state has to be checked before the first page opens below. ASSERT stops
            // the whole test here, since the later steps build on this screen.
            ASSERT_TRUE(test::fullyInside(screen->emptyState(), window.get()));

            waitForTask(prefs().recordVisit(url("/b"), QStringLiteral("Page B")));
            waitForTask(openBrowserPage(*container, url("/a")));
            waitLoaded(active(), QStringLiteral("Page A"));
            waitForTask(openBrowserPage(*container, url("/b")));
            waitLoaded(active(), QStringLiteral("Page B"));
            tabs().select(QStringLiteral("web-2"));
            // A toggle adds the bookmark only while none exists. The new store of this pass
            // guarantees that; with a store kept from the pass before, the same call would take
            // the bookmark away.
            waitForTask(prefs().toggleBookmark(url("/a"), QStringLiteral("Page A")));
            settle();
            for (TabChip* chip : screen->tabStrip()->chips()) {
                EXPECT_TRUE(test::fullyInside(chip, window.get())) << chip->objectName().toStdString();
            }
            screen->run(AppAction::browserFind);
            // The find bar exists only while it is open, so the command must have taken effect
            // before findBar() is dereferenced on the next line.
            settle();
            QTest::keyClicks(screen->findBar()->field()->editor(), QStringLiteral("alpha"));
            screen->run(AppAction::browserDevTools);
            shoot(QStringLiteral("browser_page_") + suffix);
            EXPECT_TRUE(test::fullyInside(screen->toolbar()->button(QStringLiteral("browser-menu")), window.get()));
            EXPECT_TRUE(test::fullyInside(screen->toolbar()->addressField(), window.get()));
            closeRoutes();

            // Suggestions under the address bar.
            screen->run(AppAction::browserFind);
            // Qt gives keyboard focus only to widgets of the active window, so without this the
            // focus check below could fail although the toolbar did its part.
            QApplication::setActiveWindow(window.get());
            screen->toolbar()->focusAddress();
            settle();
            EXPECT_TRUE(screen->toolbar()->addressField()->isFieldFocused());
            // The word occurs in both stored titles, "Page A" and "Page B", so the visit and the
            // bookmark made above can both match.
            QTest::keyClicks(screen->toolbar()->addressField()->editor(), QStringLiteral("page"));
            shoot(QStringLiteral("browser_suggest_") + suffix);
            screen->setFocus();

            // The command switches the docked tools, so this second run closes what the first one
            // opened. On a narrow screen closeRoutes has already closed them, and another run
            // would open them again.
            if (!screen->narrow()) {
                screen->run(AppAction::browserDevTools);
            }
            screen->run(AppAction::browserResponsive);
            shoot(QStringLiteral("browser_phone_") + suffix);
            ASSERT_NE(screen->responsiveBar(), nullptr);
            // A braced list in a range-for needs one element type. The casts bring the label and
            // the buttons to QWidget*, the type presets() already has.
            for (QWidget* control : {screen->responsiveBar()->presets(), static_cast<QWidget*>(screen->responsiveBar()->sizeLabel()),
                                     static_cast<QWidget*>(screen->responsiveBar()->rotateButton()),
                                     static_cast<QWidget*>(screen->responsiveBar()->closeButton())}) {
                EXPECT_TRUE(test::fullyInside(control, window.get())) << suffix.toStdString();
            }
            const QRect presets = screen->responsiveBar()->presets()->geometry();
            EXPECT_LE(presets.right(), screen->responsiveBar()->sizeLabel()->geometry().left()) << "nothing overlaps";
            screen->run(AppAction::browserResponsive);
            // The screen goes while its window and container still stand. The pointer is cleared
            // because the next pass fills it again and nothing may touch the deleted screen in
            // between.
            delete screen;
            screen = nullptr;
        }
    }
}

// What the screen shows (the display's own pixels, as the user sees them) follows the page's
// media query as soon as a device frame is chosen, without a reload. Only a display shows it:
// offscreen the engine draws nothing.
TEST_F(BrowserScreenshotTest, TheDeviceFrameShowsThePageAtItsNewWidthAtOnce)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    }
    // With the frame off the page gets nearly the full 1200 pixels and shows green. The steps
    // below then move it to 390 and 1366 pixels, one on each side of its media query.
    makeWindow(test::kitTheme("papier"), {1200, 1000});
    startContainer();
    openScreen({1200, 1000});
    waitForTask(openBrowserPage(*container, url("/narrow")));
    waitLoaded(active(), QStringLiteral("Narrow"));
    // Reads the pixel from the display rather than from the widget. The grabbed image is in device
    // pixels while the point is in logical ones: at a ratio of 2, (600, 500) is read at (1200,
    // 1000).
    const auto shown = [&](QPoint at) {
        const QImage image = window->screen()->grabWindow(window->winId()).toImage();
        return image.pixelColor(at * image.devicePixelRatio());
    };
    // Worked out anew on each call, because the device frame moves and resizes the view while the
    // waits below are polling.
    const auto pageCentre = [&] {
        QWidget* place = screen->pageView(active()->id());
        return place->mapTo(window.get(), place->rect().center());
    };
    // Establishes the green start, so that the red expected from the first step is a real change
    // and not the page's first picture.
    ASSERT_TRUE(test::waitUntil([&] { return test::sameColour(shown(pageCentre()), QColor(0, 160, 0), 12); }, 10000))
        << "the wide page is not shown: " << shown(pageCentre()).name().toStdString();
    // Forgets the requests of the first load, so the list checked at the end holds only what the
    // three steps caused.
    server->clearRequests();
    struct Step {
        const char* what;
        std::function<void()> step;
        QColor colour;
    };
    // Each step expects another colour than the one before it (red, green, red), so a picture left
    // over from the previous step cannot pass.
    for (const Step& s : {Step{"phone", [&] { screen->setResponsive(true); }, QColor(200, 0, 0)},
                          Step{"laptop", [&] { screen->setPreset(DevicePreset::laptop); }, QColor(0, 160, 0)},
                          Step{"phone again", [&] { screen->setPreset(DevicePreset::phone); }, QColor(200, 0, 0)}}) {
        SCOPED_TRACE(s.what);
        s.step();
        settle();
        EXPECT_TRUE(test::waitUntil([&] { return test::sameColour(shown(pageCentre()), s.colour, 12); }, 5000))
            << "shows " << shown(pageCentre()).name().toStdString();
        // Blanks become underscores in the file name: "phone again" is saved under
        // "browser_device_phone_again".
        shoot(QStringLiteral("browser_device_") + QString::fromLatin1(s.what).replace(u' ', u'_'));
    }
    // Only the page's own path counts as a reload; requests for other paths are allowed.
    for (const auto& r : server->requests()) {
        EXPECT_NE(r.path, QStringLiteral("/narrow")) << "no reload";
    }
    // The shadow is a panel under the box; no effect stands over the page.
    ASSERT_NE(screen->findChild<DeviceFrame*>(), nullptr);
    EXPECT_EQ(screen->findChild<DeviceFrame*>()->box()->graphicsEffect(), nullptr);
}

} // namespace
} // namespace qm
