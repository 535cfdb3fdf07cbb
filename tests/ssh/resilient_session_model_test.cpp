/*
 * Calls the session's decision rules directly, without opening a connection or a remote shell.
 * Link status, attempt numbers and progress go through SessionLinkCore, whose answers depend on
 * the calls made before: its two tests each carry one core through a fixed sequence, so moving a
 * step changes the values expected after it. The rules for the starting path and for closing
 * depend on their arguments alone and are tried row by row from tables. Text for the log and the
 * terminal is compared whole, separators included.
 */
#include "ssh/resilient_session_model.h"
#include "ssh/ssh_transport.h"
#include "terminal/vterm_terminal_model.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

const HostPath kA{QStringLiteral("a"), QStringLiteral("10.0.0.1"), 22};
const HostPath kB{QStringLiteral("b"), QStringLiteral("host.example"), 2222};

LinkStatus status(LinkState state, std::optional<HostPath> path = std::nullopt)
{
    LinkStatus s;
    s.state = state;
    s.forcedPath = std::move(path);
    return s;
}

TEST(SessionLinkCore, StatusRules)
{
    SessionLinkCore core;
    int republished = 0;
    auto republish = [&] { ++republished; };

    // A new core already counts as connecting, so this call sets a path and still runs no
    // callback.
    core.setLink(status(LinkState::connecting), true, kA, republish);
    EXPECT_EQ(core.status().forcedPath, kA) << "a multi-path status gets the current path";
    EXPECT_EQ(republished, 0) << "the state did not change";

    // With the second argument false the status ends up without a path, although kA is passed. The
    // move from connecting to connected takes the count from 0 to 1.
    core.setLink(status(LinkState::connected), false, kA, republish);
    EXPECT_EQ(core.status().forcedPath, std::nullopt);
    EXPECT_EQ(republished, 1);

    // The two calls together add one to the count: the path stays kA in the first and moves to kB
    // in the second, while the state is connected throughout.
    core.setLink(status(LinkState::connected, kA), true, kA, republish);
    core.setLink(status(LinkState::connected, kB), true, kB, republish);
    EXPECT_EQ(republished, 2) << "connected on a path with another address";

    // Closed has to come before failed: from here on the core takes neither a later status nor,
    // further down, any progress.
    core.setLink(status(LinkState::closed), false, kA, republish);
    EXPECT_EQ(republished, 2) << "closing does not republish";
    core.setLink(status(LinkState::failed), false, kA, republish);
    EXPECT_EQ(core.state(), LinkState::closed) << "a status after closed is ignored";

    ConnectProgress progress;
    progress.stage = ConnectStage::probing;
    core.setProgress(progress);
    EXPECT_EQ(core.progress().value().stage, ConnectStage::idle) << "no progress once closed";
}

TEST(SessionLinkCore, GenerationGuardAndRetrying)
{
    SessionLinkCore core;
    const int first = core.nextGeneration();
    core.setStage(first, ConnectStage::handshake);
    EXPECT_EQ(core.progress().value().stage, ConnectStage::handshake);
    // The returned number is not needed; the call itself makes `first` stale.
    core.nextGeneration();
    EXPECT_FALSE(core.isCurrent(first));
    core.setStage(first, ConnectStage::authenticating);
    EXPECT_EQ(core.progress().value().stage, ConnectStage::handshake) << "a stale attempt changes nothing";

    // On a fresh core either a count above zero or the flag is enough for true. The reconnecting
    // state is enough by itself, and failed overrides both, even with 3 and true.
    EXPECT_FALSE(core.retrying(0, false));
    EXPECT_TRUE(core.retrying(0, true));
    EXPECT_TRUE(core.retrying(2, false));
    core.setLink(status(LinkState::reconnecting), false, kA);
    EXPECT_TRUE(core.retrying(0, false));
    core.setLink(status(LinkState::failed), false, kA);
    EXPECT_FALSE(core.retrying(3, true));
    // The core is failed at this point, so the answer follows the argument and not the stored
    // state.
    EXPECT_EQ(core.connectingState(true), LinkState::reconnecting);
    EXPECT_EQ(core.connectingState(false), LinkState::connecting);
}

