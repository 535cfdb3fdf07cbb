// The demo account and its sign-in capabilities: waits, checks in their order, the fixed values
// and the states they drive.
#include "demo/fake_account.h"
#include "demo/fake_vault.h"

#include "core/contracts/exceptions.h"
#include "core/crypto/recovery_key.h"
#include "demo_clock.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Exercises the demo account service and the second-factor, recovery, passkey and social sign-in
// fakes built on it, mostly on a manual clock, so waits are compared as exact milliseconds. Every
// fixture test gets its own vault and account, and the capability fakes made in a test share those
// two objects, so a sign-in or a lock done through one shows through the others. Operations run
// through finish, codeOf or timedCodeOf, which move the clock until the task ends and then give
// its value, its error code or the wait and the code. An empty code means success. Where the
// sign-in itself is not the subject, signInForTests or driveSignedIn sets the signed-in state
// directly.
const QString kPassword = FakeVaultRepository::kMasterPassword;

class FakeAccountTest : public test::DemoClockTest {
protected:
    // The clock belongs to the base class, so it is already constructed when this initialiser
    // reads it.
    std::shared_ptr<FakeVaultRepository> vault = std::make_shared<FakeVaultRepository>(clock);
    // Must stay below the vault: members are initialised in declaration order, and this one reads
    // the vault pointer. The mixed-case address matters too, since signInForTests is later
    // expected to give it back in lower case.
    std::shared_ptr<FakeAccountService> account =
        std::make_shared<FakeAccountService>(vault, QStringLiteral("Demo@Example.org"), clock);
};

TEST_F(FakeAccountTest, AFreshAccountIsSignedOutAndRefusesWhatNeedsAnAccount)
{
    EXPECT_EQ(account->status().value(), AccountStatus::signedOut);
    EXPECT_EQ(account->syncStatus().value(), SyncStatus::disabled);
    EXPECT_EQ(account->deviceId(), QStringLiteral("dev-1"));
    EXPECT_EQ(account->accountLocale(), QStringLiteral("fr"));
    // The refusal is thrown inside the task, so each call has to be run to its end before codeOf
    // can read the code.
    EXPECT_EQ(codeOf(account->events(0, 10)), "unauthenticated");
    EXPECT_EQ(codeOf(account->securityEvents({})), "unauthenticated");
    EXPECT_EQ(codeOf(account->securityEvent(QStringLiteral("e"))), "unauthenticated");
    EXPECT_EQ(codeOf(account->updateLocale(QStringLiteral("de"))), "unauthenticated");

    // A sync while signed out returns at once and changes nothing.
    auto sync = account->syncNow();
    // Checked before the clock has moved at all, so even a wait of one millisecond would leave the
    // task unfinished and fail here.
    EXPECT_TRUE(sync.isReady());
    EXPECT_EQ(account->syncStatus().value(), SyncStatus::disabled);
}

// All rows run against one account, so their order counts: the row that succeeds has to be last,
// because a refused row expects the account to be signed out still.
TEST_F(FakeAccountTest, SignInWaitsThenChecksThePasswordAndTheSecondFactor)
{
    struct Case {
        QString password;
        std::optional<QString> code;
        // The expected code; an empty text marks the row that signs in.
        const char* failure;
    };
    // The first row pairs a wrong password with the accepted code and is refused for its
    // credentials, so the code cannot make up for the password. A missing code and an empty one
    // both count as not given, while a wrong one gets a code of its own.
    const Case cases[] = {
        {QStringLiteral("wrong"), QStringLiteral("804915"), "invalid_credentials"},
        {kPassword, std::nullopt, "totp_required"},
        {kPassword, QString(), "totp_required"},
        {kPassword, QStringLiteral("123456"), "totp_invalid"},
        {kPassword, QStringLiteral("804915"), ""},
    };
    for (const Case& c : cases) {
        const auto [took, code] = timedCodeOf(account->signIn(QStringLiteral("Me@Example.com"), c.password, c.code));
        // Refused and accepted attempts take the same 800 ms.
        EXPECT_EQ(took, 800ms);
        EXPECT_EQ(code, c.failure);
        // Reads the first character of the expected code: the terminating zero of "" selects
        // signedIn, the "i" of "invalid_credentials" selects signedOut.
        EXPECT_EQ(account->status().value(), *c.failure ? AccountStatus::signedOut : AccountStatus::signedIn);
    }
    EXPECT_EQ(account->email(), QStringLiteral("Me@Example.com")) << "kept as typed";
    EXPECT_EQ(account->syncStatus().value(), SyncStatus::idle);
    EXPECT_TRUE(account->lastSyncedAt().has_value());
}

