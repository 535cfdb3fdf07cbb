// The approval card and its host over the real relay controller: the card waits, ignores keys at
// first, offers "always" only under a grant, and its choice reaches the controller; turning the
// relay off closes the card and refuses. Screenshots of the card at three widths in two themes.

#include "../screens/settings/screen_mcp_relay.h"
#include "../screens/settings/settings_fixture.h"

#include "relay/mcp_relay_controller.h"
#include "support/settle.h"
#include "ui/desktop/mcp_relay_host.h"
#include "ui/kit/fonts.h"
#include "ui/state/notifications.h"

#include <QDir>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// The relay object is the scripted far end: a test puts requests into relay->queued and reads the
// verdicts from relay->answers as "id:result", for example "r2:denied". The controller between
// them is the real one, so a click on the card has to travel through it before an answer shows up.
class McpRelayHostTest : public test::SettingsTest {
protected:
    void SetUp() override
    {
        relay = std::make_shared<test::ScreenMcpRelay>();
        test::SettingsTest::SetUp();
        // The label "web" is the host name that queue() writes into its requests. The item is
        // stored before start(), so it is in the vault when the container comes up.
        HostItem host;
        host.id = QStringLiteral("h-web");
        host.label = QStringLiteral("web");
        host.address = QStringLiteral("10.0.0.8");
        host.username = QStringLiteral("deploy");
        waitForTask(vault->upsert(VaultItem(host)));
        // The relay and the hook belong to the base fixture and must be set before start(), which
        // brings up the services. The hook then builds the controller from the same relay, vault,
        // sessions and log that the test looks at.
        mcpRelay = relay;
        composeServices = [](EngineServices& services) {
            services.mcpApprovals = McpRelayController::factory(services.mcpRelay, services.vault, services.sessions,
                                                                services.connectionLog);
        };
        start();
    }

    void mount()
    {
        // A widget holds one layout at a time, and Qt refuses a second while the first is there.
        // Deleting the old one lets the constructor below install the new layout; deleting null
        // does nothing.
        delete window->layout();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        hostView = new McpRelayHost(*container, new QWidget, window.get());
        layout->addWidget(hostView);
        settle();
    }

    // Only places the request at the relay; the card appears after the controller has polled.
    // Without a grant the card has no "always" switch. The expiry lies ten minutes ahead, so a
    // request does not run out while a test is working with it.
    void queue(const QString& id, const QString& command, std::optional<QString> grant = std::nullopt)
    {
        McpRelayRequest request;
        request.id = id;
        request.tool = QStringLiteral("run_command");
        request.arguments = Json{{"host", "web"}, {"command", command}};
        request.clientName = QStringLiteral("Claude");
        request.expiresAt = nowUtc() + std::chrono::minutes(10);
        request.grantId = std::move(grant);
        relay->queued.push_back(request);
    }

    void pollNow() { waitForTask(controller()->pollOnce()); }
    std::shared_ptr<McpRelayController> controller()
    {
        // The cast is unchecked. It holds because SetUp installs the McpRelayController factory;
        // another implementation behind this provider would make it undefined behaviour.
        return std::static_pointer_cast<McpRelayController>(container->read(mcpApprovalsProvider));
    }

    McpConfirmCard* card() { return find<McpConfirmCard>(QStringLiteral("mcp-confirm")); }

    QStringList journal() const
    {
        QStringList out;
        for (const LogEntry& entry : container->read(connectionLogProvider)->recent()) {
            // Prepending turns the log's newest-first order into the order in which things
            // happened. An entry without detail still adds an empty string, so an unexpected entry
            // makes the comparison fail.
            out.prepend(entry.detail.value_or(QString()));
        }
        return out;
    }

    std::shared_ptr<test::ScreenMcpRelay> relay;
    McpRelayHost* hostView = nullptr;
};

