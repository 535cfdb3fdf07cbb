#include "vault/local_vault_fixture.h"

#include "core/crypto/bytes.h"
#include "support/drain_events.h"
#include "support/wait.h"
#include "core/crypto/recovery_key.h"
#include "vault/codecs.h"
#include "vault/vault_ids.h"

#include <QFile>

using namespace qm;
using namespace qm::test;

namespace {

const QString kNewPassword = QStringLiteral("a much longer new passphrase");

SettingsItem settingsItem(const QString& id, const QString& theme, const char* updatedAt)
{
    SettingsItem item;
    item.id = id;
    item.appThemeId = theme;
    item.updatedAt = *parseIsoTime(QString::fromLatin1(updatedAt));
    return item;
}

// A row as an older version stored it, sealed under `key`.
StoredItem legacyRow(const SecretBytes& key, const VaultItem& item, qint64 revision = 0)
{
    const QString& id = itemId(item);
    return StoredItem{id, revision, revision, false, false,
                      SealedBlob::sealJson(key, VaultItemCodec::encode(item), SealAad::item(id))};
}

class LocalVaultKeysTest : public LocalVaultFixture {};

} // namespace

TEST_F(LocalVaultKeysTest, PasswordChangeChecksTheCurrentPasswordAndForwardsFirst)
{
    auto vault = created();
    int forwarded = 0;
    QByteArray fileWhenForwarded;
    std::optional<PasswordChangeMaterial> seen;
    vault->passwordChangeForwarder = [&](PasswordChangeMaterial material) -> QCoro::Task<> {
        ++forwarded;
        fileWhenForwarded = fileBytes();
        seen = std::move(material);
        co_return;
    };
    const QByteArray before = fileBytes();
    const qint64 revision = vault->revision().value();

    expectVaultError([&] {
        waitForTask(vault->changeMasterPassword(QStringLiteral("not it"), kNewPassword, PasswordChangeOptions{}));
    }, QStringLiteral("wrong_password"));
    EXPECT_EQ(forwarded, 0);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);

    waitForTask(vault->changeMasterPassword(kPassword, kNewPassword, PasswordChangeOptions{false, QStringLiteral("123456")}));
    ASSERT_EQ(forwarded, 1);
    EXPECT_EQ(fileWhenForwarded, before); // the server hears first
    EXPECT_EQ(seen->toString(), QStringLiteral("PasswordChangeMaterial(redacted)"));
    EXPECT_FALSE(seen->revokeOthers);
    EXPECT_EQ(seen->totp, QStringLiteral("123456"));
    EXPECT_EQ(seen->wrappedVaultKey, vault->document()->wrappedVaultKey);
    EXPECT_EQ(seen->kdfSalt, vault->document()->kdfSalt);
    EXPECT_EQ(vault->revision().value(), revision + 1);

    EXPECT_TRUE(waitForTask(vault->verifyMasterPassword(kNewPassword)));
    EXPECT_FALSE(waitForTask(vault->verifyMasterPassword(kPassword)));
    EXPECT_EQ(fileJson()["wrapped_vault_key"], vault->document()->wrappedVaultKey.toStdString());

    // The recovery key stays valid across the change.
    waitForTask(vault->lock());
    EXPECT_FALSE(waitForTask(vault->verifyMasterPassword(kNewPassword)));
    waitForTask(vault->unlockWithRecoveryKey(recoveryText));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
}

TEST_F(LocalVaultKeysTest, AFailingForwarderLeavesThePasswordAsItWas)
{
    auto vault = created();
    vault->passwordChangeForwarder = [](PasswordChangeMaterial) -> QCoro::Task<> {
        throw AccountException(QStringLiteral("network"));
        co_return;
    };
    const QByteArray before = fileBytes();
    EXPECT_THROW(waitForTask(vault->changeMasterPassword(kPassword, kNewPassword, PasswordChangeOptions{})),
                 AccountException);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(waitForTask(vault->verifyMasterPassword(kPassword)));

    // After a recovery nothing is forwarded.
    waitForTask(vault->resetMasterPasswordAfterRecovery(kNewPassword));
    EXPECT_TRUE(waitForTask(vault->verifyMasterPassword(kNewPassword)));
    waitForTask(vault->lock());
    auto reopened = open();
    waitForTask(reopened->unlock(kNewPassword));
    EXPECT_EQ(reopened->status().value(), VaultStatus::unlocked);
}