TEST_F(FakeAccountTest, SignInOpensAVaultThisDeviceDoesNotHaveYet)
{
    // The sign-in below passes no code, which would otherwise end in totp_required.
    account->setSecondFactorRequired(false);
    finish(account->wipeDeviceData());
    EXPECT_EQ(vault->status().value(), VaultStatus::uninitialized);
    // Read after the wipe, so that the difference checked at the end comes from the sign-in alone.
    const qint64 revision = vault->revision().value();
    finish(account->signIn(QStringLiteral("a@example.com"), kPassword, std::nullopt));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    // Opening the vault counts as exactly one revision, not one for creating it and another for
    // unlocking it.
    EXPECT_EQ(vault->revision().value(), revision + 1);
}

// Follows one account from signedOut through awaitingEmailVerification to signedIn, with the
// refusals met on the way.
TEST_F(FakeAccountTest, RegistrationAndVerification)
{
    finish(vault->lock());
    EXPECT_EQ(timedCodeOf(account->registerAccount(QStringLiteral("n@example.com"), QStringLiteral("wrong"))),
              std::make_pair(800ms, std::string("locked"))) << "the lock is checked before the password";
    // With the lock out of the way, the same wrong password now reaches its own check and gets a
    // different code.
    finish(vault->unlock(kPassword));
    EXPECT_EQ(codeOf(account->registerAccount(QStringLiteral("n@example.com"), QStringLiteral("wrong"))), "wrong_password");
    finish(account->registerAccount(QStringLiteral("n@example.com"), kPassword));
    EXPECT_EQ(account->status().value(), AccountStatus::awaitingEmailVerification);
    EXPECT_EQ(account->email(), QStringLiteral("n@example.com"));

    EXPECT_EQ(timedCodeOf(account->resendCode()), std::make_pair(400ms, std::string()));
    // Held as a task instead of going through codeOf, because the message is checked as well as
    // the code. driveToEnd only moves the clock; the exception comes out of waitForTask.
    auto wrong = account->verifyEmail(QStringLiteral("000000"));
    EXPECT_EQ(test::driveToEnd(*clock, wrong), 600ms);
    try {
        test::waitForTask(std::move(wrong));
        // Reached only when nothing was thrown; without it a wrong code that verified the address
        // would pass unnoticed.
        ADD_FAILURE() << "a wrong code verifies nothing";
    } catch (const AccountException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("validation_failed"));
        // The message names the refused field, so the code alone does not tell the whole failure.
        EXPECT_EQ(e.message(), QStringLiteral("code"));
    }
    finish(account->verifyEmail(FakeAccountValues::kCode));
    EXPECT_EQ(account->status().value(), AccountStatus::signedIn);
    EXPECT_EQ(account->syncStatus().value(), SyncStatus::idle);
}

TEST_F(FakeAccountTest, SignOutWipeAndDeletion)
{
    account->signInForTests();
    EXPECT_EQ(account->email(), QStringLiteral("demo@example.org"));
    // Puts an error in place first; otherwise the check that signing out clears it would hold
    // without proving anything.
    account->driveSync(SyncStatus::error, QStringLiteral("boom"));
    EXPECT_EQ(account->syncErrorCode().value(), QStringLiteral("boom"));
    // With true the sign-out also wipes the device, which is why the vault is expected to be
    // uninitialized below.
    finish(account->signOut(true));
    EXPECT_EQ(account->status().value(), AccountStatus::signedOut);
    EXPECT_EQ(account->syncStatus().value(), SyncStatus::disabled);
    EXPECT_FALSE(account->syncErrorCode().value().has_value());
    EXPECT_FALSE(account->email().has_value());
    EXPECT_TRUE(account->lastSyncedAt().has_value()) << "kept";
    EXPECT_EQ(vault->status().value(), VaultStatus::uninitialized);

    // Signs in again, since the account was just signed out and the refused deletion must be seen
    // to leave it signed in.
    account->driveSignedIn(QStringLiteral("b@example.com"));
    EXPECT_EQ(timedCodeOf(account->deleteAccount(QStringLiteral("nope"))), std::make_pair(900ms, std::string("invalid_credentials")));
    EXPECT_EQ(account->status().value(), AccountStatus::signedIn);
    finish(account->deleteAccount(kPassword));
    EXPECT_EQ(account->status().value(), AccountStatus::signedOut);
}

