// Sign-in with an outside identity or a passkey against the fake account server, the identity
// coming back through the real hand-off of a "quillmere://" link to the running instance.

#include "account_test_device.h"
#include "passkey_test_platform.h"

#include "core/deep_links.h"
#include "core/social_identity.h"
#include "platform/single_instance_app_links.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCoro/QCoroNetworkReply>

#include <vector>

namespace qm::test {
namespace {

// Signs devices in with an outside identity or a passkey and checks how far that gets them. A
// start page is fetched over HTTP, its redirect link is passed to the running instance by a second
// one, and the resulting identity is exchanged for a session. Such an identity proves who the user
// is but cannot open the vault key, so a device without an open matching vault waits for the
// master password. Other tests cover linking, registration, refusals that give the session back,
// and the order of requests.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    // The keys come back in the order the object stores them. Expected lists such as code,
    // code_verifier, device, totp, auth_key are not alphabetical, so the comparisons pin the order
    // of the fields as well as their names.
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// The running instance and a browser: the browser loads the server's start page, and the link it
// is sent back to goes to the instance the way a second start of the program hands it over.
struct BrowserHandOff {
    // Wires the route a link takes: instance to link handler to flow. The lambdas capture this, so
    // the object has to stay where it was built.
    explicit BrowserHandOff(const QString& apiBase)
    {
        // It has to be the primary, or there would be no running instance for the later start to
        // hand its link to.
        EXPECT_EQ(waitForTask(instance.start({})), SingleInstanceAppLinks::Outcome::primary);
        // The handler takes the link the instance started with, if there was one, and a way to
        // subscribe to later ones. The returned Subscription cuts the connection when it is
        // released.
        links.attach(instance.initialLink(), [this](std::function<void(const QUrl&)> receive) {
            auto connection = QObject::connect(&instance, &AppLinks::linkReceived, receive);
            return Subscription([connection] { QObject::disconnect(connection); });
        });
        flow = std::make_shared<BrowserAuthFlow>(
            apiBase, [this](QUrl url) { return browse(std::move(url)); }, links.authReturns());
    }

    // Stands in for opening the system browser. The result tells the flow whether that worked,
    // while the identity itself arrives separately through the link.
    QCoro::Task<bool> browse(QUrl url)
    {
        opened << url;
        QNetworkRequest request(url);
        // Redirects are not followed: the target has the program's own scheme, which HTTP cannot
        // load, and the test needs the address from the header.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = http.get(request);
        auto answered = qCoro(reply).waitForFinished();
        co_await answered;
        // The header value is percent-encoded already, so it is parsed as such and not escaped a
        // second time.
        const QUrl back = QUrl::fromEncoded(reply->rawHeader("Location"));
        reply->deleteLater();
        // A page that does not redirect to the program still counts as opened; without a Location
        // header the scheme is empty and this branch is taken.
        if (back.scheme() != QLatin1String("quillmere")) {
            co_return true;
        }
        // The shared runtime directory is how the second start finds the running instance.
        SingleInstanceAppLinks second(runtime.path());
        // Kept fully encoded so that the query survives the hand-over as an argument unchanged.
        const QStringList arguments{back.toString(QUrl::FullyEncoded)};
        auto handing = second.start(arguments);
        const auto outcome = co_await handing;
        // Had the second start become the primary itself, the link would never have reached the
        // flow, so that counts as a failure.
        co_return outcome == SingleInstanceAppLinks::Outcome::handedOff;
    }

    // Declared before the instance, whose initialiser reads its path, and so removed after the
    // instance is gone.
    QTemporaryDir runtime;
    SingleInstanceAppLinks instance{runtime.path()};
    DeepLinkHandler links;
    QNetworkAccessManager http;
    QList<QUrl> opened;
    // Last of the members, so it is released first, before the link handler and the network
    // manager its callback relies on.
    std::shared_ptr<BrowserAuthFlow> flow;
};

// Two devices on one account: the first is registered and holds the vault key, the second starts
// with no vault. The browser is built from the server's address, so the server has to come first
// among the members.
class IdentitySignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerAndVerify(a);
        // The linked identity has a different e-mail from the account, so a sign-in that succeeds
        // must have matched the link and not the address.
        server.linkIdentity(kEmail, QStringLiteral("google"), QStringLiteral("ada.g@example.org"));
        server.setNextIdentity(QStringLiteral("ada.g@example.org"));
    }

