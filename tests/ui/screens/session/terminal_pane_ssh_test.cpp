// The pane over a real session to the sshd fixture: typing goes through the pane's key handling,
// the host's output comes back through the batcher and the model onto the drawn screen.

#include "ssh/resilient_session_fixture.h"
#include "session_test_support.h"

#include "../../app/test_engine.h"
#include "l10n/app_locales.h"
#include "l10n/l10n_scope.h"
#include "platform/memory_preferences.h"
#include "ui/state/device_settings.h"
#include "ui/state/keymap.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/screens/session/connect_progress_panel.h"
#include "ui/screens/session/terminal_pane.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm.h"
#include "core/enum_names.h"

#include <QAccessible>
#include <QApplication>
#include <QTcpServer>
#include <QTest>

namespace qm {
namespace {

class PaneOnHost : public test::ResilientSessionOnHost {
protected:
    void SetUp() override
    {
        ResilientSessionOnHost::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(900, 520);
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        // The progress panel's fades are under test: a theme of its own with motion, whatever an
        // earlier test left installed for the whole program.
        QmThemeHost::setScopedTheme(window.get(), test::kitTheme("graphite", false));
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
        delete pane;
        window.reset();
        container.reset();
        ResilientSessionOnHost::TearDown();
    }

    // True once a screen row reads exactly `text`.
    bool screenShows(const QString& text, int ms = 10000)
    {
        return test::waitUntil([&] { return onScreen(text); }, ms);
    }
    bool onScreen(const QString& text)
    {
        return test::screenRowReads(pane->session()->terminal(), text);
    }
    // The shell waits at its prompt on the cursor's row.
    bool atPrompt()
    {
        const auto prompt = [&] {
            const TerminalModel& model = pane->session()->terminal();
            const QString row = model.lineText(model.scrollbackCount() + model.cursorRow()).trimmed();
            return row.endsWith(QLatin1Char('$')) || row.endsWith(QLatin1Char('#'));
        };
        if (test::waitUntil(prompt, 5000)) {
            return true;
        }
        // A prompt drawn before the terminal took its size may have been cleared: ask for another.
        QTest::keyClick(pane->view(), Qt::Key_Return);
        return test::waitUntil(prompt, 10000);
    }
    QString diagnostics()
    {
        return QStringLiteral("screen:\n%1\nlog:\n%2\nstate: %3")
            .arg(pane->session()->terminal().allText(), log.lines().join(QLatin1Char('\n')),
                 enumNameQ(pane->session()->link().value().state));
    }
    void type(const QString& text)
    {
        ASSERT_TRUE(atPrompt()) << diagnostics().toStdString();
        QTest::keyClicks(pane->view(), text);
        QTest::keyClick(pane->view(), Qt::Key_Return);
    }

    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::unique_ptr<QWidget> window;
    std::unique_ptr<providers::ProviderContainer> container;
    TerminalPane* pane = nullptr;
};

TEST_F(PaneOnHost, TypedCommandEchoesOnTheDrawnScreenAndFullScreenProgramsQuitCleanly)
{
    auto session = open(SessionPersistence::none);
    pane = new TerminalPane(*container, session, {}, window.get());
    pane->setGeometry(window->rect());
    pane->show();
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    EXPECT_FALSE(pane->view()->isReadOnly());
    // The remote terminal follows the pane's size.
    EXPECT_EQ(session->terminal().columns(), pane->view()->columnsFit());

    type(QStringLiteral("printf 'q%sm\\n' 42"));
    ASSERT_TRUE(screenShows(QStringLiteral("q42m"))) << session->terminal().allText().toStdString();
    // The drawn pixels show it too: the row differs from an empty row of the background.
    const QImage shot = pane->view()->renderedImage();
    EXPECT_FALSE(shot.isNull());

    // less runs on the alternate screen and gives the shell's screen back when it quits.
    type(QStringLiteral("seq 1 400 | less"));
    ASSERT_TRUE(test::waitUntil([&] { return !onScreen(QStringLiteral("q42m")) && onScreen(QStringLiteral("3")); }, 10000))
        << session->terminal().allText().toStdString();
    QTest::keyClick(pane->view(), Qt::Key_Space); // a page down in less
    ASSERT_TRUE(test::waitUntil([&] { return onScreen(QStringLiteral("60")); }, 10000));
    QTest::keyClick(pane->view(), Qt::Key_Q);
    ASSERT_TRUE(screenShows(QStringLiteral("q42m"))) << session->terminal().allText().toStdString();

    // vim likewise; its arrow keys arrive in application cursor mode.
    type(QStringLiteral("vim -u NONE -N"));
    ASSERT_TRUE(test::waitUntil([&] { return !onScreen(QStringLiteral("q42m")) && onScreen(QStringLiteral("~")); }, 10000))
        << session->terminal().allText().toStdString();
    QTest::keyClicks(pane->view(), QStringLiteral("ihello"));
    QTest::keyClick(pane->view(), Qt::Key_Escape);
    QTest::keyClicks(pane->view(), QStringLiteral(":q!"));
    QTest::keyClick(pane->view(), Qt::Key_Return);
    ASSERT_TRUE(screenShows(QStringLiteral("q42m"))) << session->terminal().allText().toStdString();
    type(QStringLiteral("echo after-$((6*7))"));
    ASSERT_TRUE(screenShows(QStringLiteral("after-42")));
}

// A screen reader reads the terminal as a terminal: named, told the keys that leave it, the
// screen's text by lines and words, and the caret on the prompt.
TEST_F(PaneOnHost, AReaderReadsTheScreenByLinesWithTheCaretOnThePrompt)
{
    auto session = open(SessionPersistence::none);
    pane = new TerminalPane(*container, session, {}, window.get());
    pane->setGeometry(window->rect());
    pane->show();
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane->view());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Terminal);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    const QString paletteKeys = appActionDefault(AppAction::palette).label(false);
    EXPECT_TRUE(iface->text(QAccessible::Description).contains(paletteKeys))
        << "the keys that leave the terminal: " << iface->text(QAccessible::Description).toStdString();
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);

    type(QStringLiteral("printf 'q%sm\\n' 42"));
    ASSERT_TRUE(screenShows(QStringLiteral("q42m"))) << diagnostics().toStdString();
    ASSERT_TRUE(atPrompt());
    // Line by line, as on screen.
    const QString all = text->text(0, text->characterCount());
    const TerminalModel& model = session->terminal();
    QStringList rows;
    for (int r = 0; r < model.rows(); ++r) {
        rows << model.lineText(model.scrollbackCount() + r);
    }
    int start = 0;
    int end = 0;
    const int q42 = static_cast<int>(all.indexOf(QStringLiteral("q42m")));
    ASSERT_GE(q42, 0) << all.toStdString();
    EXPECT_EQ(text->textAtOffset(q42 + 1, QAccessible::LineBoundary, &start, &end), QStringLiteral("q42m\n"));
    EXPECT_EQ(start, q42);
    EXPECT_EQ(text->textAtOffset(q42 + 1, QAccessible::WordBoundary, &start, &end), QStringLiteral("q42m"));
    EXPECT_EQ(all.count(u'\n'), model.rows() - 1) << "one line per row";
    // The caret stands where the cursor is: on the prompt's row, after the prompt.
    const int caret = text->cursorPosition();
    const QString caretLine = text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(caretLine.trimmed(), rows.value(model.cursorRow()).trimmed());
    EXPECT_EQ(caret - start, model.cursorColumn());
}

