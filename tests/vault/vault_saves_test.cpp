// How the local vault writes its file: off the event loop, several saves taken into one write, and
// a save reported done only once its change is on disk, whatever moment the process dies at.

#include "local_vault_fixture.h"

#include "core/crypto/recovery_key.h"
#include "support/pool_hold.h"
#include "support/wait.h"
#include "vault/codecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace qm {
namespace {

using test::expectVaultError;
using test::snippet;
using test::waitForTask;

// Item ids of the current form (older ones are moved to new ids at unlock).
QString idOf(int n)
{
    return QStringLiteral("5b0c4e1a-7f3d-4c2a-9e61-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The saves a sync run asks for at its end, after rows changed or only its bookkeeping.
QCoro::Task<> syncSave(LocalVault& vault, bool rowsChanged)
{
    auto saved = rowsChanged ? vault.commitRows() : vault.saveDocument();
    co_await std::move(saved);
}

// The vault key, opened from the document's recovery copy with a recovery key's text.
bool recoveryOpens(const VaultDocument& document, const QString& recoveryKey)
{
    if (!document.recoveryWrappedVaultKey) {
        return false;
    }
    try {
        const SecretBytes wrap = recoveryWrapKey(parseRecoveryKey(recoveryKey));
        SealedBlob::open(wrap, *document.recoveryWrappedVaultKey, SealLabels::vaultKeyRecovery);
        return true;
    } catch (const SealException&) {
        return false;
    }
}

class VaultSavesTest : public test::LocalVaultFixture {
protected:
    std::vector<QCoro::Task<>> pending; // saves a case started, waited for before the vault closes
};

TEST_F(VaultSavesTest, AnUpsertIsReadAtOnceAndReportedDoneOnlyOnceWritten)
{
    auto vault = created();
    const int writesBefore = store->writesDone();
    auto task = vault->upsert(snippet(idOf(1), QStringLiteral("one")));
    // The write runs on a worker: the caller's event loop goes on meanwhile.
    EXPECT_FALSE(task.isReady());
    ASSERT_TRUE(vault->byId<SnippetItem>(idOf(1)));
    EXPECT_EQ(vault->byId<SnippetItem>(idOf(1))->updatedAt, time.now);
    waitForTask(std::move(task));
    EXPECT_EQ(store->writesDone(), writesBefore + 1);
    EXPECT_EQ(localChanges, 1);
    vault.reset();
    EXPECT_EQ(labelsOnDisk().at(idOf(1)), QStringLiteral("one"));
}

TEST_F(VaultSavesTest, ABurstOfUpsertsTakesTwoWritesAndTheLaterUpsertWins)
{
    auto vault = created();
    const int writesBefore = store->writesDone();
    std::vector<QCoro::Task<>> saves;
    for (int n = 0; n < 50; ++n) {
        saves.push_back(vault->upsert(snippet(idOf(n % 5), QString::number(n))));
    }
    for (auto& save : saves) {
        waitForTask(std::move(save));
    }
    // The first save starts a write at once; the other 49 wait for it and go into one more.
    EXPECT_EQ(store->writesDone(), writesBefore + 2);
    vault.reset();
    const auto labels = labelsOnDisk();
    ASSERT_EQ(labels.size(), 5u);
    for (int id = 0; id < 5; ++id) {
        EXPECT_EQ(labels.at(idOf(id)), QString::number(45 + id));
    }
}

TEST_F(VaultSavesTest, AFailedWriteFailsEverySaveItHeldAndTakesTheirChangesBack)
{
    auto vault = created();
    waitForTask(vault->upsert(snippet(idOf(100), idOf(100))));
    const QByteArray before = fileBytes();
    // A folder where the temporary file goes cannot be replaced, even by root.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("vault.json.tmp")));

    std::vector<QCoro::Task<>> saves;
    for (int n = 0; n < 3; ++n) {
        saves.push_back(vault->upsert(snippet(idOf(n), QStringLiteral("lost"))));
    }
    for (auto& save : saves) {
        expectVaultError([&] { waitForTask(std::move(save)); }, QStringLiteral("io_error"));
    }
    EXPECT_EQ(localChanges, 1);
    EXPECT_EQ(vault->allOf<SnippetItem>().size(), 1u);
    EXPECT_EQ(fileBytes(), before);

    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("vault.json.tmp")));
    waitForTask(vault->upsert(snippet(idOf(3), QStringLiteral("saved"))));
    vault.reset();
    const auto labels = labelsOnDisk();
    // The failed changes were taken back: the next write carries only its own.
    EXPECT_EQ(labels, (std::map<QString, QString>{{idOf(100), idOf(100)}, {idOf(3), QStringLiteral("saved")}}));
}

TEST_F(VaultSavesTest, AVaultClosedWithASaveQueuedWritesItFirst)
{
    auto vault = created();
    auto first = vault->upsert(snippet(idOf(1), QStringLiteral("one")));
    auto second = vault->upsert(snippet(idOf(2), QStringLiteral("two")));
    vault.reset();
    // The saves of a vault that is gone end with an error rather than touching it.
    expectVaultError([&] { waitForTask(std::move(first)); }, QStringLiteral("locked"));
    expectVaultError([&] { waitForTask(std::move(second)); }, QStringLiteral("locked"));
    const auto labels = labelsOnDisk();
    EXPECT_EQ(labels.size(), 2u);
}

TEST_F(VaultSavesTest, AnUpsertDuringARecoveryKeyChangeKeepsBoth)
{
    auto vault = created();
    auto rotate = vault->rotateRecoveryKey();
    auto upsert = vault->upsert(snippet(idOf(1), QStringLiteral("one")));
    const QString recovery = waitForTask(std::move(rotate));
    waitForTask(std::move(upsert));
    vault.reset();

    auto reopened = open();
    waitForTask(reopened->unlockWithRecoveryKey(recovery));
    EXPECT_TRUE(reopened->byId<SnippetItem>(idOf(1)));
}

TEST_F(VaultSavesTest, EveryWholeDocumentChangeOverlappingASyncSaveIsOnDiskAfterReopening)
{
    created().reset();
    const QString newPassword = QStringLiteral("a new and longer passphrase");
    QString password = kPassword;
    QString rotated;
    Json deviceKey = Json::object();
    deviceKey["private_key"] = "-----BEGIN OPENSSH PRIVATE KEY-----";
    deviceKey["label"] = "desk";
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(LocalVault&)> change;
        std::function<void(LocalVault& reopened)> check; // on the reopened vault, unlocked
    };
    const std::vector<Case> cases = {
        {"recovery key rotation",
         [&](LocalVault& vault) -> QCoro::Task<> { rotated = co_await vault.rotateRecoveryKey(); },
         [&](LocalVault& reopened) {
             EXPECT_TRUE(recoveryOpens(*reopened.document(), rotated));
             EXPECT_FALSE(recoveryOpens(*reopened.document(), recoveryText));
         }},
        {"account binding", [](LocalVault& vault) { return vault.bindAccount(QStringLiteral("41"), QStringLiteral("ada@example.org")); },
         [](LocalVault& reopened) {
             EXPECT_EQ(reopened.document()->accountId, QStringLiteral("41"));
             EXPECT_EQ(reopened.document()->accountEmail, QStringLiteral("ada@example.org"));
         }},
        {"device-key record", [&](LocalVault& vault) { return vault.writeLocalDeviceKey(QStringLiteral("dk-1"), deviceKey); },
         [&](LocalVault& reopened) {
             const auto record = waitForTask(reopened.readLocalDeviceKey(QStringLiteral("dk-1")));
             ASSERT_TRUE(record);
             EXPECT_EQ((*record)["label"], "desk");
         }},
        {"sync reset",
         [](LocalVault& vault) {
             vault.document()->syncCursor = 41;
             for (auto& [id, row] : vault.document()->items) {
                 row.revision = row.baseRevision = 7;
                 row.dirty = false;
             }
             return vault.resetSyncState();
         },
         [](LocalVault& reopened) {
             EXPECT_EQ(reopened.document()->syncCursor, 0);
             for (const auto& [id, row] : reopened.document()->items) {
                 EXPECT_EQ(row.revision, 0) << id.toStdString();
                 EXPECT_TRUE(row.dirty) << id.toStdString();
             }
         }},
        // Last: the password it sets opens the vault from then on.
        {"master password change",
         [&](LocalVault& vault) {
             // The new wrapping is saved after the derivation and the server's acceptance: the
             // sync save is asked for right then, while the writes are held.
             vault.passwordChangeForwarder = [&](PasswordChangeMaterial) -> QCoro::Task<> {
                 auto hold = std::make_shared<test::PoolHold>();
                 pending.push_back(vault.upsert(snippet(idOf(900), QStringLiteral("held"))));
                 QTimer::singleShot(0, [&, hold] {
                     pending.push_back(syncSave(vault, true));
                     hold->release();
                 });
                 co_return;
             };
             password = newPassword; // what the reopened vault must open with
             return vault.changeMasterPassword(kPassword, newPassword, PasswordChangeOptions{});
         },
         [](LocalVault&) {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        time.now += std::chrono::minutes(1);
        {
            auto vault = open();
            waitForTask(vault->unlock(password));
            pending.clear();
            // A write under way, the change queued behind it, and the sync's save asked for then.
            pending.push_back(vault->upsert(snippet(idOf(++n), QString::fromLatin1(c.name))));
            auto change = c.change(*vault);
            if (!vault->passwordChangeForwarder) {
                pending.push_back(syncSave(*vault, n % 2 == 0));
            }
            waitForTask(std::move(change));
            for (auto& task : pending) {
                waitForTask(std::move(task));
            }
            pending.clear();
        }
        auto reopened = open();
        waitForTask(reopened->unlock(password));
        ASSERT_TRUE(reopened->isUnlocked());
        EXPECT_TRUE(reopened->byId<SnippetItem>(idOf(n)));
        c.check(*reopened);
    }
}

TEST_F(VaultSavesTest, AnEditWaitingBehindAWholeDocumentChangeStaysOnTheVersionItWasAskedOn)
{
    auto vault = created();
    const QString id = idOf(1);
    waitForTask(vault->upsert(snippet(id, QStringLiteral("mine"))));
    StoredItem& synced = *vault->document()->items.find(id);
    synced.revision = synced.baseRevision = 4;
    synced.dirty = false;
    const QString theirs = vault->sealEnvelope(id, VaultItemCodec::encode(snippet(id, QStringLiteral("theirs"))));
    struct Case {
        const char* name;
        bool pullReplacesTheRow; // else only this device's own push is acknowledged meanwhile
        qint64 base;
    };
    const Case cases[] = {
        {"a pull replaced the row", true, 4},
        {"the row's push was acknowledged", false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredItem& row = *vault->document()->items.find(id);
        row.revision = row.baseRevision = 4;
        row.dirty = false;
        // The run gets its answer while the recovery key is renewed, and waits, as the edit does.
        auto rotate = vault->rotateRecoveryKey();
        auto pull = [](LocalVault& vault, QString id, bool replace, QString blob) -> QCoro::Task<> {
            co_await vault.documentFree();
            StoredItem& row = *vault.document()->items.find(id);
            row.revision = row.baseRevision = 5;
            if (replace) {
                row.blob = blob;
                vault.recacheRows({id});
            }
        }(*vault, id, c.pullReplacesTheRow, theirs);
        auto edit = vault->upsert(snippet(id, QStringLiteral("edited")));
        waitForTask(std::move(rotate));
        waitForTask(std::move(pull));
        waitForTask(std::move(edit));
        const StoredItem& after = *vault->document()->items.find(id);
        EXPECT_TRUE(after.dirty);
        EXPECT_EQ(after.baseRevision, c.base);
        EXPECT_EQ(vault->byId<SnippetItem>(id)->label, QStringLiteral("edited"));
    }
}

// --- Killed at random moments ---------------------------------------------------------------------

constexpr char kKillFolderVariable[] = "QM_VAULT_SAVES_CHILD_FOLDER";
constexpr int kIds = 7;

// The unlocked vault of a child process over the folder named by `variable`; none outside one.
std::unique_ptr<LocalVault> childVault(const char* variable)
{
    const QString folder = qEnvironmentVariable(variable);
    if (folder.isEmpty()) {
        return nullptr;
    }
    auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                                std::make_shared<FakeLocalAuthentication>());
    auto vault = std::make_unique<LocalVault>(QStringLiteral("child"), quickUnlock, QStringLiteral("reason"),
                                              std::make_shared<FileVaultStore>(folder));
    waitForTask(vault->init());
    waitForTask(vault->unlock(QStringLiteral("correct horse battery staple")));
    return vault;
}

// Runs only inside the child processes of the test below: upserts in bursts and prints
// "saved <id> <n>" once the save of label n under that id has completed.
TEST(VaultSavesChild, UpsertUntilKilled)
{
    const auto child = childVault(kKillFolderVariable);
    if (!child) {
        GTEST_SKIP() << "runs only as the child of KilledAtRandomMomentsLosesNoReportedSave";
    }
    LocalVault& vault = *child;
    std::printf("ready\n");
    std::fflush(stdout);
    const int start = qEnvironmentVariableIntValue("QM_VAULT_SAVES_CHILD_START");
    for (int n = start; n < start + 1000000;) {
        std::vector<std::pair<int, QCoro::Task<>>> burst;
        for (int k = 0; k < 1 + n % 6; ++k, ++n) {
            burst.emplace_back(n, vault.upsert(snippet(idOf(n % kIds), QString::number(n))));
        }
        for (auto& [label, save] : burst) {
            waitForTask(std::move(save));
            std::printf("saved %s %d\n", qPrintable(idOf(label % kIds)), label);
            std::fflush(stdout);
        }
    }
}

TEST_F(VaultSavesTest, KilledAtRandomMomentsLosesNoReportedSave)
{
    created().reset();
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);

    std::map<QString, int> reported; // the last label reported saved, by id
    int next = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kKillFolderVariable), dir.path());
        env.insert(QStringLiteral("QM_VAULT_SAVES_CHILD_START"), QString::number(next));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=VaultSavesChild.UpsertUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());

        // Killed after a random number of reported saves, a random moment after the last report.
        const int killAfter = std::uniform_int_distribution<int>(1, 60)(random);
        int seen = 0;
        bool ready = false;
        while (seen < killAfter) {
            if (!child.canReadLine()) {
                ASSERT_TRUE(child.waitForReadyRead(30000)) << child.readAllStandardError().toStdString();
                continue;
            }
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line == QLatin1String("ready")) {
                ready = true;
                continue;
            }
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() != 3 || parts[0] != QLatin1String("saved")) {
                continue; // the test runner's own lines
            }
            reported[parts[1]] = std::max(reported[parts[1]], parts[2].toInt());
            ++seen;
        }
        ASSERT_TRUE(ready);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5000)(random)));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        // Lines written before the kill landed are reports too.
        while (child.canReadLine()) {
            const QStringList parts = QString::fromUtf8(child.readLine()).trimmed().split(QLatin1Char(' '));
            if (parts.size() == 3 && parts[0] == QLatin1String("saved")) {
                reported[parts[1]] = std::max(reported[parts[1]], parts[2].toInt());
            }
        }

        const auto labels = labelsOnDisk();
        for (const auto& [id, label] : reported) {
            ASSERT_TRUE(labels.count(id)) << "round " << round << ": " << id.toStdString() << " lost";
            // The saved label or a later one, never an earlier one.
            EXPECT_GE(labels.at(id).toInt(), label) << "round " << round << ": " << id.toStdString();
        }
        for (const auto& [id, label] : labels) {
            next = std::max(next, label.toInt() + 1);
        }
        for (const auto& [id, label] : reported) {
            next = std::max(next, label + 1);
        }
    }
}