    // Makes one full trip through the browser. It returns a value, so it cannot use ASSERT; the
    // fallback to a default identity lets the test go on to report the failure without reading an
    // empty optional.
    SocialIdentity obtain()
    {
        auto identity = waitForTask(browser.flow->signIn(SocialProvider::google));
        EXPECT_TRUE(identity.has_value());
        return identity.value_or(SocialIdentity{});
    }

    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
    TestDevice b{server, QStringLiteral("laptop")};
    BrowserHandOff browser{server.baseUrl().toString()};
};

TEST_F(IdentitySignInTest, ANewDeviceWaitsForTheMasterPasswordUntilOneOpensTheAccountKey)
{
    const SocialIdentity identity = obtain();
    // Exactly one page was opened, so the index below is valid and the flow did not start twice.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(browser.opened[0].path().endsWith(QLatin1String("/v1/auth/google/start")));

    // The server has accepted the identity, but this device has no vault key, so the session is
    // held back as pending.
    EXPECT_EQ(waitForTask(b.account->identity()->signInWithIdentity(identity, {})), GoogleSignInOutcome::passwordRequired);
    EXPECT_EQ(b.account->identity()->pendingIdentityEmail(), kEmail);
    // A pending sign-in does not count as signed in: the status changes only once the vault is
    // open.
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedOut);
    // The text form may end up in a log, so it must leave the access token out.
    EXPECT_FALSE(b.account->identity()->pending()->toString().contains(b.account->identity()->pending()->accessToken));
    const Json exchange = server.requestsTo("POST", QStringLiteral("/auth/exchange")).back().json();
    // Nothing derived from a password is sent when none was given.
    EXPECT_EQ(keysOf(exchange), (std::vector<std::string>{"code", "code_verifier", "device"}));
    EXPECT_EQ(keysOf(exchange["device"]), (std::vector<std::string>{"id", "name", "platform", "store"}));

    // A wrong password keeps the pending sign-in, so the right one still completes it.
    const auto wrong = accountFailureOf(b.account->identity()->completeGoogleSignIn(kOtherPassword));
    ASSERT_TRUE(wrong);
    // The code differs from the local wrong_password: here the account's sealed key was tried and
    // did not open.
    EXPECT_EQ(wrong->code(), QStringLiteral("vault_key_mismatch"));
    EXPECT_TRUE(b.account->identity()->pending().has_value());

    waitForTask(b.account->identity()->completeGoogleSignIn(kPassword));
    EXPECT_FALSE(b.account->identity()->pending().has_value());
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedIn);
    EXPECT_EQ(b.account->email(), kEmail);
    ASSERT_NE(b.vault->document(), nullptr);
    // The device adopts the account's sealed key as it is; sealing it again would produce a
    // different text.
    EXPECT_EQ(b.vault->document()->wrappedVaultKey, a.vault->document()->wrappedVaultKey);
    EXPECT_EQ(b.vault->document()->accountId, QString::number(server.account(kEmail)->id));
    b.settle();
}

TEST_F(IdentitySignInTest, ADeviceHoldingTheAccountKeySignsInOnlyWhileItsVaultIsOpen)
{
    waitForTask(a.account->signOut(false));
    // Reopens the vault that the sign-out locked. With the key at hand, the identity alone is
    // enough and no password is asked for.
    waitForTask(a.vault->unlock(kPassword));
    EXPECT_EQ(waitForTask(a.account->identity()->signInWithIdentity(obtain(), {})), GoogleSignInOutcome::signedIn);
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedIn);
    a.settle();

    waitForTask(a.account->signOut(false));
    // Makes sure the precondition holds: the same device with the same vault, now locked, has no
    // key to compare and must ask.
    ASSERT_FALSE(a.vault->isUnlocked());
    EXPECT_EQ(waitForTask(a.account->identity()->signInWithIdentity(obtain(), {})), GoogleSignInOutcome::passwordRequired);
}

