/*
 * Builds a ConnectProgressPanel from hand-made ConnectProgress values and checks what it would
 * display through its accessors, with a single grab() to exercise painting. The path() and probe()
 * helpers assemble the input, and the fixture's panel() feeds it to a new widget in the test
 * window. The cases cover the empty panel, a failed round, the step list for each stage, the
 * cross-fades between two successive setProgress() calls, the status wording and the locale of the
 * seconds. Only the fade test depends on time passing, so it alone waits on the event loop.
 */
#include "ui/screens/session/connect_progress_panel.h"

#include "ui/kit/kit_fixture.h"
#include "support/wait.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

class ProgressPanelTest : public test::KitTest {
protected:
    // The window is the Qt parent and so owns the panel, which is why tests can drop the pointer.
    // The panel belongs to whichever window is current at the call, so a test that swaps the
    // window has to ask for a new panel afterwards.
    ConnectProgressPanel* panel(const ConnectProgress& progress)
    {
        auto* p = new ConnectProgressPanel(window.get());
        p->setProgress(progress);
        return p;
    }
};

HostPath path(const char* label, const char* address, int port = 22)
{
    return HostPath{QString::fromUtf8(label), QString::fromUtf8(address), port};
}

// The trailing arguments are optional because their absence is itself a tested input: without an
// elapsed time the status has no seconds, and without a reason a failure reads as an unknown
// cause.
PathProbe probe(HostPath p, PathProbeState state, std::optional<QString> reason = std::nullopt,
                std::optional<std::chrono::microseconds> elapsed = std::nullopt, std::optional<QString> detail = std::nullopt)
{
    return PathProbe{std::move(p), state, std::move(reason), elapsed, std::move(detail)};
}

TEST_F(ProgressPanelTest, NoProbesTakesNoSpace)
{
    auto* p = panel(ConnectProgress{ConnectStage::probing, {}, std::nullopt});
    // isVisibleTo() asks whether the panel would show if the window did, so the result does not
    // hinge on the window being on screen.
    EXPECT_FALSE(p->isVisibleTo(window.get()));
    EXPECT_EQ(p->sizeHint(), QSize(0, 0));
}

TEST_F(ProgressPanelTest, RoundFailedEverywhereShowsReasonsDetailsAndAStillWarningDot)
{
    // The first probe carries everything and the second as little as a failure with a reason can.
    // The padded label has to come out trimmed, and the empty one falls back to "Path".
    auto* p = panel(ConnectProgress{ConnectStage::idle,
                                    {probe(path(" Office ", "10.0.0.2"), PathProbeState::failed, QStringLiteral("timeout"), 999ms,
                                           QStringLiteral("connect() timed out")),
                                     probe(path("", "example.org", 2222), PathProbeState::failed, QStringLiteral("unreachable"))},
                                    std::nullopt});
    EXPECT_EQ(p->stageText(), QStringLiteral("No path answered, trying again"));
    EXPECT_EQ(p->stageKey(), QStringLiteral("connect-stage-idle"));
    // With the round over and nothing in progress the dot holds still at full phase, 1.0, instead
    // of pulsing.
    EXPECT_FALSE(p->pulseActive());
    EXPECT_DOUBLE_EQ(p->pulsePhase(), 1.0);
    const auto rows = p->probeRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].key, QStringLiteral("connect-probe-10.0.0.2:22"));
    EXPECT_EQ(rows[0].name, QStringLiteral("Office"));
    EXPECT_EQ(rows[0].address, QStringLiteral("10.0.0.2"));
    // 999 ms is rounded to one decimal, not truncated, giving 1.0 rather than 0.9.
    EXPECT_EQ(rows[0].status, QStringLiteral("timed out · 1.0 s"));
    EXPECT_EQ(rows[0].detail, QStringLiteral("connect() timed out"));
    EXPECT_EQ(rows[1].name, QStringLiteral("Path"));
    EXPECT_EQ(rows[1].address, QStringLiteral("example.org:2222"));
    EXPECT_EQ(rows[1].status, QStringLiteral("host unreachable"));
    EXPECT_FALSE(rows[1].detail);
    EXPECT_TRUE(p->steps().isEmpty());
}

