/*
 * Checks the banner shown while a session's link is down or retrying and the label naming the
 * endpoint and path in use, then draws both together with the link status, the signal line and the
 * root pages. Link states are made up, either by `status()` or by setting the link value of a
 * driven session, so no network is involved. The behaviour tests build widgets in the window of
 * the kit fixture and read their texts directly. The screenshot fixture fills a window for a theme
 * and width, saves it, and checks the returned image alongside the live widgets, so saving has to
 * come before checking.
 */
#include "ui/kit/kit_fixture.h"
#include "support/english.h"
#include "ui/app/test_engine.h"
#include "ui/app/test_session.h"
#include "ui/state/providers.h"
#include "ui/root_title_page.h"
#include "ui/kit/fonts.h"
#include "ui/kit/link_status_text.h"
#include "ui/kit/qm_interactive.h"
#include "ui/screens/session/reconnect_banner.h"
#include "ui/kit/signal_line.h"
#include "ui/kit/qm_button.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::en;

// Builds a link status that is always on attempt 2, the number the banner text is expected to
// quote. A retry time is set for every state unless `retryInMs` is passed as nullopt, so callers
// wanting no deadline must say so.
LinkStatus status(LinkState state, std::optional<QString> reason = std::nullopt, bool waiting = false,
                  std::optional<qint64> retryInMs = 4200)
{
    LinkStatus s;
    s.state = state;
    s.attempt = 2;
    s.reason = std::move(reason);
    s.waitingForNetwork = waiting;
    if (retryInMs) {
        // The deadline is an absolute time counted from this call, so the remaining time is
        // already shrinking when the banner reads it.
        s.retryAt = nowUtc() + std::chrono::milliseconds(*retryInMs);
    }
    return s;
}

using ReconnectBannerTest = test::KitTest;

// Takes one banner through three states with `setStatus`, so it also shows that texts, glyph and
// countdown are updated in place and nothing lingers from the state before.
TEST_F(ReconnectBannerTest, ShowsWhatTheLinkIsDoing)
{
    int reconnects = 0;
    auto* banner = new ReconnectBanner(status(LinkState::offline), QStringLiteral("10.0.0.5"), false, window.get());
    QObject::connect(banner, &ReconnectBanner::reconnectRequested, banner, [&] { ++reconnects; });
    banner->resize(600, 80);
    banner->show();
    EXPECT_EQ(banner->glyph(), ReconnectBanner::Glyph::offline);
    EXPECT_EQ(banner->statusText()->text(), en().sessionOfflineBanner());
    EXPECT_EQ(banner->statusText()->objectName(), QStringLiteral("reconnect-banner-status"));
    EXPECT_TRUE(banner->pausedText()->isHidden());
    EXPECT_TRUE(banner->hintText()->isHidden());

    // Waiting for the network: the hourglass, and no countdown.
    banner->setStatus(status(LinkState::reconnecting, QStringLiteral("timeout"), true));
    // This status carries a retry time as well; waiting for the network takes precedence over it,
    // which is why the countdown must stand still.
    EXPECT_EQ(banner->glyph(), ReconnectBanner::Glyph::waitingForNetwork);
    // Only the start is compared, which leaves room for further parts after it.
    EXPECT_TRUE(banner->statusText()->text().startsWith(en().linkWaitingNetwork()));
    EXPECT_FALSE(banner->countdown()->isTicking());
    EXPECT_FALSE(banner->pausedText()->isHidden());
    EXPECT_EQ(banner->pausedText()->text(), en().sessionInputPaused());

    // A retry pending: the pause glyph and the countdown.
    banner->setStatus(status(LinkState::reconnecting, QStringLiteral("unreachable")));
    EXPECT_EQ(banner->glyph(), ReconnectBanner::Glyph::paused);
    // The retry is 4200 ms away and the remaining seconds are rounded up, hence 5 and not 4. The
    // text stays the same until 4000 ms are left, which gives the test about 200 ms to get here.
    EXPECT_EQ(banner->statusText()->text(), QStringLiteral("Reconnecting, attempt 2 · host unreachable · retrying in 5 s"));
    EXPECT_TRUE(banner->countdown()->isTicking());

    // The retry link: a focusable surface named for assistive technology.
    auto* retry = banner->reconnectLink();
    EXPECT_EQ(retry->semanticLabel(), en().actionRetry());
    EXPECT_TRUE(retry->focusPolicy() & Qt::TabFocus);
    // Return is pressed with the focus on the link, then the link is clicked. The counter goes to
    // 1 and then 2, so each way of activating it asks for exactly one reconnect.
    retry->setFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(reconnects, 1);
    clickOn(retry);
    EXPECT_EQ(reconnects, 2);
}

