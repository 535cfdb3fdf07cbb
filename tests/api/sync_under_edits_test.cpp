// Sync runs that meet other work on the same vault: the user's edits while a run is under way,
// whole-document changes during a run, and a run whose result never reached the file.

#include "account_test_device.h"

#include "support/pool_hold.h"
#include "vault/codecs.h"

#include <QDir>
#include <QNetworkReply>
#include <QTimer>

#include <map>
#include <set>

namespace qm::test {
namespace {

UtcTime at(int seconds)
{
    return *parseIsoTime(u"2026-03-01T10:00:00Z") + std::chrono::seconds(seconds);
}

const QString kShared = QStringLiteral("90000000-0000-4000-8000-000000000001");

bool isVaultPush(const FakeAccountRequest& request)
{
    return request.method == "POST" && request.path == QLatin1String("/vault/items");
}

bool isVaultPull(const FakeAccountRequest& request)
{
    return request.method == "GET" && request.path == QLatin1String("/vault/items");
}

// The labels of a device's snippets with the conflict suffixes taken off, with how often each is
// there.
std::map<QString, int> versionsOn(const TestDevice& device)
{
    std::map<QString, int> out;
    for (const auto& item : device.vault->allOf<SnippetItem>()) {
        QString label = item->label;
        while (label.endsWith(kConflictSuffix)) {
            label.chop(kConflictSuffix.size());
        }
        ++out[label];
    }
    return out;
}

int conflictCopiesOn(const TestDevice& device)
{
    int copies = 0;
    for (const auto& item : device.vault->allOf<SnippetItem>()) {
        copies += item->label.endsWith(kConflictSuffix) ? 1 : 0;
    }
    return copies;
}

class SyncUnderEditsTest : public ::testing::Test {
protected:
    void SetUp() override { joinOneAccount(a, {&b, &c}); }

    void TearDown() override { server.onRequest = nullptr; }

    static void sync(TestDevice& device) { syncIdle(device); }

    // `device` edits the shared snippet as it sees it now: the new version names the one it came
    // from in its script.
    QCoro::Task<> edit(TestDevice& device, int when)
    {
        const auto seen = device.vault->byId<SnippetItem>(kShared);
        const QString parent = seen ? seen->label : QStringLiteral("none");
        const QString label = device.name + QLatin1Char('-') + QString::number(when);
        parents[label] = parent;
        device.vaultNow = at(when);
        return device.vault->upsert(snippet(kShared, label, QStringLiteral("from ") + parent));
    }

