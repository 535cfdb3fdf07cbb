/*
 * Drives quick unlock at two levels against fakes of the secure storage and the authenticator. The
 * first group calls SecureQuickUnlockStore directly and compares the raw storage entries; the
 * second sets a mode on a whole vault, opens that vault again and tries to unlock it. Within a
 * test the fakes are shared by the stores or vaults it makes, so entries, failure switches and
 * recorded prompt reasons carry over from step to step. A switch has to be reset before a later
 * step can fail for its own reason.
 */
#include "vault/quick_unlock_store.h"

#include "core/crypto/bytes.h"
#include "local_vault_fixture.h"
#include "platform/platform_errors.h"
#include "vault/vault_ids.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::expectVaultError;
using test::waitForTask;

// Spelled out here rather than taken from the store: a renamed entry would leave already saved
// keys behind, and these literals make such a change fail.
const QString kKeyEntry = QStringLiteral("quillmere.vault_key.quick_unlock");
const QString kModeEntry = QStringLiteral("quillmere.vault_key.quick_unlock.mode");

// The form a key has in storage: standard Base64 with padding, so 32 bytes become 44 characters.
QString base64Of(const SecretBytes& bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toBase64());
}

// --- The store ---------------------------------------------------------------------------------

class QuickUnlockStoreTest : public ::testing::Test {
protected:
    // Declared before the store because members are initialised in declaration order and the
    // store's initialiser uses both pointers. The test keeps its own pointers to change entries
    // and answers between calls.
    std::shared_ptr<FakeSecureStorage> storage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<FakeLocalAuthentication> auth = std::make_shared<FakeLocalAuthentication>();
    SecureQuickUnlockStore store{storage, auth};
    SecretBytes key = randomBytes(32);
};

// Walks one store through automatic, authenticator and off, so the later steps also show that
// enable() overwrites the entries of the mode before, and that enabling off erases both.
TEST_F(QuickUnlockStoreTest, KeepsTheKeyAndModeUnderTheirEntryNames)
{
    waitForTask(store.enable(key, QuickUnlockMode::automatic));
    EXPECT_EQ(storage->entries().value(kKeyEntry), base64Of(key));
    EXPECT_EQ(storage->entries().value(kModeEntry), QStringLiteral("automatic"));
    EXPECT_EQ(waitForTask(store.storedMode()), QuickUnlockMode::automatic);
    const auto read = waitForTask(store.readWithoutPrompt());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->equals(key));
    EXPECT_TRUE(auth->reasons.isEmpty()) << "automatic reads never prompt";

    waitForTask(store.enable(key, QuickUnlockMode::authenticator));
    EXPECT_EQ(storage->entries().value(kModeEntry), QStringLiteral("authenticator"));
    // The key is stored in this mode too, as ThePromptGuardsTheAuthenticatorMode reads it back, so
    // the empty result comes from the mode and not from a missing key.
    EXPECT_FALSE(waitForTask(store.readWithoutPrompt())) << "the authenticator mode needs the prompt";

    waitForTask(store.enable(key, QuickUnlockMode::off));
    EXPECT_TRUE(storage->entries().isEmpty());
    EXPECT_FALSE(waitForTask(store.isEnabled()));
}

// The key entry decides whether quick unlock is on at all, the mode entry only which kind. Without
// a key the result is off; with a key but no recognised mode it is authenticator, the mode that
// asks the user.
TEST_F(QuickUnlockStoreTest, StoredModeReadsMissingOddAndFailingEntries)
{
    EXPECT_EQ(waitForTask(store.storedMode()), QuickUnlockMode::off);
    storage->entries().insert(kKeyEntry, base64Of(key));
    EXPECT_EQ(waitForTask(store.storedMode()), QuickUnlockMode::authenticator) << "no mode entry";
    // The capital A makes this an unknown name. Falling back to the prompting mode means a garbled
    // entry cannot allow a read without a prompt.
    storage->entries().insert(kModeEntry, QStringLiteral("Automatic"));
    EXPECT_EQ(waitForTask(store.storedMode()), QuickUnlockMode::authenticator) << "names match exactly";
    // The failure stays on for the rest of the test. Reads report it as "nothing stored", while
    // enable() and disable() throw, because their caller would otherwise believe that a key was
    // saved or removed.
    storage->failWith(QStringLiteral("unavailable"));
    EXPECT_EQ(waitForTask(store.storedMode()), QuickUnlockMode::off);
    EXPECT_FALSE(waitForTask(store.read(QStringLiteral("why"))));
    EXPECT_THROW(waitForTask(store.enable(key, QuickUnlockMode::automatic)), SecureStorageException);
    EXPECT_THROW(waitForTask(store.disable()), SecureStorageException);
}

