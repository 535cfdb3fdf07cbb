/*
 * Tests the account service against a fake server with one or two simulated devices, from
 * registration, e-mail verification and sign-in to token renewal and the order of state writes. A
 * typical test drives a device's account, then compares the status the service reports, the state
 * or vault document on the device, and the requests the server recorded. Refusals are checked for
 * their code and often for what they left untouched. Restarting a device separates what is
 * persisted from what lives only in memory. Near the end, live secret buffers are counted and
 * storage writes are held at a gate.
 */
#include "account_test_device.h"

#include "core/crypto/sealed_blob.h"
#include "core/session_clock.h"

#include <QRegularExpression>
#include <QTest>

#include <set>

namespace qm::test {
namespace {


// The server is declared before the device that uses it, so it is built first and destroyed last.
// Tests that need a second device create it locally, which makes it go away before both.
class AccountServiceTest : public ::testing::Test {
protected:
    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
};

// Comparing the whole key set, not single fields, makes a test fail on an extra field as well as
// on a missing one. The order of the fields does not matter.
std::set<std::string> keysOf(const Json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(key);
    }
    return keys;
}

TEST_F(AccountServiceTest, AFirstStartMakesADeviceIdAndStoresItAtOnce)
{
    const std::optional<AccountState> stored = a.stored();
    ASSERT_TRUE(stored);
    // The pattern is that of a random (version 4) UUID in lower case: the third group starts with
    // 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(stored->deviceId)
                    .hasMatch());
    EXPECT_EQ(a.account->deviceId(), stored->deviceId);
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedOut);
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::disabled);
    a.restart();
    EXPECT_EQ(a.account->deviceId(), stored->deviceId);
}

// Each case writes the stored JSON directly and restarts, so the status can come only from what
// was read. Sync is idle only for the signed-in case and disabled for the others.
TEST_F(AccountServiceTest, TheStoredStateDecidesTheStartingStatus)
{
    struct Case {
        const char* name;
        const char* json;
        AccountStatus status;
        SyncStatus sync;
    };
    // The cases differ in what is absent or false. The third has an access token but no refresh
    // token, which already counts as a lost session; the fourth has a verified flag, but without
    // an address the device is simply signed out.
    const Case cases[] = {
        {"tokens and a verified e-mail",
         R"({"device_id":"d","email":"a@b.c","email_verified":true,"access_token":"x","refresh_token":"y"})",
         AccountStatus::signedIn, SyncStatus::idle},
        {"tokens but no verified e-mail",
         R"({"device_id":"d","email":"a@b.c","email_verified":false,"access_token":"x","refresh_token":"y"})",
         AccountStatus::awaitingEmailVerification, SyncStatus::disabled},
        {"a verified e-mail without both tokens",
         R"({"device_id":"d","email":"a@b.c","email_verified":true,"access_token":"x"})", AccountStatus::sessionExpired,
         SyncStatus::disabled},
        {"no e-mail", R"({"device_id":"d","email_verified":true})", AccountStatus::signedOut, SyncStatus::disabled},
    };
    for (const Case& c : cases) {
        a.storage->entries()[QStringLiteral("quillmere.account")] = QString::fromUtf8(c.json);
        a.restart();
        EXPECT_EQ(a.account->status().value(), c.status) << c.name;
        EXPECT_EQ(a.account->syncStatus().value(), c.sync) << c.name;
        // The id "d" is not one a device would make for itself, so finding it proves that the
        // entry was read and not replaced by a fresh state.
        EXPECT_EQ(a.account->deviceId(), QStringLiteral("d")) << c.name;
    }
}