TEST_F(FakeAccountTest, SyncDevicesAndLocale)
{
    account->signInForTests();
    // The task runs up to its first wait as soon as it is called, so the syncing state can be seen
    // before the clock moves. It returns to idle only once the 1200 ms have passed.
    auto sync = account->syncNow();
    EXPECT_EQ(account->syncStatus().value(), SyncStatus::syncing);
    EXPECT_EQ(test::driveToEnd(*clock, sync), 1200ms);
    EXPECT_EQ(account->syncStatus().value(), SyncStatus::idle);

    auto devices = account->devices();
    // driveToEnd takes the task by reference and leaves its result inside, so the same task can
    // then be moved into waitForTask for the list.
    EXPECT_EQ(test::driveToEnd(*clock, devices), 300ms);
    const auto list = test::waitForTask(std::move(devices));
    // An assertion rather than an expectation, because the lines below index up to element 3.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[0].current);
    EXPECT_EQ(list[3].name, QStringLiteral("ThinkPad Ubuntu"));
    finish(account->revokeDevice(QStringLiteral("dev-3")));
    // Revoking an id that is not listed neither throws nor removes anything: the list goes from 4
    // to 3 for the two calls.
    finish(account->revokeDevice(QStringLiteral("dev-9")));
    EXPECT_EQ(finish(account->devices()).size(), 3u);

    finish(account->updateLocale(QStringLiteral("de")));
    EXPECT_EQ(account->accountLocale(), QStringLiteral("de"));
    finish(account->setProductUpdates(true));
    EXPECT_TRUE(finish(account->productUpdates()));
}

// Builds an event whose fields all follow from n, so the filter counts below can be worked out by
// hand. Odd numbers are new_device and even ones sign_in; multiples of 3 belong to dev-3 and the
// others to dev-2. A higher number lies further in the past, so the order of ids is the reverse of
// the order of times.
SecurityEvent securityEvent(int n, QString status = QStringLiteral("seen"))
{
    SecurityEvent event;
    // Pads to three digits, so 7 becomes se-007 and ids compare as text in the same order as their
    // numbers.
    event.id = QStringLiteral("se-%1").arg(n, 3, 10, QLatin1Char('0'));
    event.type = n % 2 ? QStringLiteral("new_device") : QStringLiteral("sign_in");
    event.status = std::move(status);
    event.at = nowUtc() - std::chrono::hours(n);
    event.deviceClientId = n % 3 ? QStringLiteral("dev-2") : QStringLiteral("dev-3");
    return event;
}

