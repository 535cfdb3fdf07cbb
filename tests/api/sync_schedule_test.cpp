/*
 * Checks when sync runs start: after a change, after a failure, on regaining the network, on
 * unlock and on resuming the app. The device's timers follow a fake clock, so a test moves time
 * with `advance` and counts runs by the pull requests the server has seen. Several tests stop 1ms
 * short of a deadline, expect nothing, and then take the last step. The final test covers the text
 * line that describes a failure.
 */
#include "account_test_device.h"

#include <QFile>

using namespace std::chrono_literals;

namespace qm::test {
namespace {

// The number is padded to twelve digits to fill the last group, so 3 gives an id ending in
// 000000000003.
QString idOf(int n)
{
    return QStringLiteral("90000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// One signed-in device whose timers move only when the test moves its clock.
class SignedInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerAndVerify(a);
        // Forgets the traffic of the registration so that `runs` starts at 0.
        server.clearRequests();
    }

    // A run here pulls a single page, so one GET stands for one run; with enough rows for several
    // pages this count would be too high.
    int runs() const { return server.count("GET", QStringLiteral("/vault/items")); }

    // Moves the clock and lets what it started finish.
    void advance(std::chrono::milliseconds step)
    {
        a.clock->advanceBy(step);
        // Moving the clock only starts the work. Without settling, the counts could be read before
        // the requests are made.
        a.settle();
    }

    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
};

TEST_F(SignedInTest, ChangesInQuickSuccessionLeadToOneRun)
{
    for (int i = 0; i < 10; ++i) {
        waitForTask(a.vault->upsert(VaultItem(snippet(idOf(i)))));
        advance(100ms);
    }
    // Each change restarts the two-second wait. The loop already moved 100ms past the last change,
    // so 1899ms more makes 1999ms, and the next millisecond completes the 2000.
    advance(1899ms);
    EXPECT_EQ(runs(), 0);
    advance(1ms);
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(server.requestsTo("POST", QStringLiteral("/vault/items")).at(0).json()["items"].size(), 10u);
    // A long quiet minute shows that the run's own pushes do not set off another one.
    advance(60s);
    EXPECT_EQ(runs(), 1);
}

TEST_F(SignedInTest, AChangeDuringARunLeadsToOneMoreRunAfterIt)
{
    bool changed = false;
    server.onRequest = [&](const FakeAccountRequest& request) {
        // The flag limits this to the first request; otherwise the follow-up run would make
        // changes too and the runs would not end.
        if (!changed && request.path == QLatin1String("/vault/items")) {
            changed = true;
            // Changes made while the run waits on the server.
            for (int i = 0; i < 3; ++i) {
                waitForTask(a.vault->upsert(VaultItem(snippet(idOf(i)))));
            }
        }
    };
    waitForTask(a.account->syncNow());
    ASSERT_TRUE(changed);
    // Taken as the starting point, so the test does not depend on how often the interrupted run
    // itself pulled.
    const int first = runs();
    advance(1999ms);
    EXPECT_EQ(runs(), first);
    advance(1ms);
    EXPECT_EQ(runs(), first + 1);
    advance(60s);
    EXPECT_EQ(runs(), first + 1);
}

TEST_F(SignedInTest, FailuresAreRetriedLaterAndLaterUpTo300Seconds)
{
    // One fault for the first run, eight for the retries in the loop and one for the last
    // `syncNow` make ten.
    for (int i = 0; i < 10; ++i) {
        server.inject(QStringLiteral("/vault/items"), FakeAccountFault::error(503, QStringLiteral("maintenance")));
    }
    waitForTask(a.account->syncNow());
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::error);
    EXPECT_EQ(a.account->syncErrorCode().value(), QStringLiteral("maintenance"));
    int expected = runs();
    // The wait doubles from 5 seconds up to 160; the next step would be 320 and is held at 300, as
    // is the one after it.
    for (const int seconds : {5, 10, 20, 40, 80, 160, 300, 300}) {
        advance(std::chrono::seconds(seconds) - 1ms);
        EXPECT_EQ(runs(), expected) << seconds;
        advance(1ms);
        EXPECT_EQ(runs(), ++expected) << seconds;
    }
    // `syncNow` starts the count again.
    waitForTask(a.account->syncNow());
    // Nine runs had failed before this one, so without the reset the count would be 10.
    EXPECT_EQ(a.account->syncRuns().retryCount(), 1);
}

TEST_F(SignedInTest, RefusedContentIsNotRetried)
{
    // Sending the same content again would be refused again, so these codes end in an error
    // without a timer.
    for (const char* code : {"validation_failed", "payload_too_large", "quota_exceeded"}) {
        server.inject(QStringLiteral("/vault/items"), FakeAccountFault::error(422, QString::fromLatin1(code)));
        waitForTask(a.account->syncNow());
        EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::error) << code;
        EXPECT_EQ(a.account->syncErrorCode().value(), QString::fromLatin1(code));
        EXPECT_EQ(a.account->syncErrorDetail().value(),
                  QStringLiteral("[account:%1] AccountException: AccountException(%1)").arg(QString::fromLatin1(code)));
        const int after = runs();
        // Far beyond the longest retry wait of 300 seconds, so a retry left scheduled would show
        // up here.
        advance(1000s);
        EXPECT_EQ(runs(), after) << code;
    }
    ASSERT_FALSE(a.errorLines.isEmpty());
    EXPECT_EQ(a.errorLines.back(),
              QStringLiteral("Quillmere sync failed [account:quota_exceeded] AccountException: AccountException(quota_exceeded)"));
}

