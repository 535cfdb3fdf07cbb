/*
 * Drives a LocalVault through creation, unlocking, edits, locking, pauses, per-host connection
 * state, SSH keys and settings, and compares what callers see with what lands in the stored JSON.
 * Fixture tests mostly begin with open(), which may give a vault that is uninitialized or locked,
 * or with created(), which gives an unlocked one at revision 1. Tasks are run to their end with
 * waitForTask, and failures are compared by code and message through expectVaultError. Two
 * counters are kept apart throughout: revision rises when the visible state changes, localChanges
 * when an item is edited or deleted. The clock and timers belong to the fixture, so the auto-lock
 * tests move time by hand instead of waiting.
 */
#include "vault/local_vault.h"

#include "core/crypto/bytes.h"
#include "core/crypto/recovery_key.h"
#include "local_vault_fixture.h"
#include "vault/codecs.h"
#include "vault/vault_ids.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::expectVaultError;
using test::snippet;
using test::waitForTask;
using namespace std::chrono_literals;

// The first path repeats the host's own address and port, while the second differs in both. Tests
// that look up a last used path rely on this to tell "lan" from "vpn" by address and port alone.
HostItem host(const QString& id)
{
    HostItem item;
    item.id = id;
    item.label = QStringLiteral("build box");
    item.address = QStringLiteral("10.0.0.5");
    item.port = 22;
    item.paths = {HostPath{QStringLiteral("lan"), QStringLiteral("10.0.0.5"), 22},
                  HostPath{QStringLiteral("vpn"), QStringLiteral("100.64.0.5"), 2222}};
    return item;
}

// Uses the fixed settings id, so storing a second result replaces the first instead of adding
// another settings item.
SettingsItem settingsWithAutoLock(int minutes)
{
    SettingsItem settings;
    settings.id = VaultIds::settingsId();
    settings.autoLockMinutes = minutes;
    return settings;
}

class LocalVaultTest : public test::LocalVaultFixture {};

// --- Creation and unlock -----------------------------------------------------------------------

TEST_F(LocalVaultTest, CreateStoresTheRecoveryMaterialAndLeavesTheVaultOpen)
{
    // No vault file exists yet in this test, so open() reports uninitialized rather than locked.
    auto vault = open();
    EXPECT_EQ(vault->status().value(), VaultStatus::uninitialized);
    const QString recovery = waitForTask(vault->create(kPassword));

    EXPECT_EQ(recovery.size(), 64);
    // Of the 64 characters 12 are dashes, which leaves 52 that carry the key.
    EXPECT_EQ(recovery.count(QLatin1Char('-')), 12);
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->revision().value(), 1);
    // Creating a vault raises the revision from 0 to 1 but is not an edit, so the local change
    // counter stays at zero.
    EXPECT_EQ(localChanges, 0);

    const Json file = fileJson();
    EXPECT_EQ(file["format"], "quillmere-local-vault");
    EXPECT_EQ(file["kdf"], KdfParams::masterDefault().toJson());
    // The salt is stored as base64 text, so it is decoded before its length of 16 bytes is
    // checked.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(file["kdf_salt"].get<std::string>())).size(), 16);
    ASSERT_TRUE(file["recovery_wrapped_vault_key"].is_string());
    ASSERT_TRUE(file["recovery_auth_key"].is_string());
    // A vault that has never synced starts with cursor 0, a null sync time and no account_id field
    // at all, not a null one.
    EXPECT_EQ(file["sync_cursor"], 0);
    EXPECT_TRUE(file["last_synced_at"].is_null());
    EXPECT_FALSE(file.contains("account_id"));
    EXPECT_TRUE(file["items"].empty());

    // The recovery key shown opens the recovery copy of the same vault key, and the stored auth
    // key is the one derived from it.
    const SecretBytes vaultKey = vaultKeyOf(*vault->document());
    const SecretBytes recoveryKey = parseRecoveryKey(recovery);
    const SecretBytes fromRecovery = SealedBlob::open(recoveryWrapKey(recoveryKey),
                                                      jsonString(file["recovery_wrapped_vault_key"]),
                                                      SealLabels::vaultKeyRecovery);
    EXPECT_TRUE(fromRecovery.equals(vaultKey));
    EXPECT_EQ(jsonString(file["recovery_auth_key"]),
              QString::fromLatin1(recoveryAuthKey(recoveryKey).toByteArray().toBase64()));

    // Creating over an open vault must fail, or a fresh vault key would replace the one the stored
    // items are sealed with. The code is the general "corrupted", so the message is what
    // identifies this case.
    expectVaultError([&] { waitForTask(vault->create(kPassword)); }, QStringLiteral("corrupted"),
                     QStringLiteral("vault already exists"));
}

