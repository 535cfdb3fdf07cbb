// Screenshots of the session views at three widths in two themes, for review by eye.
#include "pane_fixture.h"

#include "ui/screens/session/connect_progress_panel.h"
#include "ui/screens/common/host_key_prompt.h"
#include "ui/screens/session/terminal_search.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"

#include <QDir>
#include "support/settle.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// Writes PNG files to look at. It checks that each step completes and each file saves, but
// compares no pixels, so a change in looks does not fail it.
class PaneScreenshots : public test::PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        registerShippedFonts();
        // Relative to the working directory of the run, so the pictures land wherever the test was
        // started.
        out = QDir(QDir::current().filePath(QStringLiteral("session_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    // The order matters: events deliver pending updates, the flush brings the terminal's latest
    // content into the view, and the wait lets fades end before the window is grabbed. A failed
    // assertion here leaves only this helper, so the test goes on to its next picture.
    void save(const QString& name)
    {
        QCoreApplication::processEvents();
        if (pane != nullptr) {
            pane->view()->flushFrame();
        }
        ASSERT_TRUE(test::waitForAnimations(*window));
        const QImage image = window->grab().toImage();
        const QString file = out.filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }

    // Writes straight into the terminal model, as if the host had sent it, so no connection is
    // needed. The lines cover bold and plain colours, a URL, operators such as -> and !=, text
    // attributes and wide characters.
    void colouredOutput(TerminalModel& model)
    {
        model.write("\x1b[1;32muser@build\x1b[0m:\x1b[1;34m~/src/quill\x1b[0m$ ls --color\r\n");
        model.write("\x1b[1;34mdocs\x1b[0m  \x1b[1;34msrc\x1b[0m  \x1b[1;32mbuild.sh\x1b[0m  README.md  "
                                   "\x1b[31marchive.tar.gz\x1b[0m  \x1b[35mlogo.png\x1b[0m\r\n");
        model.write("\x1b[33mwarning:\x1b[0m unused variable 'x' -> see https://docs.example.org/warn/42 for details\r\n");
        model.write("\x1b[1;31merror:\x1b[0m build failed (2 errors) != 0 && retry => ok\r\n");
        // Two blank cells for each of the palette entries 0 to 15, shown by their background
        // colour.
        for (int i = 0; i < 16; ++i) {
            model.write(QStringLiteral("\x1b[48;5;%1m  \x1b[0m").arg(i).toUtf8());
        }
        model.write("  \x1b[7m reverse \x1b[0m \x1b[4munderline\x1b[0m \x1b[9mstrike\x1b[0m 日本語 ✓\r\n");
        for (int i = 0; i < 6; ++i) {
            // For i = 3 this gives the colour 120, 110, 200 and the text "[60%]"; the last line, i
            // = 5, ends at "[100%]".
            model.write(QStringLiteral("\x1b[38;2;%1;%2;200m■ rgb line %3\x1b[0m  [%4%]\r\n").arg(40 * i).arg(200 - 30 * i).arg(i).arg(i * 20).toUtf8());
        }
        // No line break follows, so the cursor rests after the prompt as in a waiting shell.
        model.write("\x1b[1;32muser@build\x1b[0m:\x1b[1;34m~/src/quill\x1b[0m$ ");
    }

    QDir out;
};

TEST_F(PaneScreenshots, PaneProgressAndHostKeyPrompts)
{
    const std::pair<const char*, int> widths[] = {{"wide", 1280}, {"medium", 860}, {"narrow", 400}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [widthName, width] : widths) {
            const QString suffix = QStringLiteral("%1_%2").arg(QString::fromLatin1(theme), QString::fromLatin1(widthName));
            // The old pane belongs to the previous window, so the pointer is cleared before that
            // window is replaced.
            pane = nullptr;
            makeWindow(test::kitTheme(theme, true), QSize(width, 560));
            // A new session for each picture set, so the reconnecting state and progress of the
            // last round do not carry over.
            auto s = std::make_shared<test::PaneSession>();
            colouredOutput(s->terminal());
            makePane(s, QSize(width, 560));
            // A search hit jumped to (selected), and a link underlined while Control is held.
            const auto hits = searchTerminalText(s->terminal(), QStringLiteral("warning"));
            // Guards the uses of hits[0] below.
            ASSERT_FALSE(hits.isEmpty());
            // The jump names its session by id and reaches the view through the provider, so the
            // test waits for the selection to appear instead of reading it at once.
            container->notifier(terminalJumpProvider).set(TerminalJump{s->id(), hits[0].line, hits[0].startColumn, hits[0].endColumn});
            ASSERT_TRUE(test::waitUntil([&] { return pane->view()->selection().has_value(); }));
            // In the warning line the URL starts at column 36, counted from 0, so column 40 falls
            // inside it. If the line is laid out so that no link is there, the picture is taken
            // without an underline.
            if (const auto link = terminalLinkAt(s->terminal(), {40, hits[0].line})) {
                pane->view()->setLinkUnderline(link->range);
            }
            save(QStringLiteral("pane_") + suffix);

            // Reconnecting: dimmed, with the progress of the path race over it.
            ConnectProgress progress;
            // One probe of each outcome, reached, failed and skipped, so one picture shows how all
            // three rows look. The reached one is also set as the chosen path.
            progress.stage = ConnectStage::handshake;
            progress.probes = {
                PathProbe{HostPath{QStringLiteral("Office LAN"), QStringLiteral("10.0.4.12"), 22}, PathProbeState::reached,
                          std::nullopt, 430ms, std::nullopt},
                PathProbe{HostPath{QStringLiteral("Public"), QStringLiteral("build.example.org"), 2222}, PathProbeState::failed,
                          QStringLiteral("timeout"), 3000ms, QStringLiteral("connect to build.example.org port 2222: timed out after 3 s")},
                PathProbe{HostPath{QString(), QStringLiteral("relay:dev-7"), 0}, PathProbeState::skipped, std::nullopt,
                          std::nullopt, std::nullopt}};
            progress.path = progress.probes[0].path;
            // Set before the state changes, so the overlay has its content when reconnecting
            // brings it up.
            s->connectProgress().set(progress);
            s->setState(LinkState::reconnecting);
            ASSERT_TRUE(test::waitForAnimations(*window));
            save(QStringLiteral("progress_") + suffix);

            // Host-key prompts over the pane.
            HostKeyPrompt prompt{QStringLiteral("build.example.org"), 2222, QStringLiteral("ssh-ed25519"),
                                 QStringLiteral("SHA256:q1Xm9v0hW3yBzJ7KpL2sT8dRfN4cGaE6uYiOo5bVtMk"), std::nullopt, std::nullopt};
            // The call returns a task that stays pending while the prompt is open, which leaves
            // time for the picture. Escape then closes the prompt, and waiting for the task makes
            // sure it is gone before the next one opens.
            auto first = showHostKeyPrompt(window.get(), prompt);
            ASSERT_TRUE(test::waitForAnimations(*window));
            save(QStringLiteral("hostkey_new_") + suffix);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            test::waitForTask(std::move(first));

            // A pinned fingerprint that differs from the offered one turns the same prompt into
            // its changed-key form.
            prompt.pinnedFingerprint = QStringLiteral("SHA256:Zr8LxP0aQeW2nT5yUvB7cD9fGhJ1kM3sN4oR6iE0wXq");
            prompt.pinnedSince = UtcTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14));
            auto changed = showHostKeyPrompt(window.get(), prompt);
            ASSERT_TRUE(test::waitForAnimations(*window));
            save(QStringLiteral("hostkey_changed_") + suffix);
            if (auto* view = window->findChild<HostKeyPromptView*>()) {
                view->refuseButton()->activate();
            }
            // Refusing must end the prompt with false, meaning the key was not accepted.
            EXPECT_FALSE(test::waitForTask(std::move(changed)));
        }
    }
}

} // namespace
} // namespace qm
