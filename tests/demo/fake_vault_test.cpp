// The demo vault: its seed, the waits and statuses of its unlocks, recovery keys, quick unlock,
// exports, ssh_config and keys.
#include "demo/fake_vault.h"

#include "core/contracts/exceptions.h"
#include "core/crypto/recovery_key.h"
#include "core/json.h"
#include "demo_clock.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <map>

namespace qm {
namespace {

using namespace std::chrono_literals;

class FakeVaultTest : public test::DemoClockTest {
protected:
    std::shared_ptr<FakeVaultRepository> vault = std::make_shared<FakeVaultRepository>(clock);
};

TEST_F(FakeVaultTest, SeedHoldsTheDemoDataSetInOrderWithTheSettingsLast)
{
    std::map<VaultItemType, int> counts;
    for (const auto& item : vault->all()) {
        ++counts[itemType(*item)];
    }
    EXPECT_EQ(vault->all().size(), 69u);
    EXPECT_EQ(counts[VaultItemType::group], 5);
    EXPECT_EQ(counts[VaultItemType::sshKey], 4);
    EXPECT_EQ(counts[VaultItemType::identity], 4);
    EXPECT_EQ(counts[VaultItemType::host], 25);
    EXPECT_EQ(counts[VaultItemType::snippet], 7);
    EXPECT_EQ(counts[VaultItemType::portForward], 6);
    EXPECT_EQ(counts[VaultItemType::knownHost], 12);
    EXPECT_EQ(counts[VaultItemType::liveSession], 5);
    EXPECT_EQ(counts[VaultItemType::settings], 1);
    EXPECT_EQ(itemId(*vault->all().front()), QStringLiteral("g-edge"));
    EXPECT_EQ(itemId(*vault->all().back()), QStringLiteral("378935a9-ff3f-3433-cf5a-7a045bb70323"));
    ASSERT_NE(vault->settings(), nullptr);
    EXPECT_EQ(vault->settings()->quickUnlockMode, QuickUnlockMode::off);
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->revision().value(), 0) << "seeding is no change";
}

TEST_F(FakeVaultTest, UnlockWaitsAndAWrongPasswordLeavesItLocked)
{
    auto wrong = vault->unlock(QStringLiteral("Marigolds-vex"));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocking) << "unlocking before the wait";
    EXPECT_EQ(test::driveToEnd(*clock, wrong), 600ms);
    EXPECT_EQ(test::failureCode([&] { test::waitForTask(std::move(wrong)); }), "wrong_password");
    EXPECT_EQ(vault->status().value(), VaultStatus::locked) << "also when it was unlocked before";
    EXPECT_EQ(vault->revision().value(), 0);

    // Locked: nothing to read, nothing to change.
    EXPECT_TRUE(vault->all().empty());
    EXPECT_EQ(vault->find(QStringLiteral("h-nas")), nullptr);
    EXPECT_EQ(vault->settings(), nullptr);
    EXPECT_EQ(vault->exportSshConfig(), QString());
    EXPECT_EQ(codeOf(vault->upsert(VaultItem(SnippetItem{QStringLiteral("s"), nowUtc(), QStringLiteral("x"), {}, {}}))), "locked");
    EXPECT_EQ(codeOf(vault->remove(QStringLiteral("h-nas"))), "locked");
    EXPECT_EQ(codeOf(vault->importSshConfig(QStringLiteral("Host a\n"))), "locked");
    EXPECT_EQ(codeOf(vault->exportEncrypted(QStringLiteral("p"))), "locked");
    EXPECT_EQ(codeOf(vault->generateSshKey(SshKeyAlgorithm::ed25519, QStringLiteral("k"))), "locked");

    // The password change needs no unlock and ignores its options; the new password then opens.
    finish(vault->changeMasterPassword(FakeVaultRepository::kMasterPassword, QStringLiteral("new one"),
                                       PasswordChangeOptions::withoutAccount()));
    EXPECT_EQ(codeOf(vault->unlock(FakeVaultRepository::kMasterPassword)), "wrong_password");
    finish(vault->unlock(QStringLiteral("new one")));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->revision().value(), 1);
    EXPECT_EQ(vault->all().size(), 69u) << "the items stay through a lock";
}

