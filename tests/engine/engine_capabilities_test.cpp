/*
 * Tests the adapters between the engine's account services and the app's sign-in, passkey and
 * key-install actions. Social sign-in runs through a real BrowserAuthFlow: the fixture's browse()
 * plays the browser and hands its answer to the deep link handler, from where the flow takes the
 * code to the fake account service. That fake records what it receives and can be told to fail, so
 * tests can count browser openings, server requests and sign-in attempts. The last test starts a
 * whole engine and checks that the adapters get installed in its service bundle.
 */
#include "engine/engine_capabilities.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "core/deep_links.h"
#include "core/contracts/engine_services.h"
#include "engine/engine.h"
#include "support/minimal_services.h"
#include "engine/passkey_platform.h"

#include "platform/passkey_authenticator.h"
#include "support/fake_terminal_session.h"
#include "support/recording_http_server.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The sign-in side of the account service, as far as the adapters use it: the providers come from
// a fake account server over HTTP; the other operations record their calls.
class FakeAccountSignIn : public AccountIdentityService, public AccountCredentialService {
public:
    explicit FakeAccountSignIn(QUrl server) : server_(std::move(server)) {}

    QCoro::Task<std::set<SocialProvider>> browserProviders() override
    {
        QUrl url = server_;
        url.setPath(QStringLiteral("/v1/auth/providers"));
        // The coroutine owns the reply, which is deleted on each way out, the throw included.
        std::unique_ptr<QNetworkReply> reply(network_.get(QNetworkRequest(url)));
        co_await reply.get();
        // An HTTP error status such as 500 counts as an error here too, so the adapter sees an
        // AccountException.
        if (reply->error() != QNetworkReply::NoError) {
            throw AccountException(QStringLiteral("network"));
        }
        const Json body = parseJson(reply->readAll());
        std::set<SocialProvider> providers;
        for (const auto& [name, entry] : body.at("providers").items()) {
            const auto provider = enumFromName<SocialProvider>(QString::fromStdString(name));
            // Unknown provider names are skipped. The is_object() check has to come before
            // value(), which throws on anything but an object.
            if (provider && entry.is_object() && entry.value("web", false)) {
                providers.insert(*provider);
            }
        }
        co_return providers;
    }

    // Records the identity and the proofs before it throws or answers, so failed attempts are
    // counted as well.
    QCoro::Task<GoogleSignInOutcome> signInWithIdentity(SocialIdentity identity, SignInProofs proofs) override
    {
        identities.push_back(identity);
        proofsSeen.push_back(proofs);
        if (signInError) {
            throw *signInError;
        }
        co_return signInOutcome;
    }
    std::optional<QString> pendingIdentityEmail() const override { return pendingEmail; }
    QCoro::Task<> completeGoogleSignIn(QString) override
    {
        ++completed;
        co_return;
    }
    QCoro::Task<> cancelGoogleSignIn() override
    {
        ++cancelled;
        co_return;
    }
    // Linking succeeds exactly when the callback delivers an identity; a cancelled browser gives
    // none, hence false.
    QCoro::Task<bool> linkIdentity(QString, IdentityObtainer obtain) override
    {
        const auto identity = co_await obtain();
        co_return identity.has_value();
    }
    QCoro::Task<> unlinkProvider(SocialProvider, QString) override { co_return; }
    QCoro::Task<std::set<SocialProvider>> linkedProviders() override
    {
        std::set<SocialProvider> copy = linked;
        co_return copy;
    }

