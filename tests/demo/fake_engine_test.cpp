// The demo engine's bundle and the state demo mode starts it in.
#include "demo/fake_account.h"
#include "demo/fake_connection_log.h"
#include "demo/fake_engine.h"
#include "demo/fake_vault.h"

#include "core/contracts/vault_repository.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// A plain engine, built without forDemoMode, is the baseline here: nobody is signed in and the
// full set of seeded log entries is present.
TEST(FakeEngine, BundleHoldsTheSharedFakesAndLeavesTheDocumentedSlotsEmpty)
{
    FakeEngine engine;
    const EngineServices& services = engine.services();
    // These compare addresses, not contents. A test or screen that changes state through the
    // engine's accessors must see the same objects as code that goes through the table.
    EXPECT_EQ(services.vault.get(), &engine.vault());
    EXPECT_EQ(services.account.get(), &engine.account());
    EXPECT_EQ(services.connectionLog.get(), &engine.log());
    ASSERT_NE(services.sessions, nullptr);
    EXPECT_NE(services.sftpFor, nullptr);
    EXPECT_NE(services.totp, nullptr);
    EXPECT_NE(services.recovery, nullptr);
    ASSERT_NE(services.googleSignIn, nullptr);
    ASSERT_NE(services.appleSignIn, nullptr);
    EXPECT_EQ(services.googleSignIn->provider(), SocialProvider::google);
    EXPECT_EQ(services.appleSignIn->provider(), SocialProvider::apple);
    EXPECT_NE(services.passkeys, nullptr);
    EXPECT_EQ(services.securityEventLinks, engine.account().securityEventIds());
    // Code that uses these slots has to test them first: in a plain engine both callbacks convert
    // to false and the three pointers below are null.
    EXPECT_FALSE(services.onAppPaused);
    EXPECT_FALSE(services.onAppResumed);
    EXPECT_EQ(services.pwnedChecker, nullptr);
    EXPECT_EQ(services.cliActivationLinks, nullptr);
    EXPECT_EQ(services.presence, nullptr);

    // A fresh engine: the vault unlocked and seeded, nobody signed in, the log untouched.
    EXPECT_EQ(engine.vault().status().value(), VaultStatus::unlocked);
    // The 69 demo items, this computer as a host and the pairing with the first CLI machine.
    EXPECT_EQ(engine.vault().all().size(), 71u);
    EXPECT_TRUE(engine.vault().byId<HostItem>(QStringLiteral("host-this-device")));
    EXPECT_EQ(engine.account().status().value(), AccountStatus::signedOut);
    // The 17 seeded entries do not count as changes, so the revision still stands at 0.
    EXPECT_EQ(engine.log().recent().size(), 17);
    EXPECT_EQ(engine.log().revision().value(), 0);
}

// Demo mode differs from the plain engine in three ways checked here: it is signed in, hosts
// tagged "key-changed" are gone, and the log is cut down to three kinds of event.
TEST(FakeEngine, DemoModeStartsSignedInWithoutTheFailingHostsAndEntries)
{
    const auto engine = FakeEngine::forDemoMode(QStringLiteral("  Demo@Example.ORG "));
    FakeAccountService& account = engine->account();
    EXPECT_EQ(account.status().value(), AccountStatus::signedIn);
    EXPECT_EQ(account.syncStatus().value(), SyncStatus::idle);
    EXPECT_EQ(account.email(), QStringLiteral("demo@example.org"));
    EXPECT_TRUE(account.lastSyncedAt().has_value());

    const auto hosts = engine->vault().allOf<HostItem>();
    EXPECT_EQ(hosts.size(), 25u) << "24 demo hosts and this computer";
    for (const auto& host : hosts) {
        EXPECT_FALSE(host->tags.contains(QStringLiteral("key-changed"))) << host->id.toStdString();
    }
    EXPECT_EQ(engine->vault().byId<HostItem>(QStringLiteral("h-legacy-fra-02")), nullptr);

    const QList<LogEntry> entries = engine->log().recent();
    // Five of the plain engine's 17 entries are missing, yet the revision has moved by just one:
    // dropping several entries counts as a single change.
    EXPECT_EQ(entries.size(), 12);
    EXPECT_EQ(engine->log().revision().value(), 1);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(QStringList({"connected", "reconnected", "host_key_added"}).contains(entries[i].event));
        if (i > 0) {
            // Equal timestamps are allowed, so neighbours need only be in non-increasing order.
            EXPECT_GE(entries[i - 1].at, entries[i].at) << "newest first";
        }
    }

    // Each demo start is a new engine with its own state.
    const auto second = FakeEngine::forDemoMode(QString());
    EXPECT_NE(&second->vault(), &engine->vault());
    // An empty address selects the fallback account instead of signing in with no address.
    EXPECT_EQ(second->account().email(), FakeAccountValues::kFallbackAccountEmail);
}