TEST_F(AccountServiceTest, RegisteringVerifyingAndRestartingKeepsTheDeviceSignedIn)
{
    a.createVault(kPassword);
    waitForTask(a.account->registerAccount(kEmail, kPassword));
    EXPECT_EQ(a.account->status().value(), AccountStatus::awaitingEmailVerification);
    EXPECT_EQ(a.account->email(), kEmail);

    const FakeAccountRequest registration = server.requestsTo("POST", QStringLiteral("/auth/register")).at(0);
    const Json body = registration.json();
    EXPECT_EQ(keysOf(body), (std::set<std::string>{"email", "auth_key", "kdf", "kdf_salt", "wrapped_vault_key",
                                                   "recovery_wrapped_vault_key", "recovery_auth_key", "locale"}));
    // The request must carry the vault's own values unchanged, since a second device later opens
    // the vault key with what the server hands back.
    const VaultDocument& document = *a.vault->document();
    EXPECT_EQ(body["kdf"], document.kdf.toJson());
    EXPECT_EQ(jsonString(body["kdf_salt"]), document.kdfSalt);
    EXPECT_EQ(jsonString(body["wrapped_vault_key"]), document.wrappedVaultKey);
    EXPECT_EQ(jsonString(body["recovery_wrapped_vault_key"]), *document.recoveryWrappedVaultKey);
    EXPECT_EQ(jsonString(body["recovery_auth_key"]), *document.recoveryAuthKey);
    EXPECT_EQ(body["locale"], "de-DE");
    // The key travels as base64 text; decoded it must be exactly 32 bytes.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["auth_key"].get<std::string>())).size(), 32);

    waitForTask(a.account->verifyEmail(server.emailCode(kEmail)));
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedIn);
    // The sign-in started a sync at once.
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::syncing);
    // Waiting for this sync lets the one begun by the sign-in settle, so that the status can be
    // compared with idle without a race.
    waitForTask(a.account->syncNow());
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::idle);
    const qint64 id = server.account(kEmail)->id;
    EXPECT_EQ(a.account->session().userId(), QString::number(id));
    // The vault is bound to the account at sign-in, by the server's numeric id kept as a string.
    // Later sign-ins compare against it.
    EXPECT_EQ(a.vault->document()->accountId, QString::number(id));

    // The verification signed in with the key that registration sent.
    const Json login = server.requestsTo("POST", QStringLiteral("/auth/login")).at(0).json();
    EXPECT_EQ(login["auth_key"], body["auth_key"]);
    EXPECT_EQ(login["device"], jsonObject({{"id", a.account->deviceId()->toStdString()},
                                           {"name", "desk"},
                                           {"platform", "linux"},
                                           {"store", "direct"}}));
    // With no second factor given, the field is left out of the request altogether.
    EXPECT_FALSE(login.contains("totp"));

    const QString deviceId = *a.account->deviceId();
    a.restart(kPassword);
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedIn);
    EXPECT_EQ(a.account->email(), kEmail);
    EXPECT_EQ(a.account->deviceId(), deviceId);
    EXPECT_TRUE(a.debugLines.isEmpty());
    // The stored session works against the server.
    EXPECT_EQ(waitForTask(a.client->get(QStringLiteral("/account")))["user"]["id"], id);
}

TEST_F(AccountServiceTest, RegistrationRefusalsComeInOrderBeforeAnyRequest)
{
    a.createVault(kPassword);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* code;
    };
    // Kept aside because the setup below removes it, and the third case needs the real value back.
    const std::optional<QString> recoveryWrapped = a.vault->document()->recoveryWrappedVaultKey;
    // The cases depend on each other and must run in this order: each arrange step repairs the
    // rule reported before it. After "locked", the vault is opened; then the recovery key is put
    // back; then the account binding is cleared, which leaves only the wrong password.
    const Case cases[] = {
        // Each case also breaks every later rule; the earliest one is reported.
        {"locked", [&] { waitForTask(a.vault->lock()); }, "locked"},
        {"no recovery material", [&] {
             // The two breaks are set again after unlocking, so the case holds whatever locking
             // and unlocking do to the document.
             waitForTask(a.vault->unlock(kPassword));
             a.vault->document()->recoveryWrappedVaultKey.reset();
             a.vault->document()->accountId = QStringLiteral("42");
         }, "recovery_key_missing"},
        {"bound to an account", [&] { a.vault->document()->recoveryWrappedVaultKey = recoveryWrapped; }, "device_other_account"},
        {"wrong password", [&] { a.vault->document()->accountId.reset(); }, "wrong_password"},
    };
    a.vault->document()->accountId = QStringLiteral("42");
    a.vault->document()->recoveryWrappedVaultKey.reset();
    for (const Case& c : cases) {
        c.arrange();
        try {
            // The password is the wrong one in all four cases, so only the last, with nothing else
            // broken, may report it.
            waitForTask(a.account->registerAccount(kEmail, kOtherPassword));
            ADD_FAILURE() << c.name << " went through";
        } catch (const CodedException& e) {
            EXPECT_EQ(e.code(), QString::fromLatin1(c.code)) << c.name;
        }
    }
    // None of the refusals may cost a request: the rules are checked on the device alone.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedOut);
}