TEST_F(SignedInTest, AnUnreachableServerMeansOffline)
{
    server.stopListening();
    // A kept-alive connection could still reach the server after it stops listening.
    a.http->clearConnectionCache();
    waitForTask(a.account->syncNow());
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::offline);
    // Being offline is not reported as an error code. The detail keeps the cause, and the retry
    // count shows that another attempt is due.
    EXPECT_EQ(a.account->syncErrorCode().value(), std::nullopt);
    EXPECT_EQ(a.account->syncErrorDetail().value(),
              QStringLiteral("[account:network] AccountException: AccountException(network)"));
    EXPECT_EQ(a.account->syncRuns().retryCount(), 1);
}

TEST_F(SignedInTest, OfflineRunsWaitForTheNetwork)
{
    a.setOnline(false);
    // The status follows the network state at once, before any run is tried.
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::offline);
    waitForTask(a.account->syncNow());
    EXPECT_EQ(runs(), 0);
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::offline);
    a.setOnline(true);
    // No second `syncNow` is needed: the return of the network starts the run that had to wait.
    a.settle();
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::idle);
}

TEST_F(SignedInTest, ALockedVaultDefersTheRunToItsUnlock)
{
    waitForTask(a.vault->lock());
    waitForTask(a.account->syncNow());
    EXPECT_EQ(runs(), 0);
    // Waiting for the unlock is neither an error nor offline, so the status stays idle.
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::idle);
    waitForTask(a.vault->unlock(kPassword));
    a.settle();
    EXPECT_EQ(runs(), 1);

    // The application coming back runs one at once as well.
    a.account->onAppResumed();
    a.settle();
    EXPECT_EQ(runs(), 2);
}

TEST_F(SignedInTest, AVaultOfAnotherAccountStopsTheSync)
{
    // Changed directly in the document to imitate a vault bound to another account. The check
    // comes before any request, so rows of two accounts cannot mix.
    a.vault->document()->accountId = QStringLiteral("someone-else");
    waitForTask(a.account->syncNow());
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::error);
    EXPECT_EQ(a.account->syncErrorCode().value(), QStringLiteral("device_other_account"));
    EXPECT_EQ(runs(), 0);
    advance(1000s);
    EXPECT_EQ(runs(), 0);
}

TEST_F(SignedInTest, ALostSessionDisablesSyncWithoutRetry)
{
    const AccountState state = *a.stored();
    waitForTask(a.client->post(QStringLiteral("/auth/refresh"),
                               jsonObject({{"refresh_token", state.refreshToken->toStdString()}})));
    // The refresh token has just been spent by the direct call, so with the access token expired
    // as well the session cannot be renewed.
    server.expireAccessTokens();
    waitForTask(a.account->syncNow());
    EXPECT_EQ(a.account->status().value(), AccountStatus::sessionExpired);
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::disabled);
    EXPECT_EQ(a.account->syncErrorCode().value(), std::nullopt);
    // Counts all requests, not just pulls, so a repeated attempt to renew the session would be
    // noticed too.
    const qsizetype after = server.requests().size();
    advance(1000s);
    EXPECT_EQ(server.requests().size(), after);
}

TEST(SyncFailureLine, TheFirstLineIsCutAt300Characters)
{
    const std::runtime_error longOne(std::string(1000, 'x') + "\nsecond line");
    // The ellipsis marks a line cut for its length. Dropping the second line alone adds none, as
    // the short case shows.
    EXPECT_EQ(syncFailureLine(QStringLiteral("unexpected"), longOne),
              QStringLiteral("[unexpected] std::runtime_error: ") + QString(300, QLatin1Char('x')) + QChar(0x2026));
    const std::runtime_error shortOne("one\ntwo");
    EXPECT_EQ(syncFailureLine(QStringLiteral("unexpected"), shortOne), QStringLiteral("[unexpected] std::runtime_error: one"));
}

} // namespace
} // namespace qm::test
