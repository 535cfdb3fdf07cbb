/*
 * Drives the change-password dialog through its own fields and buttons against a real local vault,
 * while the account server, the second factor probe and the breach check answer what the test has
 * set. open() wires these fakes and shows the dialog, so it comes before any helper that looks up
 * a field. What the fakes receive is kept in `checked` and `sent`. The tests compare these records
 * with the field errors, the closing toast and the password the vault accepts in the end.
 */
#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "ui/screens/vault/change_password_dialog.h"
#include "ui/kit/qm_dialog.h"
#include "unlock_fixture.h"

#include <QLabel>

namespace qm {
namespace {

using test::waitForTask;
using test::bundleWith;
using test::waitUntil;

const QString kNext = QStringLiteral("harbour violet engine 77");

// Only isEnabled() carries a test's choice; the enrolment calls finish at once with empty results.
class ProbedTotp : public TotpActions {
public:
    explicit ProbedTotp(bool enabled) : enabled_(enabled) {}
    QCoro::Task<bool> isEnabled() override { co_return enabled_; }
    QCoro::Task<TotpEnrolment> enable(QString) override { co_return TotpEnrolment{}; }
    QCoro::Task<QStringList> confirm(QString) override { co_return QStringList{}; }
    QCoro::Task<> disable(TotpDisableProof) override { co_return; }

private:
    bool enabled_;
};

class ChangePasswordTest : public test::UnlockScreensTest {
protected:
    // With `signedIn`, the account server's side of the change answers from `serverAnswers`
    // (an empty answer accepts) and records what it was sent.
    void open(bool signedIn, bool totpEnabled = false)
    {
        // The services are complete before makeContainer() runs, because the provider graph is
        // built from what is passed at that moment.
        EngineServices services = bundleWith(vault);
        services.account = std::make_shared<LocalOnlyAccountService>(signedIn ? AccountStatus::signedIn
                                                                                : AccountStatus::signedOut);
        services.totp = std::make_shared<ProbedTotp>(totpEnabled);
        makeContainer(services);
        if (signedIn) {
            // Set only when signed in. The attempt is recorded before the answer is looked at, so
            // a refused change counts in `sent` as well.
            vault->passwordChangeForwarder = [this](PasswordChangeMaterial material) -> QCoro::Task<> {
                sent.push_back({material.revokeOthers, material.totp});
                // Each call uses up one answer and an exhausted list accepts: {"network"} refuses
                // the first call and lets the second through.
                const QString answer = serverAnswers.isEmpty() ? QString() : serverAnswers.takeFirst();
                if (!answer.isEmpty()) {
                    throw AccountException(answer);
                }
                co_return;
            };
        }
        // True lets the change go on, false stops it. The answer is read from the fixture at call
        // time, so a test can switch it between two saves of the same dialog.
        showChangePasswordDialog(*container, window.get(), [this](QWidget*, QString password) -> QCoro::Task<bool> {
            checked << password;
            co_return breachAnswer;
        });
        ASSERT_TRUE(waitUntil([&] { return (dialog = find<ChangePasswordDialog>("change-password-dialog")) != nullptr; }));
    }
    bool hasError(const char* field) const { return find<QmTextField>(field)->hasError(); }
    // Replaces whatever the three fields held, so a test need not clear them between rounds.
    void fill(const QString& current, const QString& next, const QString& confirm)
    {
        setText("password-current", current);
        setText("password-next", next);
        setText("password-confirm", confirm);
    }
    void answerRevoke(const char* button)
    {
        // The question of an earlier round may still be on its way out.
        QWidget* target = nullptr;
        // find() returns a single match and could pick the button of a question that is closing,
        // so all buttons of that name are looked at and only a visible one on a live route is
        // taken.
        ASSERT_TRUE(waitUntil([&] {
            for (auto* candidate : window->findChildren<QWidget*>(QLatin1String(button))) {
                if (candidate->isVisible() && !QmRoute::of(candidate)->isClosing()) {
                    target = candidate;
                }
            }
            return target != nullptr;
        }));
        clickOn(target, target->rect().center());
    }

