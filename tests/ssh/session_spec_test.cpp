/*
 * Checks how hosts, identities, keys, pins and settings held in a vault become connection specs,
 * credentials, host-key answers and link options. A test stores items in the in-memory vault, then
 * questions the adapters built over it, chiefly the session source, which also asks two callbacks
 * for the last path and the device key. The adapters are expected to look at the vault when
 * called, so several tests change an item or lock the vault midway and ask again. Locking has two
 * expected outcomes: some lookups fall back to empty or default answers, while fetching
 * credentials or a stored pin throws.
 */
#include "ssh/session_spec.h"
#include "ssh/session_spec_vault.h"

#include "core/contracts/exceptions.h"
#include "support/memory_vault.h"
#include "vault/vault_ids.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The private key text is derived from the id, so a test that sees only credentials can still tell
// which key it got: id "K1" gives "secret-K1".
SshKeyItem key(const QString& id)
{
    SshKeyItem k;
    k.id = id;
    k.label = id;
    k.privateKey = QStringLiteral("secret-") + id;
    return k;
}

// The host has its own user name, so a test of the identity fallback must clear it first. Port,
// paths and group keep the item's defaults.
HostItem host(const QString& id, const QString& address = QStringLiteral("10.0.0.5"))
{
    HostItem h;
    h.id = id;
    h.label = QStringLiteral("Host ") + id;
    h.address = address;
    h.username = QStringLiteral("ops");
    return h;
}

KnownHostItem pin(const QString& address, int port, const QString& type, const QString& fp)
{
    KnownHostItem k;
    // The vault replaces items that share an id, so a random one lets several pins sit side by
    // side.
    k.id = VaultIds::random();
    k.address = address;
    k.port = port;
    k.keyType = type;
    k.fingerprintSha256 = fp;
    return k;
}

// Keeps order and duplicates, so comparing the result also checks the order in which keys are
// offered.
QStringList idsOf(const std::vector<SshKeyItem>& keys)
{
    QStringList out;
    for (const auto& k : keys) {
        out << k.id;
    }
    return out;
}

// The vault, device key and path map are declared before the source because members are built in
// that order and the source refers to them. GoogleTest builds a new fixture for each test, so
// nothing carries over between tests.
class SessionSpecTest : public ::testing::Test {
protected:
    test::MemoryVault vault;
    std::optional<SshKeyItem> deviceKey;
    std::map<QString, HostPath> lastPaths;
    // Both callbacks capture the fixture and read its members when called, so a test may set or
    // clear a path or the device key after the source exists.
    VaultSessionSource source{vault,
                              [this](const QString& id) -> std::optional<HostPath> {
                                  auto it = lastPaths.find(id);
                                  return it == lastPaths.end() ? std::nullopt : std::optional(it->second);
                              },
                              [this] { return deviceKey; }};
};

} // namespace

TEST_F(SessionSpecTest, UserNameFallsBackToTheIdentityAndIsRequired)
{
    IdentityItem identity;
    identity.id = QStringLiteral("ident");
    identity.username = QStringLiteral("deploy");
    vault.put(identity);

    HostItem withIdentity = host(QStringLiteral("h1"));
    // An empty user name that is present must count as none, just like the absent one tried below
    // with reset().
    withIdentity.username = QString();
    withIdentity.identityId = identity.id;
    EXPECT_EQ(source.specOf(withIdentity).endpoint.username, QStringLiteral("deploy"));

    HostItem neither = host(QStringLiteral("h2"));
    neither.username.reset();
    // An identity id that leads to no item must end in the same error as having no identity, not
    // in a lookup failure of its own.
    neither.identityId = QStringLiteral("missing");
    try {
        source.specOf(neither);
        FAIL() << "expected a failure";
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("corrupted"));
        EXPECT_EQ(e.message(), QStringLiteral("host has no username"));
    }

    // An identity with an empty user name does not help either.
    identity.username = QString();
    // Same id, so this replaces the stored identity, and the host from the first step now resolves
    // to the empty name.
    vault.put(identity);
    EXPECT_THROW(source.specOf(withIdentity), VaultException);
}

