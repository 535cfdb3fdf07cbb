// Hostile output from a real host through a real session: `yes` of a long SGR list and 64 MiB
// of random bytes get through without a hang or a crash, and the terminal is usable after.
// The longest pause of the event loop and the memory growth are recorded: output reaches the
// interface thread as queued signals without back-pressure, so a host that writes faster than
// the terminal reads makes a backlog (see the test log).
#include "resilient_session_fixture.h"
#include "support/resident_memory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

namespace qm {
namespace {

using test::ResilientSessionOnHost;

using test::residentBytes;

TEST_F(ResilientSessionOnHost, FloodsOfHostileOutputLeaveTheProgramResponsive)
{
    auto session = open(SessionPersistence::none);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << log.lines().join(QLatin1Char('\n')).toStdString();
    TerminalModel& terminal = session->terminal();

    // The longest pause of the event loop while the flood comes in: a hang shows here.
    QElapsedTimer sinceTick;
    qint64 longestPause = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestPause = std::max(longestPause, sinceTick.restart());
    });
    const qint64 before = residentBytes();
    sinceTick.start();
    tick.start(10);
    // The reset (ESC c) ends whatever mode or string the random bytes left the terminal in.
    terminal.input(QStringLiteral(
        "yes $'\\e[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m' | head -c 16M; head -c 64M /dev/urandom;"
        " printf '\\033c'; echo qm-$((6*7))-done\n"));
    // Only the screen is searched: the whole scrollback on every poll would be a load of its own.
    const auto screenShowsDone = [&] {
        for (int i = terminal.scrollbackCount(); i < terminal.lineCount(); ++i) {
            if (terminal.lineText(i).contains(QStringLiteral("qm-42-done"))) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(test::waitUntil(screenShowsDone, 240000)) << terminal.allText().right(2000).toStdString();
    tick.stop();
    const qint64 after = residentBytes();

    RecordProperty("longest_pause_ms", static_cast<int>(longestPause));
    RecordProperty("memory_growth_kib", static_cast<int>((after - before) / 1024));
    std::cout << "longest event loop pause " << longestPause << " ms, memory growth " << (after - before) / 1024
              << " KiB\n";
    // Flow control holds the host back while the screen catches up: the event loop keeps turning
    // and the backlog stays small.
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(longestPause, 30000) << "the event loop stalled"; // everything runs several times slower
#else
    EXPECT_LT(longestPause, 5000) << "the event loop stalled";
#endif
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed memory in quarantine: its resident size says nothing here.)
    EXPECT_LT(after - before, 64 * 1024 * 1024) << "bytes more resident after the flood";
#endif
    EXPECT_GE(terminal.cursorRow(), 0);
    EXPECT_LT(terminal.cursorRow(), terminal.rows());
    test::waitForTask(session->close());
}

} // namespace
} // namespace qm
