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
#include <QPainter>

namespace qm {
namespace {

using test::waitForTask;

struct Width {
    const char* name;
    QSize size;
};
constexpr Width widths[] = {{"wide", {1400, 820}}, {"medium", {900, 820}}, {"narrow", {440, 900}}};

class BrowserScreenshotTest : public test::BrowserTest {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        test::BrowserTest::SetUp();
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
            const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(w.name), QLatin1String(theme));
            makeWindow(test::kitTheme(theme), w.size);
            window->setAutoFillBackground(true);
            store = std::make_shared<MemoryPreferences>(); // a device that remembers nothing
            startContainer();
            openScreen(w.size);
            shoot(QStringLiteral("browser_empty_") + suffix);
            ASSERT_TRUE(test::fullyInside(screen->emptyState(), window.get()));

            waitForTask(prefs().recordVisit(url("/b"), QStringLiteral("Page B")));
            waitForTask(openBrowserPage(*container, url("/a")));
            waitLoaded(active(), QStringLiteral("Page A"));
            waitForTask(openBrowserPage(*container, url("/b")));
            waitLoaded(active(), QStringLiteral("Page B"));
            tabs().select(QStringLiteral("web-2"));
            waitForTask(prefs().toggleBookmark(url("/a"), QStringLiteral("Page A")));
            settle();
            for (TabChip* chip : screen->tabStrip()->chips()) {
                EXPECT_TRUE(test::fullyInside(chip, window.get())) << chip->objectName().toStdString();
            }
            screen->run(AppAction::browserFind);
            settle();
            QTest::keyClicks(screen->findBar()->field()->editor(), QStringLiteral("alpha"));
            screen->run(AppAction::browserDevTools);
            shoot(QStringLiteral("browser_page_") + suffix);
            EXPECT_TRUE(test::fullyInside(screen->toolbar()->button(QStringLiteral("browser-menu")), window.get()));
            EXPECT_TRUE(test::fullyInside(screen->toolbar()->addressField(), window.get()));
            closeRoutes();

            // Suggestions under the address bar.
            screen->run(AppAction::browserFind);
            QApplication::setActiveWindow(window.get());
            screen->toolbar()->focusAddress();
            settle();
            EXPECT_TRUE(screen->toolbar()->addressField()->isFieldFocused());
            QTest::keyClicks(screen->toolbar()->addressField()->editor(), QStringLiteral("page"));
            shoot(QStringLiteral("browser_suggest_") + suffix);
            screen->setFocus();

            if (!screen->narrow()) {
                screen->run(AppAction::browserDevTools);
            }
            screen->run(AppAction::browserResponsive);
            shoot(QStringLiteral("browser_phone_") + suffix);
            ASSERT_NE(screen->responsiveBar(), nullptr);
            for (QWidget* control : {screen->responsiveBar()->presets(), static_cast<QWidget*>(screen->responsiveBar()->sizeLabel()),
                                     static_cast<QWidget*>(screen->responsiveBar()->rotateButton()),
                                     static_cast<QWidget*>(screen->responsiveBar()->closeButton())}) {
                EXPECT_TRUE(test::fullyInside(control, window.get())) << suffix.toStdString();
            }
            const QRect presets = screen->responsiveBar()->presets()->geometry();
            EXPECT_LE(presets.right(), screen->responsiveBar()->sizeLabel()->geometry().left()) << "nothing overlaps";
            screen->run(AppAction::browserResponsive);
            delete screen;
            screen = nullptr;
        }
    }
}

} // namespace
} // namespace qm