TEST_F(SessionSpecTest, SpecCarriesTheHostAndItsPaths)
{
    HostItem single = host(QStringLiteral("h1"));
    // With no label the title has to come from the address.
    single.label = QString();
    single.port = 2222;
    single.persistence = SessionPersistence::screen;
    single.startupSnippetId = QStringLiteral("snip");
    // A last path is remembered although this host lists no paths. The spec must leave it out,
    // which the check on lastPath below confirms.
    lastPaths[single.id] = HostPath{QStringLiteral("lan"), QStringLiteral("10.0.0.5"), 2222};
    const SessionSpec spec = source.specOf(single);
    EXPECT_EQ(spec.endpoint.toString(), QStringLiteral("ops@10.0.0.5:2222"));
    EXPECT_EQ(spec.title, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(spec.hostId, single.id);
    EXPECT_EQ(spec.persistence, SessionPersistence::screen);
    EXPECT_EQ(spec.startupSnippetId, QStringLiteral("snip"));
    EXPECT_TRUE(spec.paths.empty());
    EXPECT_FALSE(spec.lastPath);
    ASSERT_EQ(spec.accessPaths().size(), 1u);
    // With an empty path list, one unnamed path is made from the host's own address and port, so
    // code that walks the paths needs no special case.
    EXPECT_EQ(spec.accessPaths()[0], (HostPath{QString(), QStringLiteral("10.0.0.5"), 2222}));

    HostItem multi = host(QStringLiteral("h2"));
    multi.paths = {HostPath{QStringLiteral("lan"), QStringLiteral("10.0.0.5"), 22},
                   HostPath{QStringLiteral("vpn"), QStringLiteral("100.64.0.5"), 22}};
    lastPaths[multi.id] = multi.paths[1];
    const SessionSpec two = source.specOf(multi);
    EXPECT_EQ(two.paths, multi.accessPaths());
    EXPECT_EQ(two.lastPath, multi.paths[1]);
    EXPECT_EQ(two.accessPaths(), two.paths);

    // The copy changes only the forced path: the remembered one is carried over, and the spec it
    // was copied from stays as it was.
    const SessionSpec forced = two.copyWith(multi.paths[0]);
    EXPECT_EQ(forced.viaPath, multi.paths[0]);
    EXPECT_EQ(forced.lastPath, two.lastPath);
    EXPECT_FALSE(two.viaPath);
}

TEST_F(SessionSpecTest, CredentialsOfferKeysInOrder)
{
    vault.put(key(QStringLiteral("K1")));
    vault.put(key(QStringLiteral("K2")));
    // Items of different kinds share one id space, so a host's key id can point at a snippet. One
    // case below does that and expects the id to be skipped.
    SnippetItem notAKey;
    notAKey.id = QStringLiteral("S");
    vault.put(notAKey);
    IdentityItem identity;
    identity.id = QStringLiteral("ident");
    identity.username = QStringLiteral("deploy");
    identity.sshKeyId = QStringLiteral("K2");
    vault.put(identity);
    // Held by the callback and not yet stored in the vault, so the source can get it only by
    // asking for it.
    deviceKey = key(QStringLiteral("D"));

    HostItem onPresence = host(QStringLiteral("presence-host"));
    // This host gets no group in its case, so the presence item that names it is the only ground
    // for offering the device key.
    DevicePresenceItem presence;
    presence.id = QStringLiteral("pres");
    presence.hostId = onPresence.id;
    vault.put(presence);

    // The host ids differ between cases, so a stored host does not replace an earlier one. The
    // expected list is in offering order: device key, host key, identity key.
    struct Case {
        const char* name;
        std::optional<QString> hostKey;
        std::optional<QString> identity;
        std::optional<QString> group;
        QString hostId;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"host key then identity key", QStringLiteral("K1"), QStringLiteral("ident"), std::nullopt,
         QStringLiteral("plain"), {QStringLiteral("K1"), QStringLiteral("K2")}},
        {"device key first on my devices", QStringLiteral("K1"), QStringLiteral("ident"),
         VaultIds::myDevicesGroupId(), QStringLiteral("mine"),
         {QStringLiteral("D"), QStringLiteral("K1"), QStringLiteral("K2")}},
        {"device key first on a presence host", std::nullopt, std::nullopt, std::nullopt, onPresence.id,
         {QStringLiteral("D")}},
        {"missing and non-key ids are skipped", QStringLiteral("gone"), std::nullopt, std::nullopt,
         QStringLiteral("skip"), {}},
        {"a snippet id is not a key", QStringLiteral("S"), QStringLiteral("ident"), std::nullopt,
         QStringLiteral("snip"), {QStringLiteral("K2")}},
        {"device key listed on the host stays there too", QStringLiteral("D"), std::nullopt,
         VaultIds::myDevicesGroupId(), QStringLiteral("twice"), {QStringLiteral("D"), QStringLiteral("D")}},
    };
    // The last case names D as the host's own key, which has to be found in the vault or it would
    // be skipped like "gone". D is then expected twice, as there is no removal of duplicates.
    vault.put(key(QStringLiteral("D")));
    for (const auto& c : cases) {
        HostItem h = host(c.hostId);
        h.sshKeyId = c.hostKey;
        h.identityId = c.identity;
        h.groupId = c.group;
        // Both calls below take only an id, so the host must be stored before they can find it.
        vault.put(h);
        EXPECT_EQ(idsOf(source.offeredKeysOf(h.id)), c.expected) << c.name;
        // The connection offers the same keys in the same order.
        const SshCredentials credentials = source.credentialsOf(h.id);
        // Stops the test on a wrong count, since the loop below indexes the credentials by the
        // expected length.
        ASSERT_EQ(credentials.keys.size(), static_cast<std::size_t>(c.expected.size())) << c.name;
        for (int i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(credentials.keys[i].privateKey, QStringLiteral("secret-") + c.expected[i]) << c.name;
        }
    }

    // Without a held device key nothing is inserted.
    deviceKey.reset();
    // The host "mine" is still stored from the second case, where the same call gave D, K1, K2.
    // Only the device key has gone since.
    EXPECT_EQ(idsOf(source.offeredKeysOf(QStringLiteral("mine"))),
              (QStringList{QStringLiteral("K1"), QStringLiteral("K2")}));
}

