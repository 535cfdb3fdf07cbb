/*
 * Drives the recovery page, and the sign-in page that leads to it, through widget input, and
 * checks what the page refuses by itself, what it hands to RecoveryActions and where a failure
 * shows up. One test runs the engine's own recovery actions on a locked vault; the others plug in
 * a scripted class whose failures are set before a click and whose recorded arguments are read
 * after it. The order is fixed: service bundle, then container, then page, because the page is
 * built on the container. Calls finish in coroutines, so their results are polled with waitUntil,
 * while local refusals are read straight after the click.
 */
#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "engine/engine_capabilities.h"
#include "ui/screens/common/vault_recovery_screen.h"
#include "ui/screens/welcome/welcome_screen.h"
#include "ui/kit/qm_dialog.h"
#include "unlock_fixture.h"

#include <QAccessible>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include "support/settle.h"

#include <functional>
#include <utility>

namespace qm {
namespace {

using test::waitForTask;
using test::bundleWith;
using test::waitUntil;

// Strong enough to pass the check that turns down "short". The first test also relies on it being
// different from kUnlockPassword.
const QString kNewPassword = QStringLiteral("quiet meadow copper lantern 42");

// The account side of a recovery, scripted: the server is not part of these screens.
class ScriptedAccountRecovery : public RecoveryActions {
public:
    // When this is false, a page asked for the local mode opens in the account mode instead.
    bool hasLocalRecovery() const override { return local; }
    QCoro::Task<> recoverLocal(QString, QString) override
    {
        // Counted before the hold below, so a test can tell that the call has begun while it is
        // still being held.
        ++localCalls;
        // Awaiting the timer gives control back to the event loop every 5 ms. Without that, the
        // test could neither click during the call nor clear the flag that ends it.
        while (holdLocal) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            co_await tick;
        }
        // Read only after the hold ends; with no value the recovery simply succeeds.
        if (localFailure) {
            throw VaultException(*localFailure);
        }
        co_return;
    }
    QCoro::Task<> recoverAccountStart(QString email) override
    {
        // Recorded before the failure is thrown, so refused requests count as well: a network
        // failure followed by a success leaves two entries.
        starts << email;
        // Stays in force for each further call until the test resets it, unlike `finishFailures`,
        // where an entry serves one call.
        if (startFailure) {
            throw AccountException(*startFailure);
        }
        co_return;
    }
    QCoro::Task<> recoverAccount(QString code, QString email, QString password, QString key) override
    {
        finishes << QStringList{code, email, password, key};
        // One entry refuses one call. With a single "validation_failed" in the list, the first
        // submit fails and a second one with the same input goes through.
        if (!finishFailures.isEmpty()) {
            throw AccountException(finishFailures.takeFirst());
        }
        co_return;
    }
    QCoro::Task<QString> rotateRecoveryKey(QString) override { co_return QString(); }

    bool local = false;
    // A local recovery waits while this is set, then fails with `localFailure` when one is given.
    bool holdLocal = false;
    std::optional<QString> localFailure;
    int localCalls = 0;
    std::optional<QString> startFailure;
    QStringList finishFailures;
    QStringList starts;
    QList<QStringList> finishes;
};

// Counts the request to erase and touches no data, so the fixture's vault is still there after an
// accepted wipe.
class WipeCountingAccount : public LocalOnlyAccountService {
public:
    QCoro::Task<> wipeDeviceData() override
    {
        ++wipes;
        co_return;
    }
    int wipes = 0;
};

class RecoveryScreenTest : public test::UnlockScreensTest {
protected:
    // `mode` is a request: the page may settle on the other one. On return `screen` points at a
    // page that is visible, in its final position and ready for clicks.
    void showScreen(RecoveryMode mode, std::optional<QString> email = std::nullopt)
    {
        showVaultRecovery(*container, window.get(), std::move(email), mode);
        ASSERT_TRUE(waitUntil([&] { return (screen = find<VaultRecoveryScreen>("vault-recovery-screen")) != nullptr; }));
        // The page takes clicks once its route is in place.
        ASSERT_TRUE(waitUntil([&] { return screen->isVisible() && screen->mapTo(window.get(), QPoint()) == QPoint(); }));
        ASSERT_TRUE(test::waitForAnimations(*window));
    }
    // `field` must be the object name of an existing QmTextField, as the result of the lookup is
    // used at once.
    bool hasError(const char* field) const { return find<QmTextField>(field)->hasError(); }

