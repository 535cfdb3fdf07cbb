// Painting the session screens prints no painter warnings: a fading page holding a terminal pane
// (whose view and progress overlay fade too), with motion on, as a normal run has it.
#include "pane_fixture.h"

#include "ui/kit/qm_tabs.h"

#include <QElapsedTimer>
#include <QTest>

namespace qm {
namespace {

QStringList* recorded = nullptr;
QtMessageHandler previous = nullptr;

void recordPainterWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (recorded != nullptr && (message.contains(QLatin1String("QPainter")) || message.contains(QLatin1String("Painter not active")))) {
        recorded->append(message);
    }
    if (previous != nullptr) {
        previous(type, context, message);
    }
}

class PaintWarningsTest : public test::PaneTest {
protected:
    void SetUp() override
    {
        test::PaneTest::SetUp();
        recorded = &warnings;
        previous = qInstallMessageHandler(recordPainterWarnings);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        recorded = nullptr;
        test::PaneTest::TearDown();
    }
    // Paints the window as the screen would, frame by frame, for `ms`.
    void paintFor(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QCoreApplication::processEvents();
            window->grab();
        }
    }

    QStringList warnings;
};

TEST_F(PaintWarningsTest, FadingPagesWithATerminalPaneDrawWithoutPainterWarnings)
{
    for (const char* theme : {"graphite", "papier"}) {
        makeWindow(test::kitTheme(theme, false), QSize(900, 560));  // motion on
        auto* switcher = new QmViewSwitcher(window.get());
        switcher->setGeometry(window->rect());
        switcher->show();
        ASSERT_GT(switcher->switchDurationMs(), 0);
        auto* first = new QWidget;
        switcher->setChild(first);
        paintFor(250);

        // The pane comes in while its session connects (progress overlay fading in) and goes
        // out again while the session reconnects (terminal dimmed).
        session->setState(LinkState::connecting);
        pane = new TerminalPane(*container, session, {}, switcher);
        switcher->setChild(pane);
        paintFor(300);
        session->setState(LinkState::connected);
        paintFor(300);
        session->setState(LinkState::reconnecting);
        switcher->setChild(new QWidget);
        paintFor(300);
        EXPECT_TRUE(warnings.isEmpty()) << theme << ": " << warnings.join(QLatin1Char('\n')).toStdString();
        warnings.clear();
        delete switcher;
        pane = nullptr;
    }
}

} // namespace
} // namespace qm