    // Belongs to the window's widget tree and is valid only while its route is open; the tests
    // leave it alone once routes() is empty.
    ChangePasswordDialog* dialog = nullptr;
    bool breachAnswer = true;
    QStringList checked;
    QStringList serverAnswers;
    // In call order: whether the other devices are to be signed out, then the code, if one was
    // given.
    std::vector<std::pair<bool, std::optional<QString>>> sent;
};

TEST_F(ChangePasswordTest, WithoutAccountChecksTheEntriesThenChangesWithoutAQuestion)
{
    open(false);
    EXPECT_EQ(find("password-account-hint"), nullptr);
    // The code field exists even while unused, so its visibility is checked; the account hint is
    // not created at all without an account.
    EXPECT_FALSE(find("password-totp")->isVisible());

    // With all three fields empty the error lands on the confirmation, and the current password is
    // not flagged.
    click("password-save");
    EXPECT_TRUE(hasError("password-confirm"));
    EXPECT_FALSE(hasError("password-current"));
    // The two entries differ by one trailing space, which must still count as a mismatch:
    // passwords are compared untrimmed.
    fill(QString(), kNext, kNext + QLatin1Char(' '));
    enter("password-confirm");
    EXPECT_TRUE(hasError("password-confirm"));
    EXPECT_TRUE(checked.isEmpty());

    // The breached-password question keeps the dialog open when the user picks another one.
    breachAnswer = false;
    // The current password is wrong too, but the breach question comes first and its refusal ends
    // the round before the vault is asked.
    fill(QStringLiteral("wrong"), kNext, kNext);
    click("password-save");
    // `checked` grows while the save is still running, so the wait also needs the dialog idle
    // before the next click.
    ASSERT_TRUE(waitUntil([&] { return checked.size() == 1 && !dialog->isBusy(); }));
    EXPECT_FALSE(hasError("password-current"));

    breachAnswer = true;
    click("password-save");
    ASSERT_TRUE(waitUntil([&] { return hasError("password-current") && !dialog->isBusy(); }, 20000));
    // A refused current password leaves the new entries in place, so only the wrong field has to
    // be typed again.
    EXPECT_EQ(find<QmTextField>("password-next")->text(), kNext);
    EXPECT_TRUE(waitForTask(vault->verifyMasterPassword(test::kUnlockPassword)));

    // A weak password that matches is this dialog's to accept.
    const QString weak = QStringLiteral("abc");
    fill(test::kUnlockPassword, weak, weak);
    enter("password-confirm");
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }, 20000));
    EXPECT_EQ(toast(), QStringLiteral("Done"));
    EXPECT_EQ(find("password-revoke-question"), nullptr);
    EXPECT_TRUE(waitForTask(vault->verifyMasterPassword(weak)));
}