    // Not owned here. The page can be deleted when its route closes, so tests that look at it
    // after a possible close keep a QPointer.
    VaultRecoveryScreen* screen = nullptr;
};

// The stages build on each other: the fields keep their content between submits, and each stage
// replaces only what it needs to reach the next refusal.
TEST_F(RecoveryScreenTest, LocalRecoveryChecksBeforeCallingAndSealsUnderTheNewPassword)
{
    // Starting from a locked vault makes the status meaningful: still locked after a refusal, and
    // unlocked at the end only through the recovery.
    waitForTask(vault->lock());
    EngineServices services = bundleWith(vault);
    // Only the vault is supplied; local recovery has to work with the second argument null.
    services.recovery = std::make_shared<EngineRecoveryActions>(vault, nullptr);
    makeContainer(services);
    showScreen(RecoveryMode::local);
    EXPECT_TRUE(find("recovery-mode")->isVisible());
    EXPECT_FALSE(find("recovery-email")->isVisible());
    EXPECT_TRUE(find("recovery-key")->isVisible());
    auto* key = find<QmTextField>("recovery-key");

    // Twelve groups and a weak password: both refused, nothing called.
    const QString twelveGroups = recoveryKey.left(12 * 5 - 1);
    // A group takes four characters and a separator, so 12 * 5 - 1 = 59 characters end just before
    // the twelfth separator. The full key has thirteen groups.
    type("recovery-key", twelveGroups);
    // An incomplete key is no error while it is being typed; it is judged on submit.
    EXPECT_FALSE(key->hasError());
    type("recovery-password", QStringLiteral("short"));
    type("recovery-confirm", QStringLiteral("short"));
    click("recovery-submit");
    EXPECT_TRUE(hasError("recovery-key"));
    // The two entries are equal, so this error is about the weak password, which is reported under
    // the confirmation field.
    EXPECT_TRUE(hasError("recovery-confirm"));
    EXPECT_FALSE(screen->isBusy());
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);

    // A strong password typed twice differently: the mismatch, not the weakness.
    setText("recovery-password", kNewPassword);
    setText("recovery-confirm", kNewPassword + QLatin1Char('!'));
    // The key is still one group short, so this submit cannot reach the vault whatever the
    // passwords are.
    click("recovery-submit");
    EXPECT_TRUE(hasError("recovery-confirm"));

    // A complete key of another vault: refused by the vault, the message under the key.
    QString wrongKey = recoveryKey;
    // A leading 'A' becomes 'B' and anything else becomes 'A', so the key is sure to differ from
    // the real one while its length and grouping stay intact and pass the page's own check.
    wrongKey[0] = wrongKey[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    setText("recovery-key", wrongKey);
    setText("recovery-confirm", kNewPassword);
    click("recovery-submit");
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && hasError("recovery-key"); }, 20000));
    // The passwords now match and are strong, so the earlier error has to be gone and only the key
    // is blamed.
    EXPECT_FALSE(hasError("recovery-confirm"));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);

    // Only the key is set again. The recovery can succeed only if the refused attempt left both
    // password fields filled.
    setText("recovery-key", recoveryKey);
    click("recovery-submit");
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }, 30000));
    EXPECT_EQ(toast(), QStringLiteral("Master password replaced."));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    // Checked both ways, since the new password must replace the old one and not merely work
    // beside it.
    EXPECT_TRUE(waitForTask(vault->verifyMasterPassword(kNewPassword)));
    EXPECT_FALSE(waitForTask(vault->verifyMasterPassword(test::kUnlockPassword)));
}