    // Passes a dummy challenge to the platform: no answer means that the user cancelled, and an
    // exception from the platform goes through to the adapter.
    QCoro::Task<std::optional<GoogleSignInOutcome>> signInWithPasskey(std::shared_ptr<PasskeyPlatform> platform) override
    {
        Json options = Json::object({{"challenge", "c"}});
        const auto answer = co_await platform->authenticate(std::move(options));
        if (!answer) {
            co_return std::nullopt;
        }
        co_return GoogleSignInOutcome::signedIn;
    }
    QCoro::Task<std::vector<AccountPasskey>> listPasskeys() override { co_return {}; }
    QCoro::Task<std::optional<AccountPasskey>> addPasskey(QString, std::shared_ptr<PasskeyPlatform> platform) override
    {
        Json options = Json::object({{"challenge", "c"}});
        const auto answer = co_await platform->registerCredential(std::move(options));
        if (!answer) {
            co_return std::nullopt;
        }
        co_return AccountPasskey{QStringLiteral("pk1"), QStringLiteral("Quillmere")};
    }
    QCoro::Task<AccountPasskey> renamePasskey(QString id, QString name) override { co_return AccountPasskey{id, name}; }
    QCoro::Task<> deletePasskey(QString, QString) override
    {
        // The co_return after the throw makes this function a coroutine, so the exception reaches
        // the caller on awaiting the task and not at the call itself.
        throw AccountException(QStringLiteral("wrong_password"));
        co_return;
    }
    QCoro::Task<bool> totpEnabled() override { co_return true; }
    QCoro::Task<TotpEnrolment> totpEnable(QString) override { co_return TotpEnrolment{}; }
    QCoro::Task<QStringList> totpConfirm(QString) override { co_return QStringList{}; }
    QCoro::Task<> totpDisable(TotpDisableProof) override { co_return; }
    QCoro::Task<> recoverStart(QString) override { co_return; }
    QCoro::Task<> recoverFinish(QString, QString, QString, QString) override { co_return; }
    QCoro::Task<QString> rotateRecoveryKey(QString) override { co_return QString(); }

    std::vector<SocialIdentity> identities;
    std::vector<SignInProofs> proofsSeen;
    std::optional<AccountException> signInError;
    GoogleSignInOutcome signInOutcome = GoogleSignInOutcome::signedIn;
    std::optional<QString> pendingEmail;
    std::set<SocialProvider> linked;
    int completed = 0;
    int cancelled = 0;

private:
    QUrl server_;
    QNetworkAccessManager network_;
};

// The social adapter over a browser flow whose "browser" answers at once with a code and a clock
// that the test moves.
class SocialSignInTest : public ::testing::Test {
protected:
    SocialSignInTest()
    {
        // Reads providersStatus on each request, so a test can switch the server between failure
        // and success midway. Google is offered for the web and Apple is not.
        server.setHandler([this](const test::RecordedRequest& request) -> std::optional<test::FakeResponse> {
            if (request.path == QLatin1String("/v1/auth/providers")) {
                return test::FakeResponse{providersStatus, R"({"providers":{"google":{"web":true},"apple":{"web":false}}})"};
            }
            return test::FakeResponse{404, {}};
        });
    }

    // Answers before it returns, by sending the link that a real browser would open after the
    // sign-in. The state is copied from the opened address so that the flow can match the answer
    // to its request. The code holds the running count, "code1" and then "code2", which lets a
    // test tell a reused identity from a new one.
    QCoro::Task<bool> browse(QUrl url)
    {
        ++browserOpens;
        if (browserError) {
            links.handle(QUrl(QStringLiteral("quillmere://auth?error=%1&state=%2")
                                  .arg(*browserError, QUrlQuery(url).queryItemValue(QStringLiteral("state")))));
            co_return true;
        }
        links.handle(QUrl(QStringLiteral("quillmere://auth?code=code%1&state=%2")
                              .arg(browserOpens)
                              .arg(QUrlQuery(url).queryItemValue(QStringLiteral("state")))));
        co_return true;
    }

    std::optional<GoogleSignInOutcome> signIn(SignInProofs proofs = {})
    {
        return test::waitForTask(actions.signIn(std::move(proofs)));
    }

    // The order of the members below matters: account and browser read the server's address while
    // they are constructed, browser also needs links, and actions needs both of them.
    test::RecordingHttpServer server;
    int providersStatus = 200;
    DeepLinkHandler links;
    int browserOpens = 0;
    std::optional<QString> browserError;
    // Moved by hand, so that minutes pass without waiting. The adapter reads it through the lambda
    // given to `actions`.
    std::chrono::steady_clock::time_point now{};
    std::shared_ptr<FakeAccountSignIn> account = std::make_shared<FakeAccountSignIn>(server.baseUrl());
    std::shared_ptr<BrowserAuthFlow> browser = std::make_shared<BrowserAuthFlow>(
        server.baseUrl().toString(), [this](QUrl url) { return browse(url); }, links.authReturns(), 5s);
    EngineGoogleSignInActions actions{account, browser, [this] { return now; }};
};

