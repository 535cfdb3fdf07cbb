/*
 * Drives the path race and the preflight loop on a clock that moves when the test says so, which
 * lets start times and decision times be compared exactly. Scripted reach checks sleep on that
 * clock and then answer; callbacks record what was started and published, and the tests read those
 * records once a result is there. The clock advances in steps of 10 ms until the result arrives,
 * so its time afterwards is the time of the decision. One test runs the same race with real
 * sockets on loopback, and the last one lets a probe answer after the race has ended and its clock
 * is destroyed.
 */
#include "ssh/resilient_session_race.h"
#include "support/manual_clock.h"

#include "support/sshd_server.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace qm {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

using test::ManualClock;

// A clock the test owns, handed to the race without giving it a share.
std::shared_ptr<SessionClock> borrowed(SessionClock& clock)
{
    // The aliasing constructor with an empty owner gives a non-null pointer that owns nothing: its
    // use count is 0 and dropping it deletes nothing. The caller must therefore keep the clock
    // alive for as long as the race may use it.
    return std::shared_ptr<SessionClock>(std::shared_ptr<void>(), &clock);
}

HostPath path(const char* label, const char* address, int port = 22)
{
    return HostPath{QString::fromLatin1(label), QString::fromLatin1(address), port};
}

// How a scripted path answers a reach check: the outcome and after how long.
struct Answer {
    ReachOutcome outcome;
    // Compared with the limit the race passes in: a longer time turns into a timeout at the limit,
    // and `outcome` is then not used.
    milliseconds after;
};

// One scripted race: fill `answers`, build the options, then run. The callbacks hold `this`, so
// the object must stay where it is until its probes have ended. The records are not reset between
// runs, hence a new object for each case.
struct ScriptedRace {
    ManualClock clock;
    std::map<QString, Answer> answers; // by address
    std::vector<std::pair<QString, milliseconds>> started;
    // Overwritten at each progress call, so it holds the last state that was published, not the
    // state the probes have reached since.
    std::vector<PathProbe> lastProbes;
    bool current = true;
    std::optional<RaceResult> result;

    AccessPathRace::Options options(std::vector<HostPath> order, milliseconds timeout)
    {
        AccessPathRace::Options o;
        o.order = std::move(order);
        o.probeTimeout = timeout;
        o.reach = [this](HostPath p, milliseconds limit) -> QCoro::Task<ReachOutcome> {
            // An address without an entry makes at() throw, so a test must script each path it
            // expects to be probed. The answer is copied into the coroutine's frame, and nothing
            // is read through the captured `this` after the wait.
            const Answer answer = answers.at(p.address);
            // Strictly greater: an answer due exactly at the limit still counts as that answer.
            if (answer.after > limit) {
                co_await sleepOn(clock, limit);
                co_return ReachOutcome::timeout;
            }
            co_await sleepOn(clock, answer.after);
            co_return answer.outcome;
        };
        o.isCurrent = [this] { return current; };
        o.onPathStarted = [this](const HostPath& p) { started.emplace_back(p.address, clock.now()); };
        o.onProgress = [this](const std::vector<PathProbe>& probes, const std::optional<HostPath>&) { lastProbes = probes; };
        return o;
    }

    void run(AccessPathRace::Options o, milliseconds until = 60s)
    {
        // The lambda captures nothing and takes its data as parameters, because a coroutine's
        // frame keeps parameters but not the captures of a temporary closure, which is gone after
        // this statement.
        auto task = [](ScriptedRace* self, AccessPathRace::Options opts) -> QCoro::Task<> {
            self->result = co_await AccessPathRace::run(borrowed(self->clock), std::move(opts));
        }(this, std::move(o));
        // Starts at 0 ms so that work due at once runs before time moves. The upper bound ends the
        // loop when a race never decides; the missing result then fails the test instead of
        // hanging it.
        for (milliseconds t = 0ms; t <= until && !result; t += 10ms) {
            clock.advanceTo(t);
        }
    }

    // Probes still out after the decision run to their end (and free what they hold).
    ~ScriptedRace() { clock.advanceBy(3600s); }

    std::vector<milliseconds> startTimes() const
    {
        std::vector<milliseconds> out;
        for (const auto& s : started) {
            out.push_back(s.second);
        }
        return out;
    }
};