TEST_F(LocalVaultTest, AFailedFirstSaveKeepsNothingSoCreateCanBeTriedAgain)
{
    // The data folder's place is taken by a file, so the first save cannot write.
    const QString folder = dir.filePath(QStringLiteral("data"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The vault is built by hand here because its store must point at the blocked folder. init()
    // has to be awaited before the status means anything, and it succeeds even though the folder
    // is a plain file.
    auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(storage, auth);
    LocalVault vault(QStringLiteral("test-box"), quickUnlock, QStringLiteral("reason"),
                     std::make_shared<FileVaultStore>(folder), time.clock());
    waitForTask(vault.init());

    EXPECT_THROW(waitForTask(vault.create(kPassword)), VaultException);
    // A failed save has to undo the whole creation: no document, no revision step, and edits
    // refused as locked. Otherwise the user would hold an open vault that exists nowhere on disk
    // and whose recovery key was never returned.
    EXPECT_EQ(vault.status().value(), VaultStatus::uninitialized);
    EXPECT_EQ(vault.document(), nullptr);
    EXPECT_EQ(vault.revision().value(), 0);
    expectVaultError([&] { waitForTask(vault.upsert(snippet(vault.newId(), QStringLiteral("x")))); },
                     QStringLiteral("locked"));

    // With the blocking file gone nothing stands at that path. The test does not create the
    // folder, so the vault.json found at the end shows that saving makes the folder as well.
    ASSERT_TRUE(QFile::remove(folder));
    const QString recovery = waitForTask(vault.create(kPassword));
    EXPECT_EQ(recovery.size(), 64);
    EXPECT_EQ(vault.status().value(), VaultStatus::unlocked);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("vault.json"))));
}

TEST_F(LocalVaultTest, UnlockOpensTheFileAndAWrongPasswordLeavesItLocked)
{
    {
        // The inner scope destroys the first vault before open() builds the next one, so what is
        // read later can only have come from storage.
        auto vault = created();
        waitForTask(vault->upsert(snippet(vault->newId(), QStringLiteral("kept"))));
    }
    // The upsert above counted as a local change. Resetting here lets the later check show that
    // unlocking adds none.
    localChanges = 0;
    auto vault = open();
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_TRUE(vault->all().empty());

    std::vector<VaultStatus> seen;
    // Subscribing delivers later changes, not the current value: the vault is already locked here,
    // yet the expected list starts with unlocking.
    auto watch = vault->status().subscribe([&](VaultStatus status) { seen.push_back(status); });

    expectVaultError([&] { waitForTask(vault->unlock(QStringLiteral("not the password"))); },
                     QStringLiteral("wrong_password"));
    EXPECT_EQ(seen, (std::vector<VaultStatus>{VaultStatus::unlocking, VaultStatus::locked}));
    // A failed attempt returns to locked without touching the revision, so listeners have nothing
    // to reload.
    EXPECT_EQ(vault->revision().value(), 0);
    EXPECT_TRUE(vault->all().empty());

    // While the key is derived the vault is not open to changes.
    auto unlocking = vault->unlock(kPassword);
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocking);
    expectVaultError([&] { waitForTask(vault->upsert(snippet(vault->newId(), QStringLiteral("early")))); },
                     QStringLiteral("locked"), std::nullopt);
    waitForTask(std::move(unlocking));

    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->revision().value(), 1);
    ASSERT_EQ(vault->allOf<SnippetItem>().size(), 1u);
    EXPECT_EQ(vault->allOf<SnippetItem>().front()->label, QStringLiteral("kept"));
    EXPECT_EQ(localChanges, 0);

    // A second unlock of an open vault returns at once.
    waitForTask(vault->unlock(QStringLiteral("anything")));
    EXPECT_EQ(vault->revision().value(), 1);
}