constexpr char kRotateFolderVariable[] = "QM_VAULT_ROTATE_CHILD_FOLDER";

// Runs only inside the child processes of the test below: renews the recovery key while an upsert
// is written and a sync save is asked for, and prints "rotated <key>" once the renewal completed.
TEST(VaultSavesChild, RotateUntilKilled)
{
    const auto child = childVault(kRotateFolderVariable);
    if (!child) {
        GTEST_SKIP() << "runs only as the child of KilledBetweenARenewalAndASyncSaveKeepsTheReportedKey";
    }
    LocalVault& vault = *child;
    for (int n = 0; n < 1000000; ++n) {
        auto upsert = vault.upsert(snippet(idOf(n % kIds), QString::number(n)));
        auto rotate = vault.rotateRecoveryKey();
        auto sync = syncSave(vault, n % 2 == 0);
        const QString key = waitForTask(std::move(rotate));
        std::printf("rotated %s\n", qPrintable(key));
        std::fflush(stdout);
        waitForTask(std::move(upsert));
        waitForTask(std::move(sync));
    }
}

TEST_F(VaultSavesTest, KilledBetweenARenewalAndASyncSaveKeepsTheReportedKey)
{
    created().reset();
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);

    QStringList reported{recoveryText}; // in the order they were reported
    for (int round = 0; round < 6; ++round) {
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kRotateFolderVariable), dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=VaultSavesChild.RotateUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        const auto take = [&](const QString& line) {
            const QStringList parts = line.trimmed().split(QLatin1Char(' '));
            if (parts.size() == 2 && parts[0] == QLatin1String("rotated")) {
                reported << parts[1];
                return true;
            }
            return false;
        };
        const int killAfter = std::uniform_int_distribution<int>(1, 40)(random);
        for (int seen = 0; seen < killAfter;) {
            if (!child.canReadLine()) {
                ASSERT_TRUE(child.waitForReadyRead(30000)) << child.readAllStandardError().toStdString();
                continue;
            }
            seen += take(QString::fromUtf8(child.readLine())) ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        while (child.canReadLine()) {
            take(QString::fromUtf8(child.readLine()));
        }

        // A whole file that the password opens, whose recovery copy is the last reported key's or
        // one renewed after it: never an earlier one.
        auto reopened = open();
        ASSERT_TRUE(reopened->document()) << "round " << round;
        for (qsizetype k = std::max<qsizetype>(0, reported.size() - 4); k + 1 < reported.size(); ++k) {
            EXPECT_FALSE(recoveryOpens(*reopened->document(), reported[k]))
                << "round " << round << ": a key renewed " << reported.size() - 1 - k << " times since opens it";
        }
        waitForTask(reopened->unlock(kPassword));
        EXPECT_TRUE(reopened->isUnlocked());
    }
}

} // namespace
} // namespace qm
