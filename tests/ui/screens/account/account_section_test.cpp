/*
 * Drives the account form from signed-out through code entry to the signed-in view and out again:
 * a test types into and clicks widgets found by key, the account flow talks to a fake server, and
 * the outcome is read from the page, the account status, the vault and the server's request log.
 * Whatever must exist beforehand, such as a signed-in account or a vault with another owner, is
 * set up before open() builds the page. Actions finish on the event loop, so a click is usually
 * followed by waitUntil or waitIdle before its result is checked. The plain TEST cases need no
 * page: they check which words a failure code turns into.
 */
#include "ui/screens/account/account_section.h"

#include "account_fixture.h"
#include "core/contracts/exceptions.h"
#include "support/memory_document_browser.h"
#include "support/wait_task.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/account/telegram_alerts_block.h"
#include "ui/screens/account/totp_dialogs.h"
#include "ui/screens/common/device_data_dialogs.h"
#include "ui/screens/common/passkey_sign_in_button.h"
#include "ui/screens/common/social_sign_in_block.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/vault/vault_screen.h"
#include "ui/state/notifications.h"

#include <QLabel>
#include <QScopeGuard>

#include <stdexcept>

namespace qm {
namespace {

using test::kAccountEmail;
using test::kAccountPassword;
using test::waitForTask;
using test::waitUntil;

// Shared steps for the page tests. section is null until open() has run, and it goes null again
// when the page deletes the widget, so the helpers test it before use.
class AccountSectionTest : public test::AccountScreensTest {
protected:
    // The factory lambda fills section while the vault page is being built. The check after
    // place() therefore proves that the page really asked for its account part; had it shown
    // something else, section would still be null and so would the returned pointer.
    AccountSection* open()
    {
        makeContainer();
        // Through the vault page, as the shell composes it.
        VaultScreenParts parts;
        // Captured by value in the lambda: the page may call the factory after open() has
        // returned, when a reference to this local would dangle.
        providers::ProviderContainer* ref = container.get();
        parts.accountSection = [this, ref](QWidget* p) {
            // If the factory is called again, section moves on to the newest widget, so the
            // helpers keep working with the one on show.
            section = new AccountSection(*ref, p);
            return section;
        };
        place(new VaultScreen(*container, parts, window.get()));
        EXPECT_NE(section.data(), nullptr);
        return section;
    }
    // Lets a started action end. This relies on the section being busy as soon as a click returns;
    // if it turned busy later, the wait would pass at once. A failed ASSERT here leaves this
    // helper alone, and the calling test goes on with its next line.
    void waitIdle()
    {
        ASSERT_TRUE(waitUntil([&] { return section && !section->isBusy(); }));
    }
    AccountStatus status() const { return account->status().value(); }
    // Takes the words from the toast's accessible name. No toast and a hidden one both give an
    // empty string, so the same call can check for a text and for silence.
    static QString shownToast()
    {
        QWidget* toast = QmToasts::current();
        return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
    }
    // Signs out from the signed-in view, ticking the erase box when asked; the four interface
    // preferences go only with the erase.
    void signOutFromTheView(bool wipe)
    {
        // The keys stand here without the "qm." prefix under which the store keeps them; it is
        // added at each use, so "notifications" becomes "qm.notifications".
        const QStringList wiped{QStringLiteral("editorLocalRecents"), QStringLiteral("editorLocalFavorites"),
                                QStringLiteral("editorFavoritesOrder"), QStringLiteral("notifications")};
        for (const QString& key : wiped) {
            // Gives each key a value beforehand. Without it, the later check that a key is gone
            // would pass even if the erase did nothing.
            memory->setValue(QStringLiteral("qm.") + key, PrefValue(QStringLiteral("[\"/srv/kept\"]")));
        }
        // A control value outside the list. It has to survive both kinds of sign-out, which tells
        // an erase of chosen keys from one that empties the store.
        memory->setValue(QStringLiteral("qm.themeMode"), PrefValue(QStringLiteral("dark")));
        signInDirectly();
        open();
        ASSERT_TRUE(waitUntil([&] { return find("account-sign-out") != nullptr; }));
        click("account-sign-out");
        ASSERT_TRUE(waitUntil([&] { return find<SignOutDialog>("sign-out-dialog") != nullptr; }));
        auto* dialog = find<SignOutDialog>("sign-out-dialog");
        // The dialog opens on the milder choice, without a hint and with a primary button. Both
        // change with the box, so the state before the tick is checked first, or the checks after
        // it would not show that the tick caused them.
        EXPECT_FALSE(dialog->hint()->isVisible());
        EXPECT_EQ(dialog->confirmButton()->variant(), QmButtonVariant::primary);
        if (wipe) {
            dialog->wipeBox()->activate();
            EXPECT_TRUE(dialog->hint()->isVisible());
            EXPECT_EQ(dialog->confirmButton()->variant(), QmButtonVariant::danger);
        }
        // An editor session of the account that goes; the dialog says it closes.
        auto files = std::make_shared<test::EditorMemoryBrowser>();
        // The file is put in place before the workspace is asked to open it, so that the session
        // below has a real open tab when the sign-out comes.
        files->put(QStringLiteral("/srv/a.txt"), QStringLiteral("one\n"));
        const EditorSessionPtr editor = editorSessions(*container).openLocal(files, QStringLiteral("devbox"), QStringLiteral("/srv"));
        const EditorTabPtr tab = waitForTask(editor->workspace()->open(QStringLiteral("/srv/a.txt")));
        ASSERT_TRUE(tab);
        // Makes sure one session is live. With none here, the empty list after the sign-out would
        // prove nothing.
        ASSERT_EQ(container->read(editorSessionsProvider).size(), 1u);
        // What the editor writes on its way out must not land after the wipe.
        std::optional<std::size_t> openAtWipe;
        // The hook is handed the store's next contents. The first change that lacks
        // qm.notifications counts as the wipe, and the number of sessions open at that moment is
        // noted; the test of openAtWipe keeps this first reading if more changes follow. In a
        // sign-out without the erase the key stays and the optional remains empty.
        memory->beforeChange = [&](const QMap<QString, PrefValue>& next) {
            if (!openAtWipe && !next.contains(QStringLiteral("qm.notifications"))) {
                openAtWipe = container->read(editorSessionsProvider).size();
            }
        };
        // The hook holds references to locals of this function, while the store lives on after it.
        // The guard clears the hook on an early return from a failed ASSERT too; otherwise a later
        // write would reach into a dead frame.
        const auto stopWatching = qScopeGuard([&] { memory->beforeChange = nullptr; });
        click("sign-out-confirm");
        ASSERT_TRUE(waitUntil([&] { return status() == AccountStatus::signedOut; }));
        // The sessions are looked at twice, through the provider that the interface reads and
        // through the object that opened the session, so a stale copy in one of the two is
        // noticed.
        EXPECT_TRUE(container->read(editorSessionsProvider).empty()) << "the editor sessions closed";
        EXPECT_TRUE(editorSessions(*container).sessions().value().empty());
        // The comparison works both ways: with the erase it waits until the key is gone, without
        // it the condition holds from the start. The wait is there because the status may read
        // signedOut before the preferences have been removed.
        ASSERT_TRUE(waitUntil([&] { return wipe == !memory->string(QStringLiteral("qm.notifications")).has_value(); }));
        for (const QString& key : wiped) {
            EXPECT_EQ(memory->string(QStringLiteral("qm.") + key).has_value(), !wipe) << key.toStdString();
        }
        EXPECT_EQ(memory->string(QStringLiteral("qm.themeMode")), QStringLiteral("dark")) << "other preferences stay";
        // A value here means that the hook saw the key disappear, so it has to agree with wipe. A
        // plain sign-out that dropped the key for a moment would fail on this line even if the key
        // came back.
        EXPECT_EQ(openAtWipe.has_value(), wipe);
        if (openAtWipe) {
            EXPECT_EQ(*openAtWipe, 0u) << "the editor sessions close before the preferences are wiped";
        }
    }