TEST_F(LocalVaultTest, OperationsWithoutAVaultSayItIsNotCreated)
{
    auto vault = open();
    const QString notCreated = QStringLiteral("vault not created");
    // These operations share the code "locked" with a vault that exists but is closed, and the
    // message tells the two apart. upsert() is the exception, with an empty message. touchHost()
    // is refused here although it works on a locked vault, because there is no document to write
    // to.
    expectVaultError([&] { waitForTask(vault->unlock(kPassword)); }, QStringLiteral("locked"), notCreated);
    expectVaultError([&] { waitForTask(vault->remove(QStringLiteral("x"))); }, QStringLiteral("locked"), notCreated);
    expectVaultError([&] { waitForTask(vault->touchHost(QStringLiteral("x"), time.now, std::nullopt)); },
                     QStringLiteral("locked"), notCreated);
    expectVaultError([&] { waitForTask(vault->unlockAutomatically()); }, QStringLiteral("locked"), notCreated);
    expectVaultError([&] { waitForTask(vault->upsert(snippet(vault->newId(), QStringLiteral("x")))); },
                     QStringLiteral("locked"), QString());
    // Locking where no vault exists is accepted and does nothing: the status must not become
    // locked, since that would suggest there is something to unlock.
    waitForTask(vault->lock());
    EXPECT_EQ(vault->status().value(), VaultStatus::uninitialized);
    EXPECT_EQ(vault->revision().value(), 0);
}

// --- Items -------------------------------------------------------------------------------------

TEST_F(LocalVaultTest, ItemsAreSealedUnderTheirIdAndDeletedAsTombstones)
{
    auto vault = created();
    // The key is taken while the vault is open, so the test can open stored blobs itself instead
    // of trusting what the vault reports.
    const SecretBytes key = vaultKeyOf(*vault->document());
    const QString id = vault->newId();
    EXPECT_TRUE(VaultIds::isUuid(id));

    waitForTask(vault->upsert(snippet(id, QStringLiteral("disk usage"))));
    // Creation gave revision 1 and this upsert makes it 2. These are the vault's own counts,
    // separate from the row revisions below, which stay 0 until a server has seen the row.
    EXPECT_EQ(vault->revision().value(), 2);
    EXPECT_EQ(localChanges, 1);
    ASSERT_TRUE(vault->byId<SnippetItem>(id));
    EXPECT_EQ(vault->byId<SnippetItem>(id)->updatedAt, time.now) << "stamped with the vault's clock";
    EXPECT_FALSE(vault->byId<HostItem>(id)) << "another kind under that id is none";

    const Json row = fileJson()["items"][0];
    EXPECT_EQ(row["id"], id.toStdString());
    EXPECT_EQ(row["revision"], 0);
    EXPECT_EQ(row["base_revision"], 0);
    EXPECT_EQ(row["deleted"], false);
    EXPECT_EQ(row["dirty"], true);
    const QString blob = jsonString(row["blob"]);
    // The label is spelled out here instead of coming from SealAad::item, so a change to the
    // format fails this test. Vaults already on disk would no longer open after such a change.
    const Json envelope = SealedBlob::openJson(key, blob, QStringLiteral("corvisel/item/v1|") + id);
    EXPECT_EQ(envelope["type"], "snippet");
    EXPECT_EQ(envelope["data"]["label"], "disk usage");
    // The item id is part of the authenticated data, so a blob opened under another id fails. This
    // keeps a sealed item from being passed off as a different row.
    EXPECT_THROW(SealedBlob::openJson(key, blob, QStringLiteral("corvisel/item/v1|") + vault->newId()), SealException);

    // The server has seen the row; a delete keeps its revisions and leaves a tombstone.
    StoredItem* stored = vault->document()->items.find(id);
    stored->revision = 7;
    stored->baseRevision = 7;
    stored->dirty = false;
    waitForTask(vault->remove(id));
    EXPECT_EQ(vault->revision().value(), 3);
    EXPECT_EQ(localChanges, 2);
    EXPECT_EQ(vault->find(id), nullptr);
    const Json tombstone = fileJson()["items"][0];
    EXPECT_EQ(tombstone["deleted"], true);
    // The dirty flag was cleared above, so the delete itself has set it again; that marks the
    // tombstone as a change still to be sent. The sealed content is dropped, and revision 7 stays
    // so the server can match the delete to the row it knows.
    EXPECT_EQ(tombstone["dirty"], true);
    EXPECT_TRUE(tombstone["blob"].is_null());
    EXPECT_EQ(tombstone["revision"], 7);

    // An unknown id changes nothing and writes nothing.
    const QByteArray before = fileBytes();
    waitForTask(vault->remove(vault->newId()));
    EXPECT_EQ(vault->revision().value(), 3);
    EXPECT_EQ(localChanges, 2);
    EXPECT_EQ(fileBytes(), before);

    // Storing the item again revives the row with its old revisions.
    waitForTask(vault->upsert(snippet(id, QStringLiteral("disk usage again"))));
    const Json revived = fileJson()["items"][0];
    EXPECT_EQ(revived["deleted"], false);
    EXPECT_EQ(revived["dirty"], true);
    EXPECT_EQ(revived["revision"], 7);
    EXPECT_EQ(revived["base_revision"], 7);
    EXPECT_EQ(vault->byId<SnippetItem>(id)->label, QStringLiteral("disk usage again"));
}