// While a recovery runs, Back leaves the page neither by click nor by Space or Return and reads as
// unavailable; once the recovery is refused it leaves the page again.
TEST_F(RecoveryScreenTest, BackIsGreyedOutWhileARecoveryRunsAndWorksAgainAfter)
{
    waitForTask(vault->lock());
    auto actions = std::make_shared<ScriptedAccountRecovery>();
    actions->local = true;
    actions->holdLocal = true;
    actions->localFailure = QStringLiteral("wrong_password");
    EngineServices services = bundleWith(vault);
    services.recovery = actions;
    makeContainer(services);
    showScreen(RecoveryMode::local);
    setText("recovery-key", recoveryKey);
    setText("recovery-password", kNewPassword);
    setText("recovery-confirm", kNewPassword);
    click("recovery-submit");
    // Waiting for the call count as well as the busy state makes sure that Back is tried during
    // the call itself.
    ASSERT_TRUE(waitUntil([&] { return screen->isBusy() && actions->localCalls == 1; }));

    auto* back = find<QmButton>("recovery-back");
    ASSERT_NE(back, nullptr);
    // Builds an action that sends press and release to the given widget, so the button gets the
    // key even though it takes no focus while busy.
    const auto keyed = [](int k) {
        return [k](QWidget* w) {
            key(w, QEvent::KeyPress, k);
            key(w, QEvent::KeyRelease, k);
        };
    };
    const std::pair<const char*, std::function<void(QWidget*)>> ways[] = {
        {"click", [this](QWidget* w) { clickOn(w, w->rect().center()); }},
        {"Space", keyed(Qt::Key_Space)},
        {"Return", keyed(Qt::Key_Return)},
    };
    // Becomes null if the page is deleted, which lets the loop notice a wrongly closed page
    // without touching a dead widget.
    const QPointer<VaultRecoveryScreen> shown(screen);
    for (const auto& [name, run] : ways) {
        run(back);
        // Leaving the page may take a turn of the event loop, so a wrong close gets 20 ms to show
        // before the check.
        QTest::qWait(20);
        ASSERT_TRUE(shown && !routes().isEmpty()) << name;
    }
    EXPECT_FALSE(back->hasOnTap());
    EXPECT_EQ(back->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(back)->state().disabled);

    // Lets the held call go on to its "wrong_password" failure, which the page shows under the key
    // field.
    actions->holdLocal = false;
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }, 20000));
    EXPECT_TRUE(hasError("recovery-key"));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(back)->state().disabled);
    keyed(Qt::Key_Return)(back);
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
}