TEST_F(SessionSpecTest, HostPasswordWinsOverTheIdentity)
{
    IdentityItem identity;
    identity.id = QStringLiteral("ident");
    identity.username = QStringLiteral("deploy");
    identity.password = QStringLiteral("identity-pw");
    vault.put(identity);

    HostItem withOwn = host(QStringLiteral("h1"));
    withOwn.identityId = identity.id;
    withOwn.password = QStringLiteral("host-pw");
    vault.put(withOwn);
    HostItem without = host(QStringLiteral("h2"));
    without.identityId = identity.id;
    vault.put(without);

    EXPECT_EQ(source.credentialsOf(withOwn.id).password, QStringLiteral("host-pw"));
    const SshCredentials fromIdentity = source.credentialsOf(without.id);
    EXPECT_EQ(fromIdentity.password, QStringLiteral("identity-pw"));
    // The text form may tell that a password exists and how many keys there are, but not the
    // password, so it can be logged without revealing it.
    EXPECT_EQ(fromIdentity.toString(), QStringLiteral("SshCredentials(password: yes, keys: 0)"));
    EXPECT_FALSE(fromIdentity.toString().contains(QStringLiteral("identity-pw")));
}

TEST_F(SessionSpecTest, CredentialsFailWhileLockedOrForARemovedHost)
{
    // Stored so that the second half fails because of the lock and not because the host is absent.
    vault.put(host(QStringLiteral("h1")));
    try {
        source.credentialsOf(QStringLiteral("nope"));
        FAIL();
    } catch (const VaultException& e) {
        // A removed host and a locked vault share the code "locked", so only the message tells
        // them apart: "host removed" here, empty below.
        EXPECT_EQ(e.code(), QStringLiteral("locked"));
        EXPECT_EQ(e.message(), QStringLiteral("host removed"));
    }
    vault.setStatus(VaultStatus::locked);
    try {
        source.credentialsOf(QStringLiteral("h1"));
        FAIL();
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("locked"));
        EXPECT_TRUE(e.message().isEmpty());
    }
}