TEST_F(LocalVaultTest, LockingDropsTheItemsAndCountsOnlyARealChange)
{
    auto vault = created();
    waitForTask(vault->upsert(snippet(vault->newId(), QStringLiteral("a"))));
    waitForTask(vault->upsert(settingsWithAutoLock(15)));
    EXPECT_EQ(vault->autoLockMinutes(), 15);
    const qint64 revision = vault->revision().value();

    waitForTask(vault->lock());
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    // Locking empties the visible items, so it counts as one change. The second lock() below finds
    // nothing to drop and must leave the number alone, or listeners would refresh for nothing.
    EXPECT_EQ(vault->revision().value(), revision + 1);
    EXPECT_TRUE(vault->all().empty());
    EXPECT_EQ(vault->settings(), nullptr);
    // The setting is still 15 in storage, but with the items dropped there is no settings item to
    // read, and the result falls back to 0.
    EXPECT_EQ(vault->autoLockMinutes(), 0);
    expectVaultError([&] { waitForTask(vault->upsert(snippet(vault->newId(), QStringLiteral("b")))); },
                     QStringLiteral("locked"));

    waitForTask(vault->lock());
    EXPECT_EQ(vault->revision().value(), revision + 1);
}

TEST_F(LocalVaultTest, RowsThatDoNotOpenAreSkippedAndWrittenBackUnchanged)
{
    auto vault = created();
    const SecretBytes key = vaultKeyOf(*vault->document());
    waitForTask(vault->upsert(snippet(vault->newId(), QStringLiteral("mine"))));

    // A row sealed under another device's key, and one of a kind this version does not know.
    const SecretBytes otherKey = randomBytes(32);
    const QString foreignId = vault->newId();
    const QString foreignBlob = SealedBlob::sealJson(otherKey, VaultItemCodec::encode(snippet(foreignId, QStringLiteral("theirs"))),
                                                     SealAad::item(foreignId));
    const QString futureId = vault->newId();
    Json future = Json::object();
    future["type"] = "hologram";
    future["data"] = Json::object();
    future["updated_at"] = "2026-01-01T00:00:00.000000Z";
    const QString futureBlob = SealedBlob::sealJson(key, future, SealAad::item(futureId));
    // The two equal numbers are the revision and the base revision; both flags are off, so the
    // rows are neither deleted nor waiting to be sent.
    vault->document()->items.insert(foreignId, StoredItem{foreignId, 3, 3, false, false, foreignBlob});
    vault->document()->items.insert(futureId, StoredItem{futureId, 4, 4, false, false, futureBlob});
    // The rows went straight into the document, past the decoded items. Locking and unlocking
    // makes the vault decode the document again, which is where it has to pass over them without
    // failing the unlock.
    waitForTask(vault->lock());

    waitForTask(vault->unlock(kPassword));
    ASSERT_EQ(vault->all().size(), 1u);
    EXPECT_EQ(vault->allOf<SnippetItem>().front()->label, QStringLiteral("mine"));

    // This upsert forces a save. Rows are written in insertion order: "mine", the foreign row, the
    // future row, then "another", hence indexes 1 and 2 below. Dropping or marking the unreadable
    // ones would lose or resend data that another device can still use.
    waitForTask(vault->upsert(snippet(vault->newId(), QStringLiteral("another"))));
    const Json items = fileJson()["items"];
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(jsonString(items[1]["blob"]), foreignBlob);
    EXPECT_EQ(items[1]["revision"], 3);
    EXPECT_EQ(items[1]["dirty"], false);
    EXPECT_EQ(jsonString(items[2]["blob"]), futureBlob);
}