TEST_F(IdentitySignInTest, CancellingGivesThePendingSessionBack)
{
    // With nothing pending, cancelling is allowed and sends no logout.
    waitForTask(b.account->identity()->cancelGoogleSignIn());
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/logout")), 0);

    EXPECT_EQ(waitForTask(b.account->identity()->signInWithIdentity(obtain(), {})), GoogleSignInOutcome::passwordRequired);
    // Copied now, because cancelling clears the pending sign-in it is read from.
    const QString token = b.account->identity()->pending()->accessToken;
    const int live = server.liveSessions();
    waitForTask(b.account->identity()->cancelGoogleSignIn());
    EXPECT_FALSE(b.account->identity()->pending().has_value());
    // The token that was logged out is the pending one, and the count below drops by exactly one,
    // so the other sessions were left alone.
    EXPECT_EQ(server.loggedOutTokens().back(), token);
    EXPECT_EQ(server.liveSessions(), live - 1);
    const auto none = accountFailureOf(b.account->identity()->completeGoogleSignIn(kPassword));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->message(), QStringLiteral("no pending Google sign-in"));
}

TEST_F(IdentitySignInTest, AnUnlinkedIdentityOfAnAccountNeedsItsPasswordAsLinkProof)
{
    // The identity now has the account's own e-mail but is not linked to it. A matching address
    // alone must not grant access.
    server.setNextIdentity(kEmail);
    SocialIdentity identity = obtain();
    const auto asked = accountFailureOf(b.account->identity()->signInWithIdentity(identity, {}));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->code(), QStringLiteral("link_proof_required"));
    // The failure carries the address, which the caller needs for the second attempt.
    EXPECT_EQ(asked->email(), kEmail);

    // Without the e-mail the server named there is nothing to prove the password against.
    server.clearRequests();
    // The three slots are the account password used as link proof, the password of this device's
    // vault used to register, and the two-factor code. Here only the first is set, and the
    // identity has no e-mail yet.
    const auto noEmail = accountFailureOf(b.account->identity()->signInWithIdentity(identity, {kPassword, {}, {}}));
    ASSERT_TRUE(noEmail);
    EXPECT_EQ(noEmail->message(), QStringLiteral("no e-mail for the link proof"));
    EXPECT_TRUE(server.requests().empty());

    // The outer blanks and capitals check that the address is trimmed and lower-cased; the
    // prelogin below receives it in the account's spelling.
    identity = identity.withEmail(QStringLiteral("  ADA@example.org "));
    server.enableTotp(kEmail);
    EXPECT_EQ(waitForTask(b.account->identity()->signInWithIdentity(identity, {kPassword, {}, server.totpCode(kEmail)})),
              GoogleSignInOutcome::signedIn);
    // front() is the first prelogin since the log was cleared. It is needed because the link proof
    // is derived from the password before the exchange.
    EXPECT_EQ(server.requestsTo("POST", QStringLiteral("/auth/prelogin")).front().json()["email"], kEmail.toStdString());
    const Json exchange = server.requestsTo("POST", QStringLiteral("/auth/exchange")).back().json();
    // The two extra fields appear because a code and a link password were given; compare the three
    // fields of a plain exchange.
    EXPECT_EQ(keysOf(exchange), (std::vector<std::string>{"code", "code_verifier", "device", "totp", "auth_key"}));
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedIn);
    // The proof also links the identity, so a later sign-in with it needs no proof.
    EXPECT_TRUE(server.account(kEmail)->identities.contains(QStringLiteral("google")));
    b.settle();
}