TEST_F(FakeVaultTest, RecoveryKeysUnlockOnceIssuedOnlyWithTheIssuedKeyInAnyWriting)
{
    finish(vault->lock());
    // Before any key was issued, every well-formed key opens; a malformed one fails at once.
    const QString anyKey = formatRecoveryKey(newRecoveryKey());
    auto malformed = vault->unlockWithRecoveryKey(QStringLiteral("ABCD"));
    EXPECT_TRUE(malformed.isReady());
    EXPECT_THROW(test::waitForTask(std::move(malformed)), RecoveryKeyFormatException);
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    finish(vault->unlockWithRecoveryKey(anyKey));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);

    auto rotate = vault->rotateRecoveryKey();
    EXPECT_EQ(test::driveToEnd(*clock, rotate), 500ms);
    const QString issued = test::waitForTask(std::move(rotate));
    EXPECT_EQ(issued.split(QLatin1Char('-')).size(), 13);

    // The issued key, written in lower case, without dashes, with spaces and underscores, and
    // with 0 and 1 read from O, I and L.
    QString loose = issued.toLower();
    loose.replace(QLatin1Char('-'), QLatin1Char('_'));
    loose.replace(QLatin1Char('0'), QLatin1Char('o'));
    loose.replace(QLatin1Char('1'), QLatin1Char('l'));
    loose.insert(3, QLatin1Char(' '));
    EXPECT_EQ(FakeVaultRepository::normalizeRecoveryKey(loose), FakeVaultRepository::normalizeRecoveryKey(issued));
    EXPECT_EQ(FakeVaultRepository::normalizeRecoveryKey(QStringLiteral("oIl-LO_i")), QStringLiteral("011101"));
    finish(vault->lock());
    finish(vault->unlockWithRecoveryKey(loose));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);

    QString other = formatRecoveryKey(newRecoveryKey());
    EXPECT_EQ(codeOf(vault->unlockWithRecoveryKey(other)), "wrong_password");
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
}

TEST_F(FakeVaultTest, CreateReplacesThePasswordAndKeepsTheItems)
{
    finish(vault->lock());
    auto create = vault->create(QStringLiteral("fresh"));
    EXPECT_EQ(test::driveToEnd(*clock, create), 700ms);
    const QString key = test::waitForTask(std::move(create));
    EXPECT_EQ(vault->recoveryKey(), key);
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->revision().value(), 1);
    EXPECT_EQ(vault->all().size(), 69u);
    EXPECT_TRUE(vault->isMasterPassword(QStringLiteral("fresh")));
}

TEST_F(FakeVaultTest, QuickUnlockFollowsTheSettingsItem)
{
    struct Case {
        QuickUnlockMode mode;
        std::chrono::milliseconds wait;
        bool biometrics, automatic;
    };
    for (const Case& c : {Case{QuickUnlockMode::off, 0ms, false, false}, Case{QuickUnlockMode::authenticator, 400ms, true, false},
                          Case{QuickUnlockMode::automatic, 0ms, true, true}}) {
        auto set = vault->setQuickUnlockMode(c.mode);
        EXPECT_EQ(test::driveToEnd(*clock, set), c.wait);
        EXPECT_TRUE(test::waitForTask(std::move(set)));
        EXPECT_EQ(vault->settings()->quickUnlockMode, c.mode);
        EXPECT_EQ(finish(vault->quickUnlockInfo()), (QuickUnlockInfo{true, QuickUnlockKind::touchId, true, c.mode}));
        EXPECT_TRUE(finish(vault->unlockWithBiometrics())) << "already unlocked";

        finish(vault->lock());
        auto biometrics = vault->unlockWithBiometrics();
        EXPECT_EQ(test::driveToEnd(*clock, biometrics), c.biometrics ? 400ms : 0ms);
        EXPECT_EQ(test::waitForTask(std::move(biometrics)), c.biometrics);
        finish(vault->lock());
        auto automatic = vault->unlockAutomatically();
        EXPECT_EQ(test::driveToEnd(*clock, automatic), c.automatic ? 250ms : 0ms);
        EXPECT_EQ(test::waitForTask(std::move(automatic)), c.automatic);
        if (vault->status().value() != VaultStatus::unlocked) {
            finish(vault->unlock(FakeVaultRepository::kMasterPassword));
        }
    }
    EXPECT_EQ(itemId(*vault->all().back()), FakeVaultRepository::kSettingsId) << "replaced in place";
}

