// The local host publisher over an in-memory vault, fixed machine facts and a real
// authorized_keys file in a temporary home folder.

#include "core/contracts/exceptions.h"
#include "keys/ssh_keychain.h"
#include "links/fixed_share.h"
#include "links/host_publisher.h"
#include "ssh/authorized_keys.h"
#include "ssh/device_keys.h"
#include "support/memory_vault.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "vault/vault_ids.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::FixedShare;
using test::kHostKey;
using test::waitForTask;
using namespace std::chrono_literals;

// Both keys end after the key data with no comment field, so a test can append its own comment and
// still search for the bare key.
const QString kUserKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHVzZXJrZXl1c2Vya2V5dXNlcmtleXVzZXJrZXl1c2Vy");
const QString kOtherDeviceKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG90aGVyb3RoZXJvdGhlcm90aGVyb3RoZXJvdGhl");
// As text, kMine sorts below kOther, and the election test adds an id of zeros that sorts below
// both.
const QString kMine = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kOther = QStringLiteral("22222222-2222-4222-8222-222222222222");

// Fixture with one publisher over state the tests change freely. Device id, active devices and
// clock go in as lambdas and the machine facts as a shared pointer, so a change made after
// construction is seen on the next call. The publisher is declared last and so destroyed first,
// while the vault and account it points to still exist.
class HostPublisherTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    // Builds the publisher from the fixture's current state. Without a keeper a test authorizes a
    // chosen vault key; the device mode test calls this again with a keeper.
    void make(DeviceKeyKeeper* keeper = nullptr)
    {
        // A plain assignment would destroy the old publisher only after the new one was built,
        // leaving two alive over the same vault and account for a moment.
        publisher.reset();
        LocalHostPublisher::Services services;
        services.facts = facts;
        services.accountStatus = &account;
        services.deviceId = [this] { return deviceId; };
        services.activeDevices = [this]() -> QCoro::Task<QSet<QString>> { co_return active; };
        services.deviceKeys = keeper;
        services.deviceName = QStringLiteral("Ada's box");
        services.groupLabel = QStringLiteral("My devices");
        services.vault = &vault;
        // Time moves only when a test changes now, so staleness and due times are checked without
        // real waiting.
        services.now = [this] { return now; };
        publisher = std::make_unique<LocalHostPublisher>(std::move(services));
    }

    HostItem host() const
    {
        // A host not in the vault comes back as an empty HostItem, so a comparison fails normally
        // instead of dereferencing nothing.
        const auto item = vault.byId<HostItem>(publisher->localHostId());
        return item ? *item : HostItem{};
    }
    // Counts every pin in the vault, including those a test put there itself.
    std::vector<std::shared_ptr<const KnownHostItem>> pins() const { return vault.allOf<KnownHostItem>(); }
    QString keysFile() const
    {
        // A missing file reads as a null string, which compares equal to an empty one, so this
        // cannot tell "no file" from "empty file".
        QFile file(home.path() + QStringLiteral("/.ssh/authorized_keys"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Replaces the whole file; to append, pass keysFile() plus the new text. A failed ASSERT
    // leaves only this helper, and the calling test runs on.
    void writeKeys(const QString& text)
    {
        QDir().mkpath(home.path() + QStringLiteral("/.ssh"));
        QFile file(home.path() + QStringLiteral("/.ssh/authorized_keys"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // Must stay above facts, whose initializer already needs the folder's path.
    QTemporaryDir home;
    std::shared_ptr<FixedShare> facts = std::make_shared<FixedShare>(home.path());
    test::MemoryVault vault;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    std::optional<QString> deviceId = kMine;
    QSet<QString> active{kMine};
    UtcTime now = *parseIsoTime(u"2026-03-01T10:00:00Z");
    std::unique_ptr<LocalHostPublisher> publisher;
};

TEST_F(HostPublisherTest, PublishesOneHostWithPathsPinsAndTheGroup)
{
    waitForTask(publisher->refresh());
    // The id is derived from host name and user name, so the same user on the same machine gets
    // the same host item on each run.
    EXPECT_EQ(publisher->localHostId(), VaultIds::nameBased(VaultIds::idNamespace(), "local-host/box/ada"));
    const HostItem item = host();
    ASSERT_EQ(item.id, publisher->localHostId());
    EXPECT_EQ(item.label, QStringLiteral("box"));
    const std::vector<HostPath> expected{{QStringLiteral("LAN"), QStringLiteral("192.168.1.5"), 22},
                                         {QStringLiteral("LAN"), QStringLiteral("10.0.0.7"), 22},
                                         {QStringLiteral("mDNS"), QStringLiteral("box.local"), 22}};
    EXPECT_EQ(item.paths, expected);
    // The single address field repeats the first path.
    EXPECT_EQ(item.address, QStringLiteral("192.168.1.5"));
    EXPECT_EQ(item.username, QStringLiteral("ada"));
    EXPECT_EQ(item.persistence, SessionPersistence::automatic);
    EXPECT_EQ(item.groupId, VaultIds::myDevicesGroupId());
    const auto group = vault.byId<GroupItem>(VaultIds::myDevicesGroupId());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->label, QStringLiteral("My devices"));
    EXPECT_EQ(group->color, GroupColor::graphite);

    // The ed25519 key is pinned for each path.
    ASSERT_EQ(pins().size(), 3u);
    // The probe offers an ssh-rsa key ahead of the ed25519 one, so this shows the key is picked by
    // type and not by position.
    for (const auto& pin : pins()) {
        EXPECT_EQ(pin->keyType, QStringLiteral("ssh-ed25519"));
        EXPECT_EQ(pin->fingerprintSha256, SshKeychain::fingerprintOfPublicLine(kHostKey));
    }
    const LocalShareInfo info = publisher->info().value();
    // Publishing the host is not sharing it: no key has been authorized yet.
    EXPECT_EQ(info.state, LocalShareState::notShared);
    EXPECT_EQ(info.hostId, item.id);
    EXPECT_EQ(info.addresses, facts->addresses);
    // FixedShare finds no executable at all, so there is no multiplexer to report.
    EXPECT_EQ(info.multiplexer, ActivePersistence::none);
    EXPECT_EQ(publisher->sshdPort(), 22);

    // Nothing changed: nothing written.
    const int writes = vault.writes();
    waitForTask(publisher->refresh());
    EXPECT_EQ(vault.writes(), writes);
}

TEST_F(HostPublisherTest, RefreshIsSingleFlight)
{
    // Both calls are made before either is awaited, and the probe's 5 ms pause keeps the first one
    // running, so the second has to join it: one probe for two calls.
    auto first = publisher->refresh();
    auto second = publisher->refresh();
    waitForTask(std::move(first));
    waitForTask(std::move(second));
    EXPECT_EQ(facts->probes, 1);
    // Once the shared run has ended, a new call probes again; the earlier result is not reused.
    waitForTask(publisher->refresh());
    EXPECT_EQ(facts->probes, 2);
}

TEST_F(HostPublisherTest, StatesWithoutServerOrUnlockedVault)
{
    // With the vault locked, refresh ends before it probes the server or writes anything, and
    // info() carries no host id.
    vault.setStatus(VaultStatus::locked);
    waitForTask(publisher->refresh());
    EXPECT_EQ(publisher->info().value().state, LocalShareState::notShared);
    EXPECT_FALSE(publisher->info().value().hostId);
    EXPECT_EQ(vault.writes(), 0);
    EXPECT_EQ(facts->probes, 0);

    vault.setStatus(VaultStatus::unlocked); // starts a refresh of its own
    // FixedShare reads sshdUp only after its pause, so a refresh already begun by the unlock still
    // sees false here.
    facts->sshdUp = false;
    waitForTask(publisher->refresh());
    EXPECT_EQ(publisher->info().value().state, LocalShareState::sshdOff);
    EXPECT_FALSE(publisher->sshdPort());
    // Without a running server no host is published, although localHostId() is still known.
    EXPECT_FALSE(vault.byId<HostItem>(publisher->localHostId()));
}

TEST_F(HostPublisherTest, RelayPathFollowsRemoteAccessAndTheDeviceId)
{
    // The only address is one that gets no LAN path, so the mDNS name comes first and becomes the
    // host's address.
    facts->addresses = {QStringLiteral("100.101.1.2")};
    waitForTask(publisher->setRemoteAccess(true));
    std::vector<HostPath> expected{{QStringLiteral("mDNS"), QStringLiteral("box.local"), 22},
                                   {QStringLiteral("Relais"), QStringLiteral("relay:") + kMine, 22}};
    EXPECT_EQ(host().paths, expected);
    EXPECT_EQ(host().address, QStringLiteral("box.local"));
    EXPECT_EQ(publisher->info().value().addresses, facts->addresses);
    const int writes = vault.writes();
    waitForTask(publisher->setRemoteAccess(true)); // the same value: no refresh
    EXPECT_EQ(vault.writes(), writes);
    waitForTask(publisher->setRemoteAccess(false));
    // The relay path is the last entry, so dropping it leaves the mDNS path alone.
    expected.pop_back();
    EXPECT_EQ(host().paths, expected);
    // The relay path is built from the device id; without one, turning remote access on adds no
    // path.
    deviceId.reset();
    waitForTask(publisher->setRemoteAccess(true));
    EXPECT_EQ(host().paths, expected);
}

TEST_F(HostPublisherTest, PinsKeepFirstSeenAndNeverTakeAnotherHostsAddress)
{
    // A stale pin for one LAN address, and a pin of another host at the other LAN address.
    const UtcTime first = *parseIsoTime(u"2025-01-01T00:00:00Z");
    vault.put(KnownHostItem{QStringLiteral("pin-a"), first, QStringLiteral("192.168.1.5"), 22, QStringLiteral("ssh-rsa"),
                            QStringLiteral("SHA256:old"), first});
    vault.put(KnownHostItem{QStringLiteral("pin-b"), first, QStringLiteral("10.0.0.7"), 22, QStringLiteral("ssh-rsa"),
                            QStringLiteral("SHA256:nas"), first});
    HostItem nas;
    nas.id = QStringLiteral("nas");
    nas.label = QStringLiteral("NAS");
    nas.address = QStringLiteral("10.0.0.7");
    vault.put(nas);
    waitForTask(publisher->refresh());
    const auto a = vault.byId<KnownHostItem>(QStringLiteral("pin-a"));
    EXPECT_EQ(a->fingerprintSha256, SshKeychain::fingerprintOfPublicLine(kHostKey));
    EXPECT_EQ(a->firstSeenAt, first);
    EXPECT_EQ(vault.byId<KnownHostItem>(QStringLiteral("pin-b"))->fingerprintSha256, QStringLiteral("SHA256:nas"));
    EXPECT_EQ(pins().size(), 3u); // the mDNS path got a new one
}

TEST_F(HostPublisherTest, ConflictCopiesAreAbsorbed)
{
    waitForTask(publisher->refresh());
    HostItem copy = host();
    copy.id = QStringLiteral("copy");
    copy.label = QStringLiteral("box (conflict)");
    copy.paths = {{QStringLiteral("LAN"), QStringLiteral("10.0.0.7"), 22}};
    vault.put(copy);
    // Same label and path as the copy but another user, so it counts as a different host and must
    // survive.
    HostItem stranger = copy;
    stranger.id = QStringLiteral("stranger");
    stranger.username = QStringLiteral("bob");
    vault.put(stranger);
    // A live session is moved to the local host rather than deleted, and its title, which was the
    // copy's label, becomes the local label.
    LiveSessionItem live;
    live.id = QStringLiteral("live");
    live.hostId = QStringLiteral("copy");
    live.sessionId = QStringLiteral("abcdefghij23");
    live.title = QStringLiteral("box (conflict)");
    vault.put(live);
    // Presence is not moved like the session: the copy's item is deleted.
    DevicePresenceItem presence;
    presence.id = QStringLiteral("presence");
    presence.hostId = QStringLiteral("copy");
    vault.put(presence);

    waitForTask(publisher->refresh());
    EXPECT_FALSE(vault.byId<HostItem>(QStringLiteral("copy")));
    EXPECT_TRUE(vault.byId<HostItem>(QStringLiteral("stranger")));
    EXPECT_FALSE(vault.byId<DevicePresenceItem>(QStringLiteral("presence")));
    const auto moved = vault.byId<LiveSessionItem>(QStringLiteral("live"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->hostId, publisher->localHostId());
    EXPECT_EQ(moved->title, QStringLiteral("box"));
}

TEST_F(HostPublisherTest, DuplicateGroupsMergeOnlyOnTheElectedDevice)
{
    // Neither its id nor its label matches the fixture's group, yet it has to be recognized as a
    // duplicate of it.
    GroupItem french{QStringLiteral("fr"), now, QStringLiteral("Mes appareils"), std::nullopt, std::nullopt, std::nullopt};
    vault.put(french);
    HostItem laptop;
    laptop.id = QStringLiteral("laptop");
    laptop.label = QStringLiteral("laptop");
    laptop.groupId = QStringLiteral("fr");
    vault.put(laptop);
    // Another device with a smaller id is online: it merges, not this one.
    DevicePresenceItem smaller;
    smaller.id = QStringLiteral("p0");
    smaller.deviceId = QStringLiteral("00000000-0000-4000-8000-000000000000");
    smaller.online = true;
    // Ten seconds old still counts as online, so the device with the lowest id does the merging
    // and this one leaves the group alone.
    smaller.lastSeenAt = now - 10s;
    vault.put(smaller);
    waitForTask(publisher->refresh());
    EXPECT_TRUE(vault.byId<GroupItem>(QStringLiteral("fr")));

    // Its presence went stale: now this device is the smallest online one.
    smaller.lastSeenAt = now - 200s;
    vault.put(smaller);
    waitForTask(publisher->refresh());
    EXPECT_FALSE(vault.byId<GroupItem>(QStringLiteral("fr")));
    // Hosts of the removed group move to the common one, so none is left pointing at a deleted
    // group.
    EXPECT_EQ(vault.byId<HostItem>(QStringLiteral("laptop"))->groupId, VaultIds::myDevicesGroupId());
}

TEST_F(HostPublisherTest, ChosenKeyIsAuthorizedOnceAndRevokeKeepsTheUsersLines)
{
    SshKeyItem key;
    key.id = QStringLiteral("key-1");
    key.label = QStringLiteral("Work");
    key.publicKey = kUserKey + QStringLiteral(" ada@work");
    vault.put(key);
    // Text that must survive byte for byte: another key with the user's own comment, an empty
    // line, and a link line whose key begins with the first 40 characters of kUserKey.
    const QString own = kOtherDeviceKey + QStringLiteral(" me@laptop\n\nrestrict ") + kUserKey.left(40)
                        + QStringLiteral("x quillmere-link:L1\n");
    writeKeys(QStringLiteral("# mine\n") + own);

    try {
        // An unknown key id is refused before the file is touched.
        waitForTask(publisher->authorize(QStringLiteral("nope")));
        ADD_FAILURE() << "authorized";
    } catch (const std::invalid_argument&) {
    }
    EXPECT_EQ(keysFile(), QStringLiteral("# mine\n") + own);

    waitForTask(publisher->authorize(QStringLiteral("key-1")));
    waitForTask(publisher->authorize(QStringLiteral("key-1")));
    // The key's own comment "ada@work" is dropped: the written line is the options, the bare key
    // and a comment naming this host.
    const QString line = DeviceKeyLines::options() + QLatin1Char(' ') + kUserKey + QStringLiteral(" @quillmere box");
    EXPECT_EQ(keysFile(), QStringLiteral("# mine\n") + own + line + QLatin1Char('\n'));
    EXPECT_EQ(host().sshKeyId, QStringLiteral("key-1"));
    EXPECT_EQ(publisher->info().value().state, LocalShareState::shared);
    EXPECT_EQ(publisher->info().value().keyId, QStringLiteral("key-1"));

    // A refresh evaluates the same.
    waitForTask(publisher->refresh());
    EXPECT_EQ(publisher->info().value().state, LocalShareState::shared);

    // A device line of another device goes too; the user's own lines and link lines stay.
    writeKeys(keysFile() + DeviceKeyLines::line(kOtherDeviceKey.left(60) + QStringLiteral("AAAA"), DeviceKeyLines::comment(QStringLiteral("pc"), kOther))
              + QLatin1Char('\n'));
    // Both added lines go. The device line shares its first 60 characters with the user's own
    // kOtherDeviceKey line, so matching on too short a prefix would remove the wrong one.
    waitForTask(publisher->revoke());
    EXPECT_EQ(keysFile(), QStringLiteral("# mine\n") + own);
    EXPECT_EQ(publisher->info().value().state, LocalShareState::notShared);
    EXPECT_FALSE(publisher->info().value().keyId);
    EXPECT_FALSE(publisher->info().value().error);
}

TEST_F(HostPublisherTest, KeyWithALineBreakIsRefused)
{
    SshKeyItem key;
    key.id = QStringLiteral("bad");
    // Written as it stands, this value would become two lines in authorized_keys, so the key is
    // refused whole.
    key.publicKey = kUserKey + QStringLiteral("\nssh-ed25519 AAAAinjected");
    vault.put(key);
    waitForTask(publisher->refresh());
    EXPECT_THROW(waitForTask(publisher->authorize(QStringLiteral("bad"))), std::invalid_argument);
    EXPECT_EQ(keysFile(), QString());
}

TEST_F(HostPublisherTest, AuthorizeWithoutServerOrWhileLocked)
{
    facts->sshdUp = false;
    try {
        waitForTask(publisher->authorize());
        ADD_FAILURE() << "authorized";
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("local_sshd_unavailable"));
    }
    // The server is still down here, yet revoke reports the lock.
    vault.setStatus(VaultStatus::locked);
    try {
        waitForTask(publisher->revoke());
        ADD_FAILURE() << "revoked";
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("locked"));
    }
}

TEST_F(HostPublisherTest, DeviceModeFollowsTheAccountDevices)
{
    DeviceKeyKeeper keeper(vault, vault, [this] { return deviceId; }, QStringLiteral("Ada's box"), account);
    // Replaces the publisher from SetUp, which had no keeper; authorize() without a key id then
    // works with device keys.
    make(&keeper);
    DeviceKeyItem other;
    other.id = VaultIds::deviceKey(kOther);
    other.deviceId = kOther;
    other.deviceName = QStringLiteral("Laptop");
    other.publicKey = kOtherDeviceKey;
    vault.put(other);
    writeKeys(QStringLiteral("# mine\n"));

    // Signed out but with a device id: this device alone.
    waitForTask(publisher->authorize());
    const auto ownKey = keeper.current();
    ASSERT_TRUE(ownKey);
    QString file = keysFile();
    EXPECT_TRUE(file.startsWith(QStringLiteral("# mine\n")));
    EXPECT_TRUE(file.contains(AuthorizedKeys::matchPrefix(ownKey->publicKey)));
    // The other device's key is already in the vault, but that alone does not authorize it; the
    // device must also be in the active set.
    EXPECT_FALSE(file.contains(kOtherDeviceKey));
    EXPECT_EQ(publisher->info().value().state, LocalShareState::shared);
    EXPECT_EQ(publisher->lastActiveSet(), QSet<QString>({kMine}));

    // The account lists both devices: the other device's line is added, once.
    waitForTask(publisher->reconcileDevices({kMine, kOther}));
    // Repeating the same list must not add the line again, hence the count of exactly one below.
    waitForTask(publisher->reconcileDevices({kMine, kOther}));
    file = keysFile();
    EXPECT_EQ(file.count(kOtherDeviceKey), 1);
    // The line's comment carries the device's name and id.
    EXPECT_TRUE(file.contains(QStringLiteral(" @quillmere Laptop ") + kOther));

    // A list without this device changes nothing.
    waitForTask(publisher->reconcileDevices({kOther}));
    EXPECT_EQ(keysFile(), file);
    // The refused list is not remembered either: the last accepted set stays.
    EXPECT_EQ(publisher->lastActiveSet(), QSet<QString>({kMine, kOther}));

    // The other device left the account: its line goes.
    waitForTask(publisher->reconcileDevices({kMine}));
    EXPECT_FALSE(keysFile().contains(kOtherDeviceKey));
    EXPECT_TRUE(keysFile().startsWith(QStringLiteral("# mine\n")));
}

TEST_F(HostPublisherTest, PresenceIsWrittenWhenDueAndOfflineOnLeaving)
{
    // The fixture starts signed out; the account is signed in before the refresh that is expected
    // to write presence.
    account.set(AccountStatus::signedIn);
    waitForTask(publisher->refresh());
    // The id is derived from device and host together, so later writes update this same item.
    const QString id = VaultIds::devicePresence(kMine, publisher->localHostId());
    auto presence = vault.byId<DevicePresenceItem>(id);
    ASSERT_TRUE(presence);
    EXPECT_TRUE(presence->online);
    EXPECT_EQ(presence->deviceName, QStringLiteral("Ada's box"));
    EXPECT_EQ(presence->lastSeenAt, now);

    // Within 30 s nothing is rewritten; at 30 s it is.
    now += 29s;
    const int writes = vault.writes();
    publisher->resumePresence();
    // The condition is never true, so this just runs until the time limit, giving a wrongly
    // started write the chance to show up.
    test::waitUntil([] { return false; }, 20);
    EXPECT_EQ(vault.writes(), writes);
    // 29 s plus 1 s is exactly 30 s after the last write, so the limit itself already counts as
    // due.
    now += 1s;
    publisher->resumePresence();
    ASSERT_TRUE(test::waitUntil([&] { return vault.byId<DevicePresenceItem>(id)->lastSeenAt == now; }));

    waitForTask(publisher->goOffline());
    // Going offline keeps the item and only clears its flag.
    EXPECT_FALSE(vault.byId<DevicePresenceItem>(id)->online);
}

} // namespace
} // namespace qm