TEST_F(LocalVaultKeysTest, RotatedRecoveryKeyReplacesTheOldOne)
{
    auto vault = created();
    const QString oldKey = recoveryText;
    const QString newKey = waitForTask(vault->rotateRecoveryKey());
    EXPECT_NE(newKey, oldKey);
    waitForTask(vault->lock());

    expectVaultError([&] { waitForTask(vault->unlockWithRecoveryKey(oldKey)); }, QStringLiteral("wrong_password"));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);

    // 51 symbols: a format error, and the status does not move.
    QString shortKey = newKey;
    shortKey.chop(1);
    int changes = 0;
    auto sub = vault->status().subscribe([&](const VaultStatus&) { ++changes; });
    EXPECT_THROW(waitForTask(vault->unlockWithRecoveryKey(shortKey)), RecoveryKeyFormatException);
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_EQ(changes, 0);

    waitForTask(vault->unlockWithRecoveryKey(newKey.toLower()));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
}

TEST_F(LocalVaultKeysTest, RecoveryNeedsRecoveryMaterial)
{
    auto none = open();
    expectVaultError([&] { waitForTask(none->unlockWithRecoveryKey(recoveryText)); }, QStringLiteral("locked"),
                     QStringLiteral("vault not created"));

    auto vault = created();
    vault->document()->recoveryWrappedVaultKey.reset();
    expectVaultError([&] { waitForTask(vault->unlockWithRecoveryKey(recoveryText)); }, QStringLiteral("corrupted"),
                     QStringLiteral("no recovery material on this device"));
}

TEST_F(LocalVaultKeysTest, BindingRefusesAnotherAccountAndWritesOnlyChanges)
{
    auto vault = created();
    waitForTask(vault->bindAccount(QStringLiteral("acct-1"), QStringLiteral("me@example.com")));
    EXPECT_EQ(fileJson()["account_id"], "acct-1");

    // Nothing new to store: no write (the file would come back).
    QFile::remove(filePath());
    waitForTask(vault->bindAccount(QStringLiteral("acct-1"), std::nullopt));
    EXPECT_FALSE(QFile::exists(filePath()));
    waitForTask(vault->saveDocument());

    expectVaultError([&] { waitForTask(vault->bindAccount(QStringLiteral("acct-2"), std::nullopt)); },
                     QStringLiteral("other_account"), QStringLiteral("this vault belongs to another account"));
    expectVaultError([&] {
        waitForTask(vault->adoptKeyMaterial(QStringLiteral("other@example.com"), QStringLiteral("acct-2"),
                                            vault->document()->kdf, QByteArray(16, 'x'), randomBytes(32),
                                            vault->document()->wrappedVaultKey));
    }, QStringLiteral("other_account"));
    // Without an account id the e-mail decides.
    expectVaultError([&] {
        waitForTask(vault->adoptKeyMaterial(QStringLiteral("other@example.com"), std::nullopt, vault->document()->kdf,
                                            QByteArray(16, 'x'), randomBytes(32), vault->document()->wrappedVaultKey));
    }, QStringLiteral("other_account"));

    waitForTask(vault->unbindAccount());
    EXPECT_FALSE(vault->document()->accountId);
    EXPECT_FALSE(fileJson().contains("account_id") && !fileJson()["account_id"].is_null());
    waitForTask(vault->bindAccount(QStringLiteral("acct-2"), std::nullopt));
    EXPECT_EQ(vault->document()->accountId, QStringLiteral("acct-2"));
}

