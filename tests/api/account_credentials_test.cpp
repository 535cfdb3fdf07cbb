// Passkeys, two-factor codes, recovery with the recovery key, its renewal and master-password
// changes, against the fake account server.

#include "account_test_device.h"
#include "passkey_test_platform.h"

#include "core/crypto/recovery_key.h"
#include "core/secret_bytes.h"
#include "support/test_files.h"

#include <QTest>

namespace qm::test {
namespace {

// Drives the account's credential operations from a signed-in device against an in-process fake
// server, then checks three places: the requests that left, the server's stored account and the
// vault on the device. Operations that need the master password prove it locally before a request
// goes out. Those that change a key must leave server and vault agreeing, or leave the vault
// usable under its earlier password when the server fails. Further devices are built inside the
// tests to see a change from outside. The last test counts live secret buffers around the same
// operations.
class CredentialsTest : public ::testing::Test {
protected:
    // Gives each test a device that is already signed in to a verified account, with its vault
    // open under kPassword.
    void SetUp() override { registerAndVerify(a); }

    // Looks the account up again on each call and dereferences the result, so the account must
    // exist, which SetUp ensures. The reference is to the server's own record, so writing through
    // it changes what the server will answer.
    FakeAccountServer::Account& acct() { return *server.account(kEmail); }
    // Computes the code from the real clock, so it has to be taken right before the request that
    // uses it; a stored one would go stale.
    QString currentCode(const QByteArray& secret)
    {
        return FakeAccountServer::totpCodeFor(secret, QDateTime::currentSecsSinceEpoch());
    }

    // Declared before the device, which is constructed with a reference to it. Members are
    // destroyed in reverse order, so the device goes while the server still exists.
    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
    // Shared with the calls under test, so a test can change the prompt's behaviour and read what
    // it was shown between calls.
    std::shared_ptr<TestPasskeyPlatform> platform = std::make_shared<TestPasskeyPlatform>();
};

TEST_F(CredentialsTest, AWrongPasswordFailsEveryProofBeforeAnyRequest)
{
    // Registration in SetUp already talked to the server; without clearing, the empty check at the
    // end would fail.
    server.clearRequests();
    // Wrapping the calls in lambdas delays each one until its turn in the loop, and awaiting
    // inside drops their differing results so they fit one table. A coroutine lambda reads its
    // captures from the closure object, so the table has to outlive the running tasks.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> calls{
        {"addPasskey", [&]() -> QCoro::Task<> { co_await a.account->credentials()->addPasskey(kOtherPassword, platform); }},
        {"deletePasskey", [&]() -> QCoro::Task<> { co_await a.account->credentials()->deletePasskey(QStringLiteral("x"), kOtherPassword); }},
        {"totpEnable", [&]() -> QCoro::Task<> { co_await a.account->credentials()->totpEnable(kOtherPassword); }},
        {"totpDisable", [&]() -> QCoro::Task<> { co_await a.account->credentials()->totpDisable({QStringLiteral("123456"), kOtherPassword}); }},
        {"rotateRecoveryKey", [&]() -> QCoro::Task<> { co_await a.account->credentials()->rotateRecoveryKey(kOtherPassword); }},
    };
    // The name is printed with a failure, since the five calls share the same assertions.
    for (const auto& [name, call] : calls) {
        const auto failure = failureOf<VaultException>(call());
        ASSERT_TRUE(failure) << name;
        EXPECT_EQ(failure->code(), QStringLiteral("wrong_password")) << name;
    }
    // An empty log shows the password is checked against the local vault and not by asking the
    // server.
    EXPECT_TRUE(server.requests().empty());
    // The user must not be asked to create a passkey that would then be thrown away.
    EXPECT_TRUE(platform->seen.empty());
}

TEST_F(CredentialsTest, PasskeysAreAddedNamedRenamedAndDeleted)
{
    // A cancelled platform prompt adds nothing and sends nothing more.
    platform->cancel = true;
    // Cancelling is an empty result, not an exception, so callers can tell it from a failure.
    EXPECT_FALSE(waitForTask(a.account->credentials()->addPasskey(kPassword, platform)).has_value());
    // The options are fetched before the prompt, so this request has gone out even though the user
    // cancelled. The counts match the whole path: the options request does not add to the count
    // below.
    EXPECT_EQ(server.count("POST", QStringLiteral("/account/passkeys/options")), 1);
    EXPECT_EQ(server.count("POST", QStringLiteral("/account/passkeys")), 0);
    platform->cancel = false;

    // The slash and the space are there to test the escaping of the id in the rename path further
    // down.
    platform->credentialId = QStringLiteral("a/b c");
    const auto added = waitForTask(a.account->credentials()->addPasskey(kPassword, platform));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->id, QStringLiteral("a/b c"));
    // The options handed to the platform name the account's e-mail as the user, which is what the
    // prompt has to work with.
    EXPECT_EQ(platform->seen.back()["user"]["name"], kEmail.toStdString());