TEST_F(AccountServiceTest, ASecondDeviceSignsInAndAdoptsTheAccountsKeys)
{
    registerAndVerify(a);
    TestDevice b{server, QStringLiteral("laptop")};
    // The second vault starts with a different password, and so with keys of its own; signing in
    // has to replace them with the account's.
    b.createVault(kOtherPassword);
    waitForTask(b.account->signIn(kEmail, kPassword, std::nullopt));
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedIn);
    const VaultDocument& mine = *b.vault->document();
    EXPECT_EQ(mine.kdfSalt, a.vault->document()->kdfSalt);
    EXPECT_EQ(mine.wrappedVaultKey, a.vault->document()->wrappedVaultKey);
    EXPECT_EQ(mine.accountId, QString::number(server.account(kEmail)->id));
    EXPECT_TRUE(b.vault->isUnlocked());
    // The vault now opens with the account's password, and only with it.
    waitForTask(b.vault->lock());
    // failureOf yields a value only when the task failed, so false here means that the unlock
    // succeeded.
    EXPECT_FALSE(failureOf<VaultException>(b.vault->unlock(kPassword)));
    const Json login = server.requestsTo("POST", QStringLiteral("/auth/login")).back().json();
    EXPECT_EQ(login["device"]["id"], b.account->deviceId()->toStdString());
    EXPECT_EQ(login["email"], kEmail.toStdString());
    EXPECT_EQ(server.account(kEmail)->devices.size(), 2u);
}

TEST_F(AccountServiceTest, PreloginParametersBelowTheMinimumAreRefused)
{
    registerAndVerify(a);
    TestDevice b{server, QStringLiteral("laptop")};
    // Each entry breaks one rule. The memory of 19455 is one below the accepted 19456, one pass is
    // below two, and zero lanes is below one; the last has ample numbers but the wrong algorithm.
    const char* weak[] = {
        R"({"algo":"argon2id","m":19455,"t":2,"p":1})",
        R"({"algo":"argon2id","m":19456,"t":1,"p":1})",
        R"({"algo":"argon2id","m":19456,"t":2,"p":0})",
        R"({"algo":"argon2i","m":65536,"t":3,"p":1})",
    };
    for (const char* kdf : weak) {
        // The real prelogin answer is replaced by a canned one, so the device sees weak parameters
        // although the account was registered with others.
        server.inject(QStringLiteral("/auth/prelogin"),
                      FakeAccountFault::raw(200, QByteArray(R"({"kdf":)") + kdf + R"(,"kdf_salt":"c2FsdHNhbHRzYWx0c2FsdA=="})",
                                            "application/json"));
        const auto error = accountFailureOf(b.account->signIn(kEmail, kPassword, std::nullopt));
        ASSERT_TRUE(error) << kdf;
        EXPECT_EQ(error->code(), QStringLiteral("validation_failed")) << kdf;
        EXPECT_EQ(error->message(), QStringLiteral("kdf below contract minimum")) << kdf;
    }
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/login")), 1); // a's own sign-in only

    // More lanes than one are derived too: the login goes out (and the server refuses the key).
    server.inject(QStringLiteral("/auth/prelogin"),
                  FakeAccountFault::raw(200, R"({"kdf":{"m":19456,"t":2,"p":2},"kdf_salt":"c2FsdHNhbHRzYWx0c2FsdA=="})",
                                        "application/json"));
    const auto refused = accountFailureOf(b.account->signIn(kEmail, kPassword, std::nullopt));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("invalid_credentials"));
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/login")), 2);
}