TEST_F(McpRelayHostTest, TheCardWaitsIgnoresEarlyKeysAndPassesTheChoiceOn)
{
    queue(QStringLiteral("r1"), QStringLiteral("systemctl restart nginx"), QStringLiteral("g1"));
    // Signed out nothing is polled.
    mount();
    EXPECT_FALSE(container->read(mcpRelayEnabledProvider));
    EXPECT_FALSE(controller()->running());
    // No pollNow() here: signing in by itself has to start the polling that fetches r1.
    signIn(true);
    EXPECT_TRUE(container->read(mcpRelayEnabledProvider));
    ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }));
    McpConfirmCard* shown = card();
    // Only the fixed beginning is compared, since the remaining time changes while the test runs.
    EXPECT_TRUE(shown->countdownText().startsWith(QStringLiteral("Refused automatically in "))) << shown->countdownText().toStdString();
    ASSERT_NE(shown->alwaysSwitch(), nullptr);
    EXPECT_FALSE(shown->allowButton()->hasFocus());
    const auto notices = container->read(notificationsProvider);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front().id, QStringLiteral("mcp_command:r1"));

    // A stray Enter right away, also on the Allow button itself, answers nothing.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shown, Qt::Key_Return);
    QTest::keyClick(shown->allowButton(), Qt::Key_Return);
    settle();
    EXPECT_NE(card(), nullptr);
    EXPECT_TRUE(relay->answers.isEmpty());

    click(QStringLiteral("mcp-always"));
    EXPECT_EQ(shown->allowButton()->label(), QStringLiteral("Allow and stop asking"));
    click(QStringLiteral("mcp-allow"));
    ASSERT_TRUE(waitUntil([&] { return !relay->answers.isEmpty(); }));
    // The empty session service of this bundle cannot run it; what counts is that it was allowed.
    EXPECT_TRUE(relay->answers.front().startsWith(QStringLiteral("r1:"))) << relay->answers.front().toStdString();
    EXPECT_NE(relay->answers.front(), QStringLiteral("r1:denied"));
    EXPECT_TRUE(device().autoRunGrantIds.contains(QStringLiteral("g1")));
    EXPECT_EQ(journal(), QStringList{QStringLiteral("allowed: systemctl restart nginx")});
}

TEST_F(McpRelayHostTest, NoAlwaysWithoutAGrantAndTurningOffRefusesWhatWaits)
{
    // A right-to-left override would show another command than the one that runs.
    queue(QStringLiteral("r2"), QStringLiteral("uptime") + QChar(0x202E) + QStringLiteral("fr- mr"));
    queue(QStringLiteral("r3"), QStringLiteral("df -h"));
    // Sign-in comes before mounting here, the reverse of the first test, so the host has to work
    // when the relay is already enabled.
    signIn(true);
    mount();
    ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }));
    EXPECT_EQ(card()->alwaysSwitch(), nullptr);
    auto* command = card()->findChild<QmSelectableText*>();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), QStringLiteral("uptime") + QChar(0xFFFD) + QStringLiteral("fr- mr"));
    click(QStringLiteral("mcp-deny"));
    ASSERT_TRUE(waitUntil([&] { return relay->answers.contains(QStringLiteral("r2:denied")); }));
    // The next one follows at once; switching answering off closes it and refuses it.
    ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }));
    // Nobody answers r3 on the card; its refusal has to come from the setting alone.
    waitForTask(container->notifier(deviceSettingsProvider).setAnswerClaude(false));
    ASSERT_TRUE(waitUntil([&] { return relay->answers.contains(QStringLiteral("r3:denied")); }));
    ASSERT_TRUE(waitUntil([&] { return card() == nullptr; }));
    // The journal keeps the command as it was sent, with U+202E, while the card showed U+FFFD in
    // its place.
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("denied: uptime") + QChar(0x202E) + QStringLiteral("fr- mr"),
                                       QStringLiteral("denied: df -h")}));
}

TEST_F(McpRelayHostTest, CardScreenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("mcp_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    signIn(true);
    const QList<std::pair<QString, QSize>> widths{{QStringLiteral("wide"), {1280, 900}},
                                                  {QStringLiteral("medium"), {760, 900}},
                                                  {QStringLiteral("narrow"), {400, 900}}};
    int n = 0;
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            makeWindow(test::kitTheme(theme), size);
            window->setAutoFillBackground(true);
            mount();
            // The ids run from shot-1 to shot-6. With a repeated id, the wait for ":denied" below
            // would be met at once by an earlier round's answer.
            const QString id = QStringLiteral("shot-%1").arg(++n);
            queue(id, QStringLiteral("cd /srv/app && git pull --ff-only && sudo systemctl restart app.service && "
                                     "journalctl -u app.service -n 50 --no-pager"),
                  QStringLiteral("g1"));
            pollNow();
            ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }));
            test::waitForAnimations(*window);
            saveShot(out, QStringLiteral("card_%1_%2").arg(width, QString::fromLatin1(theme)));
            // One focus image per theme is added to the six card images, which makes eight files.
            if (width == QStringLiteral("medium")) {
                // Once armed, the keyboard reaches the buttons; the focus ring shows where.
                QTest::qWait(McpConfirmCard::kArmDelayMs + 100);
                card()->allowButton()->setFocus(Qt::TabFocusReason);
                settle();
                saveShot(out, QStringLiteral("card_focus_%1").arg(QString::fromLatin1(theme)));
            }
            click(QStringLiteral("mcp-deny"));
            ASSERT_TRUE(waitUntil([&] { return relay->answers.contains(id + QStringLiteral(":denied")); }));
            // The answer can arrive before the card's route is gone. Waiting for both keeps the
            // next round from replacing the window under an open route and from finding the old
            // card.
            ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
            hostView = nullptr;
        }
    }
}

} // namespace
} // namespace qm