TEST_F(IdentitySignInTest, ALinkProofWhoseCompletionFailsLeavesTheSignInPending)
{
    server.setNextIdentity(kEmail);
    // The address is set at once, so the first attempt already carries everything the link proof
    // needs.
    const SocialIdentity identity = obtain().withEmail(kEmail);
    // The server proves the link but refuses the completion's prelogin: the user is asked again.
    server.onRequest = [this](const FakeAccountRequest& request) {
        if (request.path == QLatin1String("/auth/exchange")) {
            // Prelogin runs twice, once for the link proof and once to complete the sign-in.
            // Injecting from inside the exchange hits the second; set up beforehand, the error
            // would have struck the first.
            server.inject(QStringLiteral("/auth/prelogin"), FakeAccountFault::error(503, QStringLiteral("unavailable")));
        }
    };
    // The failure is not thrown: the link has been made and the session exists, so the caller is
    // told to ask for the password.
    EXPECT_EQ(waitForTask(b.account->identity()->signInWithIdentity(identity, {kPassword, {}, {}})),
              GoogleSignInOutcome::passwordRequired);
    // Removed so that later requests do not arm the fault again.
    server.onRequest = nullptr;
    EXPECT_EQ(b.account->identity()->pendingIdentityEmail(), kEmail);
    // The pending session is finished without another exchange or browser trip.
    waitForTask(b.account->identity()->completeGoogleSignIn(kPassword));
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedIn);
    b.settle();
}

TEST_F(IdentitySignInTest, AnIdentityWithoutAccountRegistersThisDevicesVault)
{
    server.setNextIdentity(QStringLiteral("new@example.org"));
    const SocialIdentity identity = obtain();
    // Without a vault password the client does not register on its own; it reports that no account
    // exists so the caller can ask.
    const auto missing = accountFailureOf(b.account->identity()->signInWithIdentity(identity, {}));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), QStringLiteral("account_not_found"));

    b.createVault(kOtherPassword);
    server.clearRequests();
    // The password for registering is checked against the local vault first, so a mistyped one
    // cannot create an account that the vault does not match.
    const auto wrong = failureOf<VaultException>(b.account->identity()->signInWithIdentity(identity, {{}, kPassword, {}}));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->code(), QStringLiteral("wrong_password"));
    EXPECT_TRUE(server.requests().empty());

    EXPECT_EQ(waitForTask(b.account->identity()->signInWithIdentity(identity, {{}, kOtherPassword, {}})), GoogleSignInOutcome::signedIn);
    const Json exchange = server.requestsTo("POST", QStringLiteral("/auth/exchange")).back().json();
    // The registration data travels in an object of its own, and there is no auth_key at the top
    // level, since there is no account to prove anything to.
    EXPECT_EQ(keysOf(exchange), (std::vector<std::string>{"code", "code_verifier", "device", "register"}));
    EXPECT_EQ(keysOf(exchange["register"]),
              (std::vector<std::string>{"auth_key", "kdf", "kdf_salt", "wrapped_vault_key", "recovery_wrapped_vault_key",
                                        "recovery_auth_key", "locale"}));
    const FakeAccountServer::Account* made = server.account(QStringLiteral("new@example.org"));
    ASSERT_NE(made, nullptr);
    // The new account takes over the vault that already exists on the device, sealed key included.
    EXPECT_EQ(made->wrappedVaultKey, b.vault->document()->wrappedVaultKey);
    EXPECT_EQ(made->locale, QStringLiteral("de-DE"));
    b.settle();
}