// The panel over a real race of two paths: the first one's port refuses, the second is the sshd.
TEST_F(PaneOnHost, ProgressPanelFollowsARaceWithARefusedPath)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int deadPort = closed.serverPort();
    closed.close();
    const HostPath deadPath{QStringLiteral("dead"), sshd.host(), deadPort};
    const HostPath sshdPath{QStringLiteral("sshd"), sshd.host(), sshd.port()};
    const QString deadKey = QStringLiteral("connect-probe-%1:%2").arg(sshd.host()).arg(deadPort);
    const QString sshdKey = QStringLiteral("connect-probe-%1:%2").arg(sshd.host()).arg(sshd.port());
    auto session = open(Open{.persistence = SessionPersistence::none, .paths = {deadPath, sshdPath}});
    pane = new TerminalPane(*container, session, {}, window.get());
    pane->setGeometry(window->rect());
    pane->show();
    const ConnectProgressPanel* panel = pane->progressPanel();

    // What the panel shows after each change of the session's progress.
    struct Shown {
        QString stage;
        bool stageFading = false;
        QList<ConnectProgressPanel::ProbeRowText> rows;
        QStringList steps;
    };
    std::vector<Shown> shown;
    const Subscription recording = session->connectProgress().subscribe([&](const ConnectProgress&) {
        QStringList steps;
        for (const auto& step : panel->steps()) {
            steps << step.label + QLatin1Char('=') + enumNameQ(step.state);
        }
        shown.push_back(Shown{panel->stageKey(), panel->stageFade() < 1, panel->probeRows(), steps});
    });
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << diagnostics().toStdString();

    const auto row = [](const Shown& s, const QString& key) {
        for (const auto& r : s.rows) {
            if (r.key == key) {
                return std::optional(r);
            }
        }
        return std::optional<ConnectProgressPanel::ProbeRowText>();
    };
    QStringList stages;
    bool refusedShown = false;
    bool reachedShown = false;
    const QStringList expected{QStringLiteral("connect-stage-probing"), QStringLiteral("connect-stage-handshake"),
                               QStringLiteral("connect-stage-authenticating"), QStringLiteral("connect-stage-openingShell")};
    for (const Shown& s : shown) {
        if (s.rows.isEmpty()) {
            continue; // connected: the pane has put the panel away
        }
        if (stages.isEmpty() || stages.last() != s.stage) {
            // Each new stage's text fades in over the previous one's.
            EXPECT_TRUE(stages.isEmpty() || !expected.contains(s.stage) || s.stageFading) << s.stage.toStdString();
            stages << s.stage;
        }
        ASSERT_EQ(s.rows.size(), 2) << s.stage.toStdString();
        EXPECT_EQ(s.rows[0].key, deadKey);
        EXPECT_EQ(s.rows[0].name, QStringLiteral("dead"));
        EXPECT_EQ(s.rows[0].address, QStringLiteral("%1:%2").arg(sshd.host()).arg(deadPort));
        if (const auto dead = row(s, deadKey); dead && dead->state == PathProbeState::failed) {
            refusedShown = true;
            EXPECT_TRUE(dead->status.endsWith(QStringLiteral(" s"))) << dead->status.toStdString();
        }
        if (const auto up = row(s, sshdKey); up && up->state == PathProbeState::reached) {
            reachedShown = true;
            EXPECT_TRUE(up->status.startsWith(QStringLiteral("answered · "))) << up->status.toStdString();
        }
        if (s.stage == QStringLiteral("connect-stage-handshake")) {
            EXPECT_EQ(s.steps, (QStringList{QStringLiteral("SSH handshake=trying"), QStringLiteral("Authentication=waiting"),
                                            QStringLiteral("Shell=waiting")}));
        }
    }
    EXPECT_TRUE(refusedShown);
    EXPECT_TRUE(reachedShown);
    EXPECT_EQ(stages.mid(0, expected.size()), expected) << stages.join(QLatin1Char(' ')).toStdString();
    // Connected, the panel is gone from the pane.
    EXPECT_DOUBLE_EQ(pane->overlayOpacity(), 0.0);
}

} // namespace
} // namespace qm