TEST_F(FakeAccountTest, SecurityEventsComeInPagesOfFiftyNewestIdFirst)
{
    account->signInForTests();
    std::vector<SecurityEvent> events;
    // One event more than a page holds, so that a second page exists. Numbers 1 to 3 are pending,
    // the other 48 seen.
    for (int n = 1; n <= 51; ++n) {
        events.push_back(securityEvent(n, n <= 3 ? QStringLiteral("pending") : QStringLiteral("seen")));
    }
    account->setSecurityEvents(events);

    SecurityEventsFilter filter;
    filter.limit = 5; // not used
    const SecurityEventsPage first = finish(account->securityEvents(filter));
    ASSERT_EQ(first.events.size(), 50u);
    // Pages are ordered by id, not by time: se-051 comes first although it is the oldest event
    // here.
    EXPECT_EQ(first.events.front().id, QStringLiteral("se-051"));
    EXPECT_TRUE(first.hasMore);
    // The cursor is the last id of the page: se-051 down to se-002 makes 50 events.
    EXPECT_EQ(first.nextBefore, QStringLiteral("se-002"));
    // Only se-003 and se-002 are pending on this page; the third, se-001, is on the next one and
    // is counted all the same.
    EXPECT_EQ(first.pendingCount, 3);
    filter.before = first.nextBefore;
    const SecurityEventsPage second = finish(account->securityEvents(filter));
    // The cursor is exclusive: going on before se-002 gives se-001 alone and does not repeat
    // se-002.
    ASSERT_EQ(second.events.size(), 1u);
    EXPECT_EQ(second.events.front().id, QStringLiteral("se-001"));
    EXPECT_FALSE(second.hasMore);

    struct Case {
        SecurityEventsFilter filter;
        size_t count;
    };
    SecurityEventsFilter pending;
    pending.status = QStringLiteral("pending");
    SecurityEventsFilter decided;
    // Matches whatever is not pending, so the 48 seen events count as decided: 51 - 3 = 48.
    decided.status = QStringLiteral("decided");
    SecurityEventsFilter type;
    // The even numbers from 2 to 50, which makes 25.
    type.types = {QStringLiteral("sign_in")};
    SecurityEventsFilter device;
    // The multiples of 3 up to 51, which makes 17.
    device.device = QStringLiteral("dev-3");
    SecurityEventsFilter recent;
    // Two and a half hours back takes in the events of one and two hours ago and leaves out the
    // third. The half hour on either side keeps the few moments the test runs from changing the
    // count.
    recent.from = nowUtc() - std::chrono::minutes(150);
    // Every count is below fifty, so a single page holds all the matches and its size is the
    // number of matches.
    for (const Case& c : {Case{pending, 3}, Case{decided, 48}, Case{type, 25}, Case{device, 17}, Case{recent, 2}}) {
        const SecurityEventsPage page = finish(account->securityEvents(c.filter));
        EXPECT_EQ(page.events.size(), c.count);
        EXPECT_EQ(page.pendingCount, 3) << "over the whole list";
    }
    SecurityEventsFilter none;
    none.types = {QStringLiteral("nothing")};
    // An empty page has no last id to go on from, so it carries no cursor.
    EXPECT_FALSE(finish(account->securityEvents(none)).nextBefore.has_value());

    EXPECT_EQ(finish(account->securityEvent(QStringLiteral("se-007"))).id, QStringLiteral("se-007"));
    EXPECT_EQ(codeOf(account->securityEvent(QStringLiteral("se-999"))), "not_found");
}

TEST_F(FakeAccountTest, AnsweringSecurityEvents)
{
    account->signInForTests();
    // Two events in different states: a new one that can be answered with was_me or not_me, and a
    // pending one that can be approved or denied.
    SecurityEvent fresh = securityEvent(1, QStringLiteral("new"));
    fresh.actions = {QStringLiteral("was_me"), QStringLiteral("not_me")};
    fresh.device = SecurityEventDevice{QStringLiteral("dev-2"), QStringLiteral("iPad Pro"), QStringLiteral("ios"), false};
    SecurityEvent waiting = securityEvent(2, QStringLiteral("pending"));
    waiting.actions = {QStringLiteral("approve"), QStringLiteral("deny")};
    // The list takes copies, so the local events keep their first values and can be compared with
    // the answers below.
    account->setSecurityEvents({fresh, waiting});

    // Marking as seen is not a decision: the status moves from new to seen, but the actions stay
    // open and no decision time is set.
    const SecurityEvent seen = finish(account->actOnSecurityEvent(fresh.id, QStringLiteral("seen")));
    EXPECT_EQ(seen.status, QStringLiteral("seen"));
    EXPECT_EQ(seen.actions, fresh.actions);
    EXPECT_FALSE(seen.decidedAt.has_value());
    // A pending event stays pending when it is seen, as it still waits for approve or deny.
    EXPECT_EQ(finish(account->actOnSecurityEvent(waiting.id, QStringLiteral("seen"))).status, QStringLiteral("pending"));
    // was_me is an action the other event offers and this one does not.
    EXPECT_EQ(codeOf(account->actOnSecurityEvent(waiting.id, QStringLiteral("was_me"))), "conflict");
    EXPECT_EQ(codeOf(account->actOnSecurityEvent(QStringLiteral("se-404"), QStringLiteral("seen"))), "not_found");

    // A decision closes the event: no actions are left, and it records what decided it.
    const SecurityEvent denied = finish(account->actOnSecurityEvent(waiting.id, QStringLiteral("deny")));
    EXPECT_EQ(denied.status, QStringLiteral("denied"));
    EXPECT_TRUE(denied.actions.isEmpty());
    EXPECT_EQ(denied.decidedBy, QStringLiteral("device"));

    // Checked beforehand, so that the requirement found further down can only come from the not_me
    // answer.
    EXPECT_FALSE(account->passwordChangeRequired().value());
    const SecurityEvent reported = finish(account->actOnSecurityEvent(fresh.id, QStringLiteral("not_me")));
    EXPECT_EQ(reported.status, QStringLiteral("reported"));
    // Stops the test before the optional is dereferenced empty.
    ASSERT_TRUE(reported.device.has_value());
    EXPECT_TRUE(reported.device->revoked);
    // Revoking sets the flag and leaves the rest of the device's description in place.
    EXPECT_EQ(reported.device->name, QStringLiteral("iPad Pro"));
    EXPECT_TRUE(account->passwordChangeRequired().value());
    EXPECT_EQ(finish(account->securityEvent(fresh.id)).status, QStringLiteral("reported")) << "stored";
}