// The second device has no vault at all, yet the refused login still moves it to waiting for the
// code and stores the address, because verifying needs to know which account the code is for.
TEST_F(AccountServiceTest, AnUnverifiedAccountWaitsForItsCode)
{
    a.createVault(kPassword);
    waitForTask(a.account->registerAccount(kEmail, kPassword));
    TestDevice b{server, QStringLiteral("laptop")};
    const auto error = accountFailureOf(b.account->signIn(kEmail, kPassword, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("email_unverified"));
    EXPECT_EQ(b.account->status().value(), AccountStatus::awaitingEmailVerification);
    EXPECT_EQ(b.stored()->email, kEmail);
    EXPECT_FALSE(b.stored()->emailVerified);

    // Verified there, the code leaves this device signed out: it has no registration key.
    waitForTask(b.account->verifyEmail(server.emailCode(kEmail)));
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedOut);
    EXPECT_TRUE(b.stored()->emailVerified);
    EXPECT_TRUE(server.account(kEmail)->verified);
}

TEST_F(AccountServiceTest, AVerificationAfterARestartLeavesTheDeviceSignedOut)
{
    a.createVault(kPassword);
    waitForTask(a.account->registerAccount(kEmail, kPassword));
    // The key that registration keeps for the automatic sign-in lives only in memory, so the
    // restart drops it while the waiting status comes back from storage.
    a.restart(kPassword);
    EXPECT_EQ(a.account->status().value(), AccountStatus::awaitingEmailVerification);
    waitForTask(a.account->resendCode());
    // Registration sent the first code and resending sent the second.
    EXPECT_EQ(server.account(kEmail)->codesSent, 2);
    waitForTask(a.account->verifyEmail(server.emailCode(kEmail)));
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedOut);
    EXPECT_TRUE(a.stored()->emailVerified);
    // Without the key no login can be tried, so verifying must not send one.
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/login")), 0);
    // Signing in with the password then works.
    waitForTask(a.account->signIn(kEmail, kPassword, std::nullopt));
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedIn);
}