TEST_F(LocalVaultKeysTest, AdoptingTheSameKeyMarksEveryRowForPush)
{
    auto vault = created();
    const QString id = vault->newId();
    waitForTask(vault->upsert(snippet(id, QStringLiteral("mine"))));
    StoredItem* row = vault->document()->items.find(id);
    row->revision = 4;
    row->baseRevision = 4;
    row->dirty = false;
    const QString blob = *row->blob;
    const QString recoveryCopy = *vault->document()->recoveryWrappedVaultKey;
    const SecretBytes key = vaultKeyOf(*vault->document());
    const qint64 revision = vault->revision().value();

    const QByteArray salt(16, 's');
    const auto carried = waitForTask(vault->adoptKeyMaterial(QStringLiteral("me@example.com"), QStringLiteral("acct-1"),
                                                             vault->document()->kdf, salt, key,
                                                             vault->document()->wrappedVaultKey));
    EXPECT_TRUE(carried.isEmpty());
    const StoredItem* after = vault->document()->items.find(id);
    EXPECT_EQ(after->blob, blob);
    EXPECT_EQ(after->revision, 0);
    EXPECT_EQ(after->baseRevision, 0);
    EXPECT_TRUE(after->dirty);
    EXPECT_EQ(vault->document()->recoveryWrappedVaultKey, recoveryCopy);
    EXPECT_EQ(vault->document()->accountId, QStringLiteral("acct-1"));
    EXPECT_EQ(vault->document()->kdfSalt, QString::fromLatin1(salt.toBase64()));
    EXPECT_EQ(vault->document()->syncCursor, 0);
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->revision().value(), revision + 1);
    EXPECT_EQ(localChanges, 1); // only the upsert; the account service syncs after an adoption
}

TEST_F(LocalVaultKeysTest, AdoptingAnotherKeyResealsRowsAndDeviceKeys)
{
    auto vault = created();
    const SecretBytes oldKey = vaultKeyOf(*vault->document());
    const QString id = vault->newId();
    waitForTask(vault->upsert(snippet(id, QStringLiteral("mine"))));
    const QString gone = vault->newId();
    waitForTask(vault->upsert(snippet(gone, QStringLiteral("deleted"))));
    waitForTask(vault->remove(gone));
    waitForTask(vault->writeLocalDeviceKey(QStringLiteral("dev-1"), Json{{"public_key", "ssh-ed25519 AAAA"}}));

    const SecretBytes newKey = randomBytes(32);
    const SecretBytes strangerKey = randomBytes(32);
    // A device-key record already under the new key, one under a key neither side holds, and a
    // row under that unknown key.
    vault->document()->localDeviceKeys.insert(
        QStringLiteral("dev-new"), SealedBlob::sealJson(newKey, Json{{"x", 1}}, SealAad::deviceKey(QStringLiteral("dev-new"))));
    vault->document()->localDeviceKeys.insert(
        QStringLiteral("dev-lost"), SealedBlob::sealJson(strangerKey, Json{{"x", 2}}, SealAad::deviceKey(QStringLiteral("dev-lost"))));
    const QString strangerId = vault->newId();
    vault->document()->items.insert(strangerId, legacyRow(strangerKey, snippet(strangerId, QStringLiteral("?"))));
    const QString strangerBlob = *vault->document()->items.find(strangerId)->blob;

    const MasterKeys accountKeys = waitForTask(deriveMasterKeys(QByteArray(16, 'a'), kNewPassword, vault->defaultKdfParams()));
    const QString wrapped = SealedBlob::seal(accountKeys.wrapKey(), newKey, SealLabels::vaultKey);
    const auto carried = waitForTask(vault->adoptKeyMaterial(QStringLiteral("me@example.com"), std::nullopt,
                                                             vault->defaultKdfParams(), QByteArray(16, 'a'), newKey, wrapped));
    EXPECT_EQ(carried, QStringList{strangerId});
    EXPECT_EQ(vault->unreadableItemIds(), QStringList{strangerId});
    // Kept local: nobody on the account could open it.
    const StoredItem* stranger = vault->document()->items.find(strangerId);
    EXPECT_EQ(stranger->blob, strangerBlob);
    EXPECT_FALSE(stranger->dirty);
    EXPECT_EQ(stranger->revision, 0);

    const QString blob = *vault->document()->items.find(id)->blob;
    EXPECT_THROW(SealedBlob::openJson(oldKey, blob, SealAad::item(id)), SealException);
    EXPECT_EQ(std::get<SnippetItem>(VaultItemCodec::decode(id, SealedBlob::openJson(newKey, blob, SealAad::item(id)))).label,
              QStringLiteral("mine"));
    EXPECT_EQ(vault->byId<SnippetItem>(id)->label, QStringLiteral("mine"));
    const StoredItem* tombstone = vault->document()->items.find(gone);
    EXPECT_TRUE(tombstone->deleted);
    EXPECT_TRUE(tombstone->dirty);

    EXPECT_TRUE(vault->document()->localDeviceKeys.contains(QStringLiteral("dev-1")));
    EXPECT_TRUE(vault->document()->localDeviceKeys.contains(QStringLiteral("dev-new")));
    EXPECT_FALSE(vault->document()->localDeviceKeys.contains(QStringLiteral("dev-lost")));
    EXPECT_EQ(waitForTask(vault->readLocalDeviceKey(QStringLiteral("dev-1")))->at("public_key"), "ssh-ed25519 AAAA");
    EXPECT_FALSE(vault->document()->recoveryWrappedVaultKey);
    EXPECT_FALSE(vault->document()->recoveryAuthKey);
    EXPECT_FALSE(vault->document()->accountId);

    // The file now opens with the account's password.
    waitForTask(vault->lock());
    auto reopened = open();
    waitForTask(reopened->unlock(kNewPassword));
    EXPECT_EQ(reopened->byId<SnippetItem>(id)->label, QStringLiteral("mine"));
}