// The compact form leaves out the "input paused" line but keeps the hint. The hint fits this host
// because its second octet, 80, lies within 64 to 127, the shared address range from which
// Tailscale assigns its addresses.
TEST_F(ReconnectBannerTest, CompactFormAndTheTailscaleHint)
{
    auto* compact = new ReconnectBanner(status(LinkState::reconnecting, QStringLiteral("unreachable")),
                                        QStringLiteral("100.80.1.2"), true, window.get());
    // This banner is never shown itself, so `isVisible` would be false for all its texts;
    // `isHidden` reports the state of the text alone.
    EXPECT_TRUE(compact->pausedText()->isHidden());
    EXPECT_FALSE(compact->hintText()->isHidden());
    EXPECT_EQ(compact->hintText()->text(), en().hintTailscale());
    EXPECT_EQ(compact->hintText()->objectName(), QStringLiteral("reconnect-banner-hint"));
    compact->setStatus(status(LinkState::offline, QStringLiteral("unreachable")));
    EXPECT_TRUE(compact->pausedText()->isHidden());
}

// Two labels follow the same session: `label` shows endpoint and path, while `only` is the form
// that shows the path alone.
TEST_F(ReconnectBannerTest, EndpointLabelShowsThePathInUse)
{
    auto session = std::make_shared<test::DrivenSession>(QStringLiteral("ada@build.example:2222"));
    auto* label = new SessionEndpointLabel(session, std::nullopt, std::nullopt, false, window.get());
    auto* only = new SessionEndpointLabel(session, std::nullopt, std::nullopt, true, window.get());
    EXPECT_EQ(label->endpointShown(), QStringLiteral("ada@build.example:2222"));
    // Before the link reports a path there is nothing to add to the endpoint, and the object name
    // stays different from the one used when a path is shown.
    EXPECT_EQ(label->pathShown(), QString());
    EXPECT_NE(label->objectName(), QStringLiteral("session-endpoint-path"));

    LinkStatus s;
    s.state = LinkState::connected;
    s.forcedPath = HostPath{QStringLiteral("Office LAN"), QStringLiteral("10.0.0.5"), 22};
    // Setting the value updates the labels at once: the expectations below run without any event
    // processing in between.
    session->link().set(s);
    EXPECT_EQ(label->endpointShown(), QStringLiteral("ada@build.example:2222"));
    EXPECT_EQ(label->pathShown(), en().linkViaPath(QStringLiteral("Office LAN")));
    EXPECT_EQ(label->objectName(), QStringLiteral("session-endpoint-path"));
    EXPECT_EQ(only->endpointShown(), QString());
    EXPECT_EQ(only->pathShown(), en().linkViaPath(QStringLiteral("Office LAN")));

    // Only the state changes and the path stays in `s`, so the same path moves from the "via"
    // wording to the "trying" wording.
    s.state = LinkState::reconnecting;
    session->link().set(s);
    EXPECT_EQ(label->pathShown(), en().linkTryingPath(QStringLiteral("Office LAN")));
}