TEST_F(AccountServiceTest, CodesWithoutARegistrationAreRefusedLocally)
{
    // The unary plus turns each lambda into a plain function pointer; two lambdas have different
    // types, and the list could not be formed from them as they are.
    for (auto call : {+[](AccountServiceImpl& s) { return s.verifyEmail(QStringLiteral("123456")); },
                      +[](AccountServiceImpl& s) { return s.resendCode(); }}) {
        const auto error = accountFailureOf(call(*a.account));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), QStringLiteral("validation_failed"));
        EXPECT_EQ(error->message(), QStringLiteral("no pending registration"));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountServiceTest, AVaultOfAnotherAccountIsRefusedBeforeAnyRequest)
{
    a.createVault(kPassword);
    a.vault->document()->accountId = QStringLiteral("7");
    // Stored in mixed case on purpose, so that the comparison below has to ignore case on both
    // sides.
    a.vault->document()->accountEmail = QStringLiteral("Ada@Example.org");
    const auto error = accountFailureOf(a.account->signIn(QStringLiteral("bob@example.org"), kPassword, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("device_other_account"));
    EXPECT_EQ(error->message(), QStringLiteral("this device holds the data of another account"));
    EXPECT_TRUE(server.requests().empty());

    // The same address in other case and with spaces is this vault's account.
    const auto unknown = accountFailureOf(a.account->signIn(QStringLiteral("  ADA@example.ORG "), kPassword, std::nullopt));
    ASSERT_TRUE(unknown);
    // This error comes from the server, where nobody is registered. It shows that the local check
    // let the address through, and the single prelogin is that of this second attempt.
    EXPECT_EQ(unknown->code(), QStringLiteral("invalid_credentials"));
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/prelogin")), 1);
}

// The address matches the vault's, so the check before the request passes and only the id in the
// login answer shows the mismatch. By then the server has opened a session, which has to be logged
// out.
TEST_F(AccountServiceTest, ALoginIntoAnotherAccountIdGivesTheSessionBack)
{
    registerAndVerify(a);
    TestDevice b{server, QStringLiteral("laptop")};
    b.createVault(kOtherPassword);
    b.vault->document()->accountId = QStringLiteral("999");
    b.vault->document()->accountEmail = kEmail;
    // Taken before the attempt, to show below that the refused login wrote nothing to the stored
    // state.
    const std::optional<AccountState> before = b.stored();
    server.clearRequests();

    const auto error = accountFailureOf(b.account->signIn(kEmail, kPassword, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("device_other_account"));
    const auto logouts = server.requestsTo("POST", QStringLiteral("/auth/logout"));
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(server.loggedOutTokens().size(), 1);
    // The logout must carry the token just issued. That token was never stored, so it has to be
    // passed explicitly.
    EXPECT_EQ(logouts[0].header("Authorization"), "Bearer " + server.loggedOutTokens()[0].toUtf8());
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/refresh")), 0);
    EXPECT_EQ(b.stored(), before);
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedOut);
    EXPECT_EQ(b.vault->document()->accountId, QStringLiteral("999"));
}

TEST_F(AccountServiceTest, AServerKeyThatTheWrapKeyCannotOpenFailsTheLogin)
{
    registerAndVerify(a);
    TestDevice b{server, QStringLiteral("laptop")};
    b.createVault(kOtherPassword);
    // The server now holds a key wrapped under the second device's password. The login itself
    // succeeds, but the key derived from the account's password cannot open what comes back.
    server.account(kEmail)->wrappedVaultKey = b.vault->document()->wrappedVaultKey;
    const auto error = accountFailureOf(b.account->signIn(kEmail, kPassword, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("vault_key_mismatch"));
    EXPECT_EQ(error->message(), QStringLiteral("the server vault key does not open with this password"));
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/logout")), 0);
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedOut);
    // The binding must stay unset after the failure, or this vault would be tied to an account
    // whose keys it never took over.
    EXPECT_FALSE(b.vault->document()->accountId);
}

TEST_F(AccountServiceTest, TwoFactorCodesAreAskedForAndChecked)
{
    registerAndVerify(a);
    server.enableTotp(kEmail);
    TestDevice b{server, QStringLiteral("laptop")};
    auto error = accountFailureOf(b.account->signIn(kEmail, kPassword, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("totp_required"));

    const QString right = server.totpCode(kEmail);
    QString wrong = right;
    // Changes only the first digit and keeps it a digit: "123456" becomes "223456" and "912345"
    // becomes "012345". The code is thus well formed but differs from the right one.
    wrong[0] = right[0] == QLatin1Char('9') ? QLatin1Char('0') : QChar(right[0].unicode() + 1);
    error = accountFailureOf(b.account->signIn(kEmail, kPassword, wrong));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("totp_invalid"));
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedOut);

    waitForTask(b.account->signIn(kEmail, kPassword, right));
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedIn);
    EXPECT_EQ(server.requestsTo("POST", QStringLiteral("/auth/login")).back().json()["totp"], right.toStdString());
}