TEST_F(FakeAccountTest, AccountEventsPageAfterAnId)
{
    account->signInForTests();
    std::vector<AccountEvent> events;
    for (qint64 id = 1; id <= 7; ++id) {
        AccountEvent event;
        event.id = id;
        event.event = QStringLiteral("sign_in");
        events.push_back(event);
    }
    account->setAccountEvents(events);
    // The first argument is the id to start after and the second the page size: after 2, at most 3
    // gives 3, 4 and 5, with 6 and 7 still to come. Unlike the security events, these run from low
    // ids to high.
    const AccountEventsPage page = finish(account->events(2, 3));
    ASSERT_EQ(page.events.size(), 3u);
    EXPECT_EQ(page.events.front().id, 3);
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.lastId, 5);
    // Continues from the lastId of the page before; only 6 and 7 are left, so nothing more
    // follows.
    const AccountEventsPage last = finish(account->events(5, 3));
    EXPECT_EQ(last.events.size(), 2u);
    EXPECT_FALSE(last.hasMore);
    // Nothing comes after 7, and an empty page has no last id.
    EXPECT_FALSE(finish(account->events(7, 3)).lastId.has_value());
}

class FakeTotpTest : public FakeAccountTest {
protected:
    // The account lives in the base class and is therefore constructed before it is passed on
    // here.
    std::shared_ptr<FakeTotpActions> totp = std::make_shared<FakeTotpActions>(account);
};