// Review sheets: the banner, the signal line and the root pages in two themes at three widths.
class RootWidgetsScreenshotTest : public test::KitTest {
protected:
    void SetUp() override
    {
        // Fonts are registered before any window is built, so that text is measured and drawn with
        // the shipped faces.
        registerShippedFonts();
        out = QDir(QDir::current().filePath(QStringLiteral("root_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    // Stacks four banners and one row for each of five link states in a single window.
    // `checkSheet` expects exactly four banners, so adding one here means changing the count
    // there.
    void sheet(const char* theme, int width)
    {
        makeWindow(test::kitTheme(theme, true), {width, 760});
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        auto reconnecting = status(LinkState::reconnecting, QStringLiteral("unreachable"));
        column->addWidget(new ReconnectBanner(reconnecting, QStringLiteral("100.80.1.2"), false, window.get()));
        column->addWidget(new ReconnectBanner(status(LinkState::reconnecting, QStringLiteral("timeout"), true),
                                              QStringLiteral("10.0.0.5"), false, window.get()));
        column->addWidget(new ReconnectBanner(status(LinkState::offline), QStringLiteral("10.0.0.5"), true, window.get()));
        auto* hovered = new ReconnectBanner(reconnecting, QStringLiteral("10.0.0.5"), true, window.get());
        column->addWidget(hovered);

        for (LinkState state : {LinkState::connecting, LinkState::connected, LinkState::reconnecting, LinkState::offline,
                                LinkState::failed}) {
            auto session = std::make_shared<test::DrivenSession>();
            LinkStatus s;
            s.state = state;
            s.forcedPath = HostPath{QStringLiteral("Office LAN"), QStringLiteral("10.0.0.5"), 22};
            session->link().set(s);
            auto* row = new QWidget(window.get());
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(16, 0, 16, 0);
            rowLayout->setSpacing(4);
            rowLayout->addWidget(new LinkStatusLabel(session->link(), session, std::nullopt, true, row));
            rowLayout->addWidget(new SessionEndpointLabel(session, std::nullopt, std::nullopt, false, row));
            rowLayout->addWidget(new SignalLine(session->link(), session, row));
            column->addWidget(row);
        }
        // The stretch takes up the spare height, so banners and rows are not pulled apart to fill
        // the window.
        column->addStretch(1);
        // The layout must have run before the link's position is mapped into the window for the
        // pointer.
        QCoreApplication::processEvents();
        // The link hovered, with the keyboard focus on the first one.
        auto* link = hovered->reconnectLink();
        QTest::mouseMove(window->windowHandle(), link->mapTo(window.get(), QPoint(4, 4)));
        // `findChild` returns the first banner, not the hovered one, so a single image holds both
        // the hover and the focus look.
        window->findChild<ReconnectBanner*>()->reconnectLink()->setFocus();
        checkSheet(save(QStringLiteral("banner_%1").arg(width), QString::fromLatin1(theme)));
    }

    // Every banner whole across the window, each of its lines shown in full, on the surface with the
    // rule under it and its glyph in the warning colour; the link rows inside the window.
    void checkSheet(const QImage& image)
    {
        SCOPED_TRACE(window->width());
        const QmColors c = tokens().colors;
        const QList<ReconnectBanner*> banners = window->findChildren<ReconnectBanner*>();
        // An assertion rather than an expectation: with no banners found, the loop below would
        // pass without checking anything.
        ASSERT_EQ(banners.size(), 4);
        for (ReconnectBanner* banner : banners) {
            EXPECT_TRUE(test::fullyInside(banner, window.get()));
            EXPECT_EQ(banner->width(), window->width());
            for (QmClampedText* text : {banner->statusText(), banner->pausedText(), banner->hintText()}) {
                if (!text->isHidden()) {
                    EXPECT_TRUE(test::fullyInside(text, banner));
                    // Compares the full text with the lines actually laid out, so a shortened text
                    // fails even though its widget lies inside the banner.
                    EXPECT_TRUE(test::linesShowAll(text->text(), text->shownLines()));
                }
            }
            EXPECT_TRUE(test::fullyInside(banner->reconnectLink(), banner));
            const auto at = [&](QPoint p) { return test::colourAt(image, banner, p, window.get()); };
            EXPECT_TRUE(test::sameColour(at({1, 1}), c.surface));
            // The rule is the banner's bottom pixel row, so it is sampled at height minus one.
            EXPECT_TRUE(test::sameColour(at({1, banner->height() - 1}), c.line));
            // The strip from the banner's left edge to the start of the status text holds the
            // glyph and no text, so warning colour found there belongs to the glyph.
            const QRect glyphColumn(test::rectIn(banner, window.get()).topLeft(),
                                    QSize(banner->statusText()->x(), banner->height()));
            EXPECT_TRUE(test::drawsColour(image, glyphColumn, c.warning, c.surface));
        }
        for (auto* label : window->findChildren<LinkStatusLabel*>()) {
            EXPECT_TRUE(test::fullyInside(label, window.get()));
        }
        for (auto* label : window->findChildren<SessionEndpointLabel*>()) {
            EXPECT_TRUE(test::fullyInside(label, window.get()));
            // A label narrower than its size hint would have to cut its text, which being inside
            // the window does not rule out.
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->endpointShown().toStdString();
        }
        for (auto* line : window->findChildren<SignalLine*>()) {
            EXPECT_TRUE(test::fullyInside(line, window.get()));
        }
    }

    // Draws three root pages, each in a window of its own, over one container that serves them
    // all.
    void rootPages(const char* theme, int width)
    {
        auto container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(std::make_shared<test::DrivenVault>()))});
        using Kind = RootPage::Kind;
        for (const RootPage page : {RootPage{Kind::welcome}, RootPage{Kind::onboarding, true}, RootPage{Kind::unlock}}) {
            makeWindow(test::kitTheme(theme, true), {width, 520});
            auto* layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new test::RootTitlePage(*container, page, window.get()));
            // Indexed by the numeric value of the page kind, so the names must keep the enum's
            // order. "sign_in" and "shell" are not drawn here but hold their places.
            static const char* const names[] = {"welcome", "sign_in", "onboarding", "unlock", "shell"};
            const QString name = QStringLiteral("root_%1_%2").arg(QLatin1String(names[int(page.kind)])).arg(width);
            checkPage(save(name, QString::fromLatin1(theme)), page.kind == Kind::welcome);
        }
        // The pages were built on the container, so the window goes before the container is
        // disposed of.
        window.reset();
        container->dispose();
    }