// The log takes its time from a function, which this test fixes to one instant so that stamps can
// be compared exactly.
TEST(FakeConnectionLog, KeepsEveryEntryInMemoryNewestFirst)
{
    const UtcTime at = *parseIsoTime(u"2026-09-21T07:30:12Z");
    FakeConnectionLog log([at] { return at; });
    EXPECT_EQ(log.recent().size(), 17);
    for (int i = 0; i < 600; ++i) {
        log.addEntry({at, QStringLiteral("ops@192.0.2.1:22"), QStringLiteral("connected"), std::nullopt,
                      QString::number(i)});
    }
    // Storage and view differ: entries() holds all 17 + 600 = 617, while recent() returns the
    // newest 500 of them.
    EXPECT_EQ(log.entries().size(), 617u) << "no size cap";
    const QList<LogEntry> recent = log.recent();
    ASSERT_EQ(recent.size(), 500);
    // The added entries share one timestamp, so time cannot decide their order. The detail carries
    // the loop index, and 599 in front shows that the last one added comes first.
    EXPECT_EQ(recent.front().detail, QStringLiteral("599"));
    // Each addEntry raises the revision by one, which gives 600 after the loop.
    EXPECT_EQ(log.revision().value(), 600);

    // An assistant's command is always an "mcp_command", stamped by the clock, its secrets
    // redacted.
    log.note({QStringLiteral("ops@192.0.2.1:22"), QStringLiteral("connected"), QStringLiteral("h-x"),
              QStringLiteral("allowed: mysql --password=hunter2")});
    const LogEntry noted = log.recent().front();
    EXPECT_EQ(noted.at, at);
    EXPECT_EQ(noted.event, QStringLiteral("mcp_command"));
    EXPECT_EQ(noted.hostId, QStringLiteral("h-x"));
    ASSERT_TRUE(noted.detail.has_value());
    EXPECT_TRUE(noted.detail->startsWith(QStringLiteral("allowed: mysql")));
    EXPECT_FALSE(noted.detail->contains(QStringLiteral("hunter2")));
    // Unlike note(), add() keeps the event it is given.
    log.add({QStringLiteral("e"), QStringLiteral("failed"), std::nullopt, std::nullopt});
    EXPECT_EQ(log.recent().front().event, QStringLiteral("failed"));

    // The revision is compared with a saved value because the calls above have already moved it.
    const qint64 revision = log.revision().value();
    log.keepOnly([](const LogEntry&) { return false; });
    EXPECT_TRUE(log.recent().isEmpty());
    EXPECT_EQ(log.revision().value(), revision + 1) << "a change even when nothing is left";
    // The log is already empty here, and keepOnly still raises the revision. An observer therefore
    // cannot read a new revision as proof that entries were removed.
    log.keepOnly([](const LogEntry&) { return false; });
    EXPECT_EQ(log.revision().value(), revision + 2);
}

} // namespace
} // namespace qm
