/*
 * Runs the block of social sign-in buttons against scripted providers and checks which buttons it
 * shows, which proofs it sends and how it turns results into messages, prompts or a code field. A
 * test queues results on a provider, presses its button and then reads both the block and the
 * calls the provider recorded. Gates hold the server's answer or a sign-in open, so the states in
 * between can be looked at before they are let go. Container, block and window are tied together,
 * so the teardown takes them down in a fixed order.
 */
#include "ui/screens/common/social_sign_in_block.h"

#include "../../app/test_engine.h"
#include "ui/kit/kit_fixture.h"
#include "core/contracts/exceptions.h"
#include "core/session_clock.h"
#include "ui/state/providers.h"
#include "ui/screens/welcome/welcome_screen.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"

#include <QDir>
#include <QVBoxLayout>

#include <deque>
#include <variant>

namespace qm {
namespace {

// A provider whose server answer and sign-in results the test scripts; each result is an outcome
// (none: cancelled in the browser) or an account error code ("vault:" codes are vault errors).
class ScriptedSocial final : public SocialSignInActions {
public:
    using Result = std::variant<std::optional<GoogleSignInOutcome>, QString>;

    // The two flags are independent: one says whether sign-in goes through the browser, the other
    // what the server will answer once its gate has fired.
    ScriptedSocial(SocialProvider provider, bool browser, bool offered)
        : provider_(provider), browser_(browser), offered_(offered)
    {
    }

    SocialProvider provider() const override { return provider_; }
    bool usesBrowser() const override { return browser_; }
    std::optional<QString> pendingEmail() const override { return QStringLiteral("ada@example.org"); }
    std::optional<QString> linkEmail() const override { return QStringLiteral("ada@example.org"); }
    QCoro::Task<bool> offeredByServer() override
    {
        // Counted before the wait, so a check that is still unanswered is counted too.
        ++serverChecks;
        // Waits on a copy that shares its state with the member. A test can therefore fire the
        // member to release it, or put a new event there without disturbing a wait that has begun.
        OnceEvent gate = server;
        co_await gate;
        co_return offered_;
    }
    // Records the proofs first, then waits if asked to, and takes the next result only after the
    // wait. A test can thus inspect the call while it is held, and a result queued before the gate
    // fires still counts.
    QCoro::Task<std::optional<GoogleSignInOutcome>> signIn(SignInProofs proofs) override
    {
        calls.push_back(proofs);
        if (holdSignIn) {
            OnceEvent gate = signInGate;
            co_await gate;
        }
        // An empty queue means success: a test scripts only the results that matter, and the call
        // after the last one signs in.
        const Result result = results.empty() ? Result(std::optional(GoogleSignInOutcome::signedIn)) : results.front();
        if (!results.empty()) {
            results.pop_front();
        }
        // A string is thrown as an error. Otherwise the value is returned, and an empty optional
        // stands for a sign-in cancelled in the browser.
        if (const auto* code = std::get_if<QString>(&result)) {
            throwCode(*code);
        }
        co_return std::get<std::optional<GoogleSignInOutcome>>(result);
    }
    QCoro::Task<> completePassword(QString masterPassword) override
    {
        // Noted before it is judged, so refused passwords appear in the list as well.
        passwords.append(masterPassword);
        if (masterPassword != QStringLiteral("right")) {
            throw AccountException(QStringLiteral("vault_key_mismatch"));
        }
        co_return;
    }
    QCoro::Task<> cancel() override
    {
        ++cancels;
        co_return;
    }
    // Only counts. It does not release a held sign-in, so the test fires the gate itself to let
    // that call end.
    void cancelBrowser() override { ++browserCancels; }
    QCoro::Task<bool> link(QString) override { co_return true; }
    QCoro::Task<> unlink(QString) override { co_return; }
    QCoro::Task<bool> isLinked() override { co_return false; }

    static void throwCode(const QString& code)
    {
        if (code.startsWith(QStringLiteral("vault:"))) {
            // Cuts the six characters of "vault:", so "vault:wrong_password" becomes a
            // VaultException with the code "wrong_password". A code without the prefix becomes an
            // AccountException with its text unchanged.
            throw VaultException(code.mid(6));
        }
        throw AccountException(code);
    }