TEST_F(IdentitySignInTest, AnIdentityOfAnotherAccountGivesItsSessionBack)
{
    b.createVault(kOtherPassword);
    // Binds the vault to an account id that is not the one the identity belongs to.
    waitForTask(b.vault->bindAccount(QStringLiteral("999999"), QStringLiteral("other@example.org")));
    const auto refused = accountFailureOf(b.account->identity()->signInWithIdentity(obtain(), {}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("device_other_account"));
    // The exchange had already opened a session, so refusing must end it; otherwise it would stay
    // alive on the server unused.
    EXPECT_EQ(server.loggedOutTokens().size(), 1);
    EXPECT_FALSE(b.account->identity()->pending().has_value());
}

TEST_F(IdentitySignInTest, AnUnverifiedAccountWaitsForItsCode)
{
    auto platform = std::make_shared<TestPasskeyPlatform>();
    const SocialIdentity identity = obtain();
    // Pairs each path to be refused with the call that reaches it, so both ways of signing in must
    // treat an unverified account alike.
    const std::vector<std::pair<QString, std::function<QCoro::Task<>()>>> signIns{
        {QStringLiteral("/auth/exchange"),
         [&]() -> QCoro::Task<> { co_await b.account->identity()->signInWithIdentity(identity, {}); }},
        {QStringLiteral("/auth/passkey"), [&]() -> QCoro::Task<> { co_await b.account->identity()->signInWithPasskey(platform); }},
    };
    for (const auto& [path, signIn] : signIns) {
        // Clears the waiting state left by the previous round, so the status check cannot pass on
        // an old value.
        waitForTask(b.account->signOut(false));
        server.inject(path, FakeAccountFault::error(403, QStringLiteral("email_unverified")));
        const auto failure = accountFailureOf(signIn());
        ASSERT_TRUE(failure) << path.toStdString();
        EXPECT_EQ(failure->code(), QStringLiteral("email_unverified"));
        // The failure is reported and the state changes too, so the program can go on to ask for
        // the e-mail code.
        EXPECT_EQ(b.account->status().value(), AccountStatus::awaitingEmailVerification) << path.toStdString();
    }
}

TEST_F(IdentitySignInTest, ProvidersAreReadLeniently)
{
    struct Case {
        const char* name;
        Json providers;
        std::set<SocialProvider> expected;
    };
    // A provider counts only if its name is known and its web field is the boolean true: the
    // number 1 does not pass, nor does a plain string. One malformed entry does not spoil the
    // others, and a list in place of a map yields the empty set.
    const std::vector<Case> cases{
        {"both offered", Json{{"google", {{"web", true}}}, {"apple", {{"web", true}}}},
         {SocialProvider::google, SocialProvider::apple}},
        {"web false, not a map, unknown name",
         Json{{"google", {{"web", false}}}, {"apple", "yes"}, {"github", {{"web", true}}}},
         {}},
        {"web not exactly true", Json{{"google", {{"web", 1}}}, {"apple", {{"web", true}}}}, {SocialProvider::apple}},
        {"not a map", Json::array({"google"}), {}},
    };
    for (const Case& c : cases) {
        server.providers = c.providers;
        EXPECT_EQ(waitForTask(b.account->identity()->browserProviders()), c.expected) << c.name;
    }
    // The list is needed before anyone is signed in, so it is asked for without a token.
    EXPECT_TRUE(server.requestsTo("GET", QStringLiteral("/auth/providers")).back().header("Authorization").isEmpty());
}

TEST_F(IdentitySignInTest, LinkingAndUnlinkingNeedThePassword)
{
    server.setNextIdentity(QStringLiteral("ada.apple@example.org"));
    // Counts how often the browser step runs, to show whether it was reached at all.
    int obtained = 0;
    auto viaBrowser = [&]() -> QCoro::Task<std::optional<SocialIdentity>> {
        ++obtained;
        auto identity = co_await browser.flow->signIn(SocialProvider::apple);
        co_return identity;
    };
    // Linking takes a function, not a finished identity, so that the password can be checked
    // before the user is sent to the browser.
    const auto wrong = failureOf<VaultException>(a.account->identity()->linkIdentity(kOtherPassword, viaBrowser));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->code(), QStringLiteral("wrong_password"));
    // Zero runs: the wrong password stopped the link before the browser step.
    EXPECT_EQ(obtained, 0);

    auto cancelled = []() -> QCoro::Task<std::optional<SocialIdentity>> { co_return std::nullopt; };
    // An empty identity means the user gave up, which yields false and sends no link request.
    EXPECT_FALSE(waitForTask(a.account->identity()->linkIdentity(kPassword, cancelled)));
    EXPECT_EQ(server.count("POST", QStringLiteral("/account/apple")), 0);

    EXPECT_TRUE(waitForTask(a.account->identity()->linkIdentity(kPassword, viaBrowser)));
    EXPECT_EQ(waitForTask(a.account->identity()->linkedProviders()), (std::set<SocialProvider>{SocialProvider::google, SocialProvider::apple}));
    waitForTask(a.account->identity()->unlinkProvider(SocialProvider::google, kPassword));
    EXPECT_EQ(waitForTask(a.account->identity()->linkedProviders()), (std::set<SocialProvider>{SocialProvider::apple}));
    // The DELETE request has a body, because the password proof must reach the server for
    // unlinking too.
    EXPECT_TRUE(server.requestsTo("DELETE", QStringLiteral("/account/google")).back().json().contains("current_auth_key"));
}

