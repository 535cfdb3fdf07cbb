// The command-policy editor, the scope dialog of a paired machine and the texts and action runner
// every CLI machine screen shares.

#include "cli_fixture.h"

#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/cli/cli_second_factor.h"
#include "ui/screens/cli/relay_policy_editor.h"
#include "ui/app/boot.h"
#include "ui/state/account_events.h"
#include "vault/vault_ids.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qm::test {
namespace {


class CliPolicyTest : public CliScreensTest {
protected:
};

// Plays the part of the screen that owns the draft: each draftChanged is written to the caller's
// draft and handed back through setDraft, so a test can read the result from its own variable. The
// connection keeps the bare pointer, so the draft must live for as long as the editor can emit.
RelayPolicyEditor* makeEditor(providers::ProviderContainer& c, QWidget* parent, CliScopeDraft* draft)
{
    auto* editor = new RelayPolicyEditor(c, *draft, parent);
    // The editor is also the context object, so the connection ends with it and the lambda never
    // runs on a deleted editor.
    QObject::connect(editor, &RelayPolicyEditor::draftChanged, editor, [draft, editor](const CliScopeDraft& next) {
        *draft = next;
        editor->setDraft(next);
    });
    parent->resize(800, 1500);
    editor->setGeometry(0, 0, 600, 1400);
    editor->show();
    return editor;
}

// Starts with the hosts scope and full access because the tests need both sections open: without
// the scope the host list is hidden, and under read access the command rules are.
CliScopeDraft fullDraft()
{
    CliScopeDraft d;
    d.scopes = {CliScope::hosts, CliScope::snippets};
    d.access = CliAccess::full;
    return d;
}

TEST_F(CliPolicyTest, TheHostFilterAppearsFromNineHostsAndSelectAllTakesWhatItShows)
{
    GroupItem group;
    group.id = QStringLiteral("g-prod");
    group.label = QStringLiteral("Production");
    put(group);
    // Eight hosts stay one below the number at which the filter appears. The two added further
    // down bring the list to ten while the editor is already open, so it also has to follow
    // changes in the vault.
    for (int i = 0; i < 8; ++i) {
        put(host(QStringLiteral("h%1").arg(i), QStringLiteral("host %1").arg(i), QStringLiteral("10.0.0.%1").arg(i)));
    }
    CliScopeDraft d = fullDraft();
    // No stored host has the id "gone-host". The editor must carry such an id along instead of
    // dropping it unasked.
    d.policy.hostIds = {QStringLiteral("h0"), QStringLiteral("gone-host")};
    auto* editor = makeEditor(*container, window.get(), &d);
    EXPECT_TRUE(gone(QStringLiteral("cli-hosts-filter"), 100)) << "eight hosts: no filter";
    EXPECT_NE(editor->findChild<QmSectionTitle*>(), nullptr);

    HostItem tagged = host(QStringLiteral("h-tag"), QStringLiteral("alpha"), QStringLiteral("192.0.2.1"));
    tagged.tags = {QStringLiteral("Edge")};
    put(tagged);
    HostItem grouped = host(QStringLiteral("h-grp"), QStringLiteral("beta"), QStringLiteral("192.0.2.2"));
    grouped.groupId = group.id;
    put(grouped);
    ASSERT_NE(find(QStringLiteral("cli-hosts-filter")), nullptr) << "ten hosts: the filter";

    // The text is trimmed and compared without regard to case: " edge " finds the tag "Edge" on
    // the host labelled alpha.
    editor->filterText()->setText(QStringLiteral(" edge "));
    EXPECT_EQ(editor->shownHostIds(), QStringList{QStringLiteral("h-tag")}) << "a tag matches";
    // Part of a label is enough. The word is in neither the label nor the address of beta, which
    // is reached only through its groupId.
    editor->filterText()->setText(QStringLiteral("producti"));
    EXPECT_EQ(editor->shownHostIds(), QStringList{QStringLiteral("h-grp")}) << "the group's label matches";
    // Select-all adds the shown ids to those already chosen. With only h-grp visible, the list
    // grows from h0 and gone-host to three entries, and h-tag stays out.
    editor->selectShownHosts();
    EXPECT_EQ(d.policy.hostIds, (QStringList{QStringLiteral("h0"), QStringLiteral("gone-host"), QStringLiteral("h-grp")}));
    ASSERT_NE(find(QStringLiteral("relay-host-h-grp")), nullptr);
    EXPECT_TRUE(gone(QStringLiteral("relay-host-h0"), 100)) << "hidden by the filter";

    // The filter still shows only beta here, yet None empties the whole list. The two buttons
    // differ on purpose: one works on what is shown, the other on everything chosen.
    press(find<QmLinkButton>(QStringLiteral("cli-hosts-none")));
    EXPECT_TRUE(d.policy.hostIds.isEmpty()) << "None drops hidden and vanished ids too";

    // Unticking hosts hides the list and keeps the ids.
    d.policy.hostIds = {QStringLiteral("h1")};
    // Writing to d alone tells the editor nothing, so the new ids are passed in by hand before the
    // box is pressed.
    editor->setDraft(d);
    press(find<QmCheckbox>(QStringLiteral("cli-scope-hosts")));
    EXPECT_FALSE(d.scopes.contains(CliScope::hosts));
    EXPECT_EQ(d.policy.hostIds, QStringList{QStringLiteral("h1")});
    EXPECT_TRUE(gone(QStringLiteral("cli-hosts-all"), 100));
}

TEST_F(CliPolicyTest, RulesAreAddedOnceClearedFromTheFieldAndTheAccessHidesThemWithoutLosingThem)
{
    CliScopeDraft d = fullDraft();
    d.policy.maxTimeoutSeconds = 90;
    auto* editor = makeEditor(*container, window.get(), &d);
    ASSERT_NE(find(QStringLiteral("relay-no-rule")), nullptr);

    // A blank pattern leaves the field as typed, unlike the duplicate below, which adds nothing
    // either but does clear the field.
    editor->patternText()->setText(QStringLiteral("   "));
    editor->addRule();
    EXPECT_EQ(editor->patternText()->text(), QStringLiteral("   ")) << "a blank pattern adds nothing";
    EXPECT_TRUE(d.policy.commands.empty());

    // The second round enters the same pattern again. It is trimmed to "systemctl status *" before
    // the comparison, so it equals the stored rule and the list stays at one.
    for (int round = 0; round < 2; ++round) {
        editor->patternText()->setText(QStringLiteral(" systemctl status * "));
        editor->addRule();
        EXPECT_TRUE(editor->patternText()->text().isEmpty());
    }
    ASSERT_EQ(d.policy.commands.size(), 1u);
    // No match kind has been chosen yet, so this also fixes glob as the default.
    EXPECT_EQ(d.policy.commands[0], (RelayCommandRule{QStringLiteral("systemctl status *"), RelayCommandMatch::glob}));
    // Two rules are the same only if both pattern and match kind agree, so the same text as a
    // prefix rule becomes a second entry.
    editor->setRuleMatch(RelayCommandMatch::prefix);
    editor->patternText()->setText(QStringLiteral("systemctl status *"));
    editor->addRule();
    ASSERT_EQ(d.policy.commands.size(), 2u) << "another match kind is another rule";
    EXPECT_EQ(d.policy.commands[1].match, RelayCommandMatch::prefix);
    ASSERT_NE(find(QStringLiteral("relay-rule-1")), nullptr);
    EXPECT_TRUE(gone(QStringLiteral("relay-no-rule"), 100));

    // Rule rows are named by their position. Removing row 0 moves the prefix rule up, which is why
    // relay-rule-0 is looked for at the end of this test.
    press(find<QmIconButton>(QStringLiteral("relay-rule-remove-0")));
    ASSERT_EQ(d.policy.commands.size(), 1u);
    EXPECT_EQ(d.policy.commands[0].match, RelayCommandMatch::prefix);

    // A current value that is not among the eight fixed steps is inserted in its sorted place: 90
    // goes between 60 and 120 and makes nine. 60 is a step already, so the list stays at eight.
    EXPECT_EQ(cliDurationChoices(90), (QList<int>{10, 30, 60, 90, 120, 300, 600, 1800, 3600}));
    EXPECT_EQ(cliDurationChoices(60).size(), 8);
    // From a minute upwards the label counts whole minutes, so 90 seconds gives 1. Below that it
    // shows seconds.
    EXPECT_EQ(cliDurationLabel(*english(), 90), QStringLiteral("1 min"));
    EXPECT_EQ(cliDurationLabel(*english(), 45), QStringLiteral("45 s"));
    editor->setMaxDuration(1800);
    EXPECT_EQ(d.policy.maxTimeoutSeconds, 1800);

    // Read access only hides the rule section. The draft keeps its one rule, and going back to
    // full access shows it again.
    d.access = CliAccess::read;
    editor->setDraft(d);
    EXPECT_TRUE(gone(QStringLiteral("relay-rule-pattern"), 100));
    d.access = CliAccess::full;
    editor->setDraft(d);
    ASSERT_NE(find(QStringLiteral("relay-rule-0")), nullptr) << "the same rules come back";
}

// Switching on opens a confirmation and changes the draft only after a true answer. Switching off
// takes effect at once and opens nothing.
TEST_F(CliPolicyTest, AllowAnyAsksWhenSwitchedOnAndNotWhenOff)
{
    CliScopeDraft d = fullDraft();
    auto* editor = makeEditor(*container, window.get(), &d);
    editor->setAllowAny(true);
    ASSERT_TRUE(waitUntil([&] { return routes().size() == 1; }));
    routes().last()->dismiss();
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    // The caller may resume only after the route is gone. Without this pause the check below could
    // pass before a wrongly applied change had time to show.
    QTest::qWait(50);
    EXPECT_FALSE(d.policy.allowAnyCommand);

    editor->setAllowAny(true);
    ASSERT_TRUE(waitUntil([&] { return routes().size() == 1; }));
    // The answer reaches the waiting code through the event loop, so the flag is waited for and
    // not read straight away.
    routes().last()->pop(true);
    ASSERT_TRUE(waitUntil([&] { return d.policy.allowAnyCommand; }));
    EXPECT_TRUE(gone(QStringLiteral("relay-no-rule"), 100)) << "any command is no longer none";

    editor->setAllowAny(false);
    EXPECT_FALSE(d.policy.allowAnyCommand);
    EXPECT_TRUE(routes().isEmpty());
}

// Pairs a machine with the test server and opens its scope dialog. The dialog runs in a detached
// task, so the closed flag is how a test learns that it has ended.
class CliScopeDialogTest : public CliScreensTest {
protected:
    // Goes through the whole approval, from lookup to the server's current one-time code, and then
    // takes the machine from the list by the id of the activation. If it is not listed, the
    // failure is recorded and an empty machine returned, so the calling test still runs on.
    RelayMachine pairRead()
    {
        addActivation();
        const RelayActivationInfo info = waitForTask(client->lookupActivation(QStringLiteral("ABCD-EFGH")));
        CliPolicyData policy;
        // Read access, the hosts scope and an empty policy are the baseline against which the
        // tests below widen or narrow.
        waitForTask(client->approveActivation(info, CliAccess::read, std::nullopt, policy, {CliScope::hosts},
                                              CliTotpFactor{server.totpCode(kEmail)}));
        for (const auto& m : waitForTask(client->machines())) {
            if (m.id == info.id) {
                return m;
            }
        }
        ADD_FAILURE();
        return {};
    }