// One hour is beyond the probe limits used here, so such a path ends as a timeout exactly at its
// limit.
const Answer kSilent{ReachOutcome::timeout, 1h};
const Answer kRefused{ReachOutcome::unreachable, 0ms};

TEST(AccessPathRace, DirectProbesAreStaggeredUnlessTheOnlyRunningOneFails)
{
    {
        ScriptedRace race;
        race.answers = {{"10.0.0.1", kSilent}, {"10.0.0.2", kSilent}, {"10.0.0.3", kSilent}};
        race.run(race.options({path("a", "10.0.0.1"), path("b", "10.0.0.2"), path("c", "10.0.0.3")},
                              PathRace::probeTimeout(3)));
        ASSERT_TRUE(race.result);
        // Each further probe waits 250 ms. The third starts at 500 ms and has 1500 ms of its own,
        // which gives the decision at 2000 ms.
        EXPECT_EQ(race.startTimes(), (std::vector<milliseconds>{0ms, 250ms, 500ms}));
        EXPECT_EQ(race.result->winner, std::nullopt);
        EXPECT_EQ(race.result->reason, QStringLiteral("timeout"));
        EXPECT_EQ(race.result->log, (QStringList{QStringLiteral("a timeout 1.5 s"), QStringLiteral("b timeout 1.5 s"),
                                                 QStringLiteral("c timeout 1.5 s")}));
        EXPECT_EQ(race.clock.now(), 2000ms) << "decided when the last probe timed out";
    }
    {
        ScriptedRace race;
        race.answers = {{"10.0.0.1", kRefused}, {"10.0.0.2", kRefused}, {"10.0.0.3", kRefused}};
        race.run(race.options({path("a", "10.0.0.1"), path("b", "10.0.0.2"), path("c", "10.0.0.3")}, 1500ms));
        ASSERT_TRUE(race.result);
        // A refusal leaves no probe running, so the next one starts without the 250 ms step and
        // all three fall on 0 ms.
        EXPECT_EQ(race.startTimes(), (std::vector<milliseconds>{0ms, 0ms, 0ms}));
        EXPECT_EQ(race.result->reason, QStringLiteral("unreachable"));
        for (const PathProbe& probe : race.lastProbes) {
            EXPECT_EQ(probe.state, PathProbeState::failed);
        }
    }
}

TEST(AccessPathRace, FirstReachedPathWinsAndLateResultsChangeNothing)
{
    ScriptedRace race;
    // The second path starts at 250 ms and answers 100 ms later, at 350 ms. The first needs until
    // 900 ms and loses although it started earlier.
    race.answers = {{"10.0.0.1", Answer{ReachOutcome::reached, 900ms}}, {"10.0.0.2", Answer{ReachOutcome::reached, 100ms}}};
    race.run(race.options({path("a", "10.0.0.1"), path("b", "10.0.0.2")}, 1500ms));
    ASSERT_TRUE(race.result);
    EXPECT_EQ(race.result->winner, path("b", "10.0.0.2"));
    EXPECT_EQ(race.clock.now(), 350ms);
    // Goes past 900 ms so that the loser's answer really arrives before the published states are
    // read.
    race.clock.advanceTo(2000ms);
    EXPECT_EQ(race.lastProbes[0].state, PathProbeState::trying) << "the loser's late answer is not published";
    EXPECT_EQ(race.lastProbes[1].state, PathProbeState::reached);
    // Counted from the probe's own start at 250 ms, not from the start of the race.
    EXPECT_EQ(race.lastProbes[1].elapsed, milliseconds(100));
}

