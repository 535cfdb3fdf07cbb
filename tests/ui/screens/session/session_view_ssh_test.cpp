// The session view over a real session to the sshd fixture: the connecting banner on the first
// try, the host's output on the drawn terminal, and the reconnect banner while the link is down.

#include "ssh/resilient_session_fixture.h"
#include "session_test_support.h"

#include "../../app/test_engine.h"
#include "core/enum_names.h"
#include "l10n/app_locales.h"
#include "l10n/l10n_scope.h"
#include "platform/memory_preferences.h"
#include "ui/state/device_settings.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/app/boot.h"
#include "ui/state/settings_controller.h"
#include "ui/screens/session/file_drop_upload.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/session/session_view.h"
#include "ui/screens/session/terminal_pane.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/session/reconnect_banner.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_route.h"
#include "ui/screens/common/host_key_prompt.h"
#include "ui/screens/common/session_actions.h"

#include <QApplication>
#include <QScopeGuard>
#include <QLabel>
#include <QTest>
#include "support/settle.h"

namespace qm {
namespace {

class ViewOnHost : public test::ResilientSessionOnHost {
protected:
    void SetUp() override
    {
        ResilientSessionOnHost::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1000, 560);
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(std::make_shared<test::ItemVault>())),
            test::memoryLocalPrefs(memory)});
        test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    }
    void TearDown() override
    {
        delete view;
        window.reset();
        container.reset();
        ResilientSessionOnHost::TearDown();
    }

    bool onScreen(const QString& text)
    {
        return test::screenRowReads(view->session()->terminal(), text);
    }
    // The container as the program composes it, over this test's engine.
    void composeAsTheProgram()
    {
        std::vector<providers::Override> overrides{
            engineProvider.overrideWithValue(test::bundleWith(std::make_shared<test::ItemVault>())),
            test::memoryLocalPrefs(memory)};
        for (providers::Override& added : programOverrides()) {
            overrides.push_back(std::move(added));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
        test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    }
    // The host-key dialogs on screen, not counting one on its way out.
    int openHostKeyDialogs() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int open = 0;
        for (HostKeyPromptView* prompt : window->findChildren<HostKeyPromptView*>()) {
            const QmRoute* route = QmRoute::of(prompt);
            open += prompt->isVisible() && (route == nullptr || !route->isClosing()) ? 1 : 0;
        }
        return open;
    }
    HostKeyPromptView* shownHostKeyDialog() const
    {
        HostKeyPromptView* prompt = nullptr;
        for (HostKeyPromptView* shown : window->findChildren<HostKeyPromptView*>()) {
            prompt = shown->isVisible() ? shown : prompt;
        }
        return prompt;
    }

    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::unique_ptr<QWidget> window;
    std::unique_ptr<providers::ProviderContainer> container;
    SessionView* view = nullptr;
};

TEST_F(ViewOnHost, ShowsTheConnectingBannerOutputAndTheReconnectBanner)
{
    auto session = open(SessionPersistence::none);
    view = new SessionView(*container, session, {}, window.get());
    view->setGeometry(window->rect());
    view->show();
    ASSERT_EQ(view->bannerKind(), SessionBannerKind::connecting);
    EXPECT_EQ(static_cast<QmBanner*>(view->banner())->messageView()->text(),
              QStringLiteral("Connecting to ") + session->endpoint());

    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    EXPECT_EQ(view->banner(), nullptr);
    EXPECT_TRUE(view->dropTarget()->isVisible());

    // Typing reaches the host through the pane, and the output comes back on the view's terminal.
    ASSERT_TRUE(test::waitUntil([&] { return view->pane()->view()->isVisible(); }, 2000));
    // Give the shell a moment to print its prompt; keys typed before it are kept by the terminal
    // all the same.
    test::waitUntil([&] { return !session->terminal().allText().trimmed().isEmpty(); }, 3000);
    QTest::keyClicks(view->pane()->view(), QStringLiteral("printf 'v%sw\\n' 42"));
    QTest::keyClick(view->pane()->view(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return onScreen(QStringLiteral("v42w")); }, 15000))
        << session->terminal().allText().toStdString();

    // The connection drops: the reconnect banner while the session retries; back: no banner.
    sshd.signalConnections(SIGKILL);
    ASSERT_TRUE(test::waitUntil([&] { return session->link().value().state == LinkState::reconnecting; }, 15000));
    EXPECT_EQ(view->bannerKind(), SessionBannerKind::reconnect);
    EXPECT_NE(qobject_cast<ReconnectBanner*>(view->banner()), nullptr);
    ASSERT_TRUE(waitForState(*session, LinkState::connected, 30000));
    EXPECT_EQ(view->banner(), nullptr);
}