    // Each text and button of a root page whole inside the window, on the theme's background; the
    // primary action, where there is one, filled with the accent.
    void checkPage(const QImage& image, bool hasPrimary)
    {
        SCOPED_TRACE(window->width());
        EXPECT_TRUE(test::sameColour(test::colourAt(image, {1, 1}), tokens().colors.background));
        for (QLabel* label : window->findChildren<QLabel*>()) {
            EXPECT_TRUE(test::fullyInside(label, window.get()));
            EXPECT_TRUE(test::textFits(label));
        }
        int primaries = 0;
        for (QmButton* button : window->findChildren<QmButton*>()) {
            EXPECT_TRUE(test::fullyInside(button, window.get()));
            EXPECT_TRUE(test::textFits(button));
            if (button->variant() == QmButtonVariant::primary) {
                ++primaries;
                // Sampled 4 pixels in from the left at half height, where the fill shows clear of
                // the label and the rounded corners.
                EXPECT_TRUE(test::sameColour(test::colourAt(image, button, {4, button->height() / 2}, window.get()),
                                             tokens().colors.accent));
            }
        }
        // Only the welcome page passes true, so it must have exactly one primary button and the
        // other pages none.
        EXPECT_EQ(primaries, hasPrimary ? 1 : 0);
    }

    // Returns the grabbed image so that the checks read the picture that was saved. A name of
    // "banner_900" with theme "graphite" gives `banner_900_graphite.png`.
    QImage save(const QString& name, const QString& theme)
    {
        return test::grabTo(window.get(), out.filePath(QStringLiteral("%1_%2.png").arg(name, theme)));
    }

    QDir out;
};

TEST_F(RootWidgetsScreenshotTest, BannerSignalLineAndRootPages)
{
    // Two themes at three widths make six rounds of one sheet and three root pages, 24 images in
    // all.
    for (const char* theme : {"graphite", "papier"}) {
        for (int width : {900, 600, 360}) {
            sheet(theme, width);
            rootPages(theme, width);
        }
    }
}

} // namespace
} // namespace qm