    // Pairs of given and stored names: two blanks trim to nothing and fall back to the product
    // name, 70 letters are cut to 64, and outer blanks go while the inner one in "work key" stays.
    const std::vector<std::pair<QString, QString>> names{
        {QStringLiteral("  "), QStringLiteral("Quillmere")},
        {QString(70, QLatin1Char('n')), QString(64, QLatin1Char('n'))},
        {QStringLiteral(" work key "), QStringLiteral("work key")},
    };
    for (const auto& [given, stored] : names) {
        EXPECT_EQ(waitForTask(a.account->credentials()->renamePasskey(added->id, given)).name, stored) << given.toStdString();
    }
    // The id travels as one path segment.
    EXPECT_EQ(server.requests().back().path, QStringLiteral("/account/passkeys/a%2Fb%20c"));
    // One entry: the cancelled attempt left nothing behind, and three renames changed the same
    // passkey.
    EXPECT_EQ(waitForTask(a.account->credentials()->listPasskeys()).size(), 1u);

    // Deleting takes the master password, unlike renaming and listing.
    waitForTask(a.account->credentials()->deletePasskey(added->id, kPassword));
    EXPECT_TRUE(waitForTask(a.account->credentials()->listPasskeys()).empty());
}

TEST_F(CredentialsTest, ABlankDeviceNameNamesThePasskeyAfterTheProduct)
{
    // The blank name is not empty, so this covers trimming before the fallback as well as the
    // fallback itself.
    TestDevice blank{server, QStringLiteral(" ")};
    waitForTask(blank.account->signIn(kEmail, kPassword, std::nullopt));
    blank.settle();
    const auto added = waitForTask(blank.account->credentials()->addPasskey(kPassword, platform));
    ASSERT_TRUE(added);
    // A passkey is otherwise named after the device, so a blank device name must not end up as a
    // blank passkey name.
    EXPECT_EQ(added->name, QStringLiteral("Quillmere"));
}

TEST_F(CredentialsTest, TwoFactorSignInIsEnrolledConfirmedAndTurnedOff)
{
    EXPECT_FALSE(waitForTask(a.account->credentials()->totpEnabled()));
    // Enabling only starts the enrolment: the server keeps the secret as pending until a code
    // computed from it is confirmed.
    const TotpEnrolment enrolment = waitForTask(a.account->credentials()->totpEnable(kPassword));
    EXPECT_TRUE(enrolment.otpauthUrl.startsWith(QLatin1String("otpauth://totp/")));
    // The server holds the raw secret bytes, while the client is given their base32 text for
    // typing into an authenticator.
    EXPECT_EQ(enrolment.secret, FakeAccountServer::base32(acct().pendingTotpSecret));
    // Still off, so a user who abandons the enrolment here is not locked out by a secret they
    // never stored.
    EXPECT_FALSE(waitForTask(a.account->credentials()->totpEnabled()));

    const auto wrong = accountFailureOf(a.account->credentials()->totpConfirm(QStringLiteral("000000")));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->code(), QStringLiteral("totp_invalid"));
    // The argument is computed from the pending secret before the request runs. The earlier wrong
    // code did not discard that secret, so the enrolment can still be confirmed.
    const QStringList codes = waitForTask(a.account->credentials()->totpConfirm(currentCode(acct().pendingTotpSecret)));
    EXPECT_EQ(codes.size(), 8);
    EXPECT_TRUE(waitForTask(a.account->credentials()->totpEnabled()));

    // The password is right here and passes the local check, so the refusal comes from the
    // server's check of the code.
    const auto badCode = accountFailureOf(a.account->credentials()->totpDisable({QStringLiteral("000000"), kPassword}));
    ASSERT_TRUE(badCode);
    EXPECT_EQ(badCode->code(), QStringLiteral("totp_invalid"));
    // After confirmation the secret is read from totpSecret, no longer from the pending field used
    // above.
    waitForTask(a.account->credentials()->totpDisable({currentCode(acct().totpSecret), kPassword}));
    EXPECT_FALSE(waitForTask(a.account->credentials()->totpEnabled()));
    // The password proof travels as a derived auth key in the same body as the code, so the server
    // can check both.
    const Json body = server.requestsTo("POST", QStringLiteral("/account/totp/disable")).back().json();
    EXPECT_TRUE(body.contains("current_auth_key"));
}

