/*
 * Exercises the vault-backed store of live session records against an in-memory vault. The fixture
 * owns the inputs the store reads: the account status, the device id and the vault. Tests change
 * one of them or write a record, then check availability, the device id used for kept sessions,
 * the listed records and how often the listener ran.
 */
#include "ssh/live_sessions.h"

#include "core/contracts/exceptions.h"
#include "support/memory_vault.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

LiveSessionItem record(const QString& id)
{
    LiveSessionItem item;
    item.id = id;
    item.hostId = QStringLiteral("host");
    item.sessionId = QStringLiteral("abcdefghijkl");
    item.deviceId = QStringLiteral("dev-1");
    item.deviceName = QStringLiteral("laptop");
    return item;
}

class LiveSessionsTest : public ::testing::Test {
protected:
    // The store is built from the vault, the account and a lambda reading deviceId, so those come
    // first; destruction runs in reverse and drops the subscription before its store.
    test::MemoryVault vault;
    Observable<AccountStatus> account{AccountStatus::signedIn};
    std::optional<QString> deviceId = QStringLiteral("dev-1");
    VaultLiveSessionStore store{account, [this] { return deviceId; }, QStringLiteral("laptop"), vault};
    int notified = 0;
    Subscription sub = store.addListener([this] { ++notified; });
};

} // namespace

TEST_F(LiveSessionsTest, SignedOutStillRecordsKeptSessionsLocally)
{
    EXPECT_TRUE(store.available());
    EXPECT_EQ(store.keptDeviceId(), QStringLiteral("dev-1"));
    EXPECT_EQ(store.deviceName(), QStringLiteral("laptop"));

    // Only this change is observable. Resetting the plain optional afterwards notifies nobody,
    // which is why the count below is 1.
    account.set(AccountStatus::signedOut);
    deviceId.reset();
    EXPECT_FALSE(store.available());
    EXPECT_TRUE(store.canRecordKept());
    EXPECT_EQ(store.deviceId(), QString());
    EXPECT_EQ(store.keptDeviceId(), QStringLiteral("local"));
    EXPECT_EQ(notified, 1);

    // An empty id counts as none; signed in without one is not available either.
    account.set(AccountStatus::signedIn);
    deviceId = QString();
    EXPECT_FALSE(store.available());
    EXPECT_EQ(store.keptDeviceId(), QStringLiteral("local"));
}

TEST_F(LiveSessionsTest, WritesGoThroughTheVaultAndNotifyOnce)
{
    test::waitForTask(store.upsert(record(QStringLiteral("r1"))));
    EXPECT_EQ(notified, 1);
    ASSERT_EQ(store.all().size(), 1u);
    EXPECT_EQ(store.all()[0].id, QStringLiteral("r1"));

    // Other kinds are not live sessions.
    vault.put(HostItem{.id = QStringLiteral("host")});
    EXPECT_EQ(store.all().size(), 1u);

    test::waitForTask(store.remove(QStringLiteral("r1")));
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(store.all().empty());
}

TEST_F(LiveSessionsTest, LockingEmptiesTheListAndRefusesWrites)
{
    test::waitForTask(store.upsert(record(QStringLiteral("r1"))));
    // Discards the notification from the upsert, so the 1 below belongs to the lock alone.
    notified = 0;
    vault.setStatus(VaultStatus::locked);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(store.all().empty());
    EXPECT_FALSE(store.available());
    EXPECT_FALSE(store.canRecordKept());
    // The exception comes out of waiting for the task, and catching it by hand allows its code to
    // be checked too.
    try {
        test::waitForTask(store.upsert(record(QStringLiteral("r2"))));
        FAIL();
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("locked"));
    }
    EXPECT_THROW(test::waitForTask(store.remove(QStringLiteral("r1"))), VaultException);
}
