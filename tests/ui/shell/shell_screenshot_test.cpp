#include "shell_ui_fixture.h"

#include "ui/shell/notification_bell.h"
#include "ui/shell/phone_nav.h"
#include "ui/shell/workspace_top_bar.h"
#include "ui/kit/fonts.h"

#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The bars and the open notices panel with long texts, at three widths in two themes, written
// under the build folder for review by eye.
class ShellScreenshotTest : public test::ShellUiTest {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        test::ShellUiTest::SetUp();
        out = QDir(QDir::current().filePath(QStringLiteral("shell_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    void fill()
    {
        const UtcTime now = nowUtc();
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
        key.readAt = now - 1h;
        QmNotice update = test::notice(QStringLiteral("update_available:1.4.0"), now - 26h, QmNoticeKind::info,
                                       QStringLiteral("update_available"));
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
        for (int i = 0; i < 8; ++i) {
            raise(test::notice(QStringLiteral("sync_error:e%1").arg(i), now - 5 * 24h - std::chrono::hours(i),
                               QmNoticeKind::error, QStringLiteral("sync_error")));
        }
        ReleaseInfo release = test::release(QStringLiteral("1.4.0"));
        release.label = QStringLiteral("1.4.0 · b7");
        updates->setBanner(release);
        auto session = std::make_shared<test::NoticeFakeSession>(QStringLiteral("s1"), QStringLiteral("h1"));
        session->setLink(LinkState::reconnecting, QStringLiteral("timeout"), 2);
        sessions->sessions().set({session});
        ShellNavState nav;
        nav.target = NavTargetKind::parc;
        nav.section = ParcSection::knownHosts;
        nav.phoneTab = PhoneTab::parc;
        nav.lastSessionId = QStringLiteral("s1");
        this->nav->set(nav);
    }

    void shoot(const char* themeId, QSize size, const QString& name)
    {
        makeWindow(test::kitTheme(themeId), size);
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* field = new QLineEdit();
        field->setAccessibleName(QStringLiteral("command"));
        column->addWidget(new WorkspaceTopBar(*container, field, {}));
        column->addWidget(new UpdateBanner(*container));
        column->addStretch(1);
        if (size.width() < 600) {
            column->addWidget(new PhoneNav(*container));
        }
        QCoreApplication::processEvents();
        const QString theme = QString::fromLatin1(themeId);
        save(name + QStringLiteral("_closed"), theme);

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
        QCoreApplication::processEvents();
        save(name + QStringLiteral("_panel"), theme);
        routes().last()->pop();
        test::waitUntil([&] { return routes().isEmpty(); });
        window.reset();
    }

    void save(const QString& name, const QString& theme)
    {
        QCoreApplication::processEvents();
        const QImage image = window->grab().toImage();
        const QString file = out.filePath(QStringLiteral("%1_%2.png").arg(name, theme));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }

    QDir out;
};

TEST_F(ShellScreenshotTest, BarsBellAndPanelAtThreeWidthsInTwoThemes)
{
    fill();
    for (const char* theme : {"graphite", "papier"}) {
        shoot(theme, {1280, 760}, QStringLiteral("wide"));
        shoot(theme, {800, 700}, QStringLiteral("medium"));
        shoot(theme, {390, 760}, QStringLiteral("narrow"));
    }
}

} // namespace
} // namespace qm
