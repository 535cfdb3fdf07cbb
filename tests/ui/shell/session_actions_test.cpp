/*
 * Drives the functions that open, reuse and focus terminal sessions, and the host key decider,
 * against a fake vault and session manager. A test puts sessions or a failure into the manager,
 * runs a coroutine to its end with waitForTask, and then reads the returned session, the
 * navigation target and the toast on screen. The fakes reach the code under test through the
 * overrides of the fixture's provider container, so the container and the tests share the same
 * vault and manager objects.
 */
#include "ui/screens/common/session_actions.h"

#include "shell_fakes.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/kit/kit_fixture.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace qm {
namespace {

// Gives an empty string both when there is no toast and when the current one is hidden, so a
// comparison with QString() checks that the user sees nothing.
QString shownToast()
{
    QWidget* toast = QmToasts::current();
    return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
}

class SessionActions : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The tests start unlocked because a request for a host under a locked vault ends at the
        // vault page and returns no session.
        vault->setStatus(VaultStatus::unlocked);
        auto services = test::bundleWith(vault);
        services.sessions = manager;
        // The lambdas capture the fixture and read modifiers and promptAnswer when they are
        // called, so a test can change either between two calls without building a new container.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            keyboardModifiersProvider.overrideWithValue([this] { return modifiers; }),
            hostKeyPromptProvider.overrideWithValue([this](QWidget*, HostKeyPrompt prompt) -> QCoro::Task<bool> {
                // Recorded before the answer is given, so asked counts refused prompts as well as
                // accepted ones.
                asked.push_back(prompt.address);
                co_return promptAnswer;
            }),
        });
    }
    void TearDown() override
    {
        // The overrides hold lambdas that point back into this fixture, so the container goes
        // while the base fixture's state still exists.
        container.reset();
        KitTest::TearDown();
    }

    // Adds the session straight to the manager's list, so manager->opened keeps naming just the
    // hosts that the code under test opened. With retry set the link also carries a retry time,
    // which is what makes a connecting or reconnecting link count as waiting.
    std::shared_ptr<test::FakeSession> openSession(const QString& id, const QString& hostId, LinkState state,
                                                   bool retry = false)
    {
        auto session = std::make_shared<test::FakeSession>(id, hostId);
        LinkStatus status;
        status.state = state;
        if (retry) {
            status.retryAt = nowUtc();
        }
        session->setLink(status);
        manager->add(session);
        return session;
    }
    NavState nav() { return container->read(navProvider); }
    // Runs the whole coroutine before it returns, so reconnect counts and the navigation target
    // can be checked straight afterwards.
    TerminalSessionPtr focus(const QString& hostId, bool forceNew = false, std::optional<HostPath> path = std::nullopt)
    {
        return test::waitForTask(focusOrOpenHostSession(window.get(), *container, hostId, forceNew, path));
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<test::FakeSessionManager> manager = std::make_shared<test::FakeSessionManager>();
    std::unique_ptr<providers::ProviderContainer> container;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool promptAnswer = true;
    QStringList asked;
};

// Offline and failed links wait even with no retry time, connecting and reconnecting ones need a
// retry time, and connected or closed ones do not wait even with one. A connecting link therefore
// gives false alone and true once retryAt is set.
TEST(WaitingBetweenAttempts, FollowsTheLinkStateAndTheRetryTime)
{
    struct Case {
        LinkState state;
        bool retry;
        bool waiting;
    };
    const std::vector<Case> cases{
        {LinkState::offline, false, true},      {LinkState::failed, false, true},
        {LinkState::connecting, false, false},  {LinkState::connecting, true, true},
        {LinkState::reconnecting, false, false}, {LinkState::reconnecting, true, true},
        {LinkState::connected, true, false},    {LinkState::closed, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(enumName(c.state)) + (c.retry ? " with a retry" : ""));
        LinkStatus link;
        link.state = c.state;
        if (c.retry) {
            link.retryAt = nowUtc();
        }
        EXPECT_EQ(waitingBetweenAttempts(link), c.waiting);
    }
}