TEST_F(LocalVaultKeysTest, AdoptionCreatesAMissingVaultAndRefusesALockedOne)
{
    auto vault = open();
    const SecretBytes key = randomBytes(32);
    const MasterKeys keys = waitForTask(deriveMasterKeys(QByteArray(16, 'b'), kPassword, vault->defaultKdfParams()));
    waitForTask(vault->adoptKeyMaterial(QStringLiteral("me@example.com"), QStringLiteral("acct-1"),
                                        vault->defaultKdfParams(), QByteArray(16, 'b'), key,
                                        SealedBlob::seal(keys.wrapKey(), key, SealLabels::vaultKey)));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_TRUE(vault->all().empty());
    EXPECT_FALSE(vault->document()->recoveryWrappedVaultKey);
    EXPECT_EQ(vault->document()->accountEmail, QStringLiteral("me@example.com"));
    EXPECT_TRUE(QFile::exists(filePath()));

    waitForTask(vault->lock());
    expectVaultError([&] {
        waitForTask(vault->adoptKeyMaterial(QStringLiteral("me@example.com"), QStringLiteral("acct-1"),
                                            vault->defaultKdfParams(), QByteArray(16, 'b'), key,
                                            vault->document()->wrappedVaultKey));
    }, QStringLiteral("locked"));
    waitForTask(vault->unlock(kPassword));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
}

TEST_F(LocalVaultKeysTest, SyncSupport)
{
    auto vault = created();
    const QString live = vault->newId();
    const QString gone = vault->newId();
    waitForTask(vault->upsert(snippet(live, QStringLiteral("a"))));
    waitForTask(vault->upsert(snippet(gone, QStringLiteral("b"))));
    waitForTask(vault->remove(gone));
    for (auto& [id, row] : vault->document()->items) {
        row.revision = 9;
        row.baseRevision = 9;
        row.dirty = false;
    }
    vault->document()->syncCursor = 42;
    const qint64 revision = vault->revision().value();

    waitForTask(vault->resetSyncState());
    EXPECT_EQ(vault->revision().value(), revision);
    const Json file = fileJson();
    EXPECT_EQ(file["sync_cursor"], 0);
    for (const auto& row : file["items"]) {
        EXPECT_EQ(row["revision"], 0);
        EXPECT_EQ(row["dirty"], !row["deleted"].get<bool>()) << row.dump();
    }

    // The sync engine writes a row from an envelope and commits.
    const Json envelope = VaultItemCodec::encode(snippet(live, QStringLiteral("from the server")));
    const QString blob = vault->sealEnvelope(live, envelope);
    EXPECT_EQ(vault->openEnvelope(live, blob), envelope);
    EXPECT_THROW(vault->openEnvelope(gone, blob), SealException);
    vault->document()->items.find(live)->blob = blob;
    waitForTask(vault->commitRows());
    EXPECT_EQ(vault->byId<SnippetItem>(live)->label, QStringLiteral("from the server"));
    EXPECT_EQ(vault->revision().value(), revision + 1);

    waitForTask(vault->lock());
    EXPECT_THROW(vault->sealEnvelope(live, envelope), VaultException);
}