TEST_F(ProgressPanelTest, StepsFollowTheStageAndThePathKind)
{
    using S = PathProbeState;
    struct Case {
        const char* name;
        ConnectStage stage;
        const char* address;
        QStringList labels;
        QList<S> states;
    };
    const QStringList direct{QStringLiteral("SSH handshake"), QStringLiteral("Authentication"), QStringLiteral("Shell")};
    // A relayed path goes through the same three steps as a direct one, with the relay step in
    // front.
    const QStringList relayed = QStringList{QStringLiteral("Relay")} + direct;
    // Steps before the current stage are reached, the current one is trying and later ones wait:
    // openingShell on a direct path gives reached, reached, trying. The relay stage on a direct
    // path matches none of its three steps, so all stay waiting. Connected marks every step
    // reached, and probing lists no steps even though a path is chosen.
    const Case cases[] = {
        {"direct handshake", ConnectStage::handshake, "10.0.0.2", direct, {S::trying, S::waiting, S::waiting}},
        {"direct shell", ConnectStage::openingShell, "10.0.0.2", direct, {S::reached, S::reached, S::trying}},
        {"direct, relay stage", ConnectStage::openingRelay, "10.0.0.2", direct, {S::waiting, S::waiting, S::waiting}},
        {"relay opening", ConnectStage::openingRelay, "relay:dev-1", relayed, {S::trying, S::waiting, S::waiting, S::waiting}},
        {"connected", ConnectStage::connected, "relay:dev-1", relayed, {S::reached, S::reached, S::reached, S::reached}},
        {"probing", ConnectStage::probing, "10.0.0.2", {}, {}},
    };
    for (const Case& c : cases) {
        const HostPath chosen = path("", c.address);
        // The same path serves as the probed and the chosen one; its address, with or without the
        // "relay:" prefix, decides which step list appears.
        auto* p = panel(ConnectProgress{c.stage, {probe(chosen, S::reached, std::nullopt, 430ms)}, chosen});
        QStringList labels;
        QList<S> states;
        for (const auto& step : p->steps()) {
            labels << step.label;
            states << step.state;
        }
        // The case name is streamed into the failure message, since the line number is the same
        // for every row of the table.
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(states, c.states) << c.name;
        // Deleting the panel also detaches it from the window, so there is no second delete later
        // and the next case starts without leftover siblings.
        delete p;
    }
}

// A change fades the old stage text and the old icons out and the new ones in; what first
// appears, and what did not change, is drawn at once.
TEST_F(ProgressPanelTest, StageTextAndChangedIconsCrossFade)
{
    using S = PathProbeState;
    const HostPath lan = path("LAN", "10.0.0.2");
    const HostPath wan = path("WAN", "host.example", 2222);
    const QString lanKey = QStringLiteral("connect-probe-10.0.0.2:22");
    // Under reduced motion a change is drawn at once.
    auto* still = panel(ConnectProgress{ConnectStage::probing, {probe(lan, S::trying)}, std::nullopt});
    still->setProgress(ConnectProgress{ConnectStage::handshake, {probe(lan, S::reached)}, lan});
    EXPECT_EQ(still->stageFade(), 1.0);
    EXPECT_EQ(still->fadingIconState(lanKey), std::nullopt);

    // The fades need a window with motion enabled. The panel is created after the swap so that it
    // lives in the new window; the earlier one is not used again.
    makeWindow(test::kitTheme("graphite", false));
    auto* p = panel(ConnectProgress{ConnectStage::probing, {probe(lan, S::trying), probe(wan, S::waiting)}, std::nullopt});
    // Gives the panel its natural area, so that the grab() further down has something to paint.
    p->resize(p->sizeHint());
    EXPECT_EQ(p->stageFade(), 1.0);
    EXPECT_EQ(p->fadingIconState(lanKey), std::nullopt);

    // One update covers all three icon situations: the LAN probe goes from trying to reached and
    // fades, the WAN probe stays waiting and does not, and the handshake step is new and so has no
    // old icon to fade from.
    p->setProgress(ConnectProgress{ConnectStage::handshake, {probe(lan, S::reached, std::nullopt, 430ms), probe(wan, S::waiting)}, lan});
    // Checked before the event loop runs again, while the fade has barely begun. The fading
    // accessors return the old content, and stageText() already returns the new.
    EXPECT_LT(p->stageFade(), 1.0);
    EXPECT_EQ(p->fadingStageText(), QStringLiteral("Finding a path…"));
    EXPECT_EQ(p->stageText(), QStringLiteral("SSH handshake…"));
    EXPECT_EQ(p->fadingIconState(lanKey), S::trying);
    EXPECT_EQ(p->fadingIconState(QStringLiteral("connect-probe-host.example:2222")), std::nullopt);
    EXPECT_EQ(p->fadingIconState(QStringLiteral("connect-step-handshake")), std::nullopt);
    EXPECT_FALSE(p->grab().isNull()); // drawn mid-fade
    // Text and icon fades report separate progress, so both must reach 1.0 before the old content
    // is expected to be gone and the next change can start cleanly.
    ASSERT_TRUE(test::waitUntil([&] { return p->stageFade() == 1.0 && p->iconFade() == 1.0; }));
    EXPECT_EQ(p->fadingStageText(), QString());
    EXPECT_EQ(p->fadingIconState(lanKey), std::nullopt);

    // The next stage: its steps' icons fade, the probes' stay.
    p->setProgress(ConnectProgress{ConnectStage::authenticating, {probe(lan, S::reached, std::nullopt, 430ms), probe(wan, S::waiting)}, lan});
    EXPECT_EQ(p->fadingStageText(), QStringLiteral("SSH handshake…"));
    // Moving from handshake to authenticating changes two steps: handshake leaves trying for
    // reached, and authentication leaves waiting for trying. The shell step waits before and
    // after, so it has no fading icon.
    EXPECT_EQ(p->fadingIconState(QStringLiteral("connect-step-handshake")), S::trying);
    EXPECT_EQ(p->fadingIconState(QStringLiteral("connect-step-authenticating")), S::waiting);
    EXPECT_EQ(p->fadingIconState(QStringLiteral("connect-step-openingShell")), std::nullopt);
    EXPECT_EQ(p->fadingIconState(lanKey), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return p->stageFade() == 1.0 && p->iconFade() == 1.0; }));
}