TEST_F(RecoveryScreenTest, AccountRecoveryNeedsASentCodeOfSixDigits)
{
    auto actions = std::make_shared<ScriptedAccountRecovery>();
    EngineServices services = bundleWith(vault);
    services.recovery = actions;
    makeContainer(services);
    // No recovery copy here: the local mode gives way to the account mode, without the choice.
    showScreen(RecoveryMode::local, QStringLiteral("ada@example"));
    EXPECT_EQ(screen->mode(), RecoveryMode::account);
    EXPECT_FALSE(find("recovery-mode")->isVisible());
    // The key field waits for the code here, whereas the local mode shows it from the start.
    EXPECT_FALSE(find("recovery-key")->isVisible());
    EXPECT_FALSE(find("recovery-code")->isVisible());
    // "Regain access" does nothing until a code was sent.
    click("recovery-submit");
    EXPECT_TRUE(actions->finishes.isEmpty());

    click("recovery-send-code");
    // The address the page was opened with, "ada@example", is refused before anything is sent, so
    // `starts` stays empty.
    EXPECT_TRUE(hasError("recovery-email"));
    EXPECT_TRUE(actions->starts.isEmpty());

    setText("recovery-email", QStringLiteral("  ada@example.org "));
    actions->startFailure = QStringLiteral("network");
    click("recovery-send-code");
    ASSERT_TRUE(waitUntil([&] { return screen->generalError().has_value(); }));
    EXPECT_EQ(*screen->generalError(), QStringLiteral("Network unavailable."));
    // A failed request must not open the second step; the failure belongs to no field and is
    // therefore shown as the general error.
    EXPECT_FALSE(screen->codeSent());
    EXPECT_EQ(actions->starts, QStringList{"ada@example.org"});

    actions->startFailure.reset();
    enter("recovery-email");
    ASSERT_TRUE(waitUntil([&] { return screen->codeSent(); }));
    // A new request that succeeds also clears the message left by the failed one.
    EXPECT_FALSE(screen->generalError());
    EXPECT_TRUE(find("recovery-code")->isVisible());
    EXPECT_TRUE(find("recovery-key")->isVisible());
    EXPECT_EQ(find<QLabel>("recovery-code-sent")->text(),
              QStringLiteral("Code sent to ada@example.org, valid for a few minutes."));
    // Enter in the locked e-mail field sends nothing more.
    enter("recovery-email");
    QTest::qWait(20);
    // The two are the network failure and the request made with Enter; a third would mean that the
    // locked field still sends.
    EXPECT_EQ(actions->starts.size(), 2);

    // Only digits get in; five of them are refused together with the key and password faults.
    type("recovery-code", QStringLiteral("12a34-5"));
    // The letter and the dash are dropped from "12a34-5", which leaves five digits, one too few.
    EXPECT_EQ(find<QmTextField>("recovery-code")->text(), QStringLiteral("12345"));
    type("recovery-password", QStringLiteral("short"));
    type("recovery-confirm", QStringLiteral("short"));
    click("recovery-submit");
    EXPECT_TRUE(hasError("recovery-code"));
    EXPECT_TRUE(hasError("recovery-key"));
    EXPECT_TRUE(hasError("recovery-confirm"));
    setText("recovery-code", QStringLiteral("1234567"));
    setText("recovery-key", recoveryKey);
    setText("recovery-password", kNewPassword);
    setText("recovery-confirm", kNewPassword);
    // Everything but the seven-digit code is valid now, so the code alone has to hold the call
    // back.
    click("recovery-submit");
    EXPECT_TRUE(hasError("recovery-code"));
    EXPECT_TRUE(actions->finishes.isEmpty());

    // Resending keeps the typed code; a refused code lands under the code field.
    setText("recovery-code", QStringLiteral("123456"));
    click("recovery-resend-code");
    ASSERT_TRUE(waitUntil([&] { return actions->starts.size() == 3; }));
    EXPECT_EQ(find<QmTextField>("recovery-code")->text(), QStringLiteral("123456"));
    actions->finishFailures = {QStringLiteral("validation_failed")};
    click("recovery-submit");
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && hasError("recovery-code"); }));
    ASSERT_EQ(actions->finishes.size(), 1);
    EXPECT_EQ(actions->finishes[0], (QStringList{"123456", "ada@example.org", kNewPassword, recoveryKey}));

    // The list of failures is empty by now, so the unchanged form goes through on the second
    // submit.
    click("recovery-submit");
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    EXPECT_EQ(toast(), QStringLiteral("Master password replaced."));
}