TEST_F(LocalVaultKeysTest, DeviceKeyRecordsAreSealedPerDevice)
{
    auto vault = created();
    const Json record{{"private_key", "-----BEGIN OPENSSH PRIVATE KEY-----"}, {"public_key", "ssh-ed25519 AAAA"}};
    waitForTask(vault->writeLocalDeviceKey(QStringLiteral("dev-1"), record));
    const QString sealed = QString::fromStdString(fileJson()["local_device_keys"]["dev-1"].get<std::string>());
    const SecretBytes key = vaultKeyOf(*vault->document());
    EXPECT_EQ(SealedBlob::openJson(key, sealed, u"quillmere/device-key/v1|dev-1"), record);
    EXPECT_THROW(SealedBlob::openJson(key, sealed, u"quillmere/device-key/v1|dev-2"), SealException);
    EXPECT_FALSE(fileBytes().contains("BEGIN OPENSSH"));

    EXPECT_EQ(waitForTask(vault->readLocalDeviceKey(QStringLiteral("dev-1"))), record);
    EXPECT_FALSE(waitForTask(vault->readLocalDeviceKey(QStringLiteral("dev-2"))));
    waitForTask(vault->lock());
    EXPECT_FALSE(waitForTask(vault->readLocalDeviceKey(QStringLiteral("dev-1"))));
    expectVaultError([&] { waitForTask(vault->writeLocalDeviceKey(QStringLiteral("dev-1"), record)); },
                     QStringLiteral("locked"));
}

TEST_F(LocalVaultKeysTest, WipeForgetsEverything)
{
    auto vault = created();
    SecureQuickUnlockStore quickUnlock(storage, auth);
    waitForTask(quickUnlock.enable(vaultKeyOf(*vault->document()), QuickUnlockMode::automatic));
    ASSERT_TRUE(waitForTask(quickUnlock.isEnabled()));
    const qint64 revision = vault->revision().value();
    waitForTask(vault->wipeDevice());
    EXPECT_EQ(vault->status().value(), VaultStatus::uninitialized);
    EXPECT_EQ(vault->revision().value(), revision + 1);
    EXPECT_FALSE(vault->document());
    EXPECT_TRUE(vault->all().empty());
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_FALSE(waitForTask(quickUnlock.isEnabled()));
}