    void openScope(RelayMachine machine)
    {
        // Everything the coroutine needs comes in as a parameter, because parameters are moved
        // into its frame. Captures would stay in the lambda object, which is destroyed when
        // openScope returns while the dialog is still open.
        auto task = [](QWidget* context, providers::ProviderContainer* c, RelayMachine m,
                       std::shared_ptr<bool> closed) -> QCoro::Task<> {
            co_await showCliScopeDialog(context, *c, std::move(m));
            *closed = true;
        };
        // Each opening gets its own flag. With a shared one, a second dialog would look closed
        // from the start because the first had already set it.
        closed = std::make_shared<bool>(false);
        // The returned task is dropped on purpose. A QCoro task starts at once and runs on after
        // its handle is gone.
        task(window.get(), container.get(), std::move(machine), closed);
    }

    CliScopeDialog* dialog() { return find<CliScopeDialog>(QStringLiteral("relay-rules-dialog")); }

    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
};

TEST_F(CliScopeDialogTest, WideningAsksTheSecondFactorAndNarrowingSavesAtOnce)
{
    const RelayMachine machine = pairRead();
    openScope(machine);
    ASSERT_NE(dialog(), nullptr);
    // draft() is optional and is dereferenced below, so the test stops here if there is nothing to
    // edit.
    ASSERT_TRUE(dialog()->draft().has_value());
    EXPECT_TRUE(gone(QStringLiteral("cli-widen-hint"), 100));

    CliScopeDraft wider = *dialog()->draft();
    // Going from read to full access is a widening, so the hint appears as soon as the draft is
    // set, before any save.
    wider.access = CliAccess::full;
    wider.policy.commands = {{QStringLiteral("uptime"), RelayCommandMatch::exact}};
    dialog()->setDraft(wider);
    ASSERT_NE(find(QStringLiteral("cli-widen-hint")), nullptr);
    press(find<QmButton>(QStringLiteral("relay-rules-save")));
    ASSERT_NE(find(QStringLiteral("cli-second-factor")), nullptr);
    // Cancelling closes only the second-factor dialog. The scope dialog keeps the unsaved
    // full-access draft, so the user can try again.
    press(find<QmButton>(QStringLiteral("cli-second-factor-cancel")));
    ASSERT_TRUE(gone(QStringLiteral("cli-second-factor")));
    EXPECT_FALSE(*closed) << "the scope dialog stays as it was";
    EXPECT_EQ(dialog()->draft()->access, CliAccess::full);

    // Back to read access with the rule: no hint, no second factor.
    CliScopeDraft narrow = *dialog()->draft();
    narrow.access = CliAccess::read;
    dialog()->setDraft(narrow);
    EXPECT_TRUE(gone(QStringLiteral("cli-widen-hint"), 100));
    press(find<QmButton>(QStringLiteral("relay-rules-save")));
    ASSERT_TRUE(waitUntil([&] { return *closed; }));
    EXPECT_EQ(toastText(), english()->cliScopeSaved());
    // The rule is saved although read access does not use it. It is read back through the client,
    // while the access is checked in the server's own record.
    ASSERT_TRUE(client->policyOf(machine.id).has_value());
    EXPECT_EQ(client->policyOf(machine.id)->commands.size(), 1u);
    EXPECT_EQ(server.relay.machines[machine.id].machine["access"], "read");

    // Widening goes through with the code.
    openScope(machine);
    CliScopeDraft withSessions = *dialog()->draft();
    // One more scope counts as widening even though the access stays at read. The machine value
    // from the pairing still fits here, since the save above left access and scopes as they were.
    withSessions.scopes.insert(CliScope::sessions);
    dialog()->setDraft(withSessions);
    press(find<QmButton>(QStringLiteral("relay-rules-save")));
    type(find<QmTextField>(QStringLiteral("cli-totp")), server.totpCode(kEmail));
    press(find<QmButton>(QStringLiteral("cli-second-factor-ok")));
    ASSERT_TRUE(waitUntil([&] { return *closed; }, 10000));
    EXPECT_EQ(server.relay.machines[machine.id].machine["scopes"], Json::array({"hosts", "sessions"}));
}

TEST_F(CliScopeDialogTest, AnEmptyScopeIsRefusedAndAMissingItemDisablesSave)
{
    const RelayMachine machine = pairRead();
    openScope(machine);
    CliScopeDraft none = *dialog()->draft();
    // The dialog accepts a draft without scopes. The refusal comes only when Save is pressed.
    none.scopes.clear();
    dialog()->setDraft(none);
    // Opening the dialog may have caused requests of its own. Clearing the log just before the
    // press lets the empty list below prove that the refusal happened before anything was sent.
    server.clearRequests();
    press(find<QmButton>(QStringLiteral("relay-rules-save")));
    auto* error = find<QLabel>(QStringLiteral("cli-scope-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), english()->cliScopeEmpty());
    EXPECT_TRUE(server.requests().empty());
    // The first dialog has to go, or the lookups by name below could find its widgets and not
    // those of the second.
    closeRoutes();

    // The same machine under another id stands for one whose key this vault does not hold. Its
    // policy cannot be edited, so Save is disabled from the start.
    RelayMachine elsewhere = machine;
    elsewhere.id = QStringLiteral("paired-elsewhere");
    openScope(elsewhere);
    ASSERT_NE(find(QStringLiteral("cli-key-missing")), nullptr);
    EXPECT_FALSE(find<QmButton>(QStringLiteral("relay-rules-save"))->isEnabledButton());
}

TEST_F(CliScopeDialogTest, LockingTheVaultShowsTheNoteAndASaveThenFailsWithTheLockedText)
{
    const RelayMachine machine = pairRead();
    openScope(machine);
    ASSERT_TRUE(dialog()->draft().has_value());
    // The lock comes while the dialog is open and its draft loaded. The button stays enabled, so
    // the failure has to be reported by the save itself.
    waitForTask(device.vault->lock());
    ASSERT_NE(find(QStringLiteral("relay-vault-locked")), nullptr);
    EXPECT_TRUE(find<QmButton>(QStringLiteral("relay-rules-save"))->isEnabledButton());
    CliScopeDraft changed = *dialog()->draft();
    // This is the scope the machine was paired with, so nothing is widened. The save goes straight
    // to the locked vault with no second-factor dialog in between.
    changed.scopes = {CliScope::hosts};
    dialog()->setDraft(changed);
    press(find<QmButton>(QStringLiteral("relay-rules-save")));
    auto* error = find<QLabel>(QStringLiteral("cli-scope-error"));
    ASSERT_TRUE(waitUntil([&] { return error->text() == english()->cliVaultLocked(); }));
}

TEST(CliMachineTexts, ErrorsLabelsAndTheOnlineRule)
{
    const auto l10n = english();
    // The parameter is auto so that the exception keeps its exact type. make_exception_ptr copies
    // the static type, and a base-class parameter would cut off what the text is chosen by.
    auto text = [&](auto e) { return relayErrorText(*l10n, std::make_exception_ptr(e)); };
    EXPECT_EQ(text(AccountException(QStringLiteral("not_found"))), l10n->cliCodeNotFound());
    EXPECT_EQ(text(AccountException(QStringLiteral("second_factor_invalid"))), QStringLiteral("Wrong or expired code."));
    EXPECT_EQ(text(AccountException(QStringLiteral("invalid_second_factor"))), QStringLiteral("Wrong or expired code."));
    EXPECT_EQ(text(AccountException(QStringLiteral("second_factor_required"))), l10n->cliSecondFactorRequired());
    EXPECT_EQ(text(AccountException(QStringLiteral("network"))), l10n->cliNetworkError());
    // Every other refusal is shown with its code, not in the words other screens give it.
    for (const char* code : {"rate_limited", "invalid_credentials", "totp_invalid", "totp_required", "totp_setup_required",
                             "identity_email_missing", "passkey_failed", "teapot"}) {
        EXPECT_EQ(text(AccountException(QString::fromLatin1(code))), QStringLiteral("Something went wrong: ") + QLatin1String(code))
            << code;
    }
    // Vault errors with a text of their own are told apart by code. The others show the
    // exception's full description, where an account error shows its bare code.
    EXPECT_EQ(text(VaultException(QStringLiteral("locked"))), l10n->cliVaultLocked());
    EXPECT_EQ(text(VaultException(QStringLiteral("cli_key_missing"))), l10n->cliKeyMissing());
    EXPECT_EQ(text(VaultException(VaultError::wrongPassword)), QStringLiteral("Something went wrong: VaultException(wrong_password)"));
    EXPECT_EQ(text(std::runtime_error("boom")), QStringLiteral("Something went wrong: boom"));

    // The second-factor dialog's own table: its codes, the passkey's, then every other code as it came.
    auto factor = [&](auto e) { return cliSecondFactorError(*l10n, std::make_exception_ptr(e)); };
    // This table differs from the one above in both directions: "totp_invalid" has words here and
    // is shown raw there, while "network" is the reverse. A change to one must not be copied
    // blindly to the other.
    const std::pair<const char*, QString> factorCases[] = {
        {"second_factor_invalid", QStringLiteral("Wrong or expired code.")},
        {"totp_invalid", QStringLiteral("Wrong or expired code.")},
        {"invalid_credentials", QStringLiteral("Wrong or expired code.")},
        {"second_factor_required", l10n->cliSecondFactorRequired()},
        {"passkey_no_credential", l10n->cliPasskeyNone()},
        {"passkey_timeout", l10n->cliPasskeyFailed()},
        {"rate_limited", QStringLiteral("Something went wrong: rate_limited")},
        {"network", QStringLiteral("Something went wrong: network")},
        {"totp_setup_required", QStringLiteral("Something went wrong: totp_setup_required")},
    };
    for (const auto& [code, words] : factorCases) {
        EXPECT_EQ(factor(AccountException(QString::fromLatin1(code))), words) << code;
    }
    EXPECT_EQ(factor(VaultException(VaultError::locked)), l10n->cliVaultLocked());
    EXPECT_EQ(factor(VaultException(VaultError::corrupted)), QStringLiteral("Something went wrong: VaultException(corrupted)"));

    // The platform is matched without regard to case, and an unknown one is shown as it came. An
    // empty or absent architecture adds no trailing space.
    EXPECT_EQ(relayPlatformLabel(QStringLiteral("DARWIN"), QStringLiteral("arm64")), QStringLiteral("macOS arm64"));
    EXPECT_EQ(relayPlatformLabel(QStringLiteral("freebsd"), QString()), QStringLiteral("freebsd"));
    EXPECT_EQ(relayPlatformLabel(QStringLiteral("Windows"), std::nullopt), QStringLiteral("Windows"));

    // One reading of the clock serves as both expiry and current time. Two readings would differ
    // slightly and miss the boundary being tested.
    const UtcTime now = nowUtc();
    RelayMachine m;
    m.online = true;
    m.expiresAt = now;
    // The online flag is set, but a passed expiry outweighs it.
    EXPECT_FALSE(cliShownOnline(m, now)) << "an expiry equal to now is past";
    EXPECT_EQ(cliExpiryText(*l10n, m, now), QStringLiteral("Expired"));
    m.expiresAt.reset();
    EXPECT_TRUE(cliShownOnline(m, now));
    EXPECT_EQ(cliExpiryText(*l10n, m, now), QStringLiteral("Never expires"));

    EXPECT_EQ(cliScopeSummary(*l10n, {}, CliAccess::full), QStringLiteral("No scope · Full"));
    // The scopes are given with MCP first and listed with Hosts first, so the text does not follow
    // the order of the call.
    EXPECT_EQ(cliScopeSummary(*l10n, {CliScope::mcp, CliScope::hosts}, CliAccess::read),
              QStringLiteral("Hosts, MCP · Read only"));
    // The right-to-left override is removed outright and the line break becomes a space. Left in,
    // the first could reverse the text after it and the second could split a one-line label.
    EXPECT_EQ(cliPlainName(QStringLiteral("a\u202Eb\nc")), QStringLiteral("ab c"));
}

TEST_F(CliPolicyTest, TheActionRunnerReloadsTheListAfterAFailureToo)
{
    // The callback does nothing. The subscription is held so that the list has a listener for the
    // length of the test.
    auto sub = container->listen(relayMachinesProvider, [](const auto&, const auto&) {});
    // The first load must be finished before the requests are counted, or it could be taken for
    // the reload.
    ASSERT_TRUE(waitUntil([&] { return container->read(relayMachinesProvider).hasValue(); }));
    const int before = server.count("GET", QStringLiteral("/relay-machines"));
    // The co_return is never reached, but it makes the lambda a coroutine. Without it the
    // exception would leave the call itself and not travel inside the task.
    auto failing = []() -> QCoro::Task<> {
        throw AccountException(QStringLiteral("network"));
        co_return;
    };
    waitForTask(runRelayAction(window.get(), *container, failing, QStringLiteral("done")));
    EXPECT_EQ(toastText(), english()->cliNetworkError());
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", QStringLiteral("/relay-machines")) == before + 1; }));
}

TEST_F(CliPolicyTest, TheActionRunnerLeavesAContainerFreedDuringTheActionAlone)
{
    // A restart frees the container while the action still runs.
    OnceEvent gate;
    // The lambda holds a copy of the gate, so firing the outer one works only because copies share
    // their state. It is mutable so that the captured copy can be awaited as a non-const object.
    std::function<QCoro::Task<>()> waiting = [gate]() mutable -> QCoro::Task<> { co_await gate; };
    QCoro::Task<> running = runRelayAction(window.get(), *container, waiting, QStringLiteral("done"));
    // The action is suspended at the gate now. After it resumes, the runner still shows its toast
    // in the window but must not touch the container to reload the list.
    container.reset();
    gate.fire();
    waitForTask(std::move(running));
    EXPECT_EQ(toastText(), QStringLiteral("done"));
}

TEST_F(CliPolicyTest, AnAccountEventsPollAsksTheConfirmationsOfTheServer)
{
    start({cliConfirmationsPollOverride()});
    // This is a copy of the callable, which makes it possible to call it again after the container
    // is gone.
    const auto poll = container->read(cliConfirmationsPollProvider);
    ASSERT_TRUE(poll);
    const int before = server.count("GET", QStringLiteral("/relay-confirmations"));
    poll();
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", QStringLiteral("/relay-confirmations")) == before + 1; }));
    // Once the container is gone, a late call does nothing.
    container.reset();
    poll();
}

} // namespace
} // namespace qm::test