TEST_F(QuickUnlockStoreTest, ThePromptGuardsTheAuthenticatorMode)
{
    waitForTask(store.enable(key, QuickUnlockMode::authenticator));
    const auto read = waitForTask(store.read(QStringLiteral("Unlock your Quillmere vault")));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->equals(key));
    // One reason after one enable() and one read(): storing the key does not prompt by itself, and
    // the caller's text reaches the authenticator unchanged.
    EXPECT_EQ(auth->reasons, QStringList{QStringLiteral("Unlock your Quillmere vault")});

    // A refusal and an authenticator error look alike to the caller: no key and no exception. The
    // answer goes back to true before the second read, so that one can fail only through the
    // failure code.
    auth->answer = false;
    EXPECT_FALSE(waitForTask(store.read(QStringLiteral("r"))));
    auth->answer = true;
    auth->failure = QStringLiteral("failed");
    EXPECT_FALSE(waitForTask(store.read(QStringLiteral("r"))));

    // A value that is not Base64 is a damaged entry, not a missing one.
    auth->failure.reset();
    storage->entries().insert(kKeyEntry, QStringLiteral("***"));
    expectVaultError([&] { waitForTask(store.read(QStringLiteral("r"))); }, QStringLiteral("corrupted"));
}

// The first storedMode() call performs the move. Comparing the complete list of entry names shows
// that the older key and mode are gone as well as copied.
TEST_F(QuickUnlockStoreTest, OlderEntriesMoveOnceToTheCurrentNames)
{
    storage->entries().insert(QStringLiteral("corvisel.vault_key.quick_unlock"), base64Of(key));
    storage->entries().insert(QStringLiteral("corvisel.vault_key.quick_unlock.mode"), QStringLiteral("automatic"));
    EXPECT_EQ(waitForTask(store.storedMode()), QuickUnlockMode::automatic);
    EXPECT_EQ(storage->entries().keys(), (QStringList{kKeyEntry, kModeEntry}));
    EXPECT_EQ(storage->entries().value(kKeyEntry), base64Of(key));

    // A second store finds the current entries and touches no older ones.
    SecureQuickUnlockStore second(storage, auth);
    // Marks where the second store's calls begin; the first store's move did touch older names.
    // The check below compares whole names including the prefix, so
    // "corvisel.vault_key.quick_unlock" would not pass as the current key entry.
    const qsizetype before = storage->calls().size();
    EXPECT_EQ(waitForTask(second.storedMode()), QuickUnlockMode::automatic);
    for (const QString& call : storage->calls().mid(before)) {
        EXPECT_TRUE(call.endsWith(kKeyEntry) || call.endsWith(kModeEntry)) << call.toStdString();
    }
}

// The two older entries hold different keys, so the copied value tells which prefix was used.
// Neither has a mode entry, hence the authenticator result.
TEST_F(QuickUnlockStoreTest, TheOldestPrefixWinsAndAFailedCopyTriesTheNext)
{
    const SecretBytes tessivarKey = randomBytes(32);
    storage->entries().insert(QStringLiteral("tessivar.vault_key.quick_unlock"), base64Of(tessivarKey));
    storage->entries().insert(QStringLiteral("corvisel.vault_key.quick_unlock"), base64Of(key));
    EXPECT_EQ(waitForTask(store.storedMode()), QuickUnlockMode::authenticator);
    EXPECT_EQ(storage->entries().value(kKeyEntry), base64Of(tessivarKey));
    EXPECT_FALSE(storage->entries().contains(QStringLiteral("tessivar.vault_key.quick_unlock")));
    // Only the entry that was copied is removed; the one that lost stays where it was.
    EXPECT_TRUE(storage->entries().contains(QStringLiteral("corvisel.vault_key.quick_unlock")));

    // Writes refused: nothing moves, the old entries stay for a later start.
    auto refusing = std::make_shared<FakeSecureStorage>();
    refusing->entries().insert(QStringLiteral("corvisel.vault_key.quick_unlock"), base64Of(key));
    refusing->failWritesWith(QStringLiteral("access_denied"));
    SecureQuickUnlockStore blocked(refusing, auth);
    // The older key is present, yet the mode is off: a key counts only once it has been copied to
    // the current name.
    EXPECT_EQ(waitForTask(blocked.storedMode()), QuickUnlockMode::off);
    EXPECT_TRUE(refusing->entries().contains(QStringLiteral("corvisel.vault_key.quick_unlock")));
}