TEST_F(LocalVaultKeysTest, LegacyIdsMoveToUuidsOnUnlock)
{
    auto vault = created();
    const SecretBytes key = vaultKeyOf(*vault->document());
    // Two settings items: an older one under the fixed id (stamped with the vault clock, March), a
    // newer one under an old-style id; a
    // host with an old id that a forward refers to; a tombstone the server has seen.
    waitForTask(vault->upsert(settingsItem(VaultIds::settingsId(), QStringLiteral("light"), "2026-01-01T00:00:00Z")));
    auto& items = vault->document()->items;
    items.insert(QStringLiteral("settings"),
                 legacyRow(key, settingsItem(QStringLiteral("settings"), QStringLiteral("dark"), "2026-04-01T00:00:00Z")));
    HostItem host;
    host.id = QStringLiteral("host-1");
    host.address = QStringLiteral("10.0.0.5");
    items.insert(host.id, legacyRow(key, host, 3));
    vault->document()->lastPath.insert(host.id, HostPath{QString(), host.address, 22});
    PortForwardItem forward;
    forward.id = VaultIds::random();
    forward.hostId = host.id;
    forward.bindPort = 8080;
    items.insert(forward.id, legacyRow(key, forward, 2));
    StoredItem seenTombstone{QStringLiteral("old-gone"), 5, 5, true, false, std::nullopt};
    items.insert(seenTombstone.id, seenTombstone);
    waitForTask(vault->saveDocument());
    waitForTask(vault->lock());

    QHash<QString, QString> renamed;
    vault->onHostIdsRenamed = [&](const QHash<QString, QString>& map) { renamed = map; };
    localChanges = 0;
    waitForTask(vault->unlock(kPassword));
    ASSERT_TRUE(waitUntil([&] { return localChanges == 1; }));

    // One settings item, the newer one, under the fixed id.
    const auto settings = vault->allOf<SettingsItem>();
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0]->id, VaultIds::settingsId());
    EXPECT_EQ(settings[0]->appThemeId, QStringLiteral("dark"));
    EXPECT_FALSE(vault->document()->items.contains(QStringLiteral("settings")));

    ASSERT_TRUE(renamed.contains(host.id));
    const QString newHostId = renamed.value(host.id);
    EXPECT_TRUE(VaultIds::isUuid(newHostId));
    EXPECT_EQ(vault->byId<HostItem>(newHostId)->address, host.address);
    EXPECT_EQ(vault->byId<PortForwardItem>(forward.id)->hostId, newHostId);
    EXPECT_TRUE(vault->document()->items.find(forward.id)->dirty);
    EXPECT_EQ(vault->lastPathOf(newHostId), (HostPath{QString(), host.address, 22}));
    // The server knew the old host id: a dirty tombstone tells it.
    const StoredItem* oldHost = vault->document()->items.find(host.id);
    ASSERT_TRUE(oldHost);
    EXPECT_TRUE(oldHost->deleted && oldHost->dirty);
    EXPECT_TRUE(vault->document()->items.contains(seenTombstone.id));

    // Saved: a second unlock has nothing left to move.
    waitForTask(vault->lock());
    auto reopened = open();
    int changes = 0;
    reopened->onLocalChange = [&] { ++changes; };
    waitForTask(reopened->unlock(kPassword));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(reopened->byId<HostItem>(newHostId));
}

// Rows that open but hold values no version writes, as a faulty client could sync them.
TEST_F(LocalVaultKeysTest, WronglyTypedRowsAreSkippedKeptAndListed)
{
    const Json envelopes[] = {
        Json{{"type", "settings"}, {"data", "13"}, {"updated_at", "2026-03-01T09:00:00.000Z"}},
        Json{{"type", 5}, {"data", Json::object()}, {"updated_at", "2026-03-01T09:00:00.000Z"}},
        Json{{"type", "snippet"}, {"data", Json::array({1, 2})}, {"updated_at", "2026-03-01T09:00:00.000Z"}},
        Json::array({"not", "an", "envelope"}),
    };
    auto vault = created();
    const SecretBytes key = vaultKeyOf(*vault->document());
    const QString good = vault->newId();
    waitForTask(vault->upsert(snippet(good, QStringLiteral("readable"))));
    QStringList bad;
    QHash<QString, QString> blobs;
    for (const Json& envelope : envelopes) {
        const QString id = vault->newId();
        const QString blob = SealedBlob::sealJson(key, envelope, SealAad::item(id));
        vault->document()->items.insert(id, StoredItem{id, 3, 3, false, false, blob});
        bad << id;
        blobs.insert(id, blob);
    }
    waitForTask(vault->saveDocument());
    waitForTask(vault->lock());
    EXPECT_TRUE(vault->unreadableItemIds().isEmpty());

    // Unlock, a sync commit and an adoption all go on without them.
    waitForTask(vault->unlock(kPassword));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->byId<SnippetItem>(good)->label, QStringLiteral("readable"));
    EXPECT_EQ(vault->all().size(), 1u);
    EXPECT_EQ(vault->unreadableItemIds(), bad);
    waitForTask(vault->commitRows());
    EXPECT_EQ(vault->unreadableItemIds(), bad);
    const auto carried = waitForTask(vault->adoptKeyMaterial(QStringLiteral("me@example.com"), QStringLiteral("acct-1"),
                                                             vault->document()->kdf, QByteArray(16, 's'), key,
                                                             vault->document()->wrappedVaultKey));
    EXPECT_EQ(carried, bad);
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);

    // Written back as they were and never pushed.
    const Json file = fileJson();
    for (const auto& row : file["items"]) {
        const QString id = jsonString(row["id"]);
        if (!bad.contains(id)) {
            EXPECT_TRUE(row["dirty"].get<bool>());
            continue;
        }
        EXPECT_EQ(jsonString(row["blob"]), blobs.value(id));
        EXPECT_FALSE(row["dirty"].get<bool>()) << row.dump();
    }
    waitForTask(vault->lock());
    EXPECT_TRUE(vault->unreadableItemIds().isEmpty());
}