TEST_F(SessionActions, ReusesTheFirstOpenSessionAndReconnectsOnlyOneThatWaits)
{
    // reconnects is the count expected on the first open session after one focus call: 1 if its
    // link waits between attempts, 0 while an attempt is running or the link is up.
    struct Case {
        const char* name;
        LinkState state;
        bool retry;
        int reconnects;
    };
    const std::vector<Case> cases{
        {"offline", LinkState::offline, false, 1},
        {"first connection, no retry yet", LinkState::connecting, false, 0},
        {"reconnecting with a retry scheduled", LinkState::reconnecting, true, 1},
        {"connected", LinkState::connected, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager is not emptied between rows, so each row uses its own host, h1 to h4, to
        // keep the sessions of earlier rows out of the choice.
        const QString host = QStringLiteral("h%1").arg(++n);
        openSession(QStringLiteral("closed-%1").arg(n), host, LinkState::closed);
        auto first = openSession(QStringLiteral("first-%1").arg(n), host, c.state, c.retry);
        // This one is offline and would qualify for a reconnect itself, so its count of 0 shows
        // that the search stopped at the first open session. The closed session listed before both
        // has to be skipped.
        auto second = openSession(QStringLiteral("second-%1").arg(n), host, LinkState::offline);
        EXPECT_EQ(focus(host), first);
        EXPECT_EQ(first->reconnects, c.reconnects);
        EXPECT_EQ(second->reconnects, 0);
        EXPECT_EQ(nav().target, WorkspaceTarget{SessionTarget{first->id()}});
    }
    EXPECT_TRUE(manager->opened.isEmpty());
}

TEST_F(SessionActions, OpensANewSessionWhenForcedOrWithControlOrMetaHeldOrWhenOnlyAClosedOneExists)
{
    // Being offline, this session would be reconnected if a request reused it by mistake, so its
    // count of 0 at the end is a second check besides the pointer comparison.
    auto open = openSession(QStringLiteral("a"), QStringLiteral("web"), LinkState::offline);
    openSession(QStringLiteral("b"), QStringLiteral("db"), LinkState::closed);
    TerminalSessionPtr forced = focus(QStringLiteral("web"), true);
    modifiers = Qt::ControlModifier;
    TerminalSessionPtr control = focus(QStringLiteral("web"));
    // Shift is held as well, so the check has to look for Meta among the modifiers and cannot
    // compare for equality.
    modifiers = Qt::MetaModifier | Qt::ShiftModifier;
    TerminalSessionPtr meta = focus(QStringLiteral("web"));
    // With no modifier held, the request for db can open a session for one reason alone: the
    // session it has is closed.
    modifiers = Qt::NoModifier;
    TerminalSessionPtr afterClosed = focus(QStringLiteral("db"));
    EXPECT_EQ(manager->opened, (QStringList{QStringLiteral("web"), QStringLiteral("web"), QStringLiteral("web"), QStringLiteral("db")}));
    for (const auto& s : {forced, control, meta, afterClosed}) {
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s, open);
    }
    EXPECT_EQ(open->reconnects, 0);
    EXPECT_EQ(nav().target, WorkspaceTarget{SessionTarget{afterClosed->id()}});
    // The manager listed the new one before returning it: the next choice reuses it.
    EXPECT_EQ(focus(QStringLiteral("db")), afterClosed);
}

TEST_F(SessionActions, APathSwitchesTheOpenSessionInsteadOfOpeningOne)
{
    // Without a path an offline session would be reconnected. With one, the switch to the path
    // takes the place of the reconnect, so pathsUsed grows to 1 and reconnects stays 0.
    auto open = openSession(QStringLiteral("a"), QStringLiteral("web"), LinkState::offline);
    const HostPath lan{QStringLiteral("lan"), QStringLiteral("10.0.0.5"), 22};
    EXPECT_EQ(focus(QStringLiteral("web"), false, lan), open);
    ASSERT_EQ(open->pathsUsed.size(), 1u);
    EXPECT_EQ(open->pathsUsed[0], lan);
    EXPECT_EQ(open->reconnects, 0);
    // No session is open for this host, so the path goes along with the opening and shows up in
    // openedPaths.
    TerminalSessionPtr fresh = focus(QStringLiteral("other"), false, lan);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(manager->openedPaths.back(), lan);
}