TEST_F(SocialSignInTest, TheIdentityServesASecondStepOnlyWithProofAndUnder300Seconds)
{
    // With this answer the sign-in stays unfinished, and the adapter holds on to the identity for
    // a second step.
    account->signInOutcome = GoogleSignInOutcome::passwordRequired;
    EXPECT_EQ(signIn(), GoogleSignInOutcome::passwordRequired);
    EXPECT_EQ(browserOpens, 1);

    // 299 s later with a second factor: the same identity, no browser.
    now += 299s;
    EXPECT_EQ(signIn(SignInProofs{std::nullopt, std::nullopt, QStringLiteral("123456")}), GoogleSignInOutcome::passwordRequired);
    EXPECT_EQ(browserOpens, 1);
    ASSERT_EQ(account->identities.size(), 2u);
    EXPECT_EQ(account->identities[1].code, account->identities[0].code);
    EXPECT_EQ(account->proofsSeen[1].totp, QStringLiteral("123456"));

    // Without any proof the browser opens even with a fresh identity.
    EXPECT_EQ(signIn(), GoogleSignInOutcome::passwordRequired);
    EXPECT_EQ(browserOpens, 2);

    // Exactly 300 s is stale.
    now += 300s;
    // The identity in use was fetched by the previous call, so its age is counted from there and
    // not from the start of the test.
    EXPECT_EQ(signIn(SignInProofs{QStringLiteral("link"), std::nullopt, std::nullopt}), GoogleSignInOutcome::passwordRequired);
    EXPECT_EQ(browserOpens, 3);

    // A completed sign-in forgets the identity.
    account->signInOutcome = GoogleSignInOutcome::signedIn;
    // The clock has not moved since the third opening, so the proof still finds a fresh identity
    // and the count stays at 3. That call completes the sign-in, and the next one, with the same
    // proof, has to open the browser a fourth time.
    EXPECT_EQ(signIn(SignInProofs{QStringLiteral("link"), std::nullopt, std::nullopt}), GoogleSignInOutcome::signedIn);
    EXPECT_EQ(browserOpens, 3);
    EXPECT_EQ(signIn(SignInProofs{QStringLiteral("link"), std::nullopt, std::nullopt}), GoogleSignInOutcome::signedIn);
    EXPECT_EQ(browserOpens, 4);
}

TEST_F(SocialSignInTest, AnAccountErrorWithAnEmailNamesTheIdentitysAccount)
{
    account->signInError = AccountException(QStringLiteral("link_required"), {}, QStringLiteral("a@example.org"));
    // The call still throws; the address is kept beside the exception for a later linkEmail().
    EXPECT_THROW(signIn(), AccountException);
    EXPECT_EQ(actions.linkEmail(), QStringLiteral("a@example.org"));
    test::waitForTask(actions.cancel());
    // Cancelling clears the address in the adapter and is also passed on to the account service.
    EXPECT_EQ(actions.linkEmail(), std::nullopt);
    EXPECT_EQ(account->cancelled, 1);
}

TEST_F(SocialSignInTest, BrowserFailuresBecomeAccountCodes)
{
    // Pairs what the browser link reports with the code that the caller must see.
    struct Case {
        QString serverError;
        std::optional<QString> accountCode; // none: cancelled, no error
    };
    const Case cases[] = {
        {QStringLiteral("unavailable"), QStringLiteral("social_unavailable")},
        {QStringLiteral("expired"), QStringLiteral("social_failed")},
        {QStringLiteral("boom"), QStringLiteral("social_failed")},
        {QStringLiteral("access_denied"), std::nullopt},
    };
    for (const auto& c : cases) {
        browserError = c.serverError;
        if (!c.accountCode) {
            // Declined consent is the user's own choice, so it comes back as an empty result and
            // not as an exception.
            EXPECT_EQ(signIn(), std::nullopt);
            continue;
        }
        try {
            signIn();
            ADD_FAILURE() << c.serverError.toStdString();
        } catch (const AccountException& e) {
            EXPECT_EQ(e.code(), *c.accountCode);
            // The message is the browser flow's code.
            EXPECT_EQ(e.message(), c.serverError == QLatin1String("boom") ? QStringLiteral("failed") : c.serverError);
        }
    }
    // None of these cases got as far as the account service: without a code from the browser there
    // is no identity to send.
    EXPECT_TRUE(account->identities.empty());
}

