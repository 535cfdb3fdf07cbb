#include "settings_fixture.h"

#include "ui/screens/settings/device_sections.h"
#include "ui/screens/account/second_factor.h"
#include "ui/screens/common/second_factor_note.h"

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

class DeviceSectionsTest : public test::SettingsTest {
protected:
    QmSwitch* notificationsSwitch() const { return find<QmSwitch>("settings-system-notifications"); }
    QString note(const char* name) const
    {
        auto* label = find<QLabel>(QLatin1String(name));
        return label ? label->text() : QString();
    }
};

TEST_F(DeviceSectionsTest, WithoutSystemNotificationsTheBlockDoesNotExist)
{
    notifier = std::make_shared<NoopSystemNotifier>();
    start();
    show();
    EXPECT_EQ(find("settings-notifications"), nullptr);
    EXPECT_EQ(notificationsSwitch(), nullptr);
}

TEST_F(DeviceSectionsTest, ARefusalStoresOffAndShowsTheLineUntilTheNextToggle)
{
    // The facility is not ready, so the system refuses.
    show();
    ASSERT_NE(notificationsSwitch(), nullptr);
    EXPECT_FALSE(notificationsSwitch()->value());
    EXPECT_FALSE(find<QmButton>("settings-notification-test")->isEnabledButton());

    notificationsSwitch()->activate();
    ASSERT_TRUE(waitUntil([&] { return find("settings-system-notifications-denied") != nullptr; }));
    EXPECT_EQ(device().systemNotifications, false);
    EXPECT_FALSE(notificationsSwitch()->value());
    EXPECT_FALSE(find<QmButton>("settings-notification-test")->isEnabledButton());

    // The next toggle clears the line at once; this time the system agrees.
    waitForTask(notifier->initialize(SystemNotificationLabels::of(kitL10n(window.get()))));
    auto* section = find<NotificationsSection>("settings-notifications");
    auto toggling = section->toggle(true);
    EXPECT_EQ(find("settings-system-notifications-denied"), nullptr);
    waitForTask(std::move(toggling));
    EXPECT_FALSE(section->busy());
    EXPECT_EQ(device().systemNotifications, true);
    ASSERT_TRUE(waitUntil([&] { return notificationsSwitch() && notificationsSwitch()->value(); }));

    // The test button sends the test notification and says so.
    click("settings-notification-test");
    ASSERT_TRUE(waitUntil([&] { return !facility->shown.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return toast() == QStringLiteral("Notification sent."); }));

    notificationsSwitch()->activate();
    ASSERT_TRUE(waitUntil([&] { return device().systemNotifications == false; }));
    EXPECT_EQ(find("settings-system-notifications-denied"), nullptr);
}

TEST_F(DeviceSectionsTest, RelayNoteTexts)
{
    const AppLocalizations& l10n = kitL10n(window.get());
    const struct {
        RemoteAccessState state;
        int sessions;
        std::optional<int> code;
        QString text;
    } cases[] = {
        {RemoteAccessState::listening, 0, std::nullopt, "Reachable from your devices."},
        {RemoteAccessState::listening, 1, std::nullopt, "Reachable from your devices · 1 session in progress"},
        {RemoteAccessState::listening, 3, std::nullopt, "Reachable from your devices · 3 sessions in progress"},
        {RemoteAccessState::connecting, 0, std::nullopt, "Connecting to the relay…"},
        {RemoteAccessState::off, 0, std::nullopt, "Connecting to the relay…"},
        {RemoteAccessState::retrying, 0, std::nullopt, "Relay unreachable, trying again shortly."},
        {RemoteAccessState::retrying, 0, 4403, "The relay closed the connection (code 4403), trying again shortly."},
        {RemoteAccessState::unavailable, 0, std::nullopt, "Relay unavailable for now."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relayNoteText(l10n, c.state, c.sessions, c.code), c.text) << int(c.state) << " " << c.sessions;
    }

    const struct {
        LocalShareState state;
        ActivePersistence multiplexer;
        LocalShareNote note;
    } shares[] = {
        {LocalShareState::shared, ActivePersistence::none, LocalShareNote::noMultiplexer},
        {LocalShareState::sshdOff, ActivePersistence::none, LocalShareNote::noMultiplexer},
        {LocalShareState::unsupported, ActivePersistence::none, LocalShareNote::none},
        {LocalShareState::sshdOff, ActivePersistence::tmux, LocalShareNote::sshdOff},
        {LocalShareState::notShared, ActivePersistence::screen, LocalShareNote::notShared},
        {LocalShareState::shared, ActivePersistence::tmux, LocalShareNote::none},
    };
    for (const auto& s : shares) {
        LocalShareInfo info;
        info.state = s.state;
        info.multiplexer = s.multiplexer;
        EXPECT_EQ(localShareNoteFor(info), s.note) << int(s.state) << " " << int(s.multiplexer);
    }
}