    // A guarded pointer, because the widget belongs to the page and can be deleted by it; the
    // pointer then reads as null instead of dangling.
    QPointer<AccountSection> section;
};

// Registration passes through signedOut, awaitingEmailVerification and signedIn. The status is
// checked between the steps, so a step that goes too far or not far enough fails where it happens
// and not at the end.
TEST_F(AccountSectionTest, CreatesTheAccountForTheUnlockedVaultAndVerifiesTheMailedCode)
{
    open();
    EXPECT_TRUE(section->isRegisterMode()) << "the form opens in register mode";
    EXPECT_TRUE(find("account-register-body")->isVisible());
    EXPECT_EQ(find<QmButton>("account-submit")->label(), QStringLiteral("Create account"));

    // Addresses the check refuses never reach the server.
    for (const QString& bad : {QStringLiteral("ada@example"), QStringLiteral("ada@@example.org"), QStringLiteral("a b@c.de"),
                               QString()}) {
        // The refusal happens within the click, so the error can be read without a wait and the
        // section is not busy. The last entry, a null string, stands for an address field left
        // empty.
        type("account-email", bad);
        type("account-password", kAccountPassword);
        click("account-submit");
        EXPECT_EQ(section->error(), QStringLiteral("Invalid e-mail address")) << bad.toStdString();
        EXPECT_FALSE(section->isBusy());
    }
    // Counted after the loop, so a request sent for one of the four addresses is enough to fail
    // it.
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/register")), 0);

    // The password is taken as typed: with a trailing blank it is not the vault's.
    type("account-email", kAccountEmail);
    type("account-password", kAccountPassword + QStringLiteral(" "));
    click("account-submit");
    // The address is well formed now, so this attempt gets past the address check and ends at the
    // password. The error alone would not tell how far it went, so the status is checked as well.
    waitIdle();
    EXPECT_TRUE(section->error());
    EXPECT_EQ(status(), AccountStatus::signedOut);

    // Blanks around the address go.
    type("account-email", QStringLiteral("  ") + kAccountEmail + QStringLiteral(" "));
    type("account-password", kAccountPassword);
    click("account-submit");
    // Read straight after the click, before the event loop runs again: the section marks itself
    // busy at once. The waitIdle() calls in these tests build on that.
    EXPECT_TRUE(section->isBusy());
    ASSERT_TRUE(waitUntil([&] { return status() == AccountStatus::awaitingEmailVerification; }));
    waitIdle();
    EXPECT_FALSE(section->error());
    const auto registered = server.requestsTo("POST", QStringLiteral("/auth/register"));
    // One request in the whole test so far: neither the refused addresses nor the attempt with the
    // trailing blank sent one. The address in it has lost the blanks typed around it.
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(QString::fromStdString(registered.front().json().value("email", std::string())), kAccountEmail);
    // The status can change before the page has swapped its view, so the label is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return find("account-code-sent") != nullptr; }));
    EXPECT_EQ(find<QLabel>("account-code-sent")->text(), QStringLiteral("Code sent to ") + kAccountEmail);

    // A wrong code shows under the field; the right one, typed with blanks, signs in.
    type("account-email-code", QStringLiteral("000000"));
    click("account-verify");
    // The refusal leaves the status at awaitingEmailVerification, so the code field stays on the
    // page and the second try can use it without registering again.
    waitIdle();
    ASSERT_TRUE(section->error());
    EXPECT_TRUE(find<QmTextField>("account-email-code")->hasError());
    EXPECT_EQ(status(), AccountStatus::awaitingEmailVerification);
    find<QmTextField>("account-email-code")->controller()->setText(server.emailCode(kAccountEmail));
    click("account-verify");
    ASSERT_TRUE(waitUntil([&] { return status() == AccountStatus::signedIn; }));
    waitIdle();
    ASSERT_TRUE(waitUntil([&] { return find("account-signed-in") != nullptr; }));
    EXPECT_EQ(find<QmElidedLabel>("account-signed-in-as")->text(), QStringLiteral("Signed in as ") + kAccountEmail);
}

// Leaving the code entry takes the account back to signedOut and the page back to the form, with
// the address still filled in, so a mistyped one can be corrected and not typed anew.
TEST_F(AccountSectionTest, TheCodeEntryCancelsBackToTheForm)
{
    open();
    type("account-email", kAccountEmail);
    type("account-password", kAccountPassword);
    click("account-submit");
    ASSERT_TRUE(waitUntil([&] { return find("account-cancel") != nullptr; }));
    // Resending is tried before cancelling because cancelling takes the code entry away. One click
    // has to make one request; the registration itself went to another route and does not count
    // here.
    click("account-resend");
    ASSERT_TRUE(waitUntil([&] { return server.count("POST", QStringLiteral("/auth/resend-code")) == 1; }));
    click("account-cancel");
    ASSERT_TRUE(waitUntil([&] { return status() == AccountStatus::signedOut; }));
    ASSERT_TRUE(waitUntil([&] { return find("account-submit") != nullptr; }));
    EXPECT_EQ(find<QmTextField>("account-email")->text(), kAccountEmail) << "the form keeps what was typed";
}

TEST_F(AccountSectionTest, SignsInWithTheSecondFactorWhenTheServerAsksForIt)
{
    // The order matters: the account has to exist before it can get a second factor, and it is
    // signed out after that. The sign-out locks the vault, so the vault is unlocked again before
    // the page opens.
    signInDirectly();
    server.enableTotp(kAccountEmail);
    waitForTask(account->signOut(false));
    waitForTask(vault->unlock(kAccountPassword));
    open();
    auto* mode = find<QmSegmented<bool>>("account-mode");
    ASSERT_NE(mode, nullptr);
    // Segment 0 is register mode and segment 1 is sign-in mode; the form starts on segment 0.
    mode->segment(1)->activate();
    EXPECT_FALSE(section->isRegisterMode());
    EXPECT_FALSE(find("account-register-body")->isVisible());
    EXPECT_TRUE(find("account-recovery")->isVisible()) << "the recovery link belongs to sign-in mode";

    type("account-email", kAccountEmail);
    type("account-password", QStringLiteral("not the password"));
    click("account-submit");
    waitIdle();
    EXPECT_EQ(section->error(), QStringLiteral("Wrong e-mail or master password."));
    EXPECT_TRUE(find<QmTextField>("account-password")->hasError());

    type("account-password", kAccountPassword);
    click("account-submit");
    waitIdle();
    // A correct password is not enough for this account. The answer brings up the code field,
    // which takes the error mark over from the password, so the user is sent to the input that is
    // still missing.
    EXPECT_TRUE(section->needsSecondFactor());
    EXPECT_EQ(section->error(), QStringLiteral("A six digit code is required."));
    auto* code = find<QmTextField>("account-totp");
    ASSERT_TRUE(code->isVisible());
    EXPECT_TRUE(code->hasError());
    EXPECT_FALSE(find<QmTextField>("account-password")->hasError()) << "the code field takes the error line";

    // Switching to register mode and back drops the second-factor step.
    mode->segment(0)->activate();
    mode->segment(1)->activate();
    EXPECT_FALSE(section->needsSecondFactor());
    EXPECT_FALSE(find("account-totp")->isVisible());
    EXPECT_FALSE(section->error());

    // Address and password outlive the change of mode, so submitting again without typing leads
    // back to the code step.
    click("account-submit");
    waitIdle();
    ASSERT_TRUE(find("account-totp")->isVisible());
    // The code is fetched right before its use, because a time-based code is good for a short
    // while.
    type("account-totp", server.totpCode(kAccountEmail));
    click("account-submit");
    ASSERT_TRUE(waitUntil([&] { return status() == AccountStatus::signedIn; }));
    waitIdle();
    const auto logins = server.requestsTo("POST", QStringLiteral("/auth/login"));
    ASSERT_FALSE(logins.empty());
    // The request at the back is the one that signed in, since the earlier attempts came before
    // the code was typed. Either of two field names for the code is accepted.
    EXPECT_TRUE(logins.back().json().contains("totp_code") || logins.back().json().contains("totp"));
    EXPECT_FALSE(section->error());
}

// A lost connection says nothing about the input. The message therefore goes to the form's own
// label and the password keeps no error mark, or the user would retype a password that was right.
TEST_F(AccountSectionTest, OfflineTheSignInSaysSoOnTheFormAndNotOnThePassword)
{
    open();
    find<QmSegmented<bool>>("account-mode")->segment(1)->activate();
    // No new connection gets through, and none is kept from before.
    server.stopListening();
    http->clearConnectionCache();
    type("account-email", kAccountEmail);
    type("account-password", kAccountPassword);
    click("account-submit");
    waitIdle();
    EXPECT_EQ(section->error(), QStringLiteral("Network unavailable."));
    EXPECT_FALSE(find<QmTextField>("account-password")->hasError()) << "the password is not what failed";
    auto* message = find<QLabel>("account-form-error");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("Network unavailable."));