// --- Auto-lock ---------------------------------------------------------------------------------

TEST_F(LocalVaultTest, AutoLockFollowsThePauseLength)
{
    auto vault = created();
    waitForTask(vault->upsert(settingsWithAutoLock(5)));

    vault->onAppPaused();
    // Pausing starts a single timer with the length from the settings, here 5 minutes.
    ASSERT_EQ(time.running().size(), 1u);
    EXPECT_EQ(time.running().front()->delay, 5min);
    // One second short of the 5 minutes, so the vault stays open.
    time.now += 4min + 59s;
    vault->onAppResumed();
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_TRUE(time.running().empty()) << "resuming cancels the timer";

    vault->onAppPaused();
    // Exactly 5 minutes already locks, so the limit is inclusive. Only the clock is moved and the
    // timer is not fired, so the lock comes from onAppResumed() comparing times. That covers a
    // timer that was held up while the app was in the background. The status is read without
    // waiting, so the lock has taken effect when the call returns.
    time.now += 5min;
    vault->onAppResumed();
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_TRUE(vault->all().empty());

    // The timer itself locks a vault left in the background.
    waitForTask(vault->unlock(kPassword));
    vault->onAppPaused();
    ASSERT_EQ(time.running().size(), 1u);
    // The clock has not moved since the pause, so the timer locks when it fires without checking
    // the elapsed time again.
    time.running().front()->fire();
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);

    // Paused while locked: nothing to time.
    vault->onAppPaused();
    EXPECT_TRUE(time.running().empty());
}

TEST_F(LocalVaultTest, AutoLockZeroStartsNoTimer)
{
    auto vault = created();
    // Zero means never lock, not lock at once: even 24 hours in the background leaves the vault
    // open.
    waitForTask(vault->upsert(settingsWithAutoLock(0)));
    vault->onAppPaused();
    EXPECT_TRUE(time.running().empty());
    time.now += 24h;
    vault->onAppResumed();
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
}

// --- Per-device host state ---------------------------------------------------------------------