// The two availability flags are independent: `available` follows the authenticator and
// `automaticAvailable` the keyring. The three stages below take away first the one, then the
// other.
TEST_F(QuickUnlockStoreTest, InfoReportsWhatThisDeviceCanDo)
{
    QuickUnlockInfo info = waitForTask(store.info());
    EXPECT_TRUE(info.available);
    EXPECT_EQ(info.kind, QuickUnlockKind::fingerprint); // the enrolled fingerprint, not another platform's name
    EXPECT_TRUE(info.automaticAvailable);
    EXPECT_EQ(info.mode, QuickUnlockMode::off);

    // This desktop has no authenticator: only the automatic mode can be offered.
    SecureQuickUnlockStore desktop(storage, std::make_shared<UnavailableLocalAuthentication>());
    // Works although this store's authenticator is unavailable, since the automatic mode does not
    // prompt.
    waitForTask(desktop.enable(key, QuickUnlockMode::automatic));
    info = waitForTask(desktop.info());
    EXPECT_FALSE(info.available);
    EXPECT_EQ(info.kind, QuickUnlockKind::none);
    EXPECT_TRUE(info.automaticAvailable);
    EXPECT_EQ(info.mode, QuickUnlockMode::automatic);

    // No keyring answers: nothing is available.
    storage->failWith(QStringLiteral("unavailable"));
    auth->failure = QStringLiteral("not_available");
    auth->supported = true;
    // The desktop store's automatic entries are still in the shared fake, but they cannot be read
    // now, so the mode is reported as off.
    info = waitForTask(store.info());
    EXPECT_FALSE(info.automaticAvailable);
    EXPECT_EQ(info.mode, QuickUnlockMode::off);

    // This platform's names: a biometric when one is enrolled, else the session's own credential.
    struct Case { QList<BiometricKind> enrolled; bool supported; QuickUnlockKind kind; };
    // Support is the first condition: an enrolled face without it still gives none. With support,
    // the non-empty lists here give fingerprint, even face with weak, and an empty list gives the
    // device credential.
    for (const Case& c : {Case{{}, true, QuickUnlockKind::deviceCredential},
                          Case{{BiometricKind::fingerprint}, true, QuickUnlockKind::fingerprint},
                          Case{{BiometricKind::face, BiometricKind::weak}, true, QuickUnlockKind::fingerprint},
                          Case{{BiometricKind::face}, false, QuickUnlockKind::none},
                          Case{{}, false, QuickUnlockKind::none}}) {
        EXPECT_EQ(detectQuickUnlockKind(c.enrolled, c.supported), c.kind) << c.enrolled.size() << c.supported;
    }
}

// --- The vault's quick unlock ------------------------------------------------------------------

class VaultQuickUnlockTest : public test::LocalVaultFixture {};

// The inner scope ends the first vault before open() makes another, as a program restart would.
// The second vault can therefore rely only on what was stored.
TEST_F(VaultQuickUnlockTest, AutomaticModeOpensTheVaultAtTheNextStart)
{
    {
        auto vault = created();
        EXPECT_TRUE(waitForTask(vault->setQuickUnlockMode(QuickUnlockMode::automatic)));
        // The mode is also kept in the vault's own settings, an item with a fixed id, and not just
        // in the keyring's mode entry.
        EXPECT_EQ(vault->settings()->id, VaultIds::settingsId());
        EXPECT_EQ(vault->settings()->quickUnlockMode, QuickUnlockMode::automatic);
        EXPECT_EQ(storage->entries().value(kKeyEntry), base64Of(vaultKeyOf(*vault->document())));
    }
    auto vault = open();
    // Taken while still locked: an unlock has to count as exactly one change.
    const qint64 revision = vault->revision().value();
    EXPECT_TRUE(waitForTask(vault->unlockAutomatically()));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->revision().value(), revision + 1);
    EXPECT_EQ(vault->settings()->quickUnlockMode, QuickUnlockMode::automatic);
    EXPECT_TRUE(auth->reasons.isEmpty());
    EXPECT_TRUE(waitForTask(vault->unlockAutomatically())) << "already open";

    // Turning it off removes the copy.
    EXPECT_TRUE(waitForTask(vault->setQuickUnlockMode(QuickUnlockMode::off)));
    EXPECT_TRUE(storage->entries().isEmpty());
    waitForTask(vault->lock());
    // With the stored copy gone, a locked vault has nothing to open itself with.
    EXPECT_FALSE(waitForTask(vault->unlockAutomatically()));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
}

