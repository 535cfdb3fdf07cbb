/*
 * Checks what syncing does to the data when two devices, and at times a third writer, change one
 * account. Tests edit through `put` with a chosen time, call `sync` on the devices in a set order,
 * and compare the decrypted contents. That order matters: a device pulls before it pushes, so the
 * second to sync meets the conflict and settles it, and the first needs another sync to see the
 * outcome. Some tests act from inside `server.onRequest` to place a change in the middle of a run.
 */
#include "account_test_device.h"

#include "vault/codecs.h"
#include "vault/vault_ids.h"

#include <map>

using namespace std::chrono_literals;

namespace qm::test {
namespace {

// A fixed start keeps edit times independent of the real clock, since the later time decides who
// wins a conflict.
UtcTime at(int seconds)
{
    return *parseIsoTime(u"2026-03-01T10:00:00Z") + std::chrono::seconds(seconds);
}

// Two devices of one account: `a` registered it, `b` signed in with its password.
class SyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerAndVerify(a);
        // The vault is made under a different password on purpose; signing in moves it to the
        // account's password and key, so rows sealed by `a` can be opened by `b`.
        b.createVault(kOtherPassword);
        waitForTask(b.account->signIn(kEmail, kPassword, std::nullopt));
        a.settle();
        b.settle();
    }

    static void put(TestDevice& device, const VaultItem& item, UtcTime when)
    {
        // Has to be set before the upsert, which stamps the item with it. The time stays in force
        // for the device until the next `put`.
        device.vaultNow = when;
        waitForTask(device.vault->upsert(item));
    }

    static void sync(TestDevice& device)
    {
        // `syncNow` ends without throwing even when the run fails, so success has to be read from
        // the status; the detail is printed to show why it was not idle.
        waitForTask(device.account->syncNow());
        EXPECT_EQ(device.account->syncStatus().value(), SyncStatus::idle) << device.account->syncErrorDetail().value()
                                                                                  .value_or(QString())
                                                                                  .toStdString();
    }

    // Every item of the device's vault as its JSON envelope, by id.
    static std::map<QString, Json> contents(const TestDevice& device)
    {
        std::map<QString, Json> out;
        for (const auto& item : device.vault->all()) {
            // Compared as decoded envelopes rather than stored blobs, so two devices match when
            // the items match, including their edit times. The map gives both the same order.
            out[std::visit([](const auto& kind) { return kind.id; }, *item)] = VaultItemCodec::encode(*item);
        }
        return out;
    }

    // The labels of the device's snippets, sorted.
    static QStringList snippetLabels(const TestDevice& device)
    {
        QStringList labels;
        for (const auto& item : device.vault->allOf<SnippetItem>()) {
            labels << item->label;
        }
        // Sorted because the tests compare whole lists and should not depend on the order in which
        // the vault lists its items.
        labels.sort();
        return labels;
    }

    std::vector<int> pushedBatchSizes() const
    {
        // One entry for each push request, in the order sent, so both the number and the split of
        // the batches can be checked.
        std::vector<int> sizes;
        for (const FakeAccountRequest& request : server.requestsTo("POST", QStringLiteral("/vault/items"))) {
            sizes.push_back(static_cast<int>(request.json()["items"].size()));
        }
        return sizes;
    }

    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
    TestDevice b{server, QStringLiteral("laptop")};
};

TEST_F(SyncTest, EditsOnBothDevicesEndUpOnBoth)
{
    put(a, snippet(QStringLiteral("0b7c9a70-0000-4000-8000-000000000001"), QStringLiteral("disk")), at(1));
    put(a, snippet(QStringLiteral("0b7c9a70-0000-4000-8000-000000000002"), QStringLiteral("load")), at(2));
    put(b, snippet(QStringLiteral("0b7c9a70-0000-4000-8000-000000000003"), QStringLiteral("logs")), at(3));
    // The first sync pushes the two rows of `a`, the second gives them to `b` and pushes its own,
    // and the third brings that one back to `a`.
    sync(a);
    sync(b);
    sync(a);
    EXPECT_EQ(snippetLabels(a), (QStringList{QStringLiteral("disk"), QStringLiteral("load"), QStringLiteral("logs")}));
    EXPECT_EQ(contents(a), contents(b));

    // Both vault files, read again, hold the same items.
    a.restart(kPassword);
    // `b` opens with the account's password, although its vault was created under another one.
    b.restart(kPassword);
    a.settle();
    b.settle();
    EXPECT_EQ(contents(a), contents(b));
    EXPECT_EQ(snippetLabels(b).size(), 3);
}

