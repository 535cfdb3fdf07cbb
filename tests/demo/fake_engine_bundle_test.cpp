// The demo engine's bundle once every demo service is in it, and a demo session through it.
#include "core/contracts/capabilities.h"
#include "core/contracts/mcp_relay_actions.h"
#include "core/contracts/relay_machine_actions.h"
#include "core/contracts/remote_access.h"
#include "core/contracts/session_linker.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/pane_sftp_browser.h"
#include "core/contracts/sftp_browser.h"
#include "core/contracts/terminal_model.h"
#include "demo/fake_connection_log.h"
#include "demo/fake_engine.h"
#include "demo/fake_vault.h"
#include "support/manual_clock.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The test starts from demo mode, not from a plain engine, and then drives one host through
// opening, connecting, typing, linking and file browsing, using services taken from the table.
TEST(FakeEngineBundle, EverySlotOfTheTableIsFilled)
{
    // The test keeps the clock it hands to the engine, so it can move the connect delay and the
    // link step forward itself instead of sleeping.
    auto clock = std::make_shared<test::ManualClock>();
    const auto engine = FakeEngine::forDemoMode(QString(), clock);
    const EngineServices& services = engine->services();
    // ASSERT stops the test on a null slot, because several of these pointers are dereferenced
    // further down.
    ASSERT_NE(services.sessionLinker, nullptr);
    ASSERT_NE(services.keyInstaller, nullptr);
    ASSERT_NE(services.localShare, nullptr);
    ASSERT_NE(services.mcpRelay, nullptr);
    ASSERT_NE(services.relayMachines, nullptr);
    ASSERT_NE(services.remoteAccess, nullptr);
    EXPECT_TRUE(services.sessions->localTerminalSupported());
    EXPECT_EQ(services.localShare->info().value().state, LocalShareState::shared);
    EXPECT_EQ(services.remoteAccess->state().value(), RemoteAccessState::off);
    EXPECT_EQ(test::waitForTask(services.relayMachines->machines()).size(), 2u);
    EXPECT_EQ(test::waitForTask(services.mcpRelay->grants()).size(), 1u);
    EXPECT_TRUE(services.relayMachines->passkeyAvailable());
    EXPECT_TRUE(test::waitForTask(services.relayMachines->verifyMasterPassword(FakeVaultRepository::kMasterPassword)));

    // A demo host opens, connects, answers and links through the bundle alone.
    const auto hosts = engine->vault().allOf<HostItem>();
    const auto target = std::find_if(hosts.begin(), hosts.end(),
                                      [](const auto& h) { return h->id == QStringLiteral("h-app-par-01"); });
    ASSERT_NE(target, hosts.end());
    const TerminalSessionPtr session = test::waitForTask(services.sessions->openHost((*target)->id, std::nullopt));
    EXPECT_EQ(session->id(), QStringLiteral("fs-1"));
    clock->advanceBy(900ms);
    ASSERT_EQ(session->link().value().state, LinkState::connected);
    session->sendText(QStringLiteral("ls\r"));
    // No clock step is needed between input and output: the listing is in the terminal by the time
    // sendText returns.
    EXPECT_TRUE(session->terminal().allText().contains(QStringLiteral("releases/2026-09-19-1")));
    EXPECT_EQ(engine->log().recent().front().event, QStringLiteral("connected"));
    // The task is kept in a variable because its one target needs 250 ms of clock time: the clock
    // has to move after the call starts and before the test waits for the result.
    QCoro::Task<SessionLink> linking =
        services.sessionLinker->link(session, {LinkTargetRequest{QStringLiteral("db"), QStringLiteral("h-db-par-01")}}, 1h);
    clock->advanceBy(250ms);
    EXPECT_EQ(test::waitForTask(std::move(linking)).state, SessionLinkState::active);
    const std::shared_ptr<SftpBrowser> files = services.sftpFor->browserFor(session);
    EXPECT_EQ(test::waitForTask(files->home()), session->endpoint().section(QLatin1Char('@'), 0, 0).prepend(QStringLiteral("/home/")));
}

} // namespace
} // namespace qm
