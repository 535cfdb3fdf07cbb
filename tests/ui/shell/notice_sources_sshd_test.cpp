// Notices raised by real sessions to the sshd fixture that give up.

#include "ssh/resilient_session_fixture.h"

#include "../app/test_engine.h"
#include "ui/kit/kit_fixture.h"
#include "shell_fixture.h"

#include "l10n/app_locales.h"
#include "ui/shell/notice_sources.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/shell/notification_bell.h"

#include <QFile>

namespace qm {
namespace {

// Runs the notice sources and the bell against sessions that connect to a real SSH server. A test
// puts its session in the manager's list, starts it, waits for a link state and then checks the
// stored notice and what the bell shows for it.
class NoticeSourcesOnHost : public test::ResilientSessionOnHost {
protected:
    void SetUp() override
    {
        test::ResilientSessionOnHost::SetUp();
        EngineServices services = test::bundleWith(std::make_shared<test::ItemVault>());
        services.sessions = manager;
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services), localPrefsProvider.overrideWithValue(prefs)});
        sources = std::make_unique<NotificationSources>(*container);
        window = std::make_unique<QWidget>();
        // The bell's tool tip is compared as English text, so the language is fixed here.
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        QmThemeHost::setScopedTheme(window.get(), test::kitTheme());
        bell = new NotificationBell(*container, window.get());
        window->show();
    }
    // The bell and the sources were both built on the container, so they go before it; the base
    // fixture is taken down last.
    void TearDown() override
    {
        window.reset();
        sources.reset();
        container.reset();
        test::ResilientSessionOnHost::TearDown();
    }

    // Returns a copy, so the result stays valid when the notice list changes, and nullopt when no
    // notice has that id.
    std::optional<QmNotice> noticeOf(const QString& id)
    {
        for (const QmNotice& n : container->read(notificationsProvider)) {
            if (n.id == id) {
                return n;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<EmptySessionManager> manager = std::make_shared<EmptySessionManager>();
    std::shared_ptr<test::HeldPrefs> prefs = std::make_shared<test::HeldPrefs>();
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<NotificationSources> sources;
    std::unique_ptr<QWidget> window;
    // Owned by window, so it must not be used once the window has been reset.
    NotificationBell* bell = nullptr;
};

TEST_F(NoticeSourcesOnHost, ASessionThatGivesUpRaisesAHostFailedNoticeUnderTheBell)
{
    // A key the host does not accept: no retry can mend it, so the session gives up.
    const QString strangerKey = sshd.generateKey(QStringLiteral("stranger"), QStringLiteral("ed25519"), {}, false, false);
    QFile file(strangerKey);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto session = open(SessionPersistence::none, true, std::nullopt, QString::fromUtf8(file.readAll()));
    // The session is listed before it starts, so the sources can follow it from the beginning up
    // to the failure.
    manager->sessions().set({session});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::failed)) << log.lines().join(QLatin1Char('\n')).toStdString();

    // The id joins the code and the host id, here host_failed and host-1.
    const auto notice = noticeOf(QStringLiteral("host_failed:host-1"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, QmNoticeKind::error);
    EXPECT_EQ(notice->args.value(QStringLiteral("host")), session->title());
    EXPECT_EQ(notice->args.value(QStringLiteral("reason")), session->link().value().reason.value_or(QString()));
    EXPECT_EQ(notice->args.value(QStringLiteral("hostId")), QStringLiteral("host-1"));
    EXPECT_EQ(notice->action, QmNoticeAction::openHost);
    EXPECT_TRUE(notice->detail->startsWith(session->endpoint())) << notice->detail->toStdString();
    EXPECT_EQ(bell->badge()->text(), QStringLiteral("1"));
    EXPECT_EQ(bell->button()->toolTip(), QStringLiteral("Notifications · 1 unread"));
}

TEST_F(NoticeSourcesOnHost, AHostWhoseKeyChangedRaisesAWarning)
{
    auto session = open(SessionPersistence::none);
    manager->sessions().set({session});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    // Connecting raises nothing, so the notice found below comes from what happens after the
    // relaunch.
    EXPECT_TRUE(container->read(notificationsProvider).empty());

    ASSERT_TRUE(sshd.relaunch(true)) << sshd.errorText().toStdString();
    // The same session goes from connected to failed, and its notice is a warning under
    // host_key_changed, not an error under host_failed as for the refused key.
    ASSERT_TRUE(waitForState(*session, LinkState::failed)) << log.lines().join(QLatin1Char('\n')).toStdString();
    const auto notice = noticeOf(QStringLiteral("host_key_changed:host-1"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, QmNoticeKind::warning);
    EXPECT_EQ(notice->code, QStringLiteral("host_key_changed"));
    EXPECT_EQ(bell->badge()->text(), QStringLiteral("1"));
    // The close is waited for while the server and the manager still exist.
    test::waitForTask(session->close());
}

} // namespace
} // namespace qm