TEST_F(CredentialsTest, APasswordChangeReachesTheServerBeforeTheVaultSavesIt)
{
    // A second session on the same account, used to see whether a password change ends it.
    TestDevice b{server, QStringLiteral("laptop")};
    waitForTask(b.account->signIn(kEmail, kPassword, std::nullopt));
    b.settle();

    PasswordChangeOptions keepOthers;
    keepOthers.revokeOtherDevices = false;
    // The change is started on the vault, yet it sends the account request too: the vault and the
    // account share one master password and must move together.
    waitForTask(a.vault->changeMasterPassword(kPassword, kOtherPassword, keepOthers));
    const Json body = server.requestsTo("POST", QStringLiteral("/account/password")).back().json();
    // The derivation parameters are written out as literals, so a change to the defaults shows up
    // here as a change to what the server receives.
    EXPECT_EQ(body["kdf"], (Json{{"algo", "argon2id"}, {"m", 19456}, {"t", 2}, {"p", 1}}));
    EXPECT_EQ(body["revoke_others"], false);
    // Without a code the field is left out altogether, not sent as null.
    EXPECT_FALSE(body.contains("totp"));
    // The vault key sealed under the new password is the same text on both sides; were they to
    // differ, a new device would receive a copy this one never saved.
    EXPECT_EQ(body["wrapped_vault_key"], a.vault->document()->wrappedVaultKey.toStdString());
    // The other device stays signed in, and the new password signs in.
    EXPECT_FALSE(accountFailureOf(b.account->devices()));
    TestDevice c{server, QStringLiteral("tablet")};
    waitForTask(c.account->signIn(kEmail, kOtherPassword, std::nullopt));
    c.settle();

    // A refusal leaves the vault under its old password.
    server.enableTotp(kEmail);
    // Taken after the first change, so it is the copy sealed under kOtherPassword.
    const QString before = a.vault->document()->wrappedVaultKey;
    // The empty options carry no code, although the account now requires one.
    const auto refused = accountFailureOf(a.vault->changeMasterPassword(kOtherPassword, kPassword, {}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("totp_required"));
    // An unchanged copy shows the vault waits for the server's consent before saving; saving first
    // would leave it under a password the account does not know.
    EXPECT_EQ(a.vault->document()->wrappedVaultKey, before);

    PasswordChangeOptions withCode;
    // Only the code is set, so the revocation default stays in force for the check at the end.
    withCode.totp = server.totpCode(kEmail);
    waitForTask(a.vault->changeMasterPassword(kOtherPassword, kPassword, withCode));
    EXPECT_EQ(server.requestsTo("POST", QStringLiteral("/account/password")).back().json()["totp"],
              withCode.totp->toStdString());
    // Revoking the others (the default) ended the other device's session.
    const auto ended = accountFailureOf(b.account->devices());
    // The same call succeeded after the first change, so what ended the session is the second one.
    EXPECT_TRUE(ended);
}

TEST_F(CredentialsTest, APasswordChangeWhileSignedOutStaysLocal)
{
    waitForTask(a.account->signOut(false));
    // Signing out locks the vault, and changing the password needs it open.
    waitForTask(a.vault->unlock(kPassword));
    // Clears what the sign-out sent, so that the empty check sees the password change alone.
    server.clearRequests();
    waitForTask(a.vault->changeMasterPassword(kPassword, kOtherPassword, {}));
    EXPECT_TRUE(server.requests().empty());
    // Locking first forces the next unlock to derive from the new password, which proves the
    // change was saved and is not just held in memory.
    waitForTask(a.vault->lock());
    EXPECT_FALSE(failureOf<VaultException>(a.vault->unlock(kOtherPassword)));
}

TEST_F(CredentialsTest, TheRecoveryKeyRecoversTheAccountOnANewDevice)
{
    TestDevice b{server, QStringLiteral("laptop")};
    const QString newPassword = QStringLiteral("a brand new passphrase");
    // Makes the server issue the e-mail code that recoverFinish has to present.
    waitForTask(b.account->credentials()->recoverStart(kEmail));

    // A key of 51 symbols is refused before any request.
    server.clearRequests();
    // The printed key has 13 groups joined by dashes. Dropping the dashes leaves 52 symbols, four
    // to a group, and chopping one makes the 51 that must be refused.
    QString shortKey = a.recoveryKey;
    shortKey.remove(QLatin1Char('-'));
    shortKey.chop(1);
    // The format has its own exception type, so a typing mistake can be told apart from a key the
    // server rejects. The e-mail code is not spent by it.
    EXPECT_TRUE(failureOf<RecoveryKeyFormatException>(
        b.account->credentials()->recoverFinish(server.emailCode(kEmail), kEmail, newPassword, shortKey)));
    EXPECT_TRUE(server.requests().empty());

    // Lower case is accepted, so the user may type the key in either case. The code from the first
    // recoverStart still works because the malformed attempt never reached the server.
    waitForTask(b.account->credentials()->recoverFinish(server.emailCode(kEmail), kEmail, newPassword, a.recoveryKey.toLower()));
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedIn);
    const Json reset = server.requestsTo("POST", QStringLiteral("/auth/recover/reset")).back().json();
    EXPECT_EQ(reset["kdf"], KdfParams::masterDefault().toJson());
    // The salt is 16 bytes once decoded; its base64 text in the body is longer.
    EXPECT_EQ(QByteArray::fromBase64(reset["kdf_salt"].get<std::string>().c_str()).size(), 16);
    // Locks so that the unlock below tests the new password against the saved vault.
    waitForTask(b.vault->lock());
    EXPECT_FALSE(failureOf<VaultException>(b.vault->unlock(newPassword)));
    b.settle();
    // The old password no longer signs in.
    TestDevice c{server, QStringLiteral("tablet")};
    // A fresh device has no local vault to check against, so this answer is the server's own.
    const auto old = accountFailureOf(c.account->signIn(kEmail, kPassword, std::nullopt));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->code(), QStringLiteral("invalid_credentials"));
}