TEST_F(FakeTotpTest, EnrolmentGivesTheFixedSecretUriAndBackupCodes)
{
    EXPECT_EQ(codeOf(totp->isEnabled()), "unauthenticated");
    account->signInForTests();
    // Even the right code is refused while no enrolment has been started.
    EXPECT_EQ(timedCodeOf(totp->confirm(FakeAccountValues::kCode)), std::make_pair(500ms, std::string("validation_failed")));
    EXPECT_EQ(timedCodeOf(totp->enable(QStringLiteral("no"))), std::make_pair(500ms, std::string("wrong_password")));

    const TotpEnrolment enrolment = finish(totp->enable(kPassword));
    EXPECT_EQ(enrolment.secret, QStringLiteral("TNQ6RZ2KWLM4VCXB7HAYGE5DOSUJFIP3"));
    // The account's address goes into the label percent-encoded, its @ written as %40, and the
    // secret is the one returned on its own.
    EXPECT_EQ(enrolment.otpauthUrl, QStringLiteral("otpauth://totp/Quillmere:demo%40example.org?secret=TNQ6RZ2KWLM4VCXB7HAYGE5DOSUJFIP3"
                                                   "&issuer=Quillmere&algorithm=SHA1&digits=6&period=30"));
    // A wrong code does not end the enrolment, since the right one is still accepted on the next
    // line.
    EXPECT_EQ(codeOf(totp->confirm(QStringLiteral("111111"))), "totp_invalid");
    const QStringList codes = finish(totp->confirm(FakeAccountValues::kCode));
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(codes, (QStringList{"ae1o-iu2e", "oa3i-eu4a", "ia5u-oe6i", "ue7a-io8o", "ei9o-ua1u", "ou2e-ai3a", "au4i-eo5e",
                                  "ie6u-oa7i", "uo8a-ei9u", "eu1o-ia2o"}));
    auto enabled = totp->isEnabled();
    EXPECT_EQ(test::driveToEnd(*clock, enabled), 200ms);
    EXPECT_TRUE(test::waitForTask(std::move(enabled)));

    // Turning it on does not make the account's own sign-in ask for more.
    EXPECT_EQ(codeOf(totp->disable({QStringLiteral("804915"), QStringLiteral("no")})), "wrong_password");
    // Now the password is right and the code is wrong, so the two proofs are shown to be checked
    // separately.
    EXPECT_EQ(codeOf(totp->disable({QStringLiteral("000000"), kPassword})), "totp_invalid");
    finish(totp->disable({FakeAccountValues::kCode, kPassword}));
    EXPECT_FALSE(finish(totp->isEnabled()));

    // Without an address the label falls back to a fixed one. The section call keeps the part
    // before the question mark, leaving the query out of the comparison.
    EXPECT_EQ(FakeTotpActions::enrolmentUri(std::nullopt).section(QLatin1Char('?'), 0, 0),
              QStringLiteral("otpauth://totp/Quillmere:demo%40example.com"));
}

TEST_F(FakeTotpTest, OfflineRefusesTheNetworkedCapabilities)
{
    account->signInForTests();
    // Set after signing in, so that the network refusal cannot be mistaken for unauthenticated.
    account->driveSync(SyncStatus::offline);
    auto passkeys = std::make_shared<FakePasskeyActions>(account, vault);
    auto google = std::make_shared<FakeGoogleSignInActions>(account, vault);
    EXPECT_EQ(codeOf(totp->isEnabled()), "network");
    EXPECT_EQ(codeOf(totp->enable(kPassword)), "network");
    EXPECT_EQ(codeOf(passkeys->list()), "network");
    EXPECT_EQ(codeOf(google->signIn({})), "network");
    EXPECT_EQ(codeOf(google->isLinked()), "network");
}

TEST_F(FakeAccountTest, RecoveryOfTheAccountChecksKeyFormatCodeAndIssuedKey)
{
    auto recovery = std::make_shared<FakeRecoveryActions>(vault, account);
    EXPECT_TRUE(recovery->hasLocalRecovery());
    // The code is the accepted one, so the refusal comes from the shape of the key.
    auto malformed = recovery->recoverAccount(FakeAccountValues::kCode, QStringLiteral("r@example.com"), QStringLiteral("n"),
                                              QStringLiteral("short"));
    EXPECT_TRUE(malformed.isReady()) << "before any wait";
    EXPECT_THROW(test::waitForTask(std::move(malformed)), RecoveryKeyFormatException);

    const QString issued = finish(recovery->rotateRecoveryKey(kPassword));
    // The refused rotation replaces nothing: the key issued above still recovers the account
    // below.
    EXPECT_EQ(codeOf(recovery->rotateRecoveryKey(QStringLiteral("no"))), "wrong_password");
    // A well-formed key that was never issued; it passes the format check and fails only when
    // compared with the issued one.
    const QString other = formatRecoveryKey(newRecoveryKey());
    EXPECT_EQ(timedCodeOf(recovery->recoverAccount(QStringLiteral("1"), QStringLiteral("r@example.com"), QStringLiteral("n"), issued)),
              std::make_pair(700ms, std::string("validation_failed")));
    EXPECT_EQ(codeOf(recovery->recoverAccount(FakeAccountValues::kCode, QStringLiteral("r@example.com"), QStringLiteral("n"), other)),
              "invalid_credentials");

    // Locked first, so that the unlocked state below is the work of the recovery.
    finish(vault->lock());
    const qint64 revision = vault->revision().value();
    finish(recovery->recoverAccount(FakeAccountValues::kCode, QStringLiteral("r@example.com"), QStringLiteral("new pass"),
                                    issued.toLower()));
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    // Opening the vault and replacing its master password together count as one revision.
    EXPECT_EQ(vault->revision().value(), revision + 1);
    EXPECT_TRUE(vault->isMasterPassword(QStringLiteral("new pass")));
    EXPECT_EQ(account->status().value(), AccountStatus::signedIn);
    EXPECT_EQ(account->email(), QStringLiteral("r@example.com"));

    // Local recovery: the vault's recovery unlock, then the new password.
    finish(vault->lock());
    // The issued key outlives the account recovery and the password change made with it.
    finish(recovery->recoverLocal(QStringLiteral("third"), issued));
    EXPECT_TRUE(vault->isMasterPassword(QStringLiteral("third")));
    EXPECT_EQ(timedCodeOf(recovery->recoverAccountStart(QStringLiteral("r@example.com"))), std::make_pair(400ms, std::string()));
}