TEST_F(FakeVaultTest, EncryptedImportTakesOnlyItsOwnFormat)
{
    auto exported = vault->exportEncrypted(QStringLiteral("any"));
    EXPECT_EQ(test::driveToEnd(*clock, exported), 600ms);
    const QByteArray file = test::waitForTask(std::move(exported));
    const Json json = parseJson(file);
    EXPECT_EQ(json["format"], "quillmere-export");
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["kdf"]["algo"], "argon2id");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(json["payload"].get<std::string>())),
              QByteArray("fake sealed payload of 69 items"));

    const qint64 revision = vault->revision().value();
    EXPECT_EQ(finish(vault->importEncrypted(file, QStringLiteral("right"))), 12);
    EXPECT_EQ(vault->all().size(), 69u) << "nothing is added";
    EXPECT_EQ(vault->revision().value(), revision);
    struct Case {
        QByteArray bytes;
        QString passphrase;
        const char* code;
    };
    for (const Case& c : {Case{file, QStringLiteral("flute"), "export_wrong_passphrase"},
                          Case{QByteArray(), QStringLiteral("p"), "unsupported_version"},
                          Case{QByteArray("[1, 2]"), QStringLiteral("p"), "unsupported_version"},
                          Case{QByteArray("{\"format\": \"other\"}"), QStringLiteral("p"), "unsupported_version"},
                          Case{QByteArray("{\"format\": \"quillmere-export\"}\xff"), QStringLiteral("p"), "unsupported_version"}}) {
        EXPECT_EQ(codeOf(vault->importEncrypted(c.bytes, c.passphrase)), c.code) << c.bytes.toStdString();
    }
}

TEST_F(FakeVaultTest, SshConfigImportMakesIdsFromAliasesAndSkipsWildcards)
{
    const QString text = QStringLiteral("# mine\r\nUser ignored\nHost Web Box.2\n  HostName 192.0.2.5\n  Port 2200\n  User web\r"
                                        "Host *\n  User everyone\n  Port 23\nHost a b\n  Port many\n");
    const qint64 before = vault->revision().value();
    EXPECT_EQ(finish(vault->importSshConfig(text)).added, 2);
    EXPECT_EQ(vault->revision().value(), before + 1);
    const auto web = vault->byId<HostItem>(QStringLiteral("h-import-web-box-2"));
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->label, QStringLiteral("Web Box.2"));
    EXPECT_EQ(web->address, QStringLiteral("192.0.2.5"));
    EXPECT_EQ(web->port, 2200);
    EXPECT_EQ(web->username, QStringLiteral("web"));
    EXPECT_EQ(web->tags, QStringList{QStringLiteral("import")});
    const auto ab = vault->byId<HostItem>(QStringLiteral("h-import-a-b"));
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->label, QStringLiteral("a b"));
    EXPECT_EQ(ab->address, QStringLiteral("a b"));
    EXPECT_EQ(ab->port, 22) << "a port that is no number";
    EXPECT_FALSE(ab->username.has_value());

    // Again: the same count, no duplicates.
    EXPECT_EQ(finish(vault->importSshConfig(text)).added, 2);
    EXPECT_EQ(vault->allOf<HostItem>().size(), 27u);
    const qint64 after = vault->revision().value();
    EXPECT_EQ(finish(vault->importSshConfig(QStringLiteral("Host *.internal\n  User x\n"))).added, 0);
    EXPECT_EQ(vault->revision().value(), after) << "a wildcard block alone is no change";
}

TEST_F(FakeVaultTest, SshConfigExportTakesTheIdentitysUserAndLeavesPort22Out)
{
    const QString config = vault->exportSshConfig();
    EXPECT_TRUE(config.startsWith(QStringLiteral("Host edge-par-01\n    HostName 192.0.2.11\n    Port 2222\n    User ops\n\n")));
    EXPECT_TRUE(config.contains(QStringLiteral("Host edge-ams-01\n    HostName 198.51.100.21\n    User ops\n\n")));
    EXPECT_TRUE(config.contains(QStringLiteral("Host cron-par-01\n    HostName 192.0.2.61\n    User cron\n\n")));
    EXPECT_EQ(config.count(QStringLiteral("Host ")), 25);
}