TEST_F(CredentialsTest, ALockedDeviceRecoversUnderTheNewPasswordAndKeepsItsItems)
{
    const QString newPassword = QStringLiteral("a brand new passphrase");
    // The item shows later that recovery kept this device's vault and did not replace it with an
    // empty one.
    waitForTask(a.vault->upsert(VaultItem(snippet(QStringLiteral("5a1d7c2e-0b7f-4d8e-9a61-3c2f1e0d9b01"), QStringLiteral("kept")))));
    a.settle();
    waitForTask(a.vault->lock());

    // A lost answer after the reset leaves the device as it was; the next try finishes.
    server.inject(QStringLiteral("/auth/login"), FakeAccountFault::error(503, QStringLiteral("unavailable")));
    waitForTask(a.account->credentials()->recoverStart(kEmail));
    // The reset goes through and the sign-in after it fails, so for now the server has the new
    // password while the device still has the old one.
    const auto lost = accountFailureOf(a.account->credentials()->recoverFinish(server.emailCode(kEmail), kEmail, newPassword, a.recoveryKey));
    ASSERT_TRUE(lost);
    // Proves that the failure struck after the reset, which is the harder case to come back from.
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/recover/reset")), 1);
    EXPECT_EQ(a.vault->status().value(), VaultStatus::locked);
    EXPECT_FALSE(failureOf<VaultException>(a.vault->unlock(kPassword))) << "still under the old password";
    // Puts the vault back to locked, so the second attempt also starts without an open key.
    waitForTask(a.vault->lock());

    // A new attempt starts over with a fresh start request and the code that follows from it.
    waitForTask(a.account->credentials()->recoverStart(kEmail));
    // The same recovery key works a second time, because the reset did not replace it.
    waitForTask(a.account->credentials()->recoverFinish(server.emailCode(kEmail), kEmail, newPassword, a.recoveryKey));
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedIn);
    EXPECT_EQ(a.vault->status().value(), VaultStatus::unlocked);
    ASSERT_TRUE(a.vault->find(QStringLiteral("5a1d7c2e-0b7f-4d8e-9a61-3c2f1e0d9b01")));
    // The recovery copy still opens the same key: the same recovery key recovers again.
    EXPECT_TRUE(a.vault->document()->recoveryWrappedVaultKey.has_value());
    a.settle();
    waitForTask(a.vault->lock());
    // The lock above makes this a test of the saved file: the old password is gone for good once
    // the recovery completes.
    EXPECT_TRUE(failureOf<VaultException>(a.vault->unlock(kPassword)));
    EXPECT_FALSE(failureOf<VaultException>(a.vault->unlock(newPassword)));
    EXPECT_TRUE(a.vault->find(QStringLiteral("5a1d7c2e-0b7f-4d8e-9a61-3c2f1e0d9b01")));
}