    // Every version made is still there (current or kept as a copy) or is an ancestor of one that
    // is; none is there twice.
    void expectNoVersionLost(const TestDevice& device)
    {
        const std::map<QString, int> present = versionsOn(device);
        std::set<QString> accounted;
        for (const auto& [label, count] : present) {
            EXPECT_EQ(count, 1) << label.toStdString() << " kept " << count << " times";
            for (QString at = label; !at.isEmpty() && !accounted.count(at);) {
                accounted.insert(at);
                const auto parent = parents.find(at);
                at = parent == parents.end() ? QString() : parent->second;
            }
        }
        for (const auto& [label, parent] : parents) {
            EXPECT_TRUE(accounted.count(label)) << label.toStdString() << " (made from " << parent.toStdString()
                                                << ") is lost on " << device.name.toStdString();
        }
    }

    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
    TestDevice b{server, QStringLiteral("laptop")};
    TestDevice c{server, QStringLiteral("tablet")};
    std::map<QString, QString> parents; // version → the version it was made from
};

TEST_F(SyncUnderEditsTest, EditsMadeDuringRunsOnThreeDevicesLoseNoVersion)
{
    waitForTask(edit(a, 0));
    sync(a);
    sync(b);
    sync(c);
    std::vector<TestDevice*> devices{&a, &b, &c};
    int when = 1;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        TestDevice& runner = *devices[round % 3];
        TestDevice& editor = *devices[(round + 1) % 3];
        TestDevice& third = *devices[(round + 2) % 3];
        // The runner's own edit waits for its run; a newer one of another device is pushed first.
        waitForTask(edit(runner, when++));
        waitForTask(edit(editor, when++));
        sync(editor);
        // The user edits again while the runner's run, having pulled, pushes what it settled.
        std::vector<QCoro::Task<>> during;
        const int midRun = when++;
        server.onRequest = [&](const FakeAccountRequest& request) {
            if (during.empty() && isVaultPush(request)) {
                during.push_back(edit(runner, midRun));
            }
        };
        sync(runner);
        server.onRequest = nullptr;
        ASSERT_EQ(during.size(), 1u);
        waitForTask(std::move(during.front()));
        sync(third);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (TestDevice* device : devices) {
            sync(*device);
        }
    }
    for (TestDevice* device : devices) {
        expectNoVersionLost(*device);
        EXPECT_EQ(versionsOn(*device), versionsOn(a)) << device->name.toStdString();
    }
}

TEST_F(SyncUnderEditsTest, ARecoveryKeyRenewedWhileARunAwaitsItsPullKeepsWhatThePullBrought)
{
    waitForTask(edit(a, 0));
    sync(a);
    sync(b);
    waitForTask(edit(b, 5));
    const QString added = QStringLiteral("90000000-0000-4000-8000-000000000002");
    b.vaultNow = at(6);
    waitForTask(b.vault->upsert(snippet(added, QStringLiteral("added on b"))));
    sync(b);

    // The renewal starts while the pull is on the server, and its file write is held until the
    // pulled page has reached the run.
    std::shared_ptr<PoolHold> hold;
    std::optional<QCoro::Task<QString>> renewal;
    QObject context;
    std::function<void(int)> releaseAfter = [&](int turns) {
        if (turns == 0) {
            hold->release();
            return;
        }
        QTimer::singleShot(0, &context, [&, turns] { releaseAfter(turns - 1); });
    };
    server.onRequest = [&](const FakeAccountRequest& request) {
        if (!renewal && isVaultPull(request)) {
            hold = std::make_shared<PoolHold>();
            renewal = a.vault->rotateRecoveryKey();
            // The answer goes out in this turn; the client has read it and handed the page on a
            // few turns later.
            releaseAfter(40);
        }
    };
    waitForTask(a.account->syncNow());
    server.onRequest = nullptr;
    ASSERT_TRUE(renewal);
    const QString recoveryKey = waitForTask(std::move(*renewal));
    const qint64 top = server.account(kEmail)->vaultRevision;
    const auto expectPulled = [&](const char* where) {
        SCOPED_TRACE(where);
        ASSERT_TRUE(a.vault->byId<SnippetItem>(kShared));
        EXPECT_EQ(a.vault->byId<SnippetItem>(kShared)->label, QStringLiteral("laptop-5"));
        EXPECT_TRUE(a.vault->byId<SnippetItem>(added));
        EXPECT_EQ(a.vault->document()->syncCursor, top);
    };
    expectPulled("in memory");
    a.restart();
    waitForTask(a.vault->unlockWithRecoveryKey(recoveryKey));
    expectPulled("in the file");
}

TEST_F(SyncUnderEditsTest, AResetDuringARunEndsTheRunWithoutConflictCopies)
{
    waitForTask(edit(a, 0));
    sync(a);
    sync(b);
    waitForTask(edit(b, 5));
    sync(b);
    bool reset = false;
    server.onRequest = [&](const FakeAccountRequest& request) {
        if (!reset && isVaultPull(request)) {
            reset = true;
            // Signing out resets the rows while the last run still waits on the server.
            waitForTask(a.vault->resetSyncState());
        }
    };
    waitForTask(a.account->syncNow());
    server.onRequest = nullptr;
    ASSERT_TRUE(reset);
    EXPECT_EQ(conflictCopiesOn(a), 0);
    EXPECT_EQ(server.account(kEmail)->rows.size(), 1u);
    // Nothing was taken from or given to the server on the reset rows.
    EXPECT_EQ(a.vault->document()->syncCursor, 0);
    for (const auto& [id, row] : a.vault->document()->items) {
        EXPECT_TRUE(row.dirty) << id.toStdString();
        EXPECT_EQ(row.baseRevision, 0) << id.toStdString();
    }
}

TEST_F(SyncUnderEditsTest, AVersionThatLosesAgainAfterItsRunWasNotSavedIsKeptOnce)
{
    waitForTask(edit(a, 0));
    sync(a);
    sync(b);
    waitForTask(edit(a, 3)); // older than b's: it loses and is kept as a copy
    waitForTask(edit(b, 5));
    sync(b);
    // The copy reaches the server, then the file write at the end of the run fails: the device
    // restarts from the file as it was before the run.
    const QString blocker = a.dir.filePath(QStringLiteral("vault.json.tmp"));
    server.onRequest = [&](const FakeAccountRequest& request) {
        if (isVaultPush(request)) {
            QDir().mkdir(blocker);
        }
    };
    waitForTask(a.account->syncNow());
    server.onRequest = nullptr;
    ASSERT_TRUE(QFileInfo(blocker).isDir());
    ASSERT_EQ(server.account(kEmail)->rows.size(), 2u); // the snippet and its copy
    a.settle();
    ASSERT_TRUE(QDir().rmdir(blocker));
    a.restart(kPassword);
    a.settle();
    sync(a);
    sync(b);
    for (const TestDevice* device : {&a, &b}) {
        EXPECT_EQ(conflictCopiesOn(*device), 1) << device->name.toStdString();
        expectNoVersionLost(*device);
    }
    EXPECT_EQ(server.account(kEmail)->rows.size(), 2u);
}

} // namespace
} // namespace qm::test