// The synced settings row as a faulty client wrote it: one value of the wrong type, the rest good.
TEST_F(LocalVaultKeysTest, ASettingsRowWithOneWronglyTypedValueKeepsTheOthersAndIsNotRewritten)
{
    auto vault = created();
    const SecretBytes key = vaultKeyOf(*vault->document());
    const QString id = VaultIds::settingsId();
    const Json envelope{{"type", "settings"},
                        {"data",
                         {{"terminal_palette_id", "nord"},
                          {"terminal_font_size", "15"},
                          {"auto_lock_minutes", 15},
                          {"links_agent_confirm", true}}},
                        {"updated_at", "2026-03-01T09:00:00.000Z"}};
    const QString blob = SealedBlob::sealJson(key, envelope, SealAad::item(id));
    vault->document()->items.insert(id, StoredItem{id, 3, 3, false, false, blob});
    waitForTask(vault->saveDocument());
    waitForTask(vault->lock());

    waitForTask(vault->unlock(kPassword));
    // Read in part: listed as unreadable, so that nothing writes over it.
    EXPECT_EQ(vault->unreadableItemIds(), QStringList{id});
    const auto settings = vault->settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->terminalPaletteId, QStringLiteral("nord"));
    EXPECT_EQ(settings->terminalFontSize, 13.0);
    EXPECT_EQ(settings->autoLockMinutes, 15);
    EXPECT_TRUE(settings->linksAgentConfirm);
    EXPECT_EQ(vault->autoLockMinutes(), 15);
    // Reading changed nothing stored.
    EXPECT_EQ(vault->document()->items.find(id)->blob, blob);
    EXPECT_FALSE(vault->document()->items.find(id)->dirty);
}

// A settings row this device cannot open at all (sealed under another key) is never written over.
TEST_F(LocalVaultKeysTest, AnUnreadableSettingsRowRefusesAnUpsertAndStaysAsItIs)
{
    auto vault = created();
    const QString id = VaultIds::settingsId();
    const SecretBytes otherKey = randomBytes(32);
    const QString blob = SealedBlob::sealJson(
        otherKey, Json{{"type", "settings"}, {"data", {{"auto_lock_minutes", 5}}}}, SealAad::item(id));
    vault->document()->items.insert(id, StoredItem{id, 3, 3, false, false, blob});
    waitForTask(vault->saveDocument());
    waitForTask(vault->lock());
    waitForTask(vault->unlock(kPassword));
    ASSERT_EQ(vault->unreadableItemIds(), QStringList{id});

    SettingsItem defaults;
    defaults.id = id;
    expectVaultError([&] { waitForTask(vault->upsert(defaults)); }, QStringLiteral("corrupted"));
    expectVaultError([&] { waitForTask(vault->setQuickUnlockMode(QuickUnlockMode::off)); }, QStringLiteral("corrupted"));
    EXPECT_EQ(vault->document()->items.find(id)->blob, blob);
    EXPECT_EQ(jsonString(fileJson()["items"][0]["blob"]), blob);
}