TEST_F(CredentialsTest, ALockedVaultUnderAnotherKeyStopsTheRecoveryBeforeTheReset)
{
    // A device of its own (another vault key) holding an item, locked, never signed in.
    TestDevice b{server, QStringLiteral("laptop")};
    // This vault gets a key of its own, so the key recovered from the account cannot open it.
    b.createVault(kOtherPassword);
    waitForTask(b.vault->upsert(VaultItem(snippet(QStringLiteral("5a1d7c2e-0b7f-4d8e-9a61-3c2f1e0d9b02")))));
    waitForTask(b.vault->lock());
    // Both sides are recorded beforehand, the vault file here and the account's auth key below,
    // because the refusal must change neither.
    const QString before = test::readText(b.dir.path() + QStringLiteral("/vault.json"));
    const QByteArray authBefore = acct().authKey;

    waitForTask(b.account->credentials()->recoverStart(kEmail));
    const auto refused = failureOf<VaultException>(
        b.account->credentials()->recoverFinish(server.emailCode(kEmail), kEmail, QStringLiteral("a brand new passphrase"), a.recoveryKey));
    ASSERT_TRUE(refused);
    // The code tells the user what to do: the vault has to be opened before recovery can go on.
    EXPECT_EQ(refused->code(), QStringLiteral("locked"));
    // The order matters: once the reset had run, the account would have a new password with this
    // device unable to follow.
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/recover/reset")), 0);
    EXPECT_EQ(acct().authKey, authBefore) << "the account keeps its password";
    EXPECT_EQ(test::readText(b.dir.path() + QStringLiteral("/vault.json")), before);
    EXPECT_FALSE(failureOf<VaultException>(b.vault->unlock(kOtherPassword)));
    // The item is still readable under the device's own password, which is the data this refusal
    // protects.
    EXPECT_TRUE(b.vault->find(QStringLiteral("5a1d7c2e-0b7f-4d8e-9a61-3c2f1e0d9b02")));
}

TEST_F(CredentialsTest, ARecoveryKeyThatDoesNotOpenTheServersCopyIsRefused)
{
    // The server takes this key's auth key, but its copy of the vault key is sealed under another.
    const SecretBytes other = newRecoveryKey();
    const SecretBytes otherAuth = recoveryAuthKey(other);
    // Just the auth key is replaced; the sealed vault key stays as registered. The server will
    // therefore accept the recovery while the key cannot open what it returns.
    acct().recoveryAuthKey = otherAuth.toByteArray();
    TestDevice b{server, QStringLiteral("laptop")};
    waitForTask(b.account->credentials()->recoverStart(kEmail));
    const auto refused = accountFailureOf(
        b.account->credentials()->recoverFinish(server.emailCode(kEmail), kEmail, kOtherPassword, formatRecoveryKey(other)));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("invalid_credentials"));
    // The code is the same one a wrong password gives, so the message is what names the real
    // cause.
    EXPECT_EQ(refused->message(), QStringLiteral("recovery key does not open the vault"));
    // The client tries to open the sealed copy before it resets anything, so the account keeps its
    // old password.
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/recover/reset")), 0);
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedOut);
}