TEST_F(FakeAccountTest, PasskeysStartWithTheIphoneAndNumberNewOnesFromTwo)
{
    auto passkeys = std::make_shared<FakePasskeyActions>(account, vault);
    EXPECT_FALSE(passkeys->pendingEmail().has_value());
    auto list = passkeys->list();
    // The list is readable although no one has signed in yet.
    EXPECT_EQ(test::driveToEnd(*clock, list), 150ms);
    const auto seeded = test::waitForTask(std::move(list));
    ASSERT_EQ(seeded.size(), 1u);
    EXPECT_EQ(seeded[0].id, QStringLiteral("pk-1"));
    EXPECT_EQ(seeded[0].name, QStringLiteral("iPhone"));
    EXPECT_EQ(seeded[0].createdAt, parseIsoTime(u"2026-11-01T00:00:00Z"));
    EXPECT_TRUE(seeded[0].backedUp);
    EXPECT_EQ(seeded[0].transports, (QStringList{"internal", "hybrid"}));

    // A refused add uses up no number: the next successful one is still pk-2.
    EXPECT_EQ(timedCodeOf(passkeys->add(QStringLiteral("no"))), std::make_pair(300ms, std::string("wrong_password")));
    const auto added = finish(passkeys->add(kPassword));
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->id, QStringLiteral("pk-2"));
    EXPECT_EQ(added->name, QStringLiteral("MacBook Pro"));
    EXPECT_FALSE(added->lastUsedAt.has_value());
    EXPECT_EQ(finish(passkeys->add(kPassword))->id, QStringLiteral("pk-3"));

    EXPECT_EQ(finish(passkeys->rename(QStringLiteral("pk-2"), QStringLiteral("Bureau"))).name, QStringLiteral("Bureau"));
    EXPECT_EQ(codeOf(passkeys->rename(QStringLiteral("pk-9"), QStringLiteral("x"))), "not_found");
    EXPECT_EQ(codeOf(passkeys->remove(QStringLiteral("pk-1"), QStringLiteral("no"))), "wrong_password");
    finish(passkeys->remove(QStringLiteral("pk-1"), kPassword));
    // Removing a passkey that is already gone succeeds quietly, whereas renaming an unknown one is
    // refused.
    finish(passkeys->remove(QStringLiteral("pk-1"), kPassword));
    const auto left = finish(passkeys->list());
    ASSERT_EQ(left.size(), 2u);
    // The remaining two, pk-2 and pk-3, keep the order in which they were added.
    EXPECT_EQ(left[0].name, QStringLiteral("Bureau"));

    EXPECT_EQ(codeOf(passkeys->completePassword(QStringLiteral("no"))), "vault_key_mismatch");
    EXPECT_EQ(finish(passkeys->signIn()), GoogleSignInOutcome::signedIn);
    EXPECT_EQ(account->email(), FakeAccountValues::kDemoUserEmail);
}

