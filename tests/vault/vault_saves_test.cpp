// How the local vault writes its file: off the event loop, several saves taken into one write, and
// a save reported done only once its change is on disk, whatever moment the process dies at.

#include "local_vault_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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

class VaultSavesTest : public test::LocalVaultFixture {
protected:
    // The snippets of the vault file as a fresh process reads them: id → label.
    std::map<QString, QString> labelsOnDisk()
    {
        auto reopened = open();
        waitForTask(reopened->unlock(kPassword));
        std::map<QString, QString> labels;
        for (const auto& item : reopened->allOf<SnippetItem>()) {
            labels[item->id] = item->label;
        }
        return labels;
    }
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

TEST_F(VaultSavesTest, AFailedWriteFailsEverySaveItHeldAndTheNextWriteCarriesTheChanges)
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
    EXPECT_EQ(fileBytes(), before);

    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("vault.json.tmp")));
    waitForTask(vault->upsert(snippet(idOf(3), QStringLiteral("saved"))));
    vault.reset();
    const auto labels = labelsOnDisk();
    EXPECT_EQ(labels.size(), 5u); // the failed changes stayed in memory and went with the next write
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

// --- Killed at random moments ---------------------------------------------------------------------

constexpr char kKillFolderVariable[] = "QM_VAULT_SAVES_CHILD_FOLDER";
constexpr int kIds = 7;

// Runs only inside the child processes of the test below: upserts in bursts and prints
// "saved <id> <n>" once the save of label n under that id has completed.
TEST(VaultSavesChild, UpsertUntilKilled)
{
    const QString folder = qEnvironmentVariable(kKillFolderVariable);
    if (folder.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of KilledAtRandomMomentsLosesNoReportedSave";
    }
    auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                                std::make_shared<FakeLocalAuthentication>());
    LocalVault vault(QStringLiteral("child"), quickUnlock, QStringLiteral("reason"),
                     std::make_shared<FileVaultStore>(folder));
    waitForTask(vault.init());
    waitForTask(vault.unlock(QStringLiteral("correct horse battery staple")));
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

} // namespace
} // namespace qm