TEST_F(CredentialsTest, ARenewedRecoveryKeyReachesTheServerEvenAfterItRefusedOnce)
{
    const QString first = waitForTask(a.account->credentials()->rotateRecoveryKey(kPassword));
    // Thirteen groups, the same shape as the key the recovery test takes apart.
    EXPECT_EQ(first.split(QLatin1Char('-')).size(), 13);
    EXPECT_EQ(acct().recoveryWrappedVaultKey, *a.vault->document()->recoveryWrappedVaultKey);
    EXPECT_FALSE(a.account->credentials()->recoveryKeyUnsent());

    // The server is down: the key is answered all the same and sent with the next sync run.
    server.inject(QStringLiteral("/account/recovery-key"), FakeAccountFault::error(503, QStringLiteral("unavailable")));
    // The new key is already saved in the vault at this point, so it must be shown to the user
    // even though the server did not take it.
    const QString second = waitForTask(a.account->credentials()->rotateRecoveryKey(kPassword));
    EXPECT_NE(second, first);
    EXPECT_TRUE(a.account->credentials()->recoveryKeyUnsent());
    // The two copies differ for now: the vault has the second key's copy and the server still has
    // the first one's, so until the next sync the account is recovered with the first key.
    EXPECT_NE(acct().recoveryWrappedVaultKey, *a.vault->document()->recoveryWrappedVaultKey);
    waitForTask(a.account->syncNow());
    EXPECT_FALSE(a.account->credentials()->recoveryKeyUnsent());
    EXPECT_EQ(acct().recoveryWrappedVaultKey, *a.vault->document()->recoveryWrappedVaultKey);
    // The vault document stores the auth key as base64 text and the server as raw bytes, hence the
    // decoding before the comparison.
    EXPECT_EQ(acct().recoveryAuthKey, QByteArray::fromBase64(a.vault->document()->recoveryAuthKey->toLatin1()));

    // Signed out, the key is renewed here only.
    waitForTask(a.account->signOut(false));
    // The sign-out locked the vault, and renewing the key needs it open.
    waitForTask(a.vault->unlock(kPassword));
    server.clearRequests();
    waitForTask(a.account->credentials()->rotateRecoveryKey(kPassword));
    EXPECT_EQ(server.count("POST", QStringLiteral("/account/recovery-key")), 0);
    // Nothing is marked as owed to the server either, since there is no session it could be sent
    // with.
    EXPECT_FALSE(a.account->credentials()->recoveryKeyUnsent());
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// Proofs, derived keys and opened vault keys are wiped and freed on every path: the count of live
// secret buffers comes back to what the vaults themselves hold. (Buffers of the key-derivation
// worker are freed on its own thread, so the count is given time to settle.)
bool secretsSettleAt(long expected)
{
    // qWaitFor keeps the event loop running between checks and returns as soon as the count
    // matches, or false after two seconds.
    return QTest::qWaitFor([expected] { return liveSecretBuffers() == expected; }, 2000);
}

TEST_F(CredentialsTest, NoKeyOutlivesTheOperationThatNeededIt)
{
    // Built before the baseline is taken, so that whatever its own vault holds is part of the
    // count.
    TestDevice b{server, QStringLiteral("laptop")};
    const long held = liveSecretBuffers();
    // Hides the fixture's member of the same name; the cancel flag set below belongs to this one.
    auto platform = std::make_shared<TestPasskeyPlatform>();

    // The wrong-password path leaves through an exception, so the buffers have to be released
    // during unwinding too.
    EXPECT_TRUE(failureOf<VaultException>(a.account->credentials()->totpEnable(kOtherPassword)));
    EXPECT_TRUE(secretsSettleAt(held)) << "wrong password";
    waitForTask(a.account->credentials()->totpEnable(kPassword));
    EXPECT_TRUE(secretsSettleAt(held)) << "proof sent";
    platform->cancel = true;
    EXPECT_FALSE(waitForTask(a.account->credentials()->addPasskey(kPassword, platform)));
    EXPECT_TRUE(secretsSettleAt(held)) << "cancelled passkey";
    // The count returns to the baseline even here: the key handed back is a plain string, and the
    // vault gains no additional buffer.
    waitForTask(a.account->credentials()->rotateRecoveryKey(kPassword));
    EXPECT_TRUE(secretsSettleAt(held)) << "renewed recovery key";

    waitForTask(b.account->credentials()->recoverStart(kEmail));
    // The recovery key is valid and the code is not, so keys derived on the client have to go when
    // the server refuses.
    EXPECT_TRUE(accountFailureOf(b.account->credentials()->recoverFinish(QStringLiteral("000000"), kEmail, kOtherPassword, a.recoveryKey)));
    EXPECT_TRUE(secretsSettleAt(held)) << "refused recovery";

    // A password change that the server refuses.
    server.inject(QStringLiteral("/account/password"), FakeAccountFault::error(503, QStringLiteral("unavailable")));
    // Keys for both the old and the new password are needed by this point, and neither may remain
    // once the change is given up.
    EXPECT_TRUE(accountFailureOf(a.vault->changeMasterPassword(kPassword, kOtherPassword, {})));
    EXPECT_TRUE(secretsSettleAt(held)) << "refused password change";
}

} // namespace
} // namespace qm::test
