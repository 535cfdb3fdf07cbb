// Pairing a CLI machine end to end (code, review, scope, policy, expiry, second factor), the
// second-factor dialog, the command-policy editor and the scope dialog of a paired machine,
// against the relay-machines client and the fake account server over HTTP.

#include "cli_fixture.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/cli/cli_activation.h"
#include "ui/screens/cli/cli_fact_row.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/cli/cli_second_factor.h"
#include "ui/screens/cli/relay_policy_editor.h"
#include "ui/state/nav_state.h"
#include "vault/vault_ids.h"

#include <QAccessible>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <utility>

namespace qm::test {
namespace {


// Drives the CLI pairing dialogs as a user would, by typing and pressing, and checks the outcome
// on screen, on the fake server and in the vault. The two open helpers start a dialog as a
// detached coroutine and return while it is still open. Its end is reported through a shared
// pointer, so a test acts on the dialog first and then waits for `result` or `activationClosed` to
// change. Each helper swaps in a fresh pointer, so one test can open several dialogs in turn
// without reading an earlier outcome. The last test stands apart and checks plain expiry functions
// without a window or server.
class CliPairingTest : public CliScreensTest {
protected:
    // Opens the second-factor dialog over `onFactor`; the result lands in `result`.
    void openSecondFactor(CliFactorAction onFactor)
    {
        // The outcome outlives the fixture: a dialog closed by the tear-down answers later.
        auto task = [](QWidget* context, providers::ProviderContainer* c, CliFactorAction action,
                       std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            // Everything the coroutine needs comes in as a parameter, because parameters are
            // copied into its frame. Captures would live in the local lambda object, which is gone
            // once the helper returns while the dialog is still open.
            const bool ok = co_await showCliSecondFactorDialog(context, *c, std::move(action), QStringLiteral("Prove it"));
            *out = ok;
        };
        // Replaced before the task starts: an empty optional means the dialog is still open, and a
        // value left from an earlier dialog would satisfy the next wait at once.
        result = std::make_shared<std::optional<bool>>();
        // The returned task is dropped on purpose: a QCoro task starts running at the call and
        // carries on by itself after its handle is gone.
        task(window.get(), container.get(), std::move(onFactor), result);
        ASSERT_NE(find<CliSecondFactorDialog>(QStringLiteral("cli-second-factor")), nullptr);
    }

    // Opens the pairing dialog, with `code` as the initial code if given. Unlike
    // `openSecondFactor` it does not check that the dialog appeared, so callers look for a widget
    // of the stage they expect.
    void openActivation(std::optional<QString> code = std::nullopt)
    {
        auto task = [](QWidget* context, providers::ProviderContainer* c, std::optional<QString> initial,
                       std::shared_ptr<bool> closed) -> QCoro::Task<> {
            co_await showRelayActivationDialog(context, *c, std::move(initial));
            *closed = true;
        };
        // A new flag per dialog: the coroutine of an earlier one keeps its own copy and cannot
        // mark this one as closed.
        activationClosed = std::make_shared<bool>(false);
        task(window.get(), container.get(), std::move(code), activationClosed);
    }

    // Looks the dialog up afresh on each call rather than keeping a pointer that would dangle once
    // it closes.
    CliActivationDialog* activation() { return find<CliActivationDialog>(QStringLiteral("relay-activation-dialog")); }