TEST(AccessPathRace, RelaysFollowDirectProbesAfterTheirDelay)
{
    struct Case {
        const char* name;
        // A failure 30 s ago holds the relay back until 1500 ms instead of 300 ms. At exactly 60 s
        // the normal delay applies again.
        std::optional<milliseconds> sinceRelayFailure;
        milliseconds relayStart;
    };
    const std::vector<Case> cases{
        {"no relay failure", std::nullopt, 300ms},
        {"relay failed 30 s ago", 30s, 1500ms},
        {"relay failed 60 s ago", 60s, 300ms},
    };
    for (const Case& c : cases) {
        ScriptedRace race;
        race.answers = {{"10.0.0.1", kSilent}, {"relay:dev1", Answer{ReachOutcome::reached, 50ms}}};
        // A relay is recognised by the `relay:` prefix of its address; its port is 0.
        auto options = race.options({path("lan", "10.0.0.1"), path("relay", "relay:dev1", 0)}, 1500ms);
        options.sinceRelayFailure = c.sinceRelayFailure;
        race.run(std::move(options));
        ASSERT_TRUE(race.result) << c.name;
        // Must stop the test here, since the next line reads the second entry.
        ASSERT_EQ(race.started.size(), 2u) << c.name;
        EXPECT_EQ(race.started[1].second, c.relayStart) << c.name;
        EXPECT_EQ(race.result->winner, path("relay", "relay:dev1", 0)) << c.name;
    }

    // Refused direct paths start the relays at once, without waiting for the relay delay.
    ScriptedRace race;
    race.answers = {{"10.0.0.1", kRefused}, {"relay:dev1", Answer{ReachOutcome::unreachable, 20ms}}};
    race.run(race.options({path("lan", "10.0.0.1"), path("relay", "relay:dev1", 0)}, 1500ms));
    ASSERT_TRUE(race.result);
    EXPECT_EQ(race.startTimes(), (std::vector<milliseconds>{0ms, 0ms}));
    EXPECT_EQ(race.result->winner, std::nullopt);
    EXPECT_EQ(race.result->log.size(), 2);
}

TEST(AccessPathRace, MobileOnlyNetworkSkipsLocalPathsAndTriesTheRelayAtOnce)
{
    ScriptedRace race;
    // The home path has no scripted answer on purpose of the check: probing it would throw from
    // at() instead of passing unnoticed.
    race.answers = {{"relay:dev1", Answer{ReachOutcome::reached, 40ms}}};
    auto options = race.options({path("home", "192.168.1.4"), path("relay", "relay:dev1", 0)}, 1500ms);
    options.skipLocalNetwork = true;
    race.run(std::move(options));
    ASSERT_TRUE(race.result);
    // With the local path skipped there is no direct probe to give a head start, so the relay
    // delay falls away.
    EXPECT_EQ(race.startTimes(), (std::vector<milliseconds>{0ms}));
    // A skipped path gets a log line although it never started, while the winning relay gets none.
    EXPECT_EQ(race.result->log, QStringList{QStringLiteral("home skipped")});
    EXPECT_EQ(race.lastProbes[0].state, PathProbeState::skipped);
    EXPECT_EQ(race.lastProbes[0].reason, QStringLiteral("not_on_lan"));
}

TEST(AccessPathRace, AnAbandonedAttemptEndsItsRaceWithoutAWinner)
{
    ScriptedRace race;
    race.answers = {{"10.0.0.1", Answer{ReachOutcome::reached, 500ms}}};
    auto options = race.options({path("a", "10.0.0.1")}, 2000ms);
    // Started by hand and not through run(), because `current` has to turn false while the probe
    // is under way: it starts at 0 ms, the attempt is abandoned, and the answer due at 500 ms
    // comes too late to win.
    race.clock.advanceTo(0ms);
    auto task = [](ScriptedRace* self, AccessPathRace::Options opts) -> QCoro::Task<> {
        self->result = co_await AccessPathRace::run(borrowed(self->clock), std::move(opts));
    }(&race, std::move(options));
    race.current = false;
    race.clock.advanceTo(600ms);
    ASSERT_TRUE(race.result);
    EXPECT_EQ(race.result->winner, std::nullopt);
}