TEST_F(SessionActions, LockedVaultShowsTheHintAndTheVaultPageAndOpensNothing)
{
    for (VaultStatus status : {VaultStatus::locked, VaultStatus::uninitialized, VaultStatus::unlocking}) {
        vault->setStatus(status);
        // Each pass clears the toast and puts the snippets page in front, so the hint and the
        // vault target must come from this call and cannot be left over from the previous status.
        QmToasts::dismiss();
        container->notifier(navProvider).openParc(ParcSection::snippets);
        EXPECT_EQ(focus(QStringLiteral("web")), nullptr);
        EXPECT_EQ(shownToast(), AppLocalizations::of(window.get()).vaultLockedHint());
        EXPECT_EQ(nav().target, WorkspaceTarget{VaultTarget{}});
    }
    EXPECT_TRUE(manager->opened.isEmpty());
    EXPECT_TRUE(manager->sessions().value().empty());
}

TEST_F(SessionActions, FailuresBecomeToastsAndARefusedHostKeyEndsSilently)
{
    const AppLocalizations& l10n = AppLocalizations::of(window.get());
    struct Case {
        const char* name;
        // Becomes the manager's failure for one opening. The task must turn it into a null session
        // and must not let it reach the caller.
        std::exception_ptr error;
        // An empty text means that no toast may be visible, which is expected for the refused host
        // key.
        QString toast;
    };
    // The codes network and rate_limited have texts of their own. The code conflict has none here
    // and appears inside the generic error, and an exception that is no AccountException appears
    // there with its what() text.
    const std::vector<Case> cases{
        {"refused key", std::make_exception_ptr(AccountException(QStringLiteral("host_key_refused"))), QString()},
        {"network", std::make_exception_ptr(AccountException(QStringLiteral("network"))), l10n.accountNetwork()},
        {"rate limited", std::make_exception_ptr(AccountException(QStringLiteral("rate_limited"))), l10n.accountRateLimited()},
        {"other account code", std::make_exception_ptr(AccountException(QStringLiteral("conflict"))),
         l10n.errorGeneric(QStringLiteral("conflict"))},
        {"unknown host", std::make_exception_ptr(std::invalid_argument("unknown host")),
         l10n.errorGeneric(QStringLiteral("unknown host"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QmToasts::dismiss();
        // A known page is put in front first, so the target check shows that a failed opening
        // leaves the navigation where it was.
        container->notifier(navProvider).openParc(ParcSection::hosts);
        manager->failure = c.error;
        EXPECT_EQ(test::waitForTask(openHostSession(window.get(), *container, QStringLiteral("web"))), nullptr);
        EXPECT_EQ(shownToast(), c.toast);
        EXPECT_EQ(nav().target, WorkspaceTarget{ParcTarget{ParcSection::hosts}});
    }
    // A view that went meanwhile hears nothing.
    auto* gone = new QWidget(window.get());
    gone->show();
    manager->failure = std::make_exception_ptr(AccountException(QStringLiteral("network")));
    // The failure has to arrive after the view is deleted below. If the opening failed before its
    // first suspension, the toast would be shown while the view still exists and the test would
    // prove nothing about a lost view.
    manager->yieldFirst = true;
    QmToasts::dismiss();
    auto task = openHostSession(gone, *container, QStringLiteral("web"));
    delete gone;
    EXPECT_EQ(test::waitForTask(std::move(task)), nullptr);
    EXPECT_EQ(shownToast(), QString());
}

TEST_F(SessionActions, LocalTerminalOpensInFrontOrDoesNothingWithoutSupport)
{
    manager->localSupported = false;
    EXPECT_EQ(test::waitForTask(openLocalTerminal(window.get(), *container)), nullptr);
    EXPECT_TRUE(manager->localOpens.empty());
    EXPECT_EQ(shownToast(), QString());

    manager->localSupported = true;
    auto local = test::waitForTask(openLocalTerminal(window.get(), *container));
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(manager->localOpens.size(), 1u);
    EXPECT_FALSE(manager->localOpens[0]) << "a fresh terminal attaches to no kept session";
    EXPECT_EQ(nav().target, WorkspaceTarget{SessionTarget{local->id()}});

    // Support is still on, so this call gets as far as opening, and the text of the exception, no
    // pty, fills the generic error.
    manager->failure = std::make_exception_ptr(std::runtime_error("no pty"));
    EXPECT_EQ(test::waitForTask(openLocalTerminal(window.get(), *container)), nullptr);
    EXPECT_EQ(shownToast(), AppLocalizations::of(window.get()).errorGeneric(QStringLiteral("no pty")));
}

// The manager keeps the decider after the view it was installed for is deleted, so the decider
// itself has to notice the loss and answer false.
TEST_F(SessionActions, HostKeyDeciderAsksOverItsViewAndRefusesOnceItIsGone)
{
    auto* view = new QWidget(window.get());
    view->show();
    installHostKeyDecider(view, *container);
    HostKeyPrompt prompt;
    prompt.address = QStringLiteral("build.example");
    auto decider = manager->hostKeyDecider();
    ASSERT_TRUE(decider);
    EXPECT_TRUE(test::waitForTask(decider(prompt)));
    promptAnswer = false;
    EXPECT_FALSE(test::waitForTask(decider(prompt)));
    EXPECT_EQ(asked.size(), 2);

    // Set back to true so that the false below can come only from the missing view and not from
    // the prompt's answer.
    promptAnswer = true;
    delete view;
    EXPECT_FALSE(test::waitForTask(manager->hostKeyDecider()(prompt)));
    EXPECT_EQ(asked.size(), 2) << "no prompt for a view that is gone";

    // A later installation replaces the earlier decider.
    installHostKeyDecider(window.get(), *container);
    EXPECT_TRUE(test::waitForTask(manager->hostKeyDecider()(prompt)));
}

TEST_F(SessionActions, DefaultPromptShowsTheKeyAndAnswersWhatTheUserChose)
{
    // This container has no override for the prompt, so the decider uses the provider's own one
    // and a dialog appears among the routes. It shares the fixture's manager, through which the
    // decider is fetched.
    providers::ProviderContainer plain({engineProvider.overrideWithValue([&] {
        auto services = test::bundleWith(vault);
        services.sessions = manager;
        return services;
    }())});
    installHostKeyDecider(window.get(), plain);
    HostKeyPrompt fresh;
    fresh.address = QStringLiteral("build.example");
    fresh.port = 2222;
    fresh.keyType = QStringLiteral("ssh-ed25519");
    fresh.fingerprintSha256 = QStringLiteral("SHA256:abc");
    // Both prompts carry the same new fingerprint, SHA256:abc. The pinned one is what turns the
    // dialog into the one for a changed key, with its own buttons and a box to tick.
    HostKeyPrompt changed = fresh;
    changed.pinnedFingerprint = QStringLiteral("SHA256:old");
    changed.pinnedSince = nowUtc();
    struct Case {
        const char* name;
        HostKeyPrompt prompt;
        const char* button;
        bool answer;
    };
    for (const Case& c : {Case{"new key trusted", fresh, "host-key-accept", true},
                          Case{"new key refused", fresh, "host-key-refuse", false},
                          Case{"changed key kept blocked", changed, "host-key-keep-blocked", false},
                          Case{"changed key accepted", changed, "host-key-accept-changed", true}}) {
        SCOPED_TRACE(c.name);
        // Not awaited yet: a QCoro task starts running at once, and the dialog must be open and
        // clicked before there is an answer to wait for.
        auto task = manager->hostKeyDecider()(c.prompt);
        ASSERT_EQ(routes().size(), 1);
        QmRoute* route = routes().front();
        QStringList texts;
        for (QLabel* label : route->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        // Fingerprints are selectable text blocks.
        for (QPlainTextEdit* value : route->findChildren<QPlainTextEdit*>(QStringLiteral("host-key-fingerprint-value"))) {
            texts.append(value->toPlainText());
        }
        const QString shown = texts.join(QLatin1Char('\n'));
        EXPECT_TRUE(shown.contains(QStringLiteral("build.example:2222"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("SHA256:abc"))) << shown.toStdString();
        // The old fingerprint must be shown for a changed key and must be absent for a new one, so
        // both sides of the comparison flip together.
        EXPECT_EQ(shown.contains(QStringLiteral("SHA256:old")), c.prompt.pinnedFingerprint.has_value());
        if (c.answer && c.prompt.pinnedFingerprint) {
            // A changed key is taken only once the user ticks that they checked it.
            clickOn(route->findChild<QWidget*>(QStringLiteral("host-key-confirm")));
        }
        clickOn(route->findChild<QWidget*>(QString::fromLatin1(c.button)));
        EXPECT_EQ(test::waitForTask(std::move(task)), c.answer);
        // The next case expects exactly one route, so this dialog has to leave the list first.
        ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }));
    }
}

} // namespace
} // namespace qm