TEST_F(LocalVaultTest, TouchHostKeepsTheLastConnectionOnThisDeviceOnly)
{
    auto vault = created();
    const HostItem item = host(vault->newId());
    waitForTask(vault->upsert(item));
    const int changes = localChanges;
    const qint64 revision = vault->revision().value();
    // An hour before the vault's clock, so the check below can tell the time passed in from a time
    // the vault stamped itself.
    const UtcTime at = time.now - 1h;

    waitForTask(vault->touchHost(item.id, at, HostPath{QStringLiteral("ignored"), QStringLiteral("100.64.0.5"), 2222}));
    EXPECT_EQ(vault->revision().value(), revision + 1);
    // The revision moves so views refresh, but no local change is counted: the connection time
    // belongs to this device and must not trigger a sync.
    EXPECT_EQ(localChanges, changes);
    EXPECT_EQ(vault->byId<HostItem>(item.id)->lastConnectedAt, at);
    const std::optional<HostPath> last = vault->lastPathOf(item.id);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->label, QStringLiteral("vpn")) << "the host's own path, with its label";

    const Json file = fileJson();
    // The state sits in plain JSON under local_state, keyed by host id and outside the sealed
    // items, which is what lets it be written without the vault key.
    EXPECT_EQ(jsonString(file["local_state"][item.id.toStdString()]["last_connected_at"]), formatIsoUtc(at));
    EXPECT_EQ(file["local_state"][item.id.toStdString()]["last_path"]["port"], 2222);
    // The synced envelope does not carry it.
    const Json envelope = SealedBlob::openJson(vaultKeyOf(*vault->document()), jsonString(file["items"][0]["blob"]),
                                               SealAad::item(item.id));
    EXPECT_FALSE(envelope["data"].contains("last_connected_at"));

    // It needs no key: a session may connect while the vault is locked. It survives the lock and
    // a later edit of the host.
    waitForTask(vault->lock());
    const UtcTime later = at + 30min;
    const qint64 lockedRevision = vault->revision().value();
    // The item list is empty while locked, so the host has to be found through its stored row, and
    // the new time shows up on the item after the next unlock.
    waitForTask(vault->touchHost(item.id, later, std::nullopt));
    EXPECT_EQ(vault->revision().value(), lockedRevision + 1);
    waitForTask(vault->unlock(kPassword));
    EXPECT_EQ(vault->byId<HostItem>(item.id)->lastConnectedAt, later);
    waitForTask(vault->upsert(vault->byId<HostItem>(item.id)->copyWith({.label = QStringLiteral("renamed")})));
    EXPECT_EQ(vault->byId<HostItem>(item.id)->lastConnectedAt, later);

    // Deleting the host drops its local state; touching an unknown or deleted host does nothing.
    waitForTask(vault->remove(item.id));
    // Leaving the entry behind would keep a trace of a host that no longer exists. The tombstone
    // stays in the items, so the touch below must also recognise a deleted row and not bring the
    // entry back.
    EXPECT_FALSE(fileJson()["local_state"].contains(item.id.toStdString()));
    const qint64 afterDelete = vault->revision().value();
    const QByteArray before = fileBytes();
    waitForTask(vault->touchHost(item.id, at, std::nullopt));
    waitForTask(vault->touchHost(vault->newId(), at, std::nullopt));
    EXPECT_EQ(vault->revision().value(), afterDelete);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(LocalVaultTest, LastPathOfNeedsAStoredPathThatTheHostStillHas)
{
    auto vault = created();
    HostItem item = host(vault->newId());
    waitForTask(vault->upsert(item));
    // The host lists two paths but has never been connected, so there is no last path; the first
    // entry is not used as a default.
    EXPECT_FALSE(vault->lastPathOf(item.id));
    // Touching with an unlisted path raises no error; it simply gives no last path. The time
    // argument is empty, so a path can be recorded without a connection time.
    waitForTask(vault->touchHost(item.id, std::nullopt, HostPath{QString(), QStringLiteral("192.0.2.1"), 22}));
    EXPECT_FALSE(vault->lastPathOf(item.id)) << "a path the host no longer lists";
    waitForTask(vault->touchHost(item.id, std::nullopt, HostPath{QString(), QStringLiteral("10.0.0.5"), 22}));
    EXPECT_EQ(vault->lastPathOf(item.id)->label, QStringLiteral("lan"));
}

// --- SSH keys ----------------------------------------------------------------------------------

TEST(LocalVaultKeyComment, CleansTheLabel)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("  my work laptop  "), QStringLiteral("my-work-laptop@quillmere")},
        {QStringLiteral("a\t\tb\nc"), QStringLiteral("a-b-c@quillmere")},
        {QStringLiteral("!!! ???"), QStringLiteral("-@quillmere")},
        {QStringLiteral("!!!"), QStringLiteral("key@quillmere")},
        {QString(), QStringLiteral("key@quillmere")},
        {QStringLiteral("ops@example.com_v2.1"), QStringLiteral("ops@example.com_v2.1@quillmere")},
        {QStringLiteral("Schlüssel für Büro"), QStringLiteral("Schlssel-fr-Bro@quillmere")},
        // Unicode spaces are spaces: no-break, narrow no-break, ideographic, and one at the end.
        {QStringLiteral("work\u00a0laptop"), QStringLiteral("work-laptop@quillmere")},
        {QStringLiteral("a\u202f\u00a0b\u3000c\u00a0"), QStringLiteral("a-b-c@quillmere")},
    };
    for (const auto& [label, comment] : cases) {
        EXPECT_EQ(LocalVault::keyComment(label), comment) << label.toStdString();
    }
}