TEST(PathRace, Helpers)
{
    // A null string stands for no detail at all. Unknown input falls back in two ways: an unknown
    // text after `relay` becomes relay_api_error, while an unknown close code or a text without
    // that prefix becomes unreachable. The row with 4429 also shows that a trailing blank does no
    // harm.
    const std::vector<std::pair<QString, QString>> relayCases{
        {QString(), QStringLiteral("unreachable")},
        {QStringLiteral("relay close 4401"), QStringLiteral("relay_ticket_refused")},
        {QStringLiteral("relay close 4404"), QStringLiteral("device_not_listening")},
        {QStringLiteral("relay close 4408"), QStringLiteral("relay_no_answer")},
        {QStringLiteral("relay close 4429 "), QStringLiteral("relay_too_many")},
        {QStringLiteral("relay close 4000"), QStringLiteral("unreachable")},
        {QStringLiteral("relay presence_error: x"), QStringLiteral("relay_presence_error")},
        {QStringLiteral("relay ws connection refused"), QStringLiteral("relay_ws_error")},
        {QStringLiteral("relay not_found: device"), QStringLiteral("device_not_listening")},
        {QStringLiteral("relay totp_setup_required"), QStringLiteral("relay_totp_required")},
        {QStringLiteral("relay not_confirmed"), QStringLiteral("relay_not_confirmed")},
        {QStringLiteral("relay token_reused"), QStringLiteral("relay_session_expired")},
        {QStringLiteral("relay network down"), QStringLiteral("relay_network")},
        {QStringLiteral("relay teapot"), QStringLiteral("relay_api_error")},
        {QStringLiteral("socket closed"), QStringLiteral("unreachable")},
    };
    for (const auto& [detail, reason] : relayCases) {
        // isNull() and not isEmpty(): an empty but non-null detail would be passed on as a value.
        EXPECT_EQ(PathRace::relayReason(detail.isNull() ? std::nullopt : std::optional<QString>(detail)), reason)
            << detail.toStdString();
    }

    // Each reason from the table above is in this list or in the next one, so a reason added there
    // needs a place in one of them.
    for (const char* hard : {"relay_totp_required", "relay_not_confirmed", "relay_presence_error", "relay_session_expired"}) {
        EXPECT_TRUE(PathRace::isHardRelayReason(QString::fromLatin1(hard))) << hard;
    }
    for (const char* soft : {"relay_ticket_refused", "device_not_listening", "relay_no_answer", "relay_too_many",
                             "relay_ws_error", "relay_network", "relay_api_error", "relay_unavailable", "unreachable"}) {
        EXPECT_FALSE(PathRace::isHardRelayReason(QString::fromLatin1(soft))) << soft;
    }

    // The two 172 addresses lie inside the private block, which runs from 172.16 to 172.31; 172.32
    // in the next list is the first beyond it. Names ending in `.local` count whatever their case.
    for (const char* lan : {"10.1.2.3", "172.16.0.1", "172.31.9.9", "192.168.0.10", "NAS.Local"}) {
        EXPECT_TRUE(PathRace::isLocalNetworkPath(path("", lan))) << lan;
    }
    // The last entry has the right start but three parts instead of four, so a plain prefix test
    // would wrongly accept it.
    for (const char* wan : {"172.32.0.1", "192.169.0.1", "11.0.0.1", "host.example", "10.0.0"}) {
        EXPECT_FALSE(PathRace::isLocalNetworkPath(path("", wan))) << wan;
    }
    EXPECT_TRUE(PathRace::isMobileOnly(QStringLiteral("mobile")));
    EXPECT_FALSE(PathRace::isMobileOnly(QStringLiteral("mobile+vpn")));
    EXPECT_FALSE(PathRace::isMobileOnly(QStringLiteral("wifi")));

    const HostPath a = path("a", "10.0.0.1"), r = path("r", "relay:x", 0), b = path("b", "h.example");
    // The current path moves to the front and the other direct paths keep their order, with relays
    // last. A relay stays last even when it is the current path, and a forced path leaves no
    // alternatives.
    EXPECT_EQ(PathRace::pathOrder({a, r, b}, b, std::nullopt), (std::vector<HostPath>{b, a, r}));
    EXPECT_EQ(PathRace::pathOrder({a, r, b}, r, std::nullopt), (std::vector<HostPath>{a, b, r}));
    EXPECT_EQ(PathRace::pathOrder({a, r, b}, a, b), (std::vector<HostPath>{b}));
    EXPECT_EQ(PathRace::displayName(path("", "h", 2222)), QStringLiteral("h:2222"));
    // A fraction is shown for short times and dropped for longer ones: 1.5 s keeps its digit, 12.3
    // s becomes 12.
    EXPECT_EQ(PathRace::seconds(1500ms), QStringLiteral("1.5"));
    EXPECT_EQ(PathRace::seconds(12300ms), QStringLiteral("12"));
    EXPECT_EQ(PathRace::probeTimeout(1), 2000ms);
    EXPECT_EQ(PathRace::probeTimeout(2), 1500ms);
}