// A host that refuses the login: a session typed as user@host says it sends no password and how
// to log in with one; a saved host's session only says it was refused.
TEST_F(ViewOnHost, ARefusedDirectLoginSaysHowToLogInWithAPassword)
{
    composeAsTheProgram();
    // No key the host knows, and no password: sshd refuses.
    credentials = []() -> QCoro::Task<SshCredentials> { co_return SshCredentials{}; };
    const auto hint = lookupAppLocalizations(AppLocale(QStringLiteral("en")))->sessionDirectLoginHint();
    for (const bool direct : {true, false}) {
        Open how;
        how.direct = direct;
        auto session = open(how);
        delete view;
        view = new SessionView(*container, session, {}, window.get());
        view->setGeometry(window->rect());
        view->show();
        session->start();
        ASSERT_TRUE(waitForState(*session, LinkState::failed)) << direct;
        EXPECT_EQ(session->link().value().reason, QStringLiteral("auth_failed"));
        ASSERT_TRUE(test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("session-failed")) != nullptr; }));
        EXPECT_EQ(view->failedDetail(), direct ? hint : QString()) << direct;
        auto* detail = view->findChild<QLabel*>(QStringLiteral("session-failed-detail"));
        EXPECT_EQ(detail != nullptr, direct);
        if (detail != nullptr) {
            EXPECT_EQ(detail->text(), hint);
        }
        test::waitForTask(session->close());
    }
}

// The host-key question asked the way the shell asks it, over a real sshd. The first attempt
// gives up while the question is open (its handshake times out) and the next attempt asks the same
// question: one answer connects, and no dialog is left over the connected terminal.
TEST_F(ViewOnHost, TheHostKeyQuestionClosesOnItsAnswerWhileTheConnectionRetries)
{
    using namespace std::chrono_literals;
    // Short enough that an attempt gives up while the question is open; an instrumented build's
    // handshake is slower by the run's time scale.
    connectTimeout = 1500ms * test::timeScale();
    installHostKeyDecider(window.get(), *container);
    const SessionManager::HostKeyDecider decider = container->read(sessionManagerProvider)->hostKeyDecider();
    ASSERT_TRUE(decider);
    decide = [decider](const HostKeyPrompt& prompt) { return decider(prompt); };
    auto session = open(SessionPersistence::none);
    view = new SessionView(*container, session, {}, window.get());
    view->setGeometry(window->rect());
    view->show();
    const auto openDialogs = [this] { return openHostKeyDialogs(); };
    session->start();
    ASSERT_TRUE(test::waitUntil([&] { return openDialogs() == 1; }, 10000));
    // Left unanswered past the attempt's time: the next attempt asks again.
    ASSERT_TRUE(test::waitUntil([&] { return prompts.size() >= 2; }, 15000)) << prompts.size();
    test::waitForAnimations(*window);
    EXPECT_EQ(openDialogs(), 1) << "the same question is asked once";

    // Trust and continue, from the keyboard.
    HostKeyPromptView* prompt = shownHostKeyDialog();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return prompt->acceptButton()->hasFocus(); }));
    QTest::keyClick(prompt->acceptButton(), Qt::Key_Return);
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    QTRY_VERIFY_WITH_TIMEOUT(window->findChildren<HostKeyPromptView*>().isEmpty(), 5000);
    EXPECT_TRUE(window->findChildren<QmRoute*>().isEmpty()) << "nothing is left over the terminal";
    EXPECT_EQ(hostKeys->pins.size(), 1u) << "the key answered for is pinned";
}