TEST_F(SyncTest, ConflictsKeepTheLaterEditAndACopyOfTheOther)
{
    struct Case {
        const char* name;
        int aTime;
        int bTime;
        QString script; // b's script; a's is "uptime"
        QStringList labels;
    };
    // In each case `a` pushes first, so `b` is the one to find both versions and choose between
    // them.
    const Case cases[] = {
        // b syncs second: its later edit wins, a's becomes the copy.
        {"later edit wins", 10, 20, QStringLiteral("df -h"), {QStringLiteral("a-side (conflict)"), QStringLiteral("b-side")}},
        // a's later edit wins over b's, which becomes the copy.
        {"earlier local edit loses", 20, 10, QStringLiteral("df -h"), {QStringLiteral("a-side"), QStringLiteral("b-side (conflict)")}},
        // Equal times keep the edit of the device that resolves the conflict.
        {"equal times keep the local edit", 15, 15, QStringLiteral("df -h"),
         {QStringLiteral("a-side (conflict)"), QStringLiteral("b-side")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh id for each round keeps the earlier winners out of the way. There is room for
        // one digit only, so the last group would grow too long from the tenth case on.
        const QString id = QStringLiteral("1c000000-0000-4000-8000-00000000000%1").arg(++n);
        put(a, snippet(id, QStringLiteral("base")), at(0));
        // Both devices need the base version first; without a common start the edits would not be
        // two changes of one row.
        sync(a);
        sync(b);
        // In the first round the edits fall at 110 and 120 seconds, in the second at 220 and 210,
        // so the order within a round is that of the case.
        put(a, snippet(id, QStringLiteral("a-side")), at(c.aTime + 100 * n));
        put(b, snippet(id, QStringLiteral("b-side"), c.script), at(c.bTime + 100 * n));
        sync(a);
        sync(b);
        sync(a);
        QStringList labels;
        for (const auto& item : a.vault->allOf<SnippetItem>()) {
            // Takes the row of this round and the conflict copies. Winners of earlier rounds have
            // another id and no mark in their label, so they do not count.
            if (item->label != QLatin1String("base") && (item->id == id || item->label.contains(QLatin1String("(conflict)")))) {
                labels << item->label;
            }
        }
        labels.sort();
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(contents(a), contents(b)) << c.name;
        // The copies of this round are settled: clear them for the next case.
        for (const auto& item : a.vault->allOf<SnippetItem>()) {
            if (item->label.contains(QLatin1String("(conflict)"))) {
                waitForTask(a.vault->remove(item->id));
            }
        }
        // The removals must reach the server and then `b`, or the old copies would turn up in the
        // next round.
        sync(a);
        sync(b);
    }
}

TEST_F(SyncTest, EqualContentAndUncopiedKindsMakeNoCopy)
{
    const QString id = QStringLiteral("2d000000-0000-4000-8000-000000000001");
    put(a, snippet(id, QStringLiteral("same")), at(0));
    sync(a);
    sync(b);
    // The same content stamped at different times merges.
    put(a, snippet(id, QStringLiteral("changed")), at(10));
    // The edits differ in their time stamp only, which is not reason enough for a conflict.
    put(b, snippet(id, QStringLiteral("changed")), at(20));
    sync(a);
    // Calls the engine directly because its report holds the counts, which `syncNow` does not
    // show.
    const SyncReport merged = waitForTask(b.account->syncRuns().syncEngine().run());
    EXPECT_EQ(merged.merged, 1);
    EXPECT_EQ(merged.conflicts, 0);

    // Settings edited on both sides: one wins, no copy.
    SettingsItem mine;
    // Settings live under one fixed id, so both devices edit the same row instead of making two.
    mine.id = VaultIds::settingsId();
    mine.appThemeId = QStringLiteral("dark");
    SettingsItem theirs = mine;
    theirs.appThemeId = QStringLiteral("light");
    put(a, mine, at(30));
    put(b, theirs, at(40));
    sync(a);
    const SyncReport settled = waitForTask(b.account->syncRuns().syncEngine().run());
    // It still counts as a conflict, although settings, of which a vault holds one, get no copy.
    EXPECT_EQ(settled.conflicts, 1);
    sync(a);
    EXPECT_EQ(snippetLabels(a), QStringList{QStringLiteral("changed")});
    EXPECT_EQ(snippetLabels(b), QStringList{QStringLiteral("changed")});
    // The edit at 40 seconds beats the one at 30.
    EXPECT_EQ(a.vault->settings()->appThemeId, QStringLiteral("light"));
    EXPECT_EQ(contents(a), contents(b));
}

TEST_F(SyncTest, AnEditBeatsADeletionOnEitherSide)
{
    const QString id = QStringLiteral("3e000000-0000-4000-8000-000000000001");
    put(a, snippet(id, QStringLiteral("kept")), at(0));
    sync(a);
    sync(b);

    // Deleted here, edited there: the edit survives and comes back.
    waitForTask(a.vault->remove(id));
    // `b` has not heard of the deletion yet. Its next sync pulls the tombstone, keeps its own
    // unsent edit and pushes it, and the last sync of `a` brings the row back.
    put(b, snippet(id, QStringLiteral("edited on b")), at(5));
    sync(a);
    sync(b);
    sync(a);
    EXPECT_EQ(snippetLabels(a), QStringList{QStringLiteral("edited on b")});
    EXPECT_EQ(snippetLabels(b), QStringList{QStringLiteral("edited on b")});

    // Edited here, deleted there after: the deleting device gets the edit back.
    put(a, snippet(id, QStringLiteral("edited on a")), at(10));
    // The edit is on the server before `b` deletes its older version, so the sync of `b` finds a
    // newer row than the one it deleted and takes that instead of sending the deletion.
    sync(a);
    waitForTask(b.vault->remove(id));
    sync(b);
    EXPECT_EQ(snippetLabels(b), QStringList{QStringLiteral("edited on a")});
    sync(a);
    EXPECT_EQ(contents(a), contents(b));
}

TEST_F(SyncTest, PushesGoInBatchesAndUnsentDeletionsAreDropped)
{
    for (int i = 0; i < 250; ++i) {
        a.vault->document()->items.insert(
            QStringLiteral("4f000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
            StoredItem{});
    }
    // Fill the rows the way the vault seals them, in one go.
    for (auto& [id, row] : a.vault->document()->items) {
        // The vault may hold other rows already; these are left as they are.
        if (id.startsWith(QLatin1String("4f000000"))) {
            SnippetItem item = snippet(id, QStringLiteral("bulk ") + id.right(3));
            // Revision 0, not deleted and waiting to be pushed: this is how a row looks that the
            // server has not seen. Writing it directly spares 250 separate saves.
            row = StoredItem{id, 0, 0, false, true, a.vault->sealEnvelope(id, VaultItemCodec::encode(item))};
        }
    }
    // Made and deleted before any sync: the server never hears of it.
    const QString fleeting = QStringLiteral("4f000000-0000-4000-8000-999999999999");
    put(a, snippet(fleeting, QStringLiteral("fleeting")), at(1));
    waitForTask(a.vault->remove(fleeting));
    server.clearRequests();

    sync(a);
    // The 250 rows go out in batches of at most 100, giving 100, 100 and 50. The deleted row would
    // have made the last one 51.
    EXPECT_EQ(pushedBatchSizes(), (std::vector<int>{100, 100, 50}));
    EXPECT_FALSE(a.vault->document()->items.contains(fleeting));
    for (const FakeAccountRequest& request : server.requestsTo("POST", QStringLiteral("/vault/items"))) {
        EXPECT_FALSE(request.body.contains(fleeting.toUtf8()));
    }
    sync(b);
    EXPECT_EQ(snippetLabels(b).size(), 250);
}

TEST_F(SyncTest, PullsArePagedFromTheCursor)
{
    for (int i = 0; i < 1100; ++i) {
        const QString id = QStringLiteral("50000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        // Sealed by `a` and put straight on the server, which `b` can read because both share the
        // account's key.
        server.putRow(kEmail, id, a.vault->sealEnvelope(id, VaultItemCodec::encode(snippet(id, QStringLiteral("row")))));
    }
    // A tombstone for a row this device never had adds nothing.
    server.putRow(kEmail, QStringLiteral("50000000-0000-4000-8000-gone00000000"), std::nullopt);
    // The 1100 rows and the tombstone each raise the revision by one, so the pull takes pages of
    // 500, 500 and 101.
    const qint64 top = server.account(kEmail)->vaultRevision;
    const qint64 cursorBefore = b.vault->document()->syncCursor;
    server.clearRequests();
    sync(b);
    QStringList since;
    for (const FakeAccountRequest& request : server.requestsTo("GET", QStringLiteral("/vault/items"))) {
        since << request.query.queryItemValue(QStringLiteral("since"));
        EXPECT_EQ(request.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("500"));
    }
    // Each page asks from where the one before it ended: the old cursor, then 500 and 1000 further
    // on.
    EXPECT_EQ(since, (QStringList{QString::number(cursorBefore), QString::number(cursorBefore + 500),
                                  QString::number(cursorBefore + 1000)}));
    EXPECT_EQ(b.vault->document()->syncCursor, top);
    EXPECT_EQ(snippetLabels(b).size(), 1100);
    // There is nothing here to delete, so the tombstone moves the cursor without leaving a row.
    EXPECT_FALSE(b.vault->document()->items.contains(QStringLiteral("50000000-0000-4000-8000-gone00000000")));

    // A page that says there is more but holds nothing ends the pull where it stands.
    server.inject(QStringLiteral("/vault/items"),
                  FakeAccountFault::raw(200, R"({"items":[],"has_more":true,"vault_revision":999999})", "application/json"));
    server.clearRequests();
    sync(b);
    // Asking again from the same cursor could go on without end, so the empty page stops the pull
    // after one request.
    EXPECT_EQ(server.count("GET", QStringLiteral("/vault/items")), 1);
    // The claimed revision 999999 is not taken over; a cursor that far ahead would skip the rows
    // still to come.
    EXPECT_EQ(b.vault->document()->syncCursor, top);
}

TEST_F(SyncTest, APushByAThirdDeviceBetweenPullAndPushIsNotSkipped)
{
    const QString mine = QStringLiteral("60000000-0000-4000-8000-000000000001");
    const QString theirs = QStringLiteral("60000000-0000-4000-8000-000000000002");
    put(b, snippet(mine, QStringLiteral("from b")), at(1));
    bool pushedMeanwhile = false;
    server.onRequest = [&](const FakeAccountRequest& request) {
        // Waits for the POST because by then `b` has done its pull and cannot have seen the other
        // row.
        if (!pushedMeanwhile && request.method == "POST" && request.path == QLatin1String("/vault/items")) {
            pushedMeanwhile = true;
            server.putRow(kEmail, theirs,
                          a.vault->sealEnvelope(theirs, VaultItemCodec::encode(snippet(theirs, QStringLiteral("from c")))));
        }
    };
    sync(b);
    ASSERT_TRUE(pushedMeanwhile);
    // If the first run had moved the cursor up to the revision of its own push, the row that came
    // in between would lie behind it and this sync would miss it.
    sync(b);
    EXPECT_EQ(snippetLabels(b), (QStringList{QStringLiteral("from b"), QStringLiteral("from c")}));
}

TEST_F(SyncTest, ARowChangedWhileItsPushIsOnItsWayIsPushedAgain)
{
    const QString id = QStringLiteral("70000000-0000-4000-8000-000000000001");
    put(b, snippet(id, QStringLiteral("first")), at(1));
    QString newer;
    server.onRequest = [&](const FakeAccountRequest& request) {
        // `newer` also serves as the guard: once filled, the second push passes without another
        // edit.
        if (newer.isEmpty() && request.method == "POST" && request.path == QLatin1String("/vault/items")) {
            // The user's edit lands while the batch is on the server.
            newer = b.vault->sealEnvelope(id, VaultItemCodec::encode(snippet(id, QStringLiteral("second"))));
            // Changed in the document rather than through `upsert`, so no debounce is started and
            // the second push has to come from the same run.
            StoredItem* row = b.vault->document()->items.find(id);
            row->blob = newer;
            row->dirty = true;
        }
    };
    sync(b);
    ASSERT_FALSE(newer.isEmpty());
    EXPECT_EQ(server.account(kEmail)->rows.at(id).blob, newer);
    // The answer to the first push must not clear the mark, since the row has changed since it was
    // sent; only the push of the newer blob does.
    EXPECT_FALSE(b.vault->document()->items.find(id)->dirty);
    // One push with the first version and one with the second.
    EXPECT_EQ(pushedBatchSizes().size(), 2u);
    sync(a);
    EXPECT_EQ(snippetLabels(a), QStringList{QStringLiteral("second")});
}

TEST_F(SyncTest, OnlyARunThatChangedRowsRaisesTheVaultRevision)
{
    sync(a);
    // Taken after a first sync, so that anything left over from the setup does not count as a
    // change.
    const qint64 quiet = a.vault->revision().value();
    sync(a);
    // Whoever watches the revision is not told to reload after a run that brought nothing.
    EXPECT_EQ(a.vault->revision().value(), quiet);
    put(b, snippet(QStringLiteral("80000000-0000-4000-8000-000000000001"), QStringLiteral("news")), at(1));
    sync(b);
    sync(a);
    // Only a rise is asked for, not by how much, so a run may raise the revision more than once.
    EXPECT_GT(a.vault->revision().value(), quiet);
    EXPECT_EQ(SyncReport{}.toString(), QStringLiteral("SyncReport(pulled=0, pushed=0, conflicts=0, merged=0, rounds=0)"));
}

} // namespace
} // namespace qm::test