TEST_F(SocialSignInTest, OfferedByServerAsksOnceForConcurrentCallersAndForgetsFailures)
{
    std::optional<bool> first;
    std::optional<bool> second;
    // The lambda captures nothing and takes its targets by reference, so the coroutine refers to
    // locals of the test, which outlive it. Both tasks start at once, and the second call arrives
    // while the first request is still open.
    auto ask = [](SocialSignInActions& a, std::optional<bool>& out) -> QCoro::Task<> { out = co_await a.offeredByServer(); };
    auto t1 = ask(actions, first);
    auto t2 = ask(actions, second);
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    // One request served both callers.
    EXPECT_EQ(server.requests().size(), 1);
    // Cached after success.
    EXPECT_TRUE(test::waitForTask(actions.offeredByServer()));
    EXPECT_EQ(server.requests().size(), 1);

    // Apple is not offered for the browser; a failure reads as false and is asked again.
    providersStatus = 500;
    // A new adapter has no cached answer of its own, although it shares the account service with
    // `actions`.
    EngineSocialSignInActions apple(SocialProvider::apple, account, std::make_shared<AppleSignInSource>(StoreChannel::direct),
                                    browser);
    EXPECT_FALSE(test::waitForTask(apple.offeredByServer()));
    providersStatus = 200;
    EXPECT_FALSE(test::waitForTask(apple.offeredByServer()));
    // One request from before, one that failed with 500 and one repeated after it. Had the failure
    // been cached, the count would be 2. The last answer is false for another reason: the server
    // does list Apple, but with web off.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(SocialSignInTest, LinkingObtainsAnIdentityThroughTheBrowser)
{
    // The fake service calls back for an identity, which opens the browser once.
    EXPECT_TRUE(test::waitForTask(actions.link(QStringLiteral("pw"))));
    EXPECT_EQ(browserOpens, 1);
    browserError = QStringLiteral("access_denied");
    // Access denied during linking gives false and raises no error.
    EXPECT_FALSE(test::waitForTask(actions.link(QStringLiteral("pw"))));
    account->linked = {SocialProvider::google};
    EXPECT_TRUE(test::waitForTask(actions.isLinked()));
}

TEST(PasskeyActions, PlatformFailuresBecomePasskeyCodesAndCancelIsNone)
{
    // Nothing has to listen at this address: of the fake's operations only browserProviders uses
    // the network.
    auto account = std::make_shared<FakeAccountSignIn>(QUrl(QStringLiteral("http://127.0.0.1:1")));
    auto authenticator = std::make_shared<FakePasskeyAuthenticator>();
    EnginePasskeyActions actions(account, account,
                                 std::make_shared<NativePasskeyPlatform>(StoreChannel::direct, [authenticator] { return authenticator; }));

    EXPECT_EQ(test::waitForTask(actions.signIn()), GoogleSignInOutcome::signedIn);
    // Without a response the authenticator acts like a user who closes the prompt.
    authenticator->response.reset();
    EXPECT_EQ(test::waitForTask(actions.add(QStringLiteral("pw"))), std::nullopt);

    // The platform's code gets the prefix "passkey_", so "timeout" arrives as "passkey_timeout",
    // and its message is kept. The response is still unset here, which shows that a failure is not
    // mistaken for a cancel.
    for (const char* code : {"timeout", "no_credential", "excluded"}) {
        authenticator->failure = QString::fromLatin1(code);
        try {
            test::waitForTask(actions.add(QStringLiteral("pw")));
            ADD_FAILURE() << code;
        } catch (const AccountException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("passkey_") + QString::fromLatin1(code));
            EXPECT_EQ(e.message(), QStringLiteral("fake authenticator failed"));
        }
    }
    // Other errors pass unchanged.
    try {
        // The error comes from the account service and not from the platform, so its code gets no
        // prefix.
        test::waitForTask(actions.remove(QStringLiteral("pk1"), QStringLiteral("pw")));
        ADD_FAILURE();
    } catch (const AccountException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("wrong_password"));
    }

    // This desktop's platform: every request is "passkey_unsupported".
    EnginePasskeyActions desktop(account, account, std::make_shared<NativePasskeyPlatform>(
                                            StoreChannel::direct, [] { return std::make_shared<UnsupportedPasskeyAuthenticator>(); }));
    try {
        test::waitForTask(desktop.signIn());
        ADD_FAILURE();
    } catch (const AccountException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("passkey_unsupported"));
    }
}