TEST_F(ProgressPanelTest, ProbeStatusTexts)
{
    const HostPath relay = path("", "relay:dev-9");
    // The rows keep the order of the probes, so each index below refers to the entry at that
    // position here.
    auto* p = panel(ConnectProgress{ConnectStage::probing,
                                    {probe(relay, PathProbeState::reached, std::nullopt, 430ms),
                                     probe(path("LAN", "10.0.0.5"), PathProbeState::reached),
                                     probe(path("LAN", "10.0.0.6"), PathProbeState::waiting),
                                     probe(path("LAN", "10.0.0.7"), PathProbeState::trying),
                                     probe(path("Wi-Fi", "10.0.0.8"), PathProbeState::skipped),
                                     probe(path("x", "10.0.0.9"), PathProbeState::failed, std::nullopt, 1500ms, QString())},
                                    std::nullopt});
    const auto rows = p->probeRows();
    // A relay address is replaced by a fixed name and an empty address, so the raw "relay:dev-9"
    // does not reach the user.
    EXPECT_EQ(rows[0].name, QStringLiteral("Quillmere relay"));
    EXPECT_TRUE(rows[0].address.isEmpty());
    EXPECT_EQ(rows[0].status, QStringLiteral("answered · 0.4 s"));
    EXPECT_EQ(rows[1].status, QStringLiteral("answered"));
    EXPECT_EQ(rows[2].status, QStringLiteral("waiting"));
    EXPECT_EQ(rows[3].status, QStringLiteral("trying…"));
    EXPECT_EQ(rows[4].status, QStringLiteral("skipped off Wi-Fi"));
    // A missing reason still yields a readable status, and the elapsed time is appended as usual:
    // 1500 ms becomes 1.5 s.
    EXPECT_EQ(rows[5].status, QStringLiteral("unknown cause · 1.5 s"));
    EXPECT_FALSE(rows[5].detail); // an empty detail shows nothing
    EXPECT_TRUE(p->pulseActive());
}

TEST_F(ProgressPanelTest, SecondsFollowTheCataloguesLocale)
{
    EXPECT_EQ(connectSeconds(window.get(), 999ms), QStringLiteral("1.0"));
    // The localization scope is installed on the window, and connectSeconds() takes its locale
    // from the widget it is given, so the same 999 ms changes from "1.0" to "1,0".
    installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("fr"))));
    EXPECT_EQ(connectSeconds(window.get(), 999ms), QStringLiteral("1,0"));
    EXPECT_EQ(connectSeconds(window.get(), 430ms), QStringLiteral("0,4"));
}

} // namespace
} // namespace qm