    // A new attempt clears the message first.
    find<QmSegmented<bool>>("account-mode")->segment(0)->activate();
    // Changing the mode already clears the message, within the call, so there is nothing to wait
    // for. The label is still the same widget and the pointer from above can be used.
    EXPECT_FALSE(message->isVisible());
}

TEST_F(AccountSectionTest, AnExpiredSessionOffersASignInWithTheKnownAddress)
{
    signInDirectly();
    // Dereferenced without a check, since signInDirectly() has just stored a state. The refresh
    // token in it is then used up by a direct call to the server, so the account service is left
    // with one that no longer works.
    const AccountState signedIn = *waitForTask(store->read());
    Json refresh = Json::object();
    refresh["refresh_token"] = signedIn.refreshToken->toStdString();
    waitForTask(client->post(QStringLiteral("/auth/refresh"), refresh));
    // With the refresh token spent and the access tokens expired, the next request can neither go
    // through nor renew itself, and that turns the status to sessionExpired.
    server.expireAccessTokens();
    // The request is here to set off the status change, so its AccountException is dropped and the
    // status is checked instead. An exception of another type is not caught and still fails the
    // test.
    try {
        waitForTask(client->get(QStringLiteral("/account")));
    } catch (const AccountException&) {
    }
    ASSERT_EQ(status(), AccountStatus::sessionExpired);
    open();
    EXPECT_NE(find("account-session-expired"), nullptr);
    EXPECT_EQ(find("account-mode"), nullptr) << "no mode switch: the expired session only signs in";
    EXPECT_EQ(find<QmTextField>("account-email")->text(), kAccountEmail);
    EXPECT_EQ(find<QmButton>("account-submit")->label(), QStringLiteral("Sign in"));
    type("account-password", kAccountPassword);
    click("account-submit");
    ASSERT_TRUE(waitUntil([&] { return status() == AccountStatus::signedIn; }));
    waitIdle();
    // The password must not stay behind after the sign-in. Either the form has given way to the
    // signed-in view and there is no field, or the field is empty.
    EXPECT_TRUE(find<QmTextField>("account-password") == nullptr || find<QmTextField>("account-password")->text().isEmpty());
}

// With the box left unticked the vault ends as locked, so the data can be opened again with its
// password. The erase in the next test leaves it uninitialized instead, with nothing to unlock,
// and shows a toast.
TEST_F(AccountSectionTest, SignOutKeepsThisDevicesData)
{
    signOutFromTheView(false);
    EXPECT_EQ(vault->status().value(), VaultStatus::locked) << "the vault locks, its data stays";
    EXPECT_TRUE(shownToast().isEmpty());
}

TEST_F(AccountSectionTest, SignOutCanEraseThisDevicesData)
{
    signOutFromTheView(true);
    EXPECT_EQ(vault->status().value(), VaultStatus::uninitialized) << "the local vault went with the data";
    EXPECT_EQ(shownToast(), QStringLiteral("This device's data was erased"));
}

TEST_F(AccountSectionTest, DismissingTheSignOutDialogChangesNothing)
{
    signInDirectly();
    open();
    ASSERT_TRUE(waitUntil([&] { return find("account-sign-out") != nullptr; }));
    click("account-sign-out");
    ASSERT_TRUE(waitUntil([&] { return find("sign-out-dialog") != nullptr; }));
    // The dialog was opened last, so it is at the back of the routes. Dismissing it there closes
    // it without an answer, unlike a press on one of its buttons.
    routes().back()->dismiss();
    ASSERT_TRUE(waitUntil([&] { return find("sign-out-dialog") == nullptr; }));
    // One more pass of the event loop, so that a sign-out wrongly started by the dismissal could
    // show up before the status is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(status(), AccountStatus::signedIn);
}

// Runs the same sign-in twice, declining first and accepting then. The vault tells the two apart:
// it is still unlocked after the first round and uninitialized after the second.
TEST_F(AccountSectionTest, AnotherAccountsDataOnThisDeviceIsErasedOnlyWhenTheUserAgrees)
{
    // The vault belongs to another account; its data is never merged into this one.
    vault->document()->accountId = QStringLiteral("7");
    vault->document()->accountEmail = QStringLiteral("grace@example.org");
    open();
    find<QmSegmented<bool>>("account-mode")->segment(1)->activate();
    type("account-email", kAccountEmail);
    type("account-password", kAccountPassword);
    click("account-submit");
    ASSERT_TRUE(waitUntil([&] { return find("confirm-cancel") != nullptr; }));
    click("confirm-cancel");
    waitIdle();
    EXPECT_FALSE(section->error()) << "declining ends the flow without an error";
    EXPECT_EQ(status(), AccountStatus::signedOut);
    // The second round depends on this: it presses submit again without typing, so the form has to
    // keep both values after the user declined.
    EXPECT_EQ(find<QmTextField>("account-password")->text(), kAccountPassword);
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);