TEST(ResilientSessionModel, InitialPaths)
{
    const HostPath viaOutside{QString(), QStringLiteral("elsewhere"), 22};
    // Same address and port as kB under another label: the match must not depend on the label, and
    // the list's own entry has to come back.
    const HostPath lastB{QStringLiteral("old label"), kB.address, kB.port};
    struct Case {
        const char* name;
        std::optional<HostPath> via;
        std::optional<HostPath> last;
        std::optional<HostPath> forced;
        HostPath current;
    };
    const std::vector<Case> cases{
        {"via path of the host", kB, std::nullopt, kB, kB},
        {"via path not among the paths is ignored", viaOutside, std::nullopt, std::nullopt, kA},
        {"last path, taken from the list", std::nullopt, lastB, std::nullopt, kB},
        {"nothing given", std::nullopt, std::nullopt, std::nullopt, kA},
    };
    for (const Case& c : cases) {
        const InitialPaths paths = initialPaths({kA, kB}, c.via, c.last);
        // A via path found in the list is both forced and current, while a last path becomes
        // current without being forced. The difference matters because PathRace::pathOrder returns
        // nothing but the forced path when there is one.
        EXPECT_EQ(paths.forced, c.forced) << c.name;
        EXPECT_EQ(paths.current, c.current) << c.name;
        EXPECT_EQ(paths.current.label, c.current.label) << c.name;
    }
}

TEST(ResilientSessionModel, CloseOutcomes)
{
    struct Case {
        // `alive` is about the link now, `connected` about whether it was ever up: the first row
        // has a lost link that once worked, the second one that never did. `killed` decides
        // between closedByUser and detached when a persistent session is terminated over a live
        // link.
        bool alive, persistent, terminate, connected, killed;
        CloseOutcome outcome;
    };
    const std::vector<Case> cases{
        {false, true, false, true, false, CloseOutcome::kept},       // keep setting on, network down
        {false, true, false, false, false, CloseOutcome::closedByUser}, // never connected
        {false, true, true, true, false, CloseOutcome::unreachable}, // terminate with the host out of reach
        {false, false, true, true, false, CloseOutcome::closedByUser},
        {true, false, false, true, false, CloseOutcome::closedByUser},
        {true, true, false, true, false, CloseOutcome::kept},
        {true, true, true, true, false, CloseOutcome::detached},
        {true, true, true, true, true, CloseOutcome::closedByUser},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(closeOutcome(c.alive, c.persistent, c.terminate, c.connected, c.killed), c.outcome) << "case " << i;
    }
    EXPECT_EQ(closeOutcomeName(CloseOutcome::closedByUser), QStringLiteral("closed_by_user"));
}

TEST(ResilientSessionModel, ReconnectHintIsOneDimLineInTheTerminal)
{
    const QString hint = QStringLiteral("[Quillmere] Reconnected in a new shell. Install tmux on this host to keep "
                                        "your session alive across reconnections.");
    // The hint has 114 characters, so at 200 columns it stays on one row; at 80 it would wrap and
    // the row checks below would fail.
    VtermTerminalModel terminal(QString(), 200, 5);
    terminal.write("$ ");
    terminal.write(reconnectHintLine(hint).toUtf8());
    // The trailing blank of the prompt is not part of the line text. The hint starts on a row of
    // its own although the cursor stood behind the prompt, and it ends with a line break, which
    // leaves the cursor at row 2, column 0.
    EXPECT_EQ(terminal.lineText(0), QStringLiteral("$"));
    EXPECT_EQ(terminal.lineText(1), hint);
    EXPECT_EQ(terminal.cursorRow(), 2);
    EXPECT_EQ(terminal.cursorColumn(), 0);
}

TEST(ResilientSessionModel, EventDetails)
{
    // Attempt 0 is shown as 1 while 3 stays 3, so the number is raised to at least one and not
    // shifted. The last part disappears together with its separator when it is absent.
    EXPECT_EQ(attemptFailedDetail(QStringLiteral("timeout"), 1500ms, 0, QStringLiteral("wifi+vpn"), std::nullopt),
              QStringLiteral("timeout · 1.5 s · attempt 1 · net wifi+vpn"));
    EXPECT_EQ(attemptFailedDetail(QStringLiteral("unreachable"), 12300ms, 3, QStringLiteral("ethernet"),
                                  QStringLiteral("preflight window")),
              QStringLiteral("unreachable · 12 s · attempt 3 · net ethernet · preflight window"));
    EXPECT_EQ(failedDetail(QStringLiteral("auth_failed"), QString()), QStringLiteral("auth_failed"));
    EXPECT_EQ(failedDetail(QStringLiteral("relay_not_confirmed"), QStringLiteral("relay not_confirmed")),
              QStringLiteral("relay_not_confirmed · relay not_confirmed"));
}

TEST(ResilientSessionModel, ErrorTypeNamesAreReadable)
{
    EXPECT_EQ(errorTypeName(SshTimeoutException(QStringLiteral("timeout"))), QStringLiteral("SshTimeoutException"));
    EXPECT_EQ(errorTypeName(SshConnectException(SshConnectFailure::other)), QStringLiteral("SshConnectException"));
    EXPECT_EQ(errorTypeName(std::runtime_error("x")), QStringLiteral("std::runtime_error"));
}

} // namespace
} // namespace qm