TEST(FakeAccountServerTotp, CodesFollowRfc6238)
{
    // The SHA-1 test vectors of RFC 6238, appendix B, cut to six digits.
    const QByteArray secret = "12345678901234567890";
    // The times are Unix seconds; with steps of 30 seconds, 59 still lies in step 1. The codes
    // 081804 and 005924 also check that leading zeros are kept.
    const std::pair<qint64, const char*> vectors[] = {
        {59, "287082"}, {1111111109, "081804"}, {1111111111, "050471"}, {1234567890, "005924"}, {2000000000, "279037"},
    };
    for (const auto& [at, code] : vectors) {
        EXPECT_EQ(FakeAccountServer::totpCodeFor(secret, at), QString::fromLatin1(code)) << at;
    }
    // Twenty bytes are 160 bits, which make exactly 32 characters of five bits, so no padding is
    // involved.
    EXPECT_EQ(FakeAccountServer::base32("12345678901234567890"), QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
}

TEST_F(AccountServiceTest, ARefusedRefreshExpiresTheSession)
{
    registerAndVerify(a);
    const AccountState signedIn = *a.stored();
    // The refresh token is used once elsewhere; this device's next renewal is a reuse.
    waitForTask(a.client->post(QStringLiteral("/auth/refresh"),
                               jsonObject({{"refresh_token", signedIn.refreshToken->toStdString()}})));
    // An expired access token makes the next request try a renewal, and that renewal is what the
    // server refuses.
    server.expireAccessTokens();
    const auto error = accountFailureOf(a.client->get(QStringLiteral("/account")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("token_expired"));
    EXPECT_EQ(a.account->status().value(), AccountStatus::sessionExpired);
    EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::disabled);
    const AccountState after = *a.stored();
    // Both tokens go but the address stays, so the user can sign in again to the same account, and
    // the status reads as expired and not as signed out.
    EXPECT_FALSE(after.accessToken);
    EXPECT_FALSE(after.refreshToken);
    EXPECT_TRUE(after.sessionLost);
    EXPECT_EQ(after.email, kEmail);
    // The copy in memory must equal the stored one, or a later write would bring the dead tokens
    // back.
    EXPECT_EQ(a.account->session().state(), after);
    a.restart(kPassword);
    EXPECT_EQ(a.account->status().value(), AccountStatus::sessionExpired);

    // Signing in again clears the mark.
    waitForTask(a.account->signIn(kEmail, kPassword, std::nullopt));
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedIn);
    EXPECT_FALSE(a.stored()->sessionLost);
}

// The counterpart of the refused renewal: the request succeeds, both tokens are replaced, and the
// new pair has to reach storage and the session alike. An old refresh token kept in either place
// would be refused at the next renewal.
TEST_F(AccountServiceTest, RotatedTokensBecomeTheServicesState)
{
    registerAndVerify(a);
    const AccountState before = *a.stored();
    server.expireAccessTokens();
    waitForTask(a.client->get(QStringLiteral("/account")));
    const AccountState after = *a.stored();
    EXPECT_NE(after.accessToken, before.accessToken);
    EXPECT_NE(after.refreshToken, before.refreshToken);
    EXPECT_EQ(a.account->session().state(), after);
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedIn);
}

// Derived keys, the pending registration key and opened vault keys are wiped and freed on every
// path: the count of live secret buffers comes back to what the vaults themselves hold. (Buffers
// of the key-derivation worker are freed on its own thread, so the count is given time to settle.)
bool settlesAt(long expected)
{
    return QTest::qWaitFor([expected] { return liveSecretBuffers() == expected; }, 2000);
}