// Setting a mode stores the key and then reads it back the way a later unlock would. Without a
// successful read-back the call returns false, the setting is off and no entry remains, so a mode
// that could not unlock is never left on.
TEST_F(VaultQuickUnlockTest, ARefusedReadBackTurnsTheModeOff)
{
    auto vault = created();

    // The keyring refuses writes: nothing can be read back.
    storage->failWritesWith(QStringLiteral("access_denied"));
    EXPECT_FALSE(waitForTask(vault->setQuickUnlockMode(QuickUnlockMode::automatic)));
    EXPECT_EQ(vault->settings()->quickUnlockMode, QuickUnlockMode::off);
    // Lifts the write refusal, so the next attempt can fail only through the prompt.
    storage->failWritesWith(std::nullopt);

    // The user cancels the prompt.
    auth->answer = false;
    EXPECT_FALSE(waitForTask(vault->setQuickUnlockMode(QuickUnlockMode::authenticator)));
    EXPECT_EQ(vault->settings()->quickUnlockMode, QuickUnlockMode::off);
    EXPECT_TRUE(storage->entries().isEmpty()) << "no copy stays behind";
    // Exactly one prompt: the automatic attempt above did not ask, the authenticator attempt asked
    // once for its read-back.
    EXPECT_EQ(auth->reasons, QStringList{QStringLiteral("Unlock your Quillmere vault")});

    // This desktop's authenticator verifies nobody, so that mode never turns on here.
    auto desktop = open(storage, std::make_shared<UnavailableLocalAuthentication>());
    // The password is needed here because no copy of the key is stored at this point.
    waitForTask(desktop->unlock(kPassword));
    EXPECT_FALSE(waitForTask(desktop->setQuickUnlockMode(QuickUnlockMode::authenticator)));
    EXPECT_EQ(desktop->settings()->quickUnlockMode, QuickUnlockMode::off);
    EXPECT_TRUE(storage->entries().isEmpty());
    EXPECT_FALSE(waitForTask(desktop->quickUnlockInfo()).available);
}

// The mode is set once, then the same locked vault meets a missing prompt, a cancelled one, a good
// one, a key of the wrong length and an unreadable entry. The status is checked after each, as a
// failed attempt must leave the vault locked.
TEST_F(VaultQuickUnlockTest, BiometricUnlockNeedsTheUserAndA32ByteKey)
{
    {
        auto vault = created();
        ASSERT_TRUE(waitForTask(vault->setQuickUnlockMode(QuickUnlockMode::authenticator)));
    }
    auto vault = open();

    // The authenticator mode never opens without the prompt.
    EXPECT_FALSE(waitForTask(vault->unlockAutomatically()));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_EQ(auth->reasons.size(), 1) << "only the read-back when the mode was set";

    auth->answer = false;
    EXPECT_FALSE(waitForTask(vault->unlockWithBiometrics()));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);

    auth->answer = true;
    EXPECT_TRUE(waitForTask(vault->unlockWithBiometrics()));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    waitForTask(vault->lock());

    const QString stored = storage->entries().value(kKeyEntry);
    // Valid Base64, but 16 bytes instead of 32: decoding succeeds and the length rules it out.
    // That is an ordinary false, unlike the undecodable entry below, which throws.
    storage->entries().insert(kKeyEntry, base64Of(randomBytes(16)));
    EXPECT_FALSE(waitForTask(vault->unlockWithBiometrics()));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);

    storage->entries().insert(kKeyEntry, QStringLiteral("not base64!"));
    expectVaultError([&] { waitForTask(vault->unlockWithBiometrics()); }, QStringLiteral("corrupted"));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    // Written by hand because in authenticator mode unlockAutomatically() returns false anyway,
    // which would show nothing about the damaged key.
    storage->entries().insert(kModeEntry, QStringLiteral("automatic"));
    EXPECT_FALSE(waitForTask(vault->unlockAutomatically())) << "a damaged entry only fails the automatic unlock";
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
}

// The foreign key has the right encoding and the right length, so only the vault's own content can
// expose it. Both ways of unlocking must then fail without opening anything.
TEST_F(VaultQuickUnlockTest, AStaleKeyNeverOpensAVaultItCannotRead)
{
    {
        auto vault = created();
        ASSERT_TRUE(waitForTask(vault->setQuickUnlockMode(QuickUnlockMode::automatic)));
    }
    // A copy of some other vault's key is left in the keyring.
    storage->entries().insert(kKeyEntry, base64Of(randomBytes(32)));
    auto vault = open();
    EXPECT_FALSE(waitForTask(vault->unlockAutomatically()));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_FALSE(waitForTask(vault->unlockWithBiometrics()));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
}

TEST_F(VaultQuickUnlockTest, ForgettingIgnoresAKeyringThatIsGone)
{
    auto vault = created();
    ASSERT_TRUE(waitForTask(vault->setQuickUnlockMode(QuickUnlockMode::automatic)));
    // While the storage fails, the first call must still finish without an exception, although
    // disabling the store directly throws in this state. The second call, with the storage back,
    // removes what was left.
    storage->failWith(QStringLiteral("unavailable"));
    waitForTask(vault->forgetQuickUnlock());
    storage->failWith(std::nullopt);
    waitForTask(vault->forgetQuickUnlock());
    EXPECT_TRUE(storage->entries().isEmpty());
}

} // namespace
} // namespace qm