TEST_F(LocalVaultTest, GeneratedAndImportedKeysBecomeItems)
{
    auto vault = created();
    // The label is kept exactly as typed, spaces included; cleaning applies to the comment, where
    // the two inner spaces become a single dash.
    const auto generated = waitForTask(vault->generateSshKey(SshKeyAlgorithm::ed25519, QStringLiteral("  deploy  key ")));
    ASSERT_TRUE(generated);
    EXPECT_EQ(generated->label, QStringLiteral("  deploy  key "));
    EXPECT_EQ(generated->comment, QStringLiteral("deploy-key@quillmere"));
    EXPECT_EQ(generated->createdOnDevice, QStringLiteral("test-box"));
    EXPECT_TRUE(generated->publicKey.endsWith(QStringLiteral(" deploy-key@quillmere")));
    EXPECT_EQ(vault->byId<SshKeyItem>(generated->id)->fingerprintSha256, generated->fingerprintSha256);
    EXPECT_EQ(localChanges, 1);

    // An encrypted key made by ssh-keygen.
    const QString keyPath = dir.filePath(QStringLiteral("imported"));
    // Needs ssh-keygen on the search path. The import is tested with a key from another program,
    // so it does not depend on the vault's own key writer agreeing with its reader.
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                QStringLiteral("-N"), QStringLiteral("pass phrase"), QStringLiteral("-C"),
                                                QStringLiteral("from-keygen"), QStringLiteral("-f"), keyPath});
    // Also false when the program could not be started, so a missing ssh-keygen stops the test
    // here and not at the file read below.
    ASSERT_TRUE(keygen.waitForFinished(30000));
    ASSERT_EQ(keygen.exitCode(), 0);
    QFile file(keyPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());

    // The three failures have separate codes so a caller can ask for a passphrase, ask again, or
    // reject the text.
    expectVaultError([&] { waitForTask(vault->importSshKey(text, QStringLiteral("work"), std::nullopt)); },
                     QStringLiteral("passphrase_required"));
    expectVaultError([&] { waitForTask(vault->importSshKey(text, QStringLiteral("work"), QStringLiteral("nope"))); },
                     QStringLiteral("wrong_passphrase"));
    expectVaultError([&] { waitForTask(vault->importSshKey(QStringLiteral("hello"), QStringLiteral("work"), std::nullopt)); },
                     QStringLiteral("invalid_key"), QStringLiteral("no private key found"));
    // Still just the generated key: a failed import must not leave an item behind.
    EXPECT_EQ(vault->allOf<SshKeyItem>().size(), 1u);

    const auto imported = waitForTask(vault->importSshKey(text, QStringLiteral("work"), QStringLiteral("pass phrase")));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->label, QStringLiteral("work"));
    // The passphrase is stored with the item, so later use of the key need not ask for it.
    // createdOnDevice stays empty because the key was not made here.
    EXPECT_EQ(imported->passphrase, QStringLiteral("pass phrase"));
    EXPECT_FALSE(imported->createdOnDevice.has_value());
    EXPECT_EQ(imported->algorithm, SshKeyAlgorithm::ed25519);
    EXPECT_EQ(vault->allOf<SshKeyItem>().size(), 2u);

    waitForTask(vault->lock());
    expectVaultError([&] { waitForTask(vault->generateSshKey(SshKeyAlgorithm::ed25519, QStringLiteral("x"))); },
                     QStringLiteral("locked"));
    // The right passphrase is given on purpose, so the lock is the one reason left for the
    // refusal.
    expectVaultError([&] { waitForTask(vault->importSshKey(text, QStringLiteral("x"), QStringLiteral("pass phrase"))); },
                     QStringLiteral("locked"));
}

TEST_F(LocalVaultTest, SettingsPreferTheFixedId)
{
    auto vault = created();
    EXPECT_EQ(vault->settings(), nullptr);
    SettingsItem stray = settingsWithAutoLock(30);
    stray.id = vault->newId();
    waitForTask(vault->upsert(stray));
    // With no item under the fixed id, a settings item under any other id is used rather than
    // none.
    EXPECT_EQ(vault->settings()->id, stray.id);
    // Both items now exist. The fixed id wins although the stray one was stored first, so the
    // effective value is 5 and not 30.
    waitForTask(vault->upsert(settingsWithAutoLock(5)));
    EXPECT_EQ(vault->settings()->id, VaultIds::settingsId());
    EXPECT_EQ(vault->autoLockMinutes(), 5);
}

} // namespace
} // namespace qm