TEST_F(FakeAccountTest, SocialSignInNeedsTheMasterPasswordOfAnOpenVault)
{
    auto google = std::make_shared<FakeGoogleSignInActions>(account, vault);
    EXPECT_FALSE(google->usesBrowser());
    EXPECT_TRUE(finish(google->offeredByServer()));
    EXPECT_EQ(google->linkEmail(), FakeAccountValues::kDemoUserEmail);

    // Empty proofs leave out the master password, and the answer is then a missing account, not a
    // wrong password.
    EXPECT_EQ(timedCodeOf(google->signIn({})), std::make_pair(400ms, std::string("account_not_found")));
    SignInProofs wrong;
    wrong.masterPassword = QStringLiteral("no");
    EXPECT_EQ(codeOf(google->signIn(wrong)), "wrong_password");
    SignInProofs right;
    right.masterPassword = kPassword;
    EXPECT_EQ(finish(google->signIn(right)), GoogleSignInOutcome::signedIn);
    EXPECT_EQ(account->status().value(), AccountStatus::signedIn);
    // A successful sign-in also links the identity, which the unlinking below relies on.
    EXPECT_TRUE(finish(google->isLinked()));

    EXPECT_EQ(codeOf(google->unlink(QStringLiteral("no"))), "wrong_password");
    finish(google->unlink(kPassword));
    // The same password was accepted a line above, so what is refused here is the missing link.
    EXPECT_EQ(codeOf(google->unlink(kPassword)), "conflict") << "after the password check";
    EXPECT_TRUE(finish(google->link(kPassword)));

    // Only a pending sign-in can be completed.
    EXPECT_EQ(codeOf(google->completePassword(kPassword)), "validation_failed");
}

TEST_F(FakeAccountTest, SocialScenariosThatAskForThePassword)
{
    // The same fake serves each provider; the third argument chooses which one it stands for.
    auto apple = std::make_shared<FakeGoogleSignInActions>(account, vault, SocialProvider::apple);
    EXPECT_EQ(apple->provider(), SocialProvider::apple);
    apple->setScenario(FakeGoogleScenario::newDevice);
    // Leaves the device without a vault, the state in which this scenario asks for the master
    // password.
    finish(account->wipeDeviceData());
    // Needing the password is a normal outcome, not an exception; the sign-in stays pending until
    // completePassword or cancel.
    EXPECT_EQ(finish(apple->signIn({})), GoogleSignInOutcome::passwordRequired);
    EXPECT_EQ(apple->pendingEmail(), FakeAccountValues::kDemoUserEmail);
    EXPECT_EQ(codeOf(apple->completePassword(QStringLiteral("no"))), "vault_key_mismatch");
    EXPECT_EQ(apple->pendingEmail(), FakeAccountValues::kDemoUserEmail) << "a failure changes nothing";
    // Finishing does three things at once: it clears the pending address, opens the vault and
    // signs the account in.
    finish(apple->completePassword(kPassword));
    EXPECT_FALSE(apple->pendingEmail().has_value());
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(account->email(), FakeAccountValues::kDemoUserEmail);

    apple->setScenario(FakeGoogleScenario::passwordAlways);
    EXPECT_EQ(finish(apple->signIn({})), GoogleSignInOutcome::passwordRequired);
    // Cancelling drops the pending sign-in without asking for a password.
    finish(apple->cancel());
    EXPECT_FALSE(apple->pendingEmail().has_value());
    apple->setScenario(FakeGoogleScenario::conflicting);
    EXPECT_EQ(codeOf(apple->signIn({})), "conflict");
}

// Needs no fixture, as the sheet is built without a clock, a vault or an account.
TEST(FakePasskeySheet, AnswersEveryRequestWithThePlaceholderAssertion)
{
    FakePasskeySheet sheet;
    EXPECT_TRUE(sheet.available());
    const std::optional<Json> assertion = test::waitForTask(sheet.authenticate(Json::object()));
    ASSERT_TRUE(assertion.has_value());
    EXPECT_EQ((*assertion)["type"], "public-key");
    EXPECT_EQ((*assertion)["id"], (*assertion)["rawId"]);
    EXPECT_EQ((*assertion)["response"]["clientDataJSON"], "e30");
    EXPECT_EQ((*assertion)["response"]["signature"], "AA");
    // Only authenticating has a prepared answer; registering a credential throws instead.
    EXPECT_THROW(test::waitForTask(sheet.registerCredential(Json::object())), PasskeyPlatformException);
}

} // namespace
} // namespace qm