TEST_F(SessionSpecTest, PinnedKeysMatchOnTypeAndFingerprintOverAnyPath)
{
    HostItem multi = host(QStringLiteral("h"));
    multi.paths = {HostPath{QString(), QStringLiteral("10.0.0.5"), 22},
                   HostPath{QStringLiteral("vpn"), QStringLiteral("100.64.0.5"), 2200}};
    vault.put(multi);
    vault.put(pin(QStringLiteral("10.0.0.5"), 22, QStringLiteral("ssh-rsa"), QStringLiteral("SHA256:aaa")));
    vault.put(pin(QStringLiteral("100.64.0.5"), 2200, QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:bbb")));
    const SessionSpec spec = source.specOf(multi);

    // Type and fingerprint must match on the same pin. The third case takes its type from the
    // first pin and its fingerprint from the second, so each half is known but the pair is not.
    struct Case {
        const char* name;
        QString type;
        QString fingerprint;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"second path's pin", QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:bbb"), true},
        {"first path's pin", QStringLiteral("ssh-rsa"), QStringLiteral("SHA256:aaa"), true},
        {"same fingerprint, other type", QStringLiteral("ssh-rsa"), QStringLiteral("SHA256:bbb"), false},
        {"unknown fingerprint", QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:ccc"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(source.pinnedMatches(spec, c.type, c.fingerprint), c.expected) << c.name;
    }
    // A pin on the same address but another port is not this host's.
    const SessionSpec otherPort = source.specOf(host(QStringLiteral("x"), QStringLiteral("100.64.0.5")));
    EXPECT_FALSE(source.pinnedMatches(otherPort, QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:bbb")));

    vault.setStatus(VaultStatus::locked);
    // While locked this answers false instead of throwing, so a caller sees "no match" even for a
    // pair that matched a moment ago.
    EXPECT_FALSE(source.pinnedMatches(spec, QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:bbb")));
}

TEST_F(SessionSpecTest, HostKeyStorePinsAndFindsByEndpoint)
{
    VaultHostKeyStore store(vault);
    EXPECT_EQ(store.pinned(QStringLiteral("10.0.0.5"), 22), nullptr);
    // Pinning is a coroutine. Waiting for it finishes the write before the lookup and lets a
    // failure surface here.
    QCoro::waitFor(store.pin(pin(QStringLiteral("10.0.0.5"), 22, QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:x"))));
    const auto found = store.pinned(QStringLiteral("10.0.0.5"), 22);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fingerprintSha256, QStringLiteral("SHA256:x"));
    EXPECT_EQ(store.pinned(QStringLiteral("10.0.0.5"), 23), nullptr);

    vault.setStatus(VaultStatus::locked);
    // An unpinned endpoint gives null, but a locked vault throws, so a caller cannot mistake
    // "cannot tell" for "not pinned".
    EXPECT_THROW(store.pinned(QStringLiteral("10.0.0.5"), 22), VaultException);
}

TEST_F(SessionSpecTest, LinkHostsAndSettingsFollowTheVault)
{
    vault.put(key(QStringLiteral("K1")));
    HostItem h = host(QStringLiteral("h"));
    h.sshKeyId = QStringLiteral("K1");
    vault.put(h);
    VaultLinkHosts links(source);

    // Unset settings.
    EXPECT_FALSE(links.agentConfirm());
    EXPECT_TRUE(links.ephemeralKeyAllowed());
    EXPECT_TRUE(source.closeKeepsSession());
    EXPECT_EQ(idsOf(links.keysOf(h.id)), QStringList{QStringLiteral("K1")});
    EXPECT_TRUE(links.host(h.id));

    SettingsItem settings;
    settings.id = VaultIds::settingsId();
    // Each of the three values is the opposite of its default checked above, so a getter that
    // ignored the stored item would show up.
    settings.linksAgentConfirm = true;
    settings.linksEphemeralKeyAllowed = false;
    settings.closeKeepsSession = false;
    vault.put(settings);
    EXPECT_TRUE(links.agentConfirm());
    EXPECT_FALSE(links.ephemeralKeyAllowed());
    EXPECT_FALSE(source.closeKeepsSession());

    vault.setStatus(VaultStatus::locked);
    // The settings item is still stored but cannot be read while locked, so the defaults return.
    // Keys and host come back empty, and only the credentials call throws.
    EXPECT_FALSE(links.agentConfirm());
    EXPECT_TRUE(links.ephemeralKeyAllowed());
    EXPECT_TRUE(source.closeKeepsSession());
    EXPECT_TRUE(links.keysOf(h.id).empty());
    EXPECT_FALSE(links.host(h.id));
    EXPECT_THROW(links.credentialsOf(h.id), VaultException);
}

TEST_F(SessionSpecTest, EnvironmentReadsTheVaultAtEachCall)
{
    SessionEnvironment env;
    // Filled once, before any item exists. The later answers can be right only if the callbacks
    // read the vault when they are called.
    source.fillEnvironment(env);
    HostItem multi = host(QStringLiteral("h"));
    vault.put(multi);
    // A host without a path list gives an empty optional, the same answer as for an unknown id.
    EXPECT_FALSE(env.livePathsOf(multi.id));

    multi.paths = {HostPath{QString(), QStringLiteral("10.0.0.5"), 22},
                   HostPath{QStringLiteral("vpn"), QStringLiteral("100.64.0.5"), 22}};
    vault.put(multi);
    ASSERT_TRUE(env.livePathsOf(multi.id));
    EXPECT_EQ(env.livePathsOf(multi.id)->size(), 2u);
    EXPECT_FALSE(env.livePathsOf(QStringLiteral("missing")));

    PortForwardItem mine;
    mine.id = QStringLiteral("f1");
    mine.hostId = multi.id;
    PortForwardItem other = mine;
    // The copy needs its own id, or storing it would replace the first forward.
    other.id = QStringLiteral("f2");
    other.hostId = QStringLiteral("elsewhere");
    vault.put(mine);
    vault.put(other);
    const auto forwards = env.portForwardsOf(multi.id);
    ASSERT_EQ(forwards.size(), 1u);
    EXPECT_EQ(forwards[0].id, QStringLiteral("f1"));

    SnippetItem snippet;
    snippet.id = QStringLiteral("s1");
    snippet.script = QStringLiteral("uptime");
    vault.put(snippet);
    EXPECT_EQ(env.snippetById(QStringLiteral("s1"))->script, QStringLiteral("uptime"));
    EXPECT_FALSE(env.snippetById(QStringLiteral("nope")));
    // The environment points at the vault's own status object, so the vault must outlive it.
    EXPECT_EQ(env.vaultStatus, &vault.status());

    vault.setStatus(VaultStatus::locked);
    EXPECT_FALSE(env.livePathsOf(multi.id));
    EXPECT_TRUE(env.closeKeepsSession());
    EXPECT_THROW(env.hostKeys->pinned(QStringLiteral("10.0.0.5"), 22), VaultException);
}