// Another device moved the host to its derived id and edited it since; this device still holds
// the old copy, the old id's local state, and a forward naming the old id.
TEST_F(LocalVaultKeysTest, ALegacyHostThatLosesStillMovesItsReferences)
{
    auto vault = created();
    const SecretBytes key = vaultKeyOf(*vault->document());
    const QString derived = VaultIds::replacementFor(VaultItemType::host, QStringLiteral("host-1"));
    auto& items = vault->document()->items;
    HostItem old;
    old.id = QStringLiteral("host-1");
    old.label = QStringLiteral("old copy");
    old.address = QStringLiteral("10.0.0.5");
    old.updatedAt = *parseIsoTime(u"2026-02-01T08:00:00Z");
    items.insert(old.id, legacyRow(key, old));
    HostItem current = old;
    current.id = derived;
    current.label = QStringLiteral("edited elsewhere");
    current.updatedAt = *parseIsoTime(u"2026-02-02T08:00:00Z");
    items.insert(derived, legacyRow(key, current, 7));
    PortForwardItem forward;
    forward.id = VaultIds::random();
    forward.hostId = old.id;
    items.insert(forward.id, legacyRow(key, forward, 2));
    const UtcTime connected = *parseIsoTime(u"2026-02-03T12:00:00Z");
    vault->document()->lastConnectedAt.insert(old.id, connected);
    vault->document()->lastPath.insert(old.id, HostPath{QString(), old.address, 22});
    waitForTask(vault->saveDocument());
    waitForTask(vault->lock());

    QHash<QString, QString> renamed;
    vault->onHostIdsRenamed = [&](const QHash<QString, QString>& map) { renamed = map; };
    waitForTask(vault->unlock(kPassword));
    ASSERT_TRUE(waitUntil([&] { return !renamed.isEmpty(); }));

    EXPECT_EQ(renamed.value(old.id), derived);
    EXPECT_EQ(vault->allOf<HostItem>().size(), 1u);
    EXPECT_EQ(vault->byId<HostItem>(derived)->label, QStringLiteral("edited elsewhere"));
    EXPECT_EQ(vault->byId<HostItem>(derived)->lastConnectedAt, connected);
    EXPECT_EQ(vault->lastPathOf(derived), (HostPath{QString(), old.address, 22}));
    EXPECT_EQ(vault->byId<PortForwardItem>(forward.id)->hostId, derived);
    EXPECT_TRUE(vault->document()->items.find(forward.id)->dirty);
    EXPECT_FALSE(vault->document()->items.contains(old.id));
    EXPECT_FALSE(vault->document()->lastConnectedAt.contains(old.id));
}

TEST_F(LocalVaultKeysTest, AVaultClosedWhileItsMovedIdsAreSavedReportsNothing)
{
    auto vault = created();
    const SecretBytes key = vaultKeyOf(*vault->document());
    HostItem host;
    host.id = QStringLiteral("host-1");
    host.address = QStringLiteral("10.0.0.5");
    vault->document()->items.insert(host.id, legacyRow(key, host));
    waitForTask(vault->saveDocument());
    waitForTask(vault->lock());

    int renames = 0;
    vault->onHostIdsRenamed = [&](const QHash<QString, QString>&) { ++renames; };
    localChanges = 0;
    const int writes = store->writesDone();
    waitForTask(vault->unlock(kPassword));
    // Closed while the moved ids are written: the write ends after the vault is gone.
    vault.reset();
    ASSERT_TRUE(waitUntil([&] { return store->writesDone() > writes; }));
    drainEvents();
    EXPECT_EQ(renames, 0);
    EXPECT_EQ(localChanges, 0);
    // The moved ids reached the file all the same.
    auto reopened = open();
    waitForTask(reopened->unlock(kPassword));
    EXPECT_FALSE(reopened->document()->items.contains(host.id));
    EXPECT_EQ(reopened->allOf<HostItem>().size(), 1u);
}