// Counts the connections begun and tells of each as it begins.
class AttemptWatchingConnector final : public SshConnector {
public:
    AttemptWatchingConnector(SshConnector& inner, std::function<void(int)> begun)
        : inner_(inner), begun_(std::move(begun))
    {
    }

    QCoro::Task<std::unique_ptr<SshTransport>> connect(SshCredentials credentials, SshEndpoint endpoint,
                                                       std::chrono::milliseconds timeout, HostKeyCheck check,
                                                       std::shared_ptr<SshAgentHandler> agent,
                                                       StageReport onStage) override
    {
        begun_(++connects_);
        return inner_.connect(std::move(credentials), std::move(endpoint), timeout, std::move(check), std::move(agent),
                              std::move(onStage));
    }
    QCoro::Task<void> reach(SshEndpoint endpoint, std::chrono::milliseconds timeout) override
    {
        return inner_.reach(std::move(endpoint), timeout);
    }

private:
    SshConnector& inner_;
    std::function<void(int)> begun_;
    int connects_ = 0;
};

// The question answered after the attempt that asked it gave up (its handshake timed out) and its
// retry began, before the retry reaches the host key: the answer is the retry's, so the dialog
// closes on it, no second dialog comes, the retry connects and the key is pinned once.
TEST_F(ViewOnHost, AHostKeyAnswerGivenBetweenTwoAttemptsIsTheRetrysAnswer)
{
    using namespace std::chrono_literals;
    composeAsTheProgram();
    connectTimeout = 1500ms * test::timeScale();
    installHostKeyDecider(window.get(), *container);
    const SessionManager::HostKeyDecider decider = container->read(sessionManagerProvider)->hostKeyDecider();
    ASSERT_TRUE(decider);
    decide = [decider](const HostKeyPrompt& prompt) { return decider(prompt); };
    // Trust and continue from the keyboard as the retry begins: queued now, it is pressed before
    // the retry's handshake can bring its question to this thread.
    int answeredAt = 0;
    size_t askedBefore = 0;
    AttemptWatchingConnector watching(connector, [&](int attempt) {
        if (attempt != 2) {
            return;
        }
        QMetaObject::invokeMethod(window.get(), [&, attempt] {
            if (HostKeyPromptView* prompt = shownHostKeyDialog()) {
                askedBefore = prompts.size();
                answeredAt = attempt;
                QTest::keyClick(prompt->acceptButton(), Qt::Key_Return);
            }
        }, Qt::QueuedConnection);
    });
    otherConnector = &watching;
    // The sessions go before the connector they were given, however the test ends.
    const auto release = qScopeGuard([this] {
        delete view;
        view = nullptr;
        sessions.clear();
        otherConnector = nullptr;
    });
    auto session = open(SessionPersistence::none);
    view = new SessionView(*container, session, {}, window.get());
    view->setGeometry(window->rect());
    view->show();
    session->start();
    ASSERT_TRUE(test::waitUntil([&] { return openHostKeyDialogs() == 1; }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return answeredAt == 2; }, 20000)) << "the question is open when the retry begins";
    EXPECT_EQ(askedBefore, 1u) << "answered before the retry asked";
    EXPECT_TRUE(test::waitUntil([&] { return openHostKeyDialogs() == 0; }, 5000)) << "the dialog closes on its answer";

    ASSERT_TRUE(waitForState(*session, LinkState::connected, 30000)) << openHostKeyDialogs() << " dialogs open";
    EXPECT_GE(prompts.size(), 2u) << "the retry asked";
    EXPECT_EQ(openHostKeyDialogs(), 0) << "the retry's question took the answer given";
    EXPECT_EQ(hostKeys->pins.size(), 1u) << "the key answered for is pinned";
}

} // namespace
} // namespace qm