TEST_F(DeviceSectionsTest, RemoteAccessWaitingForTwoFactorSignInOffersToTurnItOn)
{
    extraOverrides.push_back(secondFactorNoteProvider.overrideWithValue(SecondFactorNoteFactory(
        [](providers::ProviderContainer& c, const QString& reason, QWidget* parent) -> QWidget* {
            return new SecondFactorRequiredNote(c, reason, parent);
        })));
    start();
    show();
    signIn(true);
    find<QmSwitch>("remote-access-switch")->activate();
    ASSERT_TRUE(waitUntil([&] { return device().remoteAccess; }));
    remote->state().set(RemoteAccessState::totpRequired);
    ASSERT_TRUE(waitUntil([&] { return find("totp-required-note") != nullptr; }));
    EXPECT_NE(find("totp-required-enable"), nullptr);
    EXPECT_EQ(find("remote-access-state"), nullptr) << "the note stands in for the plain one";
}

TEST_F(DeviceSectionsTest, RemoteAccessFollowsTheAccountTheSwitchesAndTheLiveStates)
{
    LocalShareInfo info;
    info.state = LocalShareState::notShared;
    info.multiplexer = ActivePersistence::tmux;
    info.error = QStringLiteral("local_write_denied");
    share->info().set(info);
    show();

    // Signed out: the stored value (off until asked), unchangeable; no mirror switch, no notes.
    auto* access = find<QmSwitch>("remote-access-switch");
    ASSERT_NE(access, nullptr);
    EXPECT_FALSE(access->value());
    EXPECT_FALSE(access->isSwitchEnabled());
    EXPECT_EQ(note("remote-access-sign-in"), QStringLiteral("Sign in to your account to turn it on."));
    EXPECT_EQ(find("mirror-remote-switch"), nullptr);
    EXPECT_EQ(find("remote-access-state"), nullptr);

    signIn(true);
    EXPECT_EQ(find("remote-access-sign-in"), nullptr);
    EXPECT_EQ(find("mirror-remote-switch"), nullptr);
    find<QmSwitch>("remote-access-switch")->activate();
    ASSERT_TRUE(waitUntil([&] { return device().remoteAccess; }));
    settle();
    ASSERT_NE(find("mirror-remote-switch"), nullptr);
    EXPECT_EQ(note("remote-access-not-shared"), QStringLiteral("Cannot write ~/.ssh/authorized_keys on this device."));
    EXPECT_EQ(note("remote-access-state"), QStringLiteral("Reachable from your devices."));

    remote->activeSessions().set(3);
    settle();
    EXPECT_EQ(note("remote-access-state"), QStringLiteral("Reachable from your devices · 3 sessions in progress"));
    remote->closeCode = 1011;
    remote->state().set(RemoteAccessState::retrying);
    settle();
    EXPECT_EQ(note("remote-access-state"), QStringLiteral("The relay closed the connection (code 1011), trying again shortly."));
    remote->state().set(RemoteAccessState::totpRequired);
    settle();
    EXPECT_EQ(note("remote-access-state"), QStringLiteral("Remote access needs two-factor authentication on your account."));

    info.error.reset();
    share->info().set(info);
    settle();
    EXPECT_EQ(note("remote-access-not-shared"), QStringLiteral("Authorizing your devices…"));

    find<QmSwitch>("mirror-remote-switch")->activate();
    ASSERT_TRUE(waitUntil([&] { return !device().mirrorRemote; }));

    // Turning remote access off hides the mirror switch and both notes at once.
    find<QmSwitch>("remote-access-switch")->activate();
    ASSERT_TRUE(waitUntil([&] { return !device().remoteAccess; }));
    EXPECT_EQ(find("mirror-remote-switch"), nullptr);
    EXPECT_EQ(find("remote-access-state"), nullptr);
    EXPECT_EQ(find("remote-access-not-shared"), nullptr);
}

TEST_F(DeviceSectionsTest, InstallingTheMultiplexerReportsItsAnswer)
{
    LocalShareInfo info;
    info.state = LocalShareState::shared;
    info.multiplexer = ActivePersistence::none;
    share->info().set(info);
    signIn(true);
    waitForTask(container->notifier(deviceSettingsProvider).setRemoteAccess(true));
    show();
    ASSERT_NE(find("remote-access-no-multiplexer"), nullptr);
    for (const bool answer : {false, true}) {
        share->answer = answer;
        auto* install = find<QmButton>("install-tmux");
        ASSERT_TRUE(install->isEnabledButton());
        share->released = false;
        install->activate();
        settle();
        EXPECT_FALSE(find<QmButton>("install-tmux")->isEnabledButton());
        share->released = true;
        ASSERT_TRUE(waitUntil([&] {
            return toast() == (answer ? QStringLiteral("tmux installed: resume and mirroring are on")
                                      : QStringLiteral("Installation refused or failed"));
        }));
        EXPECT_TRUE(find<QmButton>("install-tmux")->isEnabledButton());
    }
    EXPECT_EQ(share->installs, 2);

    // A share this computer cannot offer shows no install note.
    info.state = LocalShareState::unsupported;
    share->info().set(info);
    settle();
    EXPECT_EQ(find("remote-access-no-multiplexer"), nullptr);
}

TEST_F(DeviceSectionsTest, WithoutRemoteAccessActionsTheBlockIsEmpty)
{
    withRemote = false;
    start();
    signIn(true);
    show();
    EXPECT_EQ(find("remote-access-switch"), nullptr);
}

} // namespace
} // namespace qm