TEST_F(ChangePasswordTest, SignedInAsksAboutOtherDevicesAndPlacesServerErrors)
{
    open(true);
    EXPECT_NE(find("password-account-hint"), nullptr);
    fill(test::kUnlockPassword, kNext, kNext);

    // Dismissing the question changes nothing and leaves the dialog ready.
    click("password-save");
    // Two routes are the dialog and the question on top of it; last() is the question.
    ASSERT_TRUE(waitUntil([&] { return routes().size() == 2; }));
    routes().last()->dismiss();
    ASSERT_TRUE(waitUntil([&] { return routes().size() == 1 && !dialog->isBusy(); }));
    EXPECT_TRUE(sent.empty());

    struct Case {
        QString answer;
        const char* field; // none: the general error
        QString text;
    };
    // The order matters: "totp_required" comes first because it makes the code field appear, and
    // the later rounds then have to fill it.
    const Case cases[] = {
        {QStringLiteral("totp_required"), "password-totp", QStringLiteral("A six digit code is required.")},
        {QStringLiteral("totp_invalid"), "password-totp", QStringLiteral("Code refused. Check the device clock and try again.")},
        {QStringLiteral("invalid_credentials"), "password-current", QString()},
        {QStringLiteral("network"), nullptr, QStringLiteral("Network unavailable.")},
        {QStringLiteral("rate_limited"), nullptr, QStringLiteral("Too many attempts. Try again in a minute.")},
        {QStringLiteral("boom"), nullptr, QStringLiteral("Something went wrong: boom")},
    };
    for (const Case& c : cases) {
        serverAnswers = {c.answer};
        if (dialog->isTotpShown()) {
            setText("password-totp", QStringLiteral(" 123456 "));
        }
        click("password-save");
        answerRevoke("password-revoke-no");
        // Right after the click the dialog may not be busy yet; the emptied answer list proves
        // that the call reached the server's side.
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy() && serverAnswers.isEmpty(); }, 20000)) << c.answer.toStdString();
        QTest::qWait(20);
        if (c.field) {
            EXPECT_TRUE(hasError(c.field)) << c.answer.toStdString();
            EXPECT_FALSE(dialog->generalError()) << c.answer.toStdString();
        } else {
            // A missing general error becomes an empty string here, so it fails the comparison
            // instead of throwing.
            EXPECT_EQ(dialog->generalError().value_or(QString()), c.text) << c.answer.toStdString();
        }
    }
    // The code field came with the server's demand and stays; the vault kept its password.
    EXPECT_TRUE(dialog->isTotpShown());
    // The server answers before the vault is rewritten, so after every refusal the old password
    // still opens it.
    EXPECT_TRUE(waitForTask(vault->verifyMasterPassword(test::kUnlockPassword)));

    // Once shown, the code is required before any call.
    const size_t before = sent.size();
    // Blanks alone count as no code. The error is there right after the click, without a wait.
    setText("password-totp", QStringLiteral("   "));
    click("password-save");
    EXPECT_TRUE(hasError("password-totp"));
    // A question would open asynchronously, so it gets a moment to appear before its absence means
    // anything.
    QTest::qWait(20);
    EXPECT_EQ(find("password-revoke-question"), nullptr);

    setText("password-totp", QStringLiteral(" 123456 "));
    click("password-save");
    answerRevoke("password-revoke-yes");
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }, 20000));
    EXPECT_EQ(toast(), QStringLiteral("Password changed. The other devices were signed out."));
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_TRUE(sent.back().first);
    // Entered as " 123456 " and sent without the blanks.
    EXPECT_EQ(sent.back().second, QStringLiteral("123456"));
    EXPECT_TRUE(waitForTask(vault->verifyMasterPassword(kNext)));
}

TEST_F(ChangePasswordTest, SecondFactorProbedAtStartAndEnterInConfirmationWaitsForTheCode)
{
    open(true, true);
    // The probe is a coroutine, so the field may appear only after the dialog itself.
    ASSERT_TRUE(waitUntil([&] { return dialog->isTotpShown(); }));
    EXPECT_TRUE(find("password-totp")->isVisible());
    fill(test::kUnlockPassword, kNext, kNext);
    // With the code field shown, Enter in the confirmation must not submit; the breach check, the
    // first step of a save, stays unasked.
    enter("password-confirm");
    QTest::qWait(30);
    EXPECT_TRUE(checked.isEmpty());
    // Sent as single key presses so that the field's input handling sees them: the x is dropped
    // and "65x4321" becomes "654321".
    type("password-totp", QStringLiteral("65x4321"));
    EXPECT_EQ(find<QmTextField>("password-totp")->text(), QStringLiteral("654321"));
    enter("password-totp");
    answerRevoke("password-revoke-no");
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }, 20000));
    EXPECT_EQ(toast(), QStringLiteral("Password changed. The other devices stay signed in."));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].first);
}

} // namespace
} // namespace qm