    std::shared_ptr<std::optional<bool>> result = std::make_shared<std::optional<bool>>();
    std::shared_ptr<bool> activationClosed = std::make_shared<bool>(false);
};

TEST_F(CliPairingTest, SecondFactorFieldTakesDigitsAndSpacesAndChecksTheCodeBeforeSending)
{
    QList<QString> sent;
    // Used up from the front, one per request: the first attempt fails as required, the second as
    // invalid, and the third finds the list empty and succeeds.
    std::vector<QString> failures{QStringLiteral("second_factor_required"), QStringLiteral("second_factor_invalid")};
    openSecondFactor([&](CliSecondFactor factor) -> QCoro::Task<> {
        sent << std::get<CliTotpFactor>(factor).code;
        if (!failures.empty()) {
            const QString code = failures.front();
            failures.erase(failures.begin());
            throw AccountException(code);
        }
        co_return;
    });
    // No passkey with the unsupported platform.
    EXPECT_TRUE(gone(QStringLiteral("cli-use-passkey"), 100));
    auto* field = find<QmTextField>(QStringLiteral("cli-totp"));
    // Ten characters go in. Dropping the letter leaves the nine digits 123456789, and the limit of
    // eight cuts the last, giving 12345678.
    type(field, QStringLiteral("12a3456789"));
    EXPECT_EQ(field->text(), QStringLiteral("12345678")) << "letters and a ninth character are refused";

    // Set through the controller, which replaces the whole text instead of typing on after the
    // earlier digits. The space does not count, so this is a five-digit code.
    field->controller()->setText(QStringLiteral("12 345"));
    press(find<QmButton>(QStringLiteral("cli-second-factor-ok")));
    auto* error = find(QStringLiteral("cli-second-factor-error"));
    EXPECT_EQ(labelText(error), QStringLiteral("Wrong or expired code."));
    EXPECT_TRUE(sent.isEmpty()) << "five digits are never sent";

    field->controller()->setText(QStringLiteral("123 456"));
    press(find<QmButton>(QStringLiteral("cli-second-factor-ok")));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    // The field keeps the space as typed, while the request gets the bare digits.
    EXPECT_EQ(sent.first(), QStringLiteral("123456"));
    ASSERT_TRUE(waitUntil([&] { return labelText(error) == english()->cliSecondFactorRequired(); }));
    EXPECT_NE(find(QStringLiteral("cli-second-factor-hint"), 500), nullptr);

    // Pressed again without touching the field, so the same code goes out a second time.
    press(find<QmButton>(QStringLiteral("cli-second-factor-ok")));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2 && labelText(error) == QStringLiteral("Wrong or expired code."); }));
    EXPECT_TRUE(gone(QStringLiteral("cli-second-factor-hint"), 500)) << "another failure hides the hint";
    EXPECT_EQ(field->text(), QStringLiteral("123 456")) << "the code stays for a correction";
    // Neither failure ended the dialog: an empty optional shows that its coroutine is still
    // waiting.
    EXPECT_FALSE(result->has_value());

    press(find<QmButton>(QStringLiteral("cli-second-factor-ok")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
}

TEST_F(CliPairingTest, SecondFactorDismissedGivesFalseAndACancelledPasskeyLeavesTheDialogIdle)
{
    // With no `answer` set, the scripted passkey prompt behaves as cancelled. It is handed to the
    // client before the dialog opens, and the passkey button is then on offer.
    auto passkeys = std::make_shared<CliScriptedPasskeys>();
    makeClient(passkeys);
    start();
    int calls = 0;
    openSecondFactor([&](CliSecondFactor) -> QCoro::Task<> {
        ++calls;
        co_return;
    });
    auto* dialog = find<CliSecondFactorDialog>(QStringLiteral("cli-second-factor"));
    press(find<QmButton>(QStringLiteral("cli-use-passkey")));
    // Waiting for the request first matters: the dialog is also idle before the press takes
    // effect, so the idle check alone could pass too early.
    ASSERT_TRUE(waitUntil([&] { return server.count("POST", QStringLiteral("/relay-machines/second-factor/options")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    EXPECT_FALSE(dialog->error().has_value());
    // The factor callback runs only once there is a factor to hand over, so a cancelled prompt
    // must not reach it.
    EXPECT_EQ(calls, 0);

    // A passkey that answers goes to the request with the server's ticket.
    passkeys->answer = Json{{"id", "cred"}};
    press(find<QmButton>(QStringLiteral("cli-use-passkey")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    EXPECT_EQ(calls, 1);

    // This resets `result`, so the true left by the passkey above cannot pass for the answer of
    // the dialog dismissed next.
    openSecondFactor([&](CliSecondFactor) -> QCoro::Task<> { co_return; });
    routes().last()->dismiss();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
}

// While a code is checked, Cancel neither closes the dialog by click, key or assistive press nor
// reads as usable; once the check has failed it closes the dialog again.
TEST_F(CliPairingTest, SecondFactorCancelWaitsForTheCodeBeingChecked)
{
    // The check's answer is held until the test lets it come.
    auto holding = std::make_shared<bool>(true);
    openSecondFactor([holding](CliSecondFactor) -> QCoro::Task<> {
        // Copies the pointer into the coroutine frame before the first suspension, so the loop
        // does not depend on the lambda object and its capture still being there when it resumes.
        const auto held = holding;
        while (*held) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            // Suspends for 5 ms per round and gives control back to the event loop. A blocking
            // wait here would freeze the dialog and the test that has to release it.
            co_await tick;
        }
        throw AccountException(QStringLiteral("second_factor_invalid"));
    });
    auto* dialog = find<CliSecondFactorDialog>(QStringLiteral("cli-second-factor"));
    type(find<QmTextField>(QStringLiteral("cli-totp")), QStringLiteral("123456"));
    press(find<QmButton>(QStringLiteral("cli-second-factor-ok")));
    // No wait is needed: the dialog must be busy as soon as the press returns, or a quick Cancel
    // could slip in between.
    ASSERT_TRUE(dialog->busy());

    auto* cancel = find<QmButton>(QStringLiteral("cli-second-factor-cancel"));
    // The accessible interface is asked for its state again after the check, so it has to follow
    // the button and not a state taken once.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(cancel);
    EXPECT_FALSE(cancel->isEnabledButton());
    EXPECT_TRUE(spoken->state().disabled);
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"click", [&] { press(cancel); }},
        {"Space", [&] { QTest::keyClick(cancel, Qt::Key_Space); }},
        {"Return", [&] { QTest::keyClick(cancel, Qt::Key_Return); }},
        {"assistive press",
         [&] {
             // A widget may offer no action interface, in which case there is no assistive press
             // to try.
             if (QAccessibleActionInterface* actions = spoken->actionInterface()) {
                 actions->doAction(QAccessibleActionInterface::pressAction());
             }
         }},
    };
    for (const auto& [way, run] : ways) {
        run();
        // Closing would be reported through the event loop, so each way gets 100 ms to show an
        // effect before it counts as ignored. `way` names the culprit on failure.
        ASSERT_FALSE(waitUntil([&] { return result->has_value(); }, 100)) << way;
    }
    EXPECT_TRUE(dialog->busy());

    *holding = false;
    // The thrown error ends the check but not the dialog, which turns idle again and makes Cancel
    // usable.
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    EXPECT_TRUE(cancel->isEnabledButton());
    EXPECT_FALSE(spoken->state().disabled);
    press(cancel);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
}

TEST_F(CliPairingTest, PairsAMachineFromItsCodeWithTheChosenScopePolicyAndExpiry)
{
    // The hosts are stored before the dialog opens, since the policy part lists them as checkboxes
    // such as `relay-host-h-web`.
    put(host(QStringLiteral("h-web"), QStringLiteral("web")));
    put(host(QStringLiteral("h-db"), QStringLiteral("db")));
    addActivation();
    openActivation();
    auto* code = find<QmTextField>(QStringLiteral("relay-code"));
    type(code, QStringLiteral("zzzz-9999"));
    press(find<QmButton>(QStringLiteral("relay-code-ok")));
    // Each lookup draws the code stage again.
    ASSERT_TRUE(waitUntil([&] {
        // The pointer is fetched anew in every round, because the field found before the lookup
        // may already have been replaced. The null check covers the moment between the two.
        code = find<QmTextField>(QStringLiteral("relay-code"), 100);
        return code != nullptr && code->hasError();
    }));
    EXPECT_FALSE(activation()->request().has_value());

    // Lower case and a space instead of a dash still find the activation, so the code is
    // normalised before it is matched.
    code->controller()->setText(QStringLiteral("abcd efgh"));
    press(find<QmButton>(QStringLiteral("relay-code-ok")));
    ASSERT_NE(find(QStringLiteral("relay-warning")), nullptr);
    auto* dialog = activation();
    EXPECT_EQ(find<CliFactRow>(QStringLiteral("relay-fingerprint"))->value(), dialog->request()->fingerprint);
    EXPECT_EQ(find<CliFactRow>(QStringLiteral("relay-fact-platform"))->value(), QStringLiteral("Linux x86_64"));
    EXPECT_EQ(find(QStringLiteral("relay-warning"))->accessibleName(), english()->cliWarning());
    // A copy of the draft, so the checks describe the defaults from before any box is pressed.
    const CliScopeDraft start = dialog->draft();
    EXPECT_EQ(start.scopes, (CliScopes{CliScope::hosts, CliScope::snippets}));
    EXPECT_EQ(start.access, CliAccess::read);
    EXPECT_EQ(start.policy, CliPolicyData{});
    EXPECT_EQ(dialog->expiryDays(), 90);

    // Nothing ticked: nothing is sent and no second factor asked.
    press(find<QmCheckbox>(QStringLiteral("cli-scope-hosts")));
    press(find<QmCheckbox>(QStringLiteral("cli-scope-snippets")));
    ASSERT_TRUE(waitUntil([&] { return dialog->draft().scopes.empty(); }));
    press(find<QmButton>(QStringLiteral("relay-approve")));
    ASSERT_TRUE(waitUntil([&] { return labelText(find(QStringLiteral("relay-error"))) == english()->cliScopeEmpty(); }));
    EXPECT_TRUE(gone(QStringLiteral("cli-second-factor"), 200));

    press(find<QmCheckbox>(QStringLiteral("cli-scope-hosts")));
    press(find<QmCheckbox>(QStringLiteral("relay-host-h-web")));
    ASSERT_TRUE(waitUntil([&] { return dialog->draft().policy.hostIds == QStringList{QStringLiteral("h-web")}; }));
    dialog->setExpiryDays(30);
    press(find<QmButton>(QStringLiteral("relay-approve")));
    auto* totp = find<QmTextField>(QStringLiteral("cli-totp"));
    // The code is computed right before use, because a TOTP code is valid only for a short time
    // window.
    type(totp, server.totpCode(kEmail));
    press(find<QmButton>(QStringLiteral("cli-second-factor-ok")));
    ASSERT_TRUE(waitUntil([&] { return *activationClosed; }, 10000));
    EXPECT_EQ(toastText(), english()->cliApproved(QStringLiteral("build box")));
    ASSERT_EQ(server.relay.machines.count(QStringLiteral("act-1")), 1u);
    const Json& body = server.relay.machines[QStringLiteral("act-1")].approveBody;
    EXPECT_EQ(body["access"], "read");
    EXPECT_EQ(body["scopes"], Json::array({"hosts"}));
    const auto expiry = json::parseTime(jsonString(body["expires_at"]));
    ASSERT_TRUE(expiry.has_value());
    // 30 days are 720 hours. The cast drops the fraction, so the seconds passed since approval
    // already turn 720 into 719, hence the tolerance of one hour.
    EXPECT_NEAR(std::chrono::duration_cast<std::chrono::hours>(*expiry - nowUtc()).count(), 30 * 24, 1);
    // The policy is checked in the vault, under an id derived from the activation's id, and not in
    // the request body.
    const auto item = device.vault->byId<CliMachineItem>(VaultIds::cliMachine(QStringLiteral("act-1")));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->policy.hostIds, QStringList{QStringLiteral("h-web")});
}

TEST_F(CliPairingTest, AnInitialCodeIsLookedUpOnceAndADenialIsSent)
{
    openActivation(QStringLiteral("   "));
    auto* code = find<QmTextField>(QStringLiteral("relay-code"));
    // Gives a wrongly started lookup time to reach the server; without the pause a count of zero
    // would prove little.
    QTest::qWait(100);
    EXPECT_EQ(code->text(), QStringLiteral("   "));
    EXPECT_EQ(server.count("POST", QStringLiteral("/relay-machines/activations/lookup")), 0);
    // Closes the first dialog so that the lookups by name below cannot hit its widgets.
    closeRoutes();

    addActivation(QStringLiteral("token box"), "setup", Json::array());
    openActivation(QStringLiteral("https://app.example/activate?code=abcdefgh"));
    ASSERT_NE(find(QStringLiteral("relay-warning")), nullptr);
    auto* dialog = activation();
    // The count covers both dialogs, so one means that the blank code sent nothing and the code
    // taken from the link was sent once.
    EXPECT_EQ(server.count("POST", QStringLiteral("/relay-machines/activations/lookup")), 1);
    EXPECT_EQ(dialog->draft().scopes, (CliScopes{CliScope::hosts, CliScope::snippets})) << "nothing asked: the default two";
    EXPECT_EQ(dialog->expiryDays(), 90);
    press(find<QmButton>(QStringLiteral("relay-deny")));
    ASSERT_TRUE(waitUntil([&] { return *activationClosed; }));
    EXPECT_EQ(toastText(), QStringLiteral("Activation denied."));
    EXPECT_TRUE(server.relay.activations.empty());
}

TEST_F(CliPairingTest, ALockedVaultShowsTheNoteAndKeepsApproveDisabled)
{
    addActivation();
    // Locked after the activation is set up and before the dialog opens, so the dialog meets a
    // locked vault from the start.
    waitForTask(device.vault->lock());
    openActivation(QStringLiteral("ABCD-EFGH"));
    ASSERT_NE(find(QStringLiteral("relay-vault-locked")), nullptr);
    EXPECT_TRUE(gone(QStringLiteral("relay-policy-editor"), 100));
    EXPECT_FALSE(find<QmButton>(QStringLiteral("relay-approve"))->isEnabledButton());
    press(find<QmButton>(QStringLiteral("relay-unlock-vault")));
    ASSERT_TRUE(waitUntil([&] { return *activationClosed; }));
    // The button does not unlock in place: it closes the dialog and moves navigation to the vault,
    // so the pairing has to be opened again afterwards.
    EXPECT_TRUE(std::holds_alternative<VaultTarget>(container->read(navProvider).target));
}

TEST(CliExpiryChoices, SetupTokensNeverOfferNever)
{
    // Zero stands for no expiry, as its label below shows. It is the one entry the setup list
    // lacks; the day counts are the same.
    EXPECT_EQ(cliExpiryChoicesFor(CliMachineKind::machine), (QList<int>{1, 7, 30, 90, 365, 0}));
    EXPECT_EQ(cliExpiryChoicesFor(CliMachineKind::setup), (QList<int>{1, 7, 30, 90, 365}));
    const auto l10n = english();
    EXPECT_EQ(cliExpiryLabel(*l10n, 0), QStringLiteral("Never"));
    EXPECT_EQ(cliExpiryLabel(*l10n, 1), QStringLiteral("1 day"));
    EXPECT_EQ(cliExpiryLabel(*l10n, 30), QStringLiteral("30 days"));
    EXPECT_EQ(cliExpiryLabel(*l10n, 365), QStringLiteral("1 year"));
}

} // namespace
} // namespace qm::test