// A real race on loopback: a dead port and the sshd fixture.
TEST(AccessPathRace, ReachesTheSshdPastADeadPort)
{
    test::SshdServer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Listening once and closing again yields a port that was free a moment ago, so a connect to
    // it is refused quickly instead of timing out.
    const int deadPort = closed.serverPort();
    closed.close();

    QtSessionClock clock;
    AccessPathRace::Options options;
    options.order = {HostPath{QStringLiteral("dead"), QStringLiteral("127.0.0.1"), deadPort},
                     HostPath{QStringLiteral("sshd"), QStringLiteral("127.0.0.1"), sshd.port()}};
    options.probeTimeout = PathRace::probeTimeout(2);
    options.reach = [&clock](HostPath p, milliseconds timeout) -> QCoro::Task<ReachOutcome> {
        // A plain TCP connect, answered by whichever comes first: connected, refused, time-out.
        QTcpSocket socket;
        // Copies of the event share one state: the queued call below fires its own copy and
        // thereby wakes the wait on this one.
        OnceEvent done;
        std::optional<ReachOutcome> outcome;
        // The first outcome stays. A timer or socket error that follows finds it set and neither
        // changes it nor fires the event again.
        auto finish = [&](ReachOutcome o) {
            if (!outcome) {
                outcome = o;
                // Resume outside the socket's signal: the coroutine frees the socket.
                QMetaObject::invokeMethod(qApp, [done]() mutable { done.fire(); }, Qt::QueuedConnection);
            }
        };
        QObject::connect(&socket, &QTcpSocket::connected, [&] { finish(ReachOutcome::reached); });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { finish(ReachOutcome::unreachable); });
        Subscription timer = clock.schedule(timeout, [&] { finish(ReachOutcome::timeout); });
        socket.connectToHost(p.address, static_cast<quint16>(p.port));
        co_await done;
        co_return *outcome;
    };
    options.isCurrent = [] { return true; };
    QStringList started;
    options.onPathStarted = [&](const HostPath& p) { started.append(p.label); };
    options.onProgress = [](const std::vector<PathProbe>&, const std::optional<HostPath>&) {};
    const RaceResult result = test::waitForTask(AccessPathRace::run(borrowed(clock), std::move(options)));
    ASSERT_TRUE(result.winner);
    // Both paths share one address, so the port tells them apart.
    EXPECT_EQ(result.winner->port, sshd.port());
    EXPECT_EQ(started, (QStringList{QStringLiteral("dead"), QStringLiteral("sshd")}));
    ASSERT_EQ(result.log.size(), 1);
    // Compares the start of the line, because the elapsed time behind it is real and varies from
    // run to run.
    EXPECT_TRUE(result.log[0].startsWith(QStringLiteral("dead unreachable "))) << result.log[0].toStdString();
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// Runs the preflight loop with scripted races of 1500 ms each. A race loses unless its number,
// counted from 1, equals `winOnRace`.
struct PreflightRun {
    ManualClock clock;
    std::vector<milliseconds> races;
    std::vector<bool> waits; // the `first` flag of each wait
    std::optional<milliseconds> expiredRaceStart;
    std::optional<Preflight::Result> result;
    bool current = true;
    bool online = true;
    // No race has the number -1, so by default none wins.
    int winOnRace = -1;

    void run()
    {
        Preflight::Hooks hooks;
        hooks.isCurrent = [this] { return current; };
        hooks.online = [this] { return online; };
        hooks.race = [this]() -> QCoro::Task<RaceResult> {
            races.push_back(clock.now());
            // Decided after the race was recorded and before the wait: the size is then this
            // race's own number, and the result lives in the coroutine's frame.
            const bool win = static_cast<int>(races.size()) == winOnRace;
            co_await sleepOn(clock, 1500ms);
            RaceResult r{{QStringLiteral("a timeout 1.5 s")}, QStringLiteral("timeout"), std::nullopt};
            if (win) {
                r.winner = HostPath{QStringLiteral("a"), QStringLiteral("10.0.0.1"), 22};
            }
            co_return r;
        };
        hooks.onWaiting = [this](const RaceResult&, bool first, milliseconds retryIn) {
            EXPECT_EQ(retryIn, 1500ms);
            waits.push_back(first);
        };
        hooks.onExpired = [this](const RaceResult&, milliseconds started) { expiredRaceStart = started; };
        auto task = [](PreflightRun* self, Preflight::Hooks h) -> QCoro::Task<> {
            self->result = co_await Preflight::run(borrowed(self->clock), std::move(h));
        }(this, std::move(hooks));
        // 60 s is well beyond the last possible race, which starts at 30 s and ends at 31.5 s.
        for (milliseconds t = 0ms; t <= 60s && !result; t += 10ms) {
            clock.advanceTo(t);
        }
    }
};