    // Until this fires, the check for the server's offer stays open and the block has no answer.
    OnceEvent server;
    bool holdSignIn = false;
    // Once fired, it lets later waits through at once. To hold another sign-in, a test must put a
    // new event here.
    OnceEvent signInGate;
    std::deque<Result> results;
    std::vector<SignInProofs> calls;
    QStringList passwords;
    int serverChecks = 0;
    int cancels = 0;
    int browserCancels = 0;

private:
    SocialProvider provider_;
    bool browser_;
    bool offered_;
};

class SocialSignInBlockTest : public test::KitTest {
protected:
    // Must run before place(), which needs the container. A null provider stands for one that is
    // not there; the vault starts unlocked, and a test that needs it locked changes that
    // afterwards.
    void start(std::shared_ptr<ScriptedSocial> apple, std::shared_ptr<ScriptedSocial> google)
    {
        vault->setStatus(VaultStatus::unlocked);
        auto services = test::bundleWith(vault);
        services.appleSignIn = std::move(apple);
        services.googleSignIn = std::move(google);
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
    }
    void TearDown() override
    {
        QmToasts::dismiss();
        // The window goes first because the block inside it refers to the container, and the
        // block's busyChanged handler writes into this object. The base teardown comes last.
        window.reset();
        container.reset();
        KitTest::TearDown();
    }
    // Puts the block into the window, which owns it. The optional function supplies the password
    // typed in the surrounding form; without it the block has none to take.
    SocialSignInBlock* place(std::function<QString()> hostPassword = {})
    {
        auto* layout = window->layout() != nullptr ? static_cast<QVBoxLayout*>(window->layout()) : new QVBoxLayout(window.get());
        block = new SocialSignInBlock(*container, std::move(hostPassword), true, window.get());
        // Connected before the first event is processed, so no early change of the busy state is
        // lost.
        QObject::connect(block, &SocialSignInBlock::busyChanged, [this](bool busy) { busyCalls.push_back(busy); });
        layout->addWidget(block);
        layout->addStretch(1);
        QCoreApplication::processEvents();
        return block;
    }
    // The password prompt open over the window, by its key.
    QWidget* prompt(const QString& key)
    {
        // Looks in the open routes only, so a widget of the same name elsewhere in the window is
        // not taken for a prompt.
        for (QmRoute* route : routes()) {
            if (auto* form = route->findChild<QWidget*>(key)) {
                return form;
            }
        }
        return nullptr;
    }
    // Field and button names are built from the prompt's key: "google-link-password" leads to
    // "google-link-password-field" and "google-link-password-continue". The wait is needed because
    // the prompt opens some time after the button was pressed.
    void answer(const QString& key, const QString& text)
    {
        ASSERT_TRUE(test::waitUntil([&] { return prompt(key) != nullptr; })) << key.toStdString();
        QWidget* form = prompt(key);
        auto* field = form->findChild<QmTextField*>(key + QStringLiteral("-field"));
        ASSERT_NE(field, nullptr);
        field->controller()->setText(text);
        form->findChild<QmButton*>(key + QStringLiteral("-continue"))->activate();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::unique_ptr<providers::ProviderContainer> container;
    SocialSignInBlock* block = nullptr;
    std::vector<bool> busyCalls;
};

// Both providers use the browser, but only Google is offered. Nothing may show until the gates
// fire, and Apple must stay hidden after its refusal.
TEST_F(SocialSignInBlockTest, BrowserProvidersShowOnlyOnceTheServerOffersThem)
{
    auto apple = std::make_shared<ScriptedSocial>(SocialProvider::apple, true, false);
    auto google = std::make_shared<ScriptedSocial>(SocialProvider::google, true, true);
    start(apple, google);
    place();
    EXPECT_TRUE(block->visibleProviders().empty());
    EXPECT_FALSE(block->isVisible()) << "no provider and no passkeys: the block takes no space";
    google->server.fire();
    apple->server.fire();
    QCoreApplication::processEvents();
    EXPECT_EQ(block->visibleProviders(), std::vector<SocialProvider>{SocialProvider::google});
    EXPECT_TRUE(block->isVisible());
    EXPECT_EQ(block->providerButton(SocialProvider::google)->label(), QStringLiteral("Continue with Google"));
    EXPECT_FALSE(block->providerButton(SocialProvider::apple)->isVisible());
    auto* hint = block->findChild<QLabel*>(QStringLiteral("social-hint"));
    EXPECT_EQ(hint->text(), QStringLiteral("Google proves who you are to the server; the vault stays sealed by your master password."));
    // Turning the host off and on again would be an occasion to ask the server anew; the counts
    // below must stay at one.
    block->setHostEnabled(false);
    block->setHostEnabled(true);
    EXPECT_EQ(apple->serverChecks, 1) << "a refusal is never asked again";
    EXPECT_EQ(google->serverChecks, 1);
}

// Both providers are set up as not offered and their gates never fire. The buttons still show,
// because without the browser the server's answer is not waited for.
TEST_F(SocialSignInBlockTest, ProvidersWithoutTheBrowserShowAtOnceInListOrderWithTheJointHint)
{
    start(std::make_shared<ScriptedSocial>(SocialProvider::apple, false, false),
          std::make_shared<ScriptedSocial>(SocialProvider::google, false, false));
    place();
    EXPECT_EQ(block->visibleProviders(), (std::vector<SocialProvider>{SocialProvider::apple, SocialProvider::google}));
    EXPECT_EQ(block->findChild<QLabel*>(QStringLiteral("social-hint"))->text(),
              QStringLiteral("Apple and Google prove who you are to the server; the vault stays sealed by your master password."));
}

// Follows one block through a cancelled wait, a sign-in with a code and its own deletion during a
// wait. A new gate is set before each later held attempt, as a fired one would not hold it.
TEST_F(SocialSignInBlockTest, TheBrowserWaitShowsOnAFirstAttemptOnlyAndCanBeCancelled)
{
    auto google = std::make_shared<ScriptedSocial>(SocialProvider::google, true, true);
    start(nullptr, google);
    place();
    google->server.fire();
    QCoreApplication::processEvents();
    google->holdSignIn = true;
    // The empty optional is what the provider returns once the gate fires: cancelled in the
    // browser.
    google->results = {std::optional<GoogleSignInOutcome>()};
    block->providerButton(SocialProvider::google)->activate();
    EXPECT_TRUE(block->isBusy());
    EXPECT_TRUE(block->isBrowserWaiting());
    auto* line = block->findChild<QLabel*>(QStringLiteral("social-browser-waiting"));
    EXPECT_EQ(line->text(), QStringLiteral("Finish signing in with Google in your browser, then come back to Quillmere."));
    EXPECT_EQ(busyCalls, std::vector<bool>{true});
    block->browserCancelButton()->activate();
    // The cancel button ends the waiting line at once, but the block stays busy until the
    // provider's call has returned, which happens only when the gate fires below.
    EXPECT_EQ(google->browserCancels, 1);
    EXPECT_FALSE(block->isBrowserWaiting());
    google->signInGate.fire();
    QCoreApplication::processEvents();
    EXPECT_FALSE(block->isBusy());
    EXPECT_EQ(busyCalls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(block->message()) << "a cancelled sign-in shows nothing";

    // A sign-in that carries a code never waits for the browser; closing the host while waiting
    // cancels the wait.
    google->results = {QStringLiteral("totp_required")};
    google->holdSignIn = false;
    block->providerButton(SocialProvider::google)->activate();
    QCoreApplication::processEvents();
    ASSERT_TRUE(block->isCodeShown());
    block->codeField()->controller()->setText(QStringLiteral("123456"));
    google->holdSignIn = true;
    google->signInGate = OnceEvent();
    block->providerButton(SocialProvider::google)->activate();
    EXPECT_FALSE(block->isBrowserWaiting());
    // The call is still held here; the provider noted the proofs before it began to wait.
    EXPECT_EQ(google->calls.back().totp, QStringLiteral("123456"));
    google->signInGate.fire();
    QCoreApplication::processEvents();
    // The queue is empty by now, so the attempt before this one ended as signed in, and the next
    // one starts without a code.
    google->signInGate = OnceEvent();
    block->providerButton(SocialProvider::google)->activate();
    EXPECT_TRUE(block->isBrowserWaiting() || !block->isCodeShown());
    // Cancels are compared with the count taken just before, since the button pressed earlier has
    // already added one.
    const int before = google->browserCancels;
    delete block;
    EXPECT_EQ(google->browserCancels, before + 1);
    // The provider's call ends after the block is gone. Processing events here makes any late use
    // of the deleted block show up inside this test.
    google->signInGate.fire();
    QCoreApplication::processEvents();
}

// Uses a provider without the browser, so each press runs straight to its result. Some codes share
// a sentence, and an unknown one such as "teapot" is shown in the generic one.
TEST_F(SocialSignInBlockTest, FailuresBecomeTheirMessages)
{
    auto google = std::make_shared<ScriptedSocial>(SocialProvider::google, false, true);
    start(nullptr, google);
    place();
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("conflict"),
         QStringLiteral("This address is already linked to another Google account. Sign in with the password, then remove the Google link.")},
        {QStringLiteral("google_unavailable"), QStringLiteral("Sign-in with Google is not available on this server.")},
        {QStringLiteral("social_unavailable"), QStringLiteral("Sign-in with Google is not available on this server.")},
        {QStringLiteral("social_failed"), QStringLiteral("Google could not confirm the identity. Try again.")},
        {QStringLiteral("invalid_credentials"), QStringLiteral("Google could not confirm the identity. Try again.")},
        {QStringLiteral("rate_limited"), QStringLiteral("Too many attempts. Try again in a minute.")},
        {QStringLiteral("network"), QStringLiteral("Network unavailable.")},
        {QStringLiteral("teapot"), QStringLiteral("Something went wrong: teapot")},
        {QStringLiteral("vault:wrong_password"), QStringLiteral("Wrong password.")},
        {QStringLiteral("vault:locked"),
         QStringLiteral("No new connection while the vault is locked. Open sessions stay alive, their reconnection waits for the unlock.")},
    };
    for (const auto& [code, text] : cases) {
        // One result per press: the provider removes it when used, so no case leaves anything for
        // the next.
        google->results = {code};
        block->providerButton(SocialProvider::google)->activate();
        QCoreApplication::processEvents();
        EXPECT_EQ(block->message(), text) << code.toStdString();
        EXPECT_FALSE(block->isBusy());
        EXPECT_FALSE(block->isCodeShown());
    }
    EXPECT_NE(block->findChild<QLabel*>(QStringLiteral("google-error")), nullptr);
}

// The three results answer three calls in turn: the first, without proofs, asks for the link
// password; the second carries it and asks for a code; the third carries both and has its code
// refused.
TEST_F(SocialSignInBlockTest, ACodeAfterTheLinkProofGoesOutWithTheKeptPassword)
{
    auto apple = std::make_shared<ScriptedSocial>(SocialProvider::apple, false, true);
    auto google = std::make_shared<ScriptedSocial>(SocialProvider::google, false, true);
    start(apple, google);
    place();
    google->results = {QStringLiteral("link_proof_required"), QStringLiteral("totp_required"), QStringLiteral("totp_invalid")};
    block->providerButton(SocialProvider::google)->activate();
    answer(QStringLiteral("google-link-password"), QStringLiteral("hunter2"));
    ASSERT_TRUE(test::waitUntil([&] { return block->isCodeShown() && !block->isBusy(); }));
    ASSERT_EQ(google->calls.size(), 2u);
    EXPECT_EQ(google->calls[1].linkPassword, QStringLiteral("hunter2"));
    EXPECT_EQ(block->codeError(), QStringLiteral("A six digit code is required."));
    EXPECT_EQ(block->codeField()->objectName(), QStringLiteral("google-totp"));

    // Enter in the code field sends the code with the kept link password.
    block->codeField()->controller()->setText(QStringLiteral(" 424242 "));
    block->codeField()->editor()->setFocus();
    QTest::keyClick(block->codeField()->editor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(google->calls.size(), 3u);
    EXPECT_EQ(google->calls[2].totp, QStringLiteral("424242"));
    EXPECT_EQ(google->calls[2].linkPassword, QStringLiteral("hunter2"));
    EXPECT_EQ(block->codeError(), QStringLiteral("Code refused. Check the device clock and try again."));
    // A next attempt without a code does not carry it.
    block->codeField()->controller()->setText(QString());
    block->providerButton(SocialProvider::google)->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(google->calls.back().linkPassword, std::nullopt);

    // Switching to the other provider hides and empties the code field.
    google->results = {QStringLiteral("totp_required")};
    block->providerButton(SocialProvider::google)->activate();
    QCoreApplication::processEvents();
    block->codeField()->controller()->setText(QStringLiteral("1"));
    // A cancelled result from Apple brings no message or code field of its own, so what is checked
    // below comes from the switch alone.
    apple->results = {std::optional<GoogleSignInOutcome>()};
    block->providerButton(SocialProvider::apple)->activate();
    QCoreApplication::processEvents();
    EXPECT_FALSE(block->isCodeShown());
    EXPECT_TRUE(block->codeField()->controller()->text().isEmpty());
    EXPECT_FALSE(apple->calls.back().totp);
}

// Two results are queued, one for each half: the first sign-in is finished after a wrong and a
// right password, the second is given up at the prompt.
TEST_F(SocialSignInBlockTest, TheAccountPasswordIsAskedUntilRightOrCancelled)
{
    auto google = std::make_shared<ScriptedSocial>(SocialProvider::google, false, true);
    start(nullptr, google);
    place();
    google->results = {std::optional(GoogleSignInOutcome::passwordRequired), std::optional(GoogleSignInOutcome::passwordRequired)};
    block->providerButton(SocialProvider::google)->activate();
    answer(QStringLiteral("google-account-password"), QStringLiteral("wrong"));
    // Waits for the error mark, not just for the prompt, which was already open before the wrong
    // password went out. Without this the right password could be entered too early.
    ASSERT_TRUE(test::waitUntil([&] {
        QWidget* form = prompt(QStringLiteral("google-account-password"));
        return form != nullptr && form->findChild<QmTextField*>()->hasError();
    }));
    answer(QStringLiteral("google-account-password"), QStringLiteral("right"));
    ASSERT_TRUE(test::waitUntil([&] { return !block->isBusy() && routes().isEmpty(); }));
    EXPECT_EQ(google->passwords, (QStringList{QStringLiteral("wrong"), QStringLiteral("right")}));
    ASSERT_NE(QmToasts::current(), nullptr);

    // Cancelled: the sign-in is dropped and the block is idle without a message.
    block->providerButton(SocialProvider::google)->activate();
    ASSERT_TRUE(test::waitUntil([&] { return prompt(QStringLiteral("google-account-password")) != nullptr; }));
    EXPECT_FALSE(block->isBusy()) << "the host form is usable behind the prompt";
    prompt(QStringLiteral("google-account-password"))->findChild<QmButton*>(QStringLiteral("google-account-password-cancel"))->activate();
    // Closing the prompt must also tell the provider to drop the half-finished sign-in, which
    // shows in its cancel count.
    ASSERT_TRUE(test::waitUntil([&] { return google->cancels == 1; }));
    EXPECT_FALSE(block->isBusy());
    EXPECT_FALSE(block->message());
}

TEST_F(SocialSignInBlockTest, ANewAccountNeedsTheVaultAndItsPassword)
{
    auto google = std::make_shared<ScriptedSocial>(SocialProvider::google, false, true);
    start(nullptr, google);
    // Stands for the password the user has already typed in the surrounding form, so that no
    // prompt is needed for it.
    place([] { return QStringLiteral("typed in the form"); });
    // Locked after start(), which had set it to unlocked.
    vault->setStatus(VaultStatus::locked);
    google->results = {QStringLiteral("account_not_found")};
    block->providerButton(SocialProvider::google)->activate();
    QCoreApplication::processEvents();
    EXPECT_TRUE(routes().isEmpty());
    EXPECT_EQ(block->message(), QStringLiteral("No account for this Google address. Create your vault first (Continue without an "
                                               "account, or Create an account), then link Google from Account."));
    // With the vault open, the host form's password goes out at once.
    vault->setStatus(VaultStatus::unlocked);
    google->results = {QStringLiteral("account_not_found")};
    block->providerButton(SocialProvider::google)->activate();
    // The third call in all: one with the vault locked, one that reports the missing account
    // again, and one that follows by itself with the master password. The queue is empty by then,
    // so that one succeeds.
    ASSERT_TRUE(test::waitUntil([&] { return google->calls.size() == 3u && !block->isBusy(); }));
    EXPECT_TRUE(routes().isEmpty());
    EXPECT_EQ(google->calls.back().masterPassword, QStringLiteral("typed in the form"));
}

// The sign-in page with the block, after a failure, in two themes.
TEST_F(SocialSignInBlockTest, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("welcome_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        for (int width : {1100, 420}) {
            // The old window goes before the container its widgets refer to, and both go before
            // the new theme and size are set up.
            window.reset();
            container.reset();
            makeWindow(test::kitTheme(theme), QSize(width, 900));
            auto apple = std::make_shared<ScriptedSocial>(SocialProvider::apple, false, true);
            auto google = std::make_shared<ScriptedSocial>(SocialProvider::google, true, true);
            start(apple, google);
            // Fired before the screen exists. The event stays fired, so the check made by the
            // block later passes without a wait and both providers are there for the picture.
            google->server.fire();
            auto* layout = new QVBoxLayout(window.get());
            auto* screen = new WelcomeSignInScreen(*container, window.get());
            layout->addWidget(screen);
            screen->show();
            QCoreApplication::processEvents();
            SocialSignInBlock* social = screen->socialBlock();
            ASSERT_NE(social, nullptr);
            EXPECT_EQ(social->visibleProviders().size(), 2u);
            // This failure has a long sentence, so the narrow pictures show how the message wraps.
            google->results = {QStringLiteral("conflict")};
            social->providerButton(SocialProvider::google)->activate();
            QCoreApplication::processEvents();
            // Focus is given as if by the Tab key, so that the picture includes a button with
            // keyboard focus.
            social->providerButton(SocialProvider::apple)->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            // Gives names such as "social_graphite_1100.png", four pictures in all.
            ASSERT_TRUE(window->grab().toImage().save(out.filePath(QStringLiteral("social_%1_%2.png").arg(QString::fromLatin1(theme)).arg(width))));
        }
    }
}

} // namespace
} // namespace qm