    // Accepting erases the data first; the page then shows the unlock view, and the retried
    // sign-in (no such account on the server) fails after the toast.
    click("account-submit");
    ASSERT_TRUE(waitUntil([&] { return find("confirm-ok") != nullptr; }));
    click("confirm-ok");
    ASSERT_TRUE(waitUntil([&] { return vault->status().value() == VaultStatus::uninitialized; }));
    // The erase is followed by another sign-in attempt without a further click. A prelogin request
    // is the sign that an attempt has got as far as the server.
    ASSERT_TRUE(waitUntil([&] { return server.count("POST", QStringLiteral("/auth/prelogin")) >= 1; }));
    EXPECT_EQ(shownToast(), QStringLiteral("This device's data was erased"));
    EXPECT_EQ(status(), AccountStatus::signedOut);
}

TEST(AccountSectionMessages, EveryFailureHasItsWords)
{
    // The locale is fixed to English, as the expected words below are literal English texts.
    auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    // Packs the exception into a Failure, the form in which the message function takes it.
    // make_exception_ptr builds the pointer directly, so the cases need no try and catch.
    const auto text = [&](std::exception_ptr e) { return accountFailureMessage(*l10n, Failure(e)); };
    const std::vector<std::pair<QString, QString>> accountCases{
        {QStringLiteral("invalid_credentials"), QStringLiteral("Wrong e-mail or master password.")},
        {QStringLiteral("totp_required"), QStringLiteral("A six digit code is required.")},
        {QStringLiteral("totp_invalid"), QStringLiteral("A six digit code is required.")},
        {QStringLiteral("rate_limited"), QStringLiteral("Too many attempts. Try again in a minute.")},
        {QStringLiteral("network"), QStringLiteral("Network unavailable.")},
        {QStringLiteral("validation_failed"), QStringLiteral("Required")},
        {QStringLiteral("device_other_account"), QStringLiteral("This device holds another account's data")},
        {QStringLiteral("totp_setup_required"), QStringLiteral("To add a device, first turn on two-factor authentication "
                                                               "from a device already signed in (Settings › Account).")},
        {QStringLiteral("identity_email_missing"), QStringLiteral("Something went wrong: identity_email_missing")},
        {QStringLiteral("teapot"), QStringLiteral("Something went wrong: teapot")},
    };
    // A code without words of its own falls back to the general text with the code at its end:
    // "teapot" gives "Something went wrong: teapot". The code is streamed so that a failing row
    // can be told from the others.
    for (const auto& [code, words] : accountCases) {
        EXPECT_EQ(text(std::make_exception_ptr(AccountException(code))), words) << code.toStdString();
    }
    // The vault has its own code for data of another account, other_account, and it reads the same
    // as the account's device_other_account above.
    EXPECT_EQ(text(std::make_exception_ptr(VaultException(QStringLiteral("other_account")))),
              QStringLiteral("This device holds another account's data"));
    EXPECT_TRUE(text(std::make_exception_ptr(VaultException(QStringLiteral("locked")))).startsWith(QStringLiteral("No new connection")));
    // The locked-vault hint is for the locked vault only: a vault that failed otherwise is not locked.
    EXPECT_EQ(text(std::make_exception_ptr(VaultException(VaultError::ioError))), QStringLiteral("Something went wrong: io_error"));

    // Passkey errors go in as bare codes, without an exception around them. The same code can read
    // differently here: invalid_credentials speaks of the passkey and not of e-mail and password,
    // as none was typed, and totp_required, which the table above words, falls back to the general
    // text.
    const std::vector<std::pair<QString, QString>> passkeyCases{
        {QStringLiteral("invalid_credentials"), QStringLiteral("This passkey does not open any Quillmere account: it may have been removed.")},
        {QStringLiteral("not_found"), QStringLiteral("This passkey does not open any Quillmere account: it may have been removed.")},
        {QStringLiteral("passkey_no_credential"),
         QStringLiteral("No Quillmere passkey on this device. Sign in with the password, then add one in Account.")},
        {QStringLiteral("passkey_domain"), QStringLiteral("Passkeys are not available in this version of the app.")},
        {QStringLiteral("passkey_unsupported"), QStringLiteral("Passkeys are not available in this version of the app.")},
        {QStringLiteral("passkey_excluded"), QStringLiteral("This device already has a passkey for this account.")},
        {QStringLiteral("passkey_timeout"), QStringLiteral("The passkey could not be used. Try again.")},
        {QStringLiteral("email_unverified"), QStringLiteral("The passkey could not be used. Try again.")},
        {QStringLiteral("rate_limited"), QStringLiteral("Too many attempts. Try again in a minute.")},
        {QStringLiteral("network"), QStringLiteral("Network unavailable.")},
        {QStringLiteral("totp_setup_required"), QStringLiteral("To add a device, first turn on two-factor authentication "
                                                               "from a device already signed in (Settings › Account).")},
        // Any other code, also one that other screens word.
        {QStringLiteral("totp_required"), QStringLiteral("Something went wrong: totp_required")},
        {QStringLiteral("totp_invalid"), QStringLiteral("Something went wrong: totp_invalid")},
        {QStringLiteral("identity_email_missing"), QStringLiteral("Something went wrong: identity_email_missing")},
        {QStringLiteral("teapot"), QStringLiteral("Something went wrong: teapot")},
    };
    for (const auto& [code, words] : passkeyCases) {
        EXPECT_EQ(passkeyErrorMessage(*l10n, code), words) << code.toStdString();
    }
}