TEST(Preflight, RacesAgainEveryOneAndAHalfSecondsForThirtySeconds)
{
    PreflightRun run;
    run.run();
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->proceed);
    std::vector<milliseconds> expected;
    // A race takes 1.5 s and the wait after it another 1.5 s, so races start 3 s apart: 0, 3, 6
    // and so on. The bound is inclusive, since the race at 30 s still runs, which makes eleven.
    for (milliseconds t = 0ms; t <= 30s; t += 3s) {
        expected.push_back(t);
    }
    EXPECT_EQ(run.races, expected);
    ASSERT_FALSE(run.waits.empty());
    EXPECT_TRUE(run.waits.front()) << "waiting_network is logged for the first failed race only";
    EXPECT_EQ(std::count(run.waits.begin(), run.waits.end(), true), 1);
    // The callback gets the start of the last race, not the 31.5 s at which it ended.
    EXPECT_EQ(run.expiredRaceStart, 30s);
}

TEST(Preflight, AWinnerEndsTheWaitAndAGoneNetworkStopsIt)
{
    PreflightRun winning;
    // The third race starts at 6 s, after two lost races with their waits, which is why `waited`
    // is true here and false for a win in the first race.
    winning.winOnRace = 3;
    winning.run();
    ASSERT_TRUE(winning.result);
    EXPECT_TRUE(winning.result->proceed);
    EXPECT_TRUE(winning.result->waited);
    EXPECT_EQ(winning.result->winner->address, QStringLiteral("10.0.0.1"));

    PreflightRun first;
    first.winOnRace = 1;
    first.run();
    EXPECT_FALSE(first.result->waited);

    PreflightRun offline;
    offline.online = false;
    offline.run();
    ASSERT_TRUE(offline.result);
    EXPECT_FALSE(offline.result->proceed);
    // The network is asked about before the first race, so being offline from the start means no
    // race at all.
    EXPECT_TRUE(offline.races.empty());
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST(AccessPathRace, AProbeAnsweringAfterTheRaceAndItsClockAreGoneTouchesNeither)
{
    // Held by pointer so that the test can destroy the clock while a probe is still waiting.
    auto clock = std::make_unique<ManualClock>();
    OnceEvent late;
    bool lateReturned = false;
    std::optional<RaceResult> result;
    {
        AccessPathRace::Options options;
        options.order = {HostPath{QStringLiteral("slow"), QStringLiteral("10.0.0.1"), 22},
                         HostPath{QStringLiteral("fast"), QStringLiteral("10.0.0.2"), 22}};
        options.probeTimeout = 1500ms;
        options.reach = [&late, &lateReturned](HostPath p, milliseconds) -> QCoro::Task<ReachOutcome> {
            if (p.label == QStringLiteral("slow")) {
                co_await late;
                lateReturned = true;
                co_return ReachOutcome::reached;
            }
            co_return ReachOutcome::reached;
        };
        options.isCurrent = [] { return true; };
        options.onPathStarted = [](const HostPath&) {};
        options.onProgress = [](const std::vector<PathProbe>&, const std::optional<HostPath>&) {};
        auto task = [](SessionClock& c, AccessPathRace::Options o, std::optional<RaceResult>& out) -> QCoro::Task<> {
            out = co_await AccessPathRace::run(borrowed(c), std::move(o));
        }(*clock, std::move(options), result);
        // The fast path starts at 250 ms, behind the slow one, and answers at once; 300 ms is
        // enough for the race to be decided while the slow probe still waits on its event.
        clock->advanceTo(300ms);
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->winner->label, QStringLiteral("fast"));
    // The clock has to go before the event fires: the slow probe then resumes with neither race
    // nor clock, and `lateReturned` proves that it did run on.
    clock.reset();
    late.fire();
    EXPECT_TRUE(lateReturned);
}

} // namespace
} // namespace qm