TEST_F(AccountServiceTest, NoKeyOutlivesTheStepThatNeededIt)
{
    registerAndVerify(a);
    server.enableTotp(kEmail);
    TestDevice b{server, QStringLiteral("laptop")};
    b.createVault(kOtherPassword);
    // The baseline is taken once both vaults are open, so their own keys are part of it. The count
    // is global to the process, which is why the exact number matters less than returning to it.
    const long held = liveSecretBuffers();

    EXPECT_TRUE(accountFailureOf(b.account->signIn(kEmail, QStringLiteral("not the password"), std::nullopt)));
    EXPECT_TRUE(settlesAt(held)) << "refused password";
    EXPECT_TRUE(accountFailureOf(b.account->signIn(kEmail, kPassword, std::nullopt)));
    EXPECT_TRUE(settlesAt(held)) << "second factor asked for";
    // The second vault still has its own password, since no sign-in has succeeded, so the
    // account's password is the wrong one here.
    EXPECT_TRUE(failureOf<VaultException>(b.account->registerAccount(QStringLiteral("bob@example.org"), kPassword)));
    EXPECT_TRUE(settlesAt(held)) << "registration with a wrong password";
    const QString wrapped = server.account(kEmail)->wrappedVaultKey;
    server.account(kEmail)->wrappedVaultKey = b.vault->document()->wrappedVaultKey;
    // A valid second factor is needed to get past the login and reach the step where the server's
    // key is opened.
    EXPECT_TRUE(accountFailureOf(b.account->signIn(kEmail, kPassword, server.totpCode(kEmail))));
    EXPECT_TRUE(settlesAt(held)) << "server key that does not open";
    server.account(kEmail)->wrappedVaultKey = wrapped;

    // A registration keeps exactly its key until the code comes, and a failed login drops it too.
    waitForTask(b.account->registerAccount(QStringLiteral("bob@example.org"), kOtherPassword));
    EXPECT_TRUE(settlesAt(held + 1)) << "pending registration";
    // The verification itself goes through, but the sign-in that follows it is refused. The
    // pending key must be freed then too.
    server.setLoginError(QStringLiteral("totp_setup_required"));
    const auto refused = accountFailureOf(b.account->verifyEmail(server.emailCode(QStringLiteral("bob@example.org"))));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("totp_setup_required"));
    EXPECT_TRUE(settlesAt(held)) << "verification whose login failed";
}

// A secure storage whose writes wait until the test lets them through.
class GatedStorage final : public FakeSecureStorage {
public:
    QCoro::Task<void> write(QString key, QString value) override
    {
        started << value;
        if (!gate.fired()) {
            // Waits on a copy held by the coroutine, which firing the member still wakes; the two
            // share one state.
            OnceEvent wait = gate;
            co_await wait;
        }
        co_await FakeSecureStorage::write(key, value);
    }

    OnceEvent gate;
    QStringList started;
};

TEST_F(AccountServiceTest, StateWritesReachTheStoreInTheOrderTheyWereMade)
{
    auto gated = std::make_shared<GatedStorage>();
    // The gate is open during the restart, because a device with empty storage writes its new id
    // at once and would otherwise wait forever. A fresh, closed gate is put in afterwards.
    gated->gate.fire();
    a.storage = gated;
    a.restart();
    gated->gate = OnceEvent();
    gated->started.clear();

    AccountState first = *a.account->session().state();
    first.email = QStringLiteral("first@example.org");
    AccountState second = first;
    second.email = QStringLiteral("second@example.org");
    // Neither task is awaited yet. Both calls run up to their first suspension, so the two writes
    // are pending together when the checks below are made.
    auto one = a.account->session().writeState(first);
    auto two = a.account->session().writeState(second);
    // The latest state is current at once; its write waits for the one before.
    EXPECT_EQ(a.account->email(), QStringLiteral("second@example.org"));
    // Only the first write has arrived; the second is held back by the session, not by the gate,
    // which would have recorded it.
    EXPECT_EQ(gated->started.size(), 1);
    gated->gate.fire();
    waitForTask(std::move(one));
    waitForTask(std::move(two));
    EXPECT_EQ(gated->started.size(), 2);
    // With both writes finished, the entry must hold the second state. Had they overtaken each
    // other, the older address would be left in storage.
    EXPECT_EQ(AccountState::fromJson(parseJson(gated->entries().value(QStringLiteral("quillmere.account")).toUtf8())),
              second);
}

} // namespace
} // namespace qm::test