// The "device_other_account" failure makes the page ask in a dialog whether to erase the device.
// Both answers are played on one page, so the recorded calls add up across the two halves.
TEST_F(RecoveryScreenTest, AnotherAccountsDeviceOffersTheWipe)
{
    auto actions = std::make_shared<ScriptedAccountRecovery>();
    auto account = std::make_shared<WipeCountingAccount>();
    EngineServices services = bundleWith(vault);
    services.recovery = actions;
    services.account = account;
    makeContainer(services);
    showScreen(RecoveryMode::account, QStringLiteral("ada@example.org"));
    click("recovery-send-code");
    ASSERT_TRUE(waitUntil([&] { return screen->codeSent(); }));
    setText("recovery-code", QStringLiteral("654321"));
    setText("recovery-key", recoveryKey);
    setText("recovery-password", kNewPassword);
    setText("recovery-confirm", kNewPassword);

    // Declined: the data stays, the screen stays, with no message.
    actions->finishFailures = {QStringLiteral("device_other_account")};
    click("recovery-submit");
    // Two routes mean the page with the dialog on top of it, which is why the dialog is the last
    // one.
    ASSERT_TRUE(waitUntil([&] { return routes().size() == 2; }));
    routes().last()->dismiss();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_FALSE(screen->generalError());
    EXPECT_EQ(account->wipes, 0);
    EXPECT_EQ(actions->finishes.size(), 1);

    // Accepted: the device is erased and the same recovery runs again.
    actions->finishFailures = {QStringLiteral("device_other_account")};
    // The declined attempt used up the scripted failure, so it was queued again to bring the
    // dialog back.
    click("recovery-submit");
    ASSERT_TRUE(waitUntil([&] { return routes().size() == 2; }));
    auto* wipe = routes().last();
    QmButton* confirm = nullptr;
    for (auto* button : wipe->findChildren<QmButton*>()) {
        if (button->accessibleName() == QStringLiteral("Erase this device's data and continue")) {
            confirm = button;
        }
    }
    ASSERT_NE(confirm, nullptr);
    clickOn(confirm, confirm->rect().center());
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    EXPECT_EQ(account->wipes, 1);
    // One call from the declined attempt, one refused before the wipe and one repeated after it.
    // The last two carry equal arguments, so nothing has to be typed again.
    ASSERT_EQ(actions->finishes.size(), 3);
    EXPECT_EQ(actions->finishes[2], actions->finishes[1]);
    EXPECT_EQ(toast(), QStringLiteral("Master password replaced."));
}

TEST_F(RecoveryScreenTest, TheSignInPageOffersAccountRecoveryWithTheTypedEmail)
{
    // Without the recovery actions there is nothing to offer.
    EngineServices without = bundleWith(vault);
    without.recovery = nullptr;
    makeContainer(without);
    auto bare = std::make_unique<WelcomeSignInScreen>(*container, window.get());
    bare->show();
    EXPECT_FALSE(find("sign-in-recovery")->isVisible());
    // This page was built on the container that the next makeContainer replaces, so it has to go
    // first.
    bare.reset();

    EngineServices services = bundleWith(vault);
    services.recovery = std::make_shared<ScriptedAccountRecovery>();
    makeContainer(services);
    auto page = std::make_unique<WelcomeSignInScreen>(*container, window.get());
    page->resize(window->size());
    page->show();
    setText("sign-in-email", QStringLiteral("  ada@example.org "));
    auto* link = find("sign-in-recovery");
    ASSERT_TRUE(link->isVisible());
    // Opens the link by keyboard, which shows that it works without a pointer.
    link->setFocus();
    QTest::keyClick(link, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return (screen = find<VaultRecoveryScreen>("vault-recovery-screen")) != nullptr; }));
    EXPECT_EQ(screen->mode(), RecoveryMode::account);
    EXPECT_EQ(find<QmTextField>("recovery-email")->text(), QStringLiteral("ada@example.org"));

    // Back closes the screen and ends the wait of the page that opened it.
    QPointer<VaultRecoveryScreen> shown(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->isVisible() && screen->mapTo(window.get(), QPoint()) == QPoint(); }));
    // The sign-in page opened the recovery page itself, so the waits that showScreen makes are
    // repeated here before the click.
    ASSERT_TRUE(test::waitForAnimations(*window));
    click("recovery-back");
    EXPECT_TRUE(waitUntil([&] { return shown.isNull() || !shown->isVisible(); }));
    ASSERT_TRUE(test::waitForAnimations(*window));
}

} // namespace
} // namespace qm