TEST_F(FakeVaultTest, KeysAreGeneratedAndImportedAsPlaceholders)
{
    auto generate = vault->generateSshKey(SshKeyAlgorithm::ecdsa, QStringLiteral("mine"));
    EXPECT_EQ(test::driveToEnd(*clock, generate), 900ms);
    const auto key = test::waitForTask(std::move(generate));
    EXPECT_TRUE(key->publicKey.startsWith(QStringLiteral("ecdsa-sha2-nistp256 AAAA")));
    EXPECT_TRUE(key->publicKey.endsWith(QStringLiteral(" mine")));
    const QStringList lines = key->privateKey.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1].size(), 64);
    EXPECT_EQ(lines[2].size(), 64);
    EXPECT_EQ(key->fingerprintSha256.size(), 7 + 43);
    EXPECT_EQ(key->createdOnDevice, QStringLiteral("Cet appareil"));
    EXPECT_EQ(vault->byId<SshKeyItem>(key->id), key);

    EXPECT_EQ(codeOf(vault->importSshKey(QStringLiteral("ssh-ed25519 AAAA"), QStringLiteral("x"), std::nullopt)), "corrupted");
    // Every demo key imports again; one that mentions RSA becomes an RSA key.
    for (const auto& demoKey : vault->allOf<SshKeyItem>()) {
        if (demoKey->id == key->id) {
            continue;
        }
        EXPECT_EQ(demoKey->privateKey.size(), 289) << demoKey->id.toStdString();
        const auto again = finish(vault->importSshKey(demoKey->privateKey, demoKey->label, std::nullopt));
        EXPECT_EQ(again->algorithm, SshKeyAlgorithm::ed25519) << "the demo keys are shaped as ed25519";
    }
    const auto rsa = finish(vault->importSshKey(QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\n"), QStringLiteral("old"),
                                                QStringLiteral("pass")));
    EXPECT_EQ(rsa->algorithm, SshKeyAlgorithm::rsa);
    EXPECT_EQ(rsa->publicKey, QStringLiteral("ssh-rsa AAAAImportedFakePublicKey old"));
    EXPECT_TRUE(rsa->fingerprintSha256.startsWith(QStringLiteral("SHA256:ImportedFakeFingerprint")));
    EXPECT_EQ(rsa->passphrase, QStringLiteral("pass"));
    EXPECT_FALSE(rsa->createdOnDevice.has_value());
}

TEST_F(FakeVaultTest, ItemsKeepTheirPlaceWhenReplacedAndGoLastWhenAddedAgain)
{
    auto nas = *vault->byId<HostItem>(QStringLiteral("h-nas"));
    nas.label = QStringLiteral("nas-2");
    const auto ids = [&] {
        QStringList out;
        for (const auto& item : vault->all()) {
            out << itemId(*item);
        }
        return out;
    };
    const qsizetype place = ids().indexOf(QStringLiteral("h-nas"));
    finish(vault->upsert(VaultItem(nas)));
    EXPECT_EQ(ids().indexOf(QStringLiteral("h-nas")), place);
    EXPECT_EQ(vault->byId<HostItem>(QStringLiteral("h-nas"))->label, QStringLiteral("nas-2"));
    finish(vault->remove(QStringLiteral("h-nas")));
    finish(vault->remove(QStringLiteral("h-nas")));
    EXPECT_EQ(vault->revision().value(), 3) << "a delete of a missing id still counts";
    finish(vault->upsert(VaultItem(nas)));
    EXPECT_EQ(ids().back(), QStringLiteral("h-nas"));

    // Seeding while locked: no check, no change.
    finish(vault->lock());
    const qint64 revision = vault->revision().value();
    vault->seedItem(SnippetItem{QStringLiteral("snip-new"), nowUtc(), QStringLiteral("n"), QStringLiteral("ls"), {}});
    EXPECT_EQ(vault->revision().value(), revision);
    finish(vault->unlock(FakeVaultRepository::kMasterPassword));
    EXPECT_NE(vault->byId<SnippetItem>(QStringLiteral("snip-new")), nullptr);
}

} // namespace
} // namespace qm
