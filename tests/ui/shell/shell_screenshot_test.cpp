/*
 * Renders the shell's bars and its open notices panel to PNG files and checks widget geometry and
 * sampled pixels against the theme's colours, with no reference images to compare. The state is
 * filled once on the fixture's objects, and every window built afterwards reads that same state.
 * Each shoot builds a window, grabs it with the panel closed, opens the panel and expands one row,
 * grabs again, then closes the route and destroys the window. The checks take the grabbed image
 * together with the live widgets, so they have to run before that teardown.
 */
#include "shell_ui_fixture.h"

#include "ui/shell/notification_bell.h"
#include "ui/shell/phone_nav.h"
#include "ui/shell/workspace_top_bar.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The bars and the open notices panel with long texts, at three widths in two themes, written
// under the build folder for review by eye and checked for what each shows.
class ShellScreenshotTest : public test::ShellUiTest {
protected:
    void SetUp() override
    {
        // Registered before the base set-up, so whatever that builds can already use these fonts;
        // text widths, and so the `textFits` checks, depend on them.
        registerShippedFonts();
        test::ShellUiTest::SetUp();
        out = QDir(QDir::current().filePath(QStringLiteral("shell_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    void fill()
    {
        // One clock reading serves all notices, so the gaps between their ages are exact.
        const UtcTime now = nowUtc();
        // `shoot` and `checkPanel` look for this id to pick the row to expand, so the three places
        // must change together.
        QmNotice failed = test::notice(QStringLiteral("host_failed:h1"), now - 3min, QmNoticeKind::error);
        failed.args = {{QStringLiteral("host"), QStringLiteral("build-runner-with-a-very-long-name.eu-west.internal.example.org")},
                       {QStringLiteral("reason"), QStringLiteral("auth_failed")},
                       {QStringLiteral("hostId"), QStringLiteral("h1")}};
        failed.detail = QStringLiteral("deploy@build-runner-with-a-very-long-name.eu-west.internal.example.org:22 · 10.20.30.40 · "
                                       "auth_failed · attempt 3");
        failed.count = 3;
        failed.action = QmNoticeAction::openHost;
        QmNotice key = test::notice(QStringLiteral("host_key_changed:h2"), now - 2h, QmNoticeKind::warning,
                                    QStringLiteral("host_key_changed"));
        key.args = {{QStringLiteral("host"), QStringLiteral("db-1")}, {QStringLiteral("reason"), QStringLiteral("host_key_changed")}};
        // The only notice here given a read time; the others stay without one, which leaves unread
        // notices for the badge to count.
        key.readAt = now - 1h;
        QmNotice update = test::notice(QStringLiteral("update_available:1.4.0"), now - 26h, QmNoticeKind::info,
                                       QStringLiteral("update_available"));
        // The notes sentence is 37 characters with its trailing space, so twelve repeats make 444,
        // enough to force wrapping or eliding at every width.
        update.args = {{QStringLiteral("version"), QStringLiteral("1.4.0")},
                       {QStringLiteral("channel"), QStringLiteral("direct")},
                       {QStringLiteral("url"), QStringLiteral("https://example.org/q.tar.gz")},
                       {QStringLiteral("notes_en"), QString(QStringLiteral("Faster reconnects on flaky networks. ")).repeated(12)}};
        update.action = QmNoticeAction::downloadUpdate;
        QmNotice device = test::notice(QStringLiteral("account_event:7"), now - 4 * 24h, QmNoticeKind::warning,
                                       QStringLiteral("account_event"));
        device.args = {{QStringLiteral("event"), QStringLiteral("new_country")},
                       {QStringLiteral("place"), QStringLiteral("Portugal 🇵🇹")},
                       {QStringLiteral("device"), QStringLiteral("Pixel 9")},
                       {QStringLiteral("security_event_id"), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")},
                       {QStringLiteral("pending"), QStringLiteral("true")}};
        device.action = QmNoticeAction::openSecurityEvent;
        for (const QmNotice& n : {failed, key, update, device}) {
            raise(n);
        }
        // Eight more rows make twelve in total. Their ids run from e0 to e7, so they stay
        // distinct, and their ages from 120 to 127 hours, older than the four above.
        for (int i = 0; i < 8; ++i) {
            raise(test::notice(QStringLiteral("sync_error:e%1").arg(i), now - 5 * 24h - std::chrono::hours(i),
                               QmNoticeKind::error, QStringLiteral("sync_error")));
        }
        // Same version as the update notice above, so the banner and the panel speak of one
        // release.
        selfupdate::ReleaseInfo release = test::release(QStringLiteral("1.4.0"));
        release.buildToken = QStringLiteral("b7");
        updates->setBanner(release);
        auto session = std::make_shared<test::NoticeFakeSession>(QStringLiteral("s1"), QStringLiteral("h1"));
        session->setLink(LinkState::reconnecting, QStringLiteral("timeout"), 2);
        sessions->sessions().set({session});
        ShellNavState nav;
        nav.target = NavTargetKind::parc;
        nav.section = ParcSection::knownHosts;
        nav.phoneTab = PhoneTab::parc;
        nav.lastSessionId = QStringLiteral("s1");
        // The local `nav` hides the fixture's member of that name, hence `this->`.
        this->nav->set(nav);
    }

    void shoot(const char* themeId, QSize size, const QString& name)
    {
        makeWindow(test::kitTheme(themeId), size);
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        // Without zero margins the bar could not be as wide as the window, nor the tab bar touch
        // its bottom edge, and `checkBars` requires both.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* field = new QLineEdit();
        field->setAccessibleName(QStringLiteral("command"));
        column->addWidget(new WorkspaceTopBar(*container, field, {}));
        column->addWidget(new UpdateBanner(*container));
        // Takes up the spare height, keeping the bar and banner at the top and pushing the tab
        // bar, when there is one, to the bottom.
        column->addStretch(1);
        // Of the three sizes only the 390 wide one falls below this limit. The `phone` flag passed
        // to `checkBars` repeats the same test and must match it.
        if (size.width() < 600) {
            column->addWidget(new PhoneNav(*container));
        }
        // Lets pending layout work run, so the geometry is settled before the grab.
        QCoreApplication::processEvents();
        const QString theme = QString::fromLatin1(themeId);
        checkBars(save(name + QStringLiteral("_closed"), theme), size.width() < 600);

        auto* bell = window->findChild<NotificationBell*>();
        clickOn(bell->button(), {10, 10});
        auto* panel = routes().last()->findChild<NotificationsPanel*>();
        ASSERT_NE(panel, nullptr);
        QCoreApplication::processEvents();
        for (NoticeRow* row : panel->rows()) {
            if (row->notice().id == QStringLiteral("host_failed:h1")) {
                clickOn(row, {60, 8});
                break;
            }
        }
        // The expanded row changes the layout, which has to settle before the second grab.
        QCoreApplication::processEvents();
        checkPanel(save(name + QStringLiteral("_panel"), theme), panel);
        routes().last()->pop();
        // The next shoot takes `routes().last()` as its own panel, so this route must be gone
        // before the window is dropped.
        test::waitUntil([&] { return routes().isEmpty(); });
        window.reset();
    }

    QImage save(const QString& name, const QString& theme)
    {
        // For example, "wide_closed" with "graphite" gives `wide_closed_graphite.png`; including
        // the theme keeps one theme's images from replacing the other's.
        return test::grabTo(window.get(), out.filePath(QStringLiteral("%1_%2.png").arg(name, theme)));
    }

    // The top bar across the window with the bell and its unread count, the update banner under it
    // with both buttons, and on a phone the tab bar: whole, and in the theme's colours.
    void checkBars(const QImage& image, bool phone)
    {
        SCOPED_TRACE(window->width());
        const QmColors c = tokens().colors;
        auto* bar = window->findChild<WorkspaceTopBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(test::fullyInside(bar, window.get()));
        EXPECT_EQ(bar->width(), window->width());
        EXPECT_TRUE(test::fullyInside(bar->bell()->button(), bar));
        // Measured against the window and not the bar, so the badge may overhang the bar's edge.
        EXPECT_TRUE(test::fullyInside(bar->bell()->badge(), window.get()));
        EXPECT_TRUE(test::sameColour(test::colourAt(image, bar, {1, 1}, window.get()), c.surface));
        // `height() - 1` is the bar's last pixel row, where its dividing line is drawn.
        EXPECT_TRUE(test::sameColour(test::colourAt(image, bar, {1, bar->height() - 1}, window.get()), c.line));
        NoticesBadge* badge = bar->bell()->badge();
        EXPECT_TRUE(test::sameColour(test::colourAt(image, badge, {3, badge->height() / 2}, window.get()), c.danger, 3));

        auto* banner = window->findChild<UpdateBanner*>();
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(test::fullyInside(banner, window.get()));
        for (QmButton* button : {banner->laterButton(), banner->downloadButton()}) {
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(test::fullyInside(button, banner));
            EXPECT_TRUE(test::textFits(button));
        }
        // The expected tint is blended from the tokens: a channel of 200 in the accent over 100 in
        // the surface gives about 108.
        EXPECT_TRUE(test::sameColour(test::colourAt(image, banner, {1, 1}, window.get()),
                                     over(withAlpha(c.accent, 0.08), c.surface)));

        auto* tabs = window->findChild<PhoneNav*>();
        // Fails both when a phone width lacks the tab bar and when a wider window has one.
        EXPECT_EQ(tabs != nullptr, phone);
        if (tabs != nullptr) {
            EXPECT_TRUE(test::fullyInside(tabs, window.get()));
            // Both values are in window coordinates, as the tab bar is the window's direct child;
            // at a height of 760 both are 759.
            EXPECT_EQ(tabs->geometry().bottom(), window->rect().bottom());
            for (PhoneNavEntry* entry : tabs->entries()) {
                EXPECT_TRUE(test::fullyInside(entry, tabs));
            }
        }
    }

    // The open panel inside the window on its raised surface, no row wider than the panel, and the
    // failed host's row expanded with its action.
    void checkPanel(const QImage& image, NotificationsPanel* panel)
    {
        SCOPED_TRACE(window->width());
        QmRouteSurface* surface = routes().last()->surface();
        EXPECT_TRUE(test::fullyInside(surface, window.get()));
        EXPECT_TRUE(test::fullyInside(panel, window.get()));
        EXPECT_TRUE(test::sameColour(test::colourAt(image, surface, {surface->width() / 2, 2}, window.get()),
                                     tokens().colors.raised));
        bool expanded = false;
        for (NoticeRow* row : panel->rows()) {
            const QRect r = test::rectIn(row, panel);
            // Only the left and right edges are checked, since a long list may run past the
            // panel's height.
            EXPECT_TRUE(r.left() >= 0 && r.right() <= panel->rect().right()) << test::describe(r).toStdString();
            if (row->expanded()) {
                expanded = true;
                EXPECT_EQ(row->notice().id, QStringLiteral("host_failed:h1"));
                ASSERT_NE(row->actionButton(), nullptr);
                EXPECT_TRUE(test::fullyInside(row->actionButton(), row));
                EXPECT_TRUE(test::textFits(row->actionButton()));
            }
        }
        // The checks on an expanded row are skipped when none is open, so this catches a click
        // that expanded nothing.
        EXPECT_TRUE(expanded);
    }

    QDir out;
};

TEST_F(ShellScreenshotTest, BarsBellAndPanelAtThreeWidthsInTwoThemes)
{
    fill();
    // Two themes at three sizes with two grabs each write twelve images. A failed ASSERT inside
    // `shoot` ends only that call, and the remaining sizes still run.
    for (const char* theme : {"graphite", "papier"}) {
        shoot(theme, {1280, 760}, QStringLiteral("wide"));
        shoot(theme, {800, 700}, QStringLiteral("medium"));
        shoot(theme, {390, 760}, QStringLiteral("narrow"));
    }
}

} // namespace
} // namespace qm