// The code and alert dialogs word a few codes for what they ask; every other failure reads as the
// table says it.
TEST(AccountSectionMessages, DialogsKeepTheirOwnWordsOverTheTable)
{
    auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const auto account = [](const char* code) { return std::make_exception_ptr(AccountException(QString::fromLatin1(code))); };
    const auto vault = [](VaultError code) { return std::make_exception_ptr(VaultException(code)); };
    // The expected words come from the localizations and not from literals, so a row pins which
    // text is chosen, whatever its wording. The function is part of the row because the same code
    // can differ by dialog: validation_failed is a wrong code for totpErrorMessage and an invalid
    // chat for telegramErrorText.
    const struct {
        QString (*say)(const AppLocalizations&, const Failure&);
        std::exception_ptr failure;
        QString words;
    } cases[] = {
        {totpErrorMessage, account("validation_failed"), l10n->totpCodeWrong()},
        {totpErrorMessage, account("totp_invalid"), l10n->totpCodeWrong()},
        {totpErrorMessage, account("invalid_credentials"), l10n->vaultUnlockWrongPassword()},
        {totpErrorMessage, account("unauthenticated"), l10n->accountInvalidCredentials()},
        {totpErrorMessage, account("rate_limited"), l10n->accountRateLimited()},
        {totpErrorMessage, account("network"), l10n->accountNetwork()},
        {totpErrorMessage, account("teapot"), l10n->errorGeneric(QStringLiteral("teapot"))},
        {totpErrorMessage, account("totp_required"), l10n->errorGeneric(QStringLiteral("totp_required"))},
        {totpErrorMessage, account("totp_setup_required"), l10n->errorGeneric(QStringLiteral("totp_setup_required"))},
        {totpErrorMessage, vault(VaultError::wrongPassword), l10n->vaultUnlockWrongPassword()},
        {totpErrorMessage, vault(VaultError::locked), l10n->vaultLockedHint()},
        {totpErrorMessage, vault(VaultError::corrupted), l10n->errorGeneric(QStringLiteral("corrupted"))},
        {telegramErrorText, account("validation_failed"), l10n->telegramInvalidChat()},
        {telegramErrorText, account("telegram_failed"), l10n->telegramFailed()},
        {telegramErrorText, account("network"), l10n->accountNetwork()},
        {telegramErrorText, std::make_exception_ptr(std::runtime_error("boom")), l10n->errorGeneric(QStringLiteral("boom"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.say(*l10n, Failure(c.failure)), c.words) << c.words.toStdString();
    }
}

TEST_F(AccountSectionTest, SignsInWithAPasskeyAndAsksForTheMasterPasswordOnANewDevice)
{
    // A passkey registered from the signed-in account, then this device starts over.
    signInDirectly();
    // The id is set before add(), which registers the passkey, so that the credential and the
    // later sign-ins use the same one.
    passkeyPlatform->credentialId = QStringLiteral("cred-ada");
    waitForTask(services.passkeys->add(kAccountPassword));
    waitForTask(account->signOut(false));
    waitForTask(vault->unlock(kAccountPassword));
    open();
    // The signed-in view replaces the form, button and all.
    QPointer<PasskeySignInButton> button = section->socialBlock()->passkeyButton();
    // The button belongs to the form and is deleted with it after the sign-in. The guarded pointer
    // turns null then, and the last lines of the test read that as the sign that the form is gone.
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());

    // Closing the platform sheet ends silently.
    passkeyPlatform->cancel = true;
    // A closed sheet and a refusing platform end differently: this attempt leaves message() empty,
    // while the next one fills it with the words for a missing credential.
    button->button()->activate();
    waitIdle();
    EXPECT_FALSE(button->message());
    // Taken back before the next attempt, or the platform would go on reporting a closed sheet and
    // hide the failure set below.
    passkeyPlatform->cancel = false;

    // The platform refusing shows its words.
    passkeyPlatform->failure = PasskeyPlatformError::noCredential;
    button->button()->activate();
    waitIdle();
    // The button has a busy state of its own beside the section's. Both have to be over before the
    // message is read.
    ASSERT_TRUE(waitUntil([&] { return !button->isBusy(); }));
    EXPECT_EQ(button->message(), QStringLiteral("No Quillmere passkey on this device. Sign in with the password, then add one in Account."));
    passkeyPlatform->failure.reset();

    button->button()->activate();
    // Two ways are accepted: the sign-in goes through directly, or the sheet for the master
    // password comes up first. The sheet is filled in only when the status shows that it is
    // needed.
    ASSERT_TRUE(waitUntil([&] { return status() == AccountStatus::signedIn || find("passkey-account-password") != nullptr; }));
    if (status() != AccountStatus::signedIn) {
        type("passkey-account-password-field", QStringLiteral("wrong password"));
        click("passkey-account-password-continue");
        // After a wrong password the sheet has to be there for another try. Waiting for the button
        // to be idle as well keeps the test from typing while the first try is still running.
        ASSERT_TRUE(waitUntil([&] { return find("passkey-account-password") != nullptr && !button->isBusy(); }));
        type("passkey-account-password-field", kAccountPassword);
        click("passkey-account-password-continue");
    }
    ASSERT_TRUE(waitUntil([&] { return status() == AccountStatus::signedIn; }));
    // The form may already be gone at this point, so the pointer is tested before the message is
    // read through it.
    EXPECT_TRUE(!button || !button->message());
    ASSERT_TRUE(waitUntil([&] { return button.isNull(); })) << "the signed-in view replaces the form";
}

} // namespace
} // namespace qm
