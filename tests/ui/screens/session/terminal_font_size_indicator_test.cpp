/*
 * Checks the badge that shows the terminal's font size, first by its text and then by its looks.
 * One test reads the badge's label in English and German. The other draws it in two themes and two
 * densities and saves a picture of each for viewing. The language is shared by the whole program,
 * so the fixture puts it back after each test.
 */
#include "ui/screens/session/terminal_font_size_indicator.h"

#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"

#include <QDir>
#include <QImage>
#include <QMouseEvent>

namespace qm {
namespace {

class FontSizeIndicatorTest : public test::KitTest {
protected:
    // Back to the test program's start state: English, as the program sets its language first.
    void TearDown() override
    {
        // The German set by the first test would otherwise carry over into whichever test runs
        // next.
        l10n::detail::resetAmbientForTesting();
        setAmbientLocale(AppLocale(QStringLiteral("en")));
        KitTest::TearDown();
    }
};

TEST_F(FontSizeIndicatorTest, ShowsTheSizeInTheLocalesFormAndLetsPointersThrough)
{
    auto* badge = new TerminalFontSizeIndicator(window.get());
    badge->setFontSize(14);
    badge->show();
    EXPECT_EQ(badge->objectName(), QStringLiteral("font-size-indicator"));
    EXPECT_EQ(badge->text(), AppLocalizations::of(window.get()).textSizeIndicator(QStringLiteral("14")));
    EXPECT_EQ(badge->accessibleName(), badge->text());
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(badge->focusPolicy(), Qt::NoFocus);

    setAmbientLocale(AppLocale(QStringLiteral("de")));
    // A size between steps is shown at the nearest half: 13.3 reads as 13.5, written with a comma
    // in German. The language is changed first, since setting the size is what rebuilds the text
    // here.
    badge->setFontSize(13.3);
    EXPECT_EQ(badge->text(), AppLocalizations::of(window.get()).textSizeIndicator(QStringLiteral("13,5")));
    EXPECT_EQ(badge->accessibleName(), badge->text());
}

TEST_F(FontSizeIndicatorTest, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("settings_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        for (const QmDensity density : {QmDensity::desktop, QmDensity::touch}) {
            // Drops the previous round's window, and with it the badge it owns, before the next
            // theme and density are built.
            window.reset();
            makeWindow(test::kitTheme(theme, true, density), {160, 60});
            window->setAutoFillBackground(true);
            auto* badge = new TerminalFontSizeIndicator(window.get());
            badge->setFontSize(13.5);
            // No layout manages the badge, so its size has to be set before its width is used to
            // place it.
            badge->resize(badge->sizeHint());
            badge->move(window->width() - badge->width() - 8, 8); // where the zooming view places it
            badge->show();
            QCoreApplication::processEvents();
            const QImage image = window->grab().toImage();
            const QString file = out.filePath(QStringLiteral("font_size_indicator_%1_%2.png")
                                                  .arg(QString::fromLatin1(theme), density == QmDensity::touch ? QStringLiteral("touch") : QStringLiteral("desktop")));
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            EXPECT_GE(badge->width(), 2 * 12 + 10);
        }
    }
}

} // namespace
} // namespace qm