TEST(KeyInstaller, ASessionOutsideTheEngineFailsWithoutAnError)
{
    auto key = std::make_shared<SshKeyItem>();
    key->publicKey = QStringLiteral("ssh-ed25519 AAAA test");
    EngineKeyInstaller installer;
    // Not an engine SSH session: a local terminal, a demo session.
    const auto other = std::make_shared<test::FakeLocalTerminalSession>(QStringLiteral("local"));
    // The refusal is a normal result with a reason in it; the caller has no exception to catch.
    EXPECT_EQ(test::waitForTask(installer.install(key, other)),
              (KeyInstallResult{KeyInstallOutcome::failed, QStringLiteral("not an engine session")}));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST(EngineCapabilities, TheBundleGetsTheLinkStreamsAndTheAdaptersTheEngineCanServe)
{
    // Declared before the engine, so the folder is deleted after the engine is gone.
    QTemporaryDir support;
    EnginePlatform platform;
    platform.appSupportFolder = support.path();
    // The fake services fill the slots first; the passkey slot is then replaced, which has to
    // happen before bootstrap receives the platform.
    platform.services = FakePlatform().services();
    // As on this desktop.
    platform.services.passkeys = std::make_shared<UnsupportedPasskeyAuthenticator>();
    auto engine = test::waitForTask(Engine::bootstrap(QStringLiteral("My devices"), QStringLiteral("This device"),
                                                      QStringLiteral("en"), QStringLiteral("hint"),
                                                      QStringLiteral("reason"), platform));
    // Bootstrap installs them in the engine's own bundle.
    EXPECT_TRUE(engine->contracts.cliActivationLinks && engine->contracts.securityEventLinks);
    EXPECT_TRUE(engine->contracts.keyInstaller && engine->contracts.sftpFor && engine->contracts.pwnedChecker);
    EngineServices services;
    // Fills a second, empty bundle from the same engine, to show that the function works apart
    // from bootstrap.
    installEngineCapabilities(services, *engine);
    // The link streams have to be the very same objects in both bundles, or a listener on one
    // would miss links that arrive through the other.
    EXPECT_EQ(services.cliActivationLinks, engine->contracts.cliActivationLinks);
    EXPECT_EQ(services.securityEventLinks, engine->contracts.securityEventLinks);
    EXPECT_TRUE(services.keyInstaller);
    // The engine's account parts offer the sign-in operations: every slot is filled.
    ASSERT_TRUE(services.googleSignIn && services.appleSignIn && services.passkeys && services.totp && services.recovery);
    EXPECT_EQ(services.googleSignIn->provider(), SocialProvider::google);
    EXPECT_EQ(services.appleSignIn->provider(), SocialProvider::apple);
    // An engine that has just been set up holds no recovery data on this device.
    EXPECT_FALSE(services.recovery->hasLocalRecovery());
    // This desktop has no passkeys.
    try {
        test::waitForTask(services.passkeys->signIn());
        ADD_FAILURE();
    } catch (const AccountException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("passkey_unsupported"));
    }
}

} // namespace
} // namespace qm