// Nothing is registered in advance here; the test does it itself. The one platform object is
// shared by the devices, which lets a passkey created on the first be presented on the others.
class PasskeySignInTest : public ::testing::Test {
protected:
    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
    std::shared_ptr<TestPasskeyPlatform> platform = std::make_shared<TestPasskeyPlatform>();
};

TEST_F(PasskeySignInTest, APasskeyAddedHereSignsInAnotherDevice)
{
    registerAndVerify(a);
    const auto added = waitForTask(a.account->credentials()->addPasskey(kPassword, platform));
    ASSERT_TRUE(added);
    // The passkey takes the name of the device it was made on.
    EXPECT_EQ(added->name, QStringLiteral("desk"));

    TestDevice b{server, QStringLiteral("laptop")};
    // A passkey proves the account but holds no vault key, so a new device ends up in the same
    // pending state as with an outside identity.
    EXPECT_EQ(waitForTask(b.account->identity()->signInWithPasskey(platform)), GoogleSignInOutcome::passwordRequired);
    EXPECT_EQ(b.account->identity()->pendingIdentityEmail(), kEmail);
    EXPECT_EQ(keysOf(server.requestsTo("POST", QStringLiteral("/auth/passkey")).back().json()),
              (std::vector<std::string>{"ticket", "credential", "device"}));
    // Passkey sign-ins are completed by the same call as Google ones, since both leave the same
    // kind of pending session.
    waitForTask(b.account->identity()->completeGoogleSignIn(kPassword));
    EXPECT_EQ(b.account->status().value(), AccountStatus::signedIn);
    b.settle();

    // A cancelled prompt asks the server nothing more and has no outcome.
    platform->cancel = true;
    TestDevice c{server, QStringLiteral("tablet")};
    EXPECT_FALSE(waitForTask(c.account->identity()->signInWithPasskey(platform)).has_value());
    // Still one, from the second device's sign-in: the cancelled prompt produced no credential to
    // send.
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/passkey")), 1);

    // A platform failure reaches the caller as it came.
    platform->cancel = false;
    // The cancel flag is cleared first, so the failure is what the prompt produces and not an
    // empty result.
    platform->failure = PasskeyPlatformError::unsupported;
    EXPECT_TRUE(failureOf<PasskeyPlatformException>(c.account->identity()->signInWithPasskey(platform)));

    // A platform without passkeys says so before asking the server anything.
    platform->failure.reset();
    // The failure is reset before this, so the refusal below comes from the platform's absence
    // alone.
    platform->present = false;
    server.clearRequests();
    const auto absent = failureOf<PasskeyPlatformException>(c.account->identity()->signInWithPasskey(platform));
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->code(), QStringLiteral("unsupported"));
    // Not even the options were requested, unlike in the cancelled case, where the prompt comes
    // after them.
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/passkey/options")), 0);
}

} // namespace
} // namespace qm::test
