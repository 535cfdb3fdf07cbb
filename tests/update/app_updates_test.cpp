// The release check and the update controller against the fake account server over HTTP.

#include "core/coded_exception.h"
#include "platform/memory_preferences.h"
#include "update/app_updates_controller.h"

#include "support/fake_account_server.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QNetworkAccessManager>
#include <QTimer>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace qm::selfupdate;

using namespace std::chrono_literals;

// Runs the release check and the update controller against a fake account server, with real HTTP
// requests, in-memory preferences and a clock the test moves by hand. ReleaseCheckTest owns the
// server and the network manager and tests the fetcher alone; AppUpdatesTest adds the preference
// store and the clock and builds controllers on that fetcher. A test sets the server's answer or
// injects a fault, awaits check(), then reads the controller's state, the stored keys and the
// request count. Controllers made in one test share its store, so building a second one plays the
// part of an app restart. The build is fixed at 1.3.0, and the versions in the answers are chosen
// around it.
AppBuildInfo build130()
{
    return AppBuildInfo{QStringLiteral("1.3.0"), QStringLiteral("linux"), StoreChannel::direct, QStringLiteral("xugox"),
                        QStringLiteral("stable")};
}

class ReleaseCheckTest : public ::testing::Test {
protected:
    // Each call makes a new fetcher on the shared network manager. The base address ends in "/v1",
    // while the tests name the server's paths without it, as in "/app/releases".
    std::shared_ptr<HttpReleaseFetcher> fetcher(std::chrono::milliseconds timeout = 15s)
    {
        return std::make_shared<HttpReleaseFetcher>(http, server.baseUrl().toString() + QStringLiteral("/v1"), timeout);
    }
    // The failure's message, or empty when the fetch succeeded.
    QString failureOf(std::chrono::milliseconds timeout = 15s)
    {
        // Only CodedException becomes a message. Another exception type leaves the helper and
        // fails the test, so an empty result does mean that the fetch succeeded.
        try {
            waitForTask(fetcher(timeout)->fetch(build130()));
        } catch (const CodedException& error) {
            return error.message();
        }
        return {};
    }

    FakeAccountServer server;
    std::shared_ptr<QNetworkAccessManager> http = std::make_shared<QNetworkAccessManager>();
};

TEST_F(ReleaseCheckTest, AsksForThisBuildAndReadsTheAnswer)
{
    // The running 1.3.0 lies between the minimum 1.2.0 and the latest 1.4.0, so an update is
    // available but not required. The notes exist in English only, which is why asking for "de"
    // must fall back to "Hello".
    server.releases = parseJson(R"({"latest":{"version":"1.4.0","url":"https://dl.example.com/q.tgz"},
        "current":{"version":"1.3.0","notes":{"en":"Hello"}},"minimum_supported":"1.2.0"})");
    const ReleaseCheck check = waitForTask(fetcher()->fetch(build130()));
    EXPECT_TRUE(check.updateAvailable);
    EXPECT_FALSE(check.required);
    EXPECT_EQ(check.latest->version, QStringLiteral("1.4.0"));
    EXPECT_EQ(check.current->notesFor(QStringLiteral("de")), QStringLiteral("Hello"));

    const auto sent = server.requestsTo("GET", QStringLiteral("/app/releases"));
    ASSERT_EQ(sent.size(), 1u);
    // The query is compared as one string, so the order of the parameters is pinned along with
    // their values.
    EXPECT_EQ(sent[0].query.toString(), QStringLiteral("platform=linux&channel=direct&version=1.3.0&release_channel=stable"));
    EXPECT_EQ(sent[0].header("Accept"), QByteArray("application/json"));
    EXPECT_TRUE(sent[0].body.isEmpty());
}

TEST_F(ReleaseCheckTest, BadAnswersFail)
{
    // The three answers fail at different stages: the status, the JSON parse, and the shape of the
    // parsed value. "[1,2]" is valid JSON and must still be refused, because a check is read from
    // an object. The messages are compared whole, not as a part.
    const struct {
        FakeAccountFault fault;
        const char* message;
    } cases[] = {
        {FakeAccountFault::error(503, QStringLiteral("down")), "HTTP 503"},
        {FakeAccountFault::raw(200, "<html>", "text/html"), "not JSON"},
        {FakeAccountFault::raw(200, "[1,2]", "application/json"), "not an object"},
    };
    for (const auto& c : cases) {
        server.inject(QStringLiteral("/app/releases"), c.fault);
        EXPECT_EQ(failureOf(), QString::fromLatin1(c.message));
    }
    server.inject(QStringLiteral("/app/releases"), FakeAccountFault::stalledBody());
    // The short limit keeps the test quick; with the default the same case would wait 15 seconds.
    // A timeout arrives as a CodedException like the other failures.
    EXPECT_EQ(failureOf(300ms), QStringLiteral("TimeoutError"));
}

TEST_F(ReleaseCheckTest, TheBodyIsUtf8WhateverTheCharsetSays)
{
    // The "é" is sent as the two UTF-8 bytes C3 A9. A reader that followed the declared iso-8859-1
    // would turn them into two characters and give "AmÃ©liorations".
    server.inject(QStringLiteral("/app/releases"),
                  FakeAccountFault::raw(200, R"({"current":{"version":"1.3.0","notes":{"fr":"Améliorations"}}})",
                                        "application/json; charset=iso-8859-1"));
    const ReleaseCheck check = waitForTask(fetcher()->fetch(build130()));
    EXPECT_EQ(check.current->notesFor(QStringLiteral("fr")), QStringLiteral("Améliorations"));
}

class AppUpdatesTest : public ReleaseCheckTest {
protected:
    // The clock lambda reads the fixture's `now` on each call, so changing `now` moves time for
    // controllers that already exist. It captures the fixture by pointer, so a controller must not
    // outlive its test. Passing false gives the controller a null fetcher.
    std::shared_ptr<AppUpdatesController> controller(bool withFetcher = true)
    {
        return std::make_shared<AppUpdatesController>(withFetcher ? fetcher() : nullptr,
                                                      std::make_shared<KeyValueUpdatePrefs>(store), build130(),
                                                      UpdateInstallMode::linuxArchive, [this] { return now; });
    }
    // A missing key and a stored empty text both come back empty, so this helper cannot tell them
    // apart.
    QString stored(const char* key) const { return store->string(QStringLiteral("qm.") + QString::fromLatin1(key)).value_or(QString()); }
    int releaseRequests() const { return server.count("GET", QStringLiteral("/app/releases")); }

    // GoogleTest builds a new fixture for each test, so stored keys carry over between controllers
    // but not between tests.
    std::shared_ptr<MemoryPreferences> store = std::make_shared<MemoryPreferences>();
    // This is 2027-01-15T08:00:00 UTC. The snooze test compares a literal end time computed from
    // it, so changing one means changing the other.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
};

TEST_F(AppUpdatesTest, WhatsNewFollowsTheLastSeenVersion)
{
    // First start ever: marked seen at once, nothing to show.
    auto first = controller();
    EXPECT_EQ(stored("lastSeenVersion"), QStringLiteral("1.3.0"));

    // After a downgrade: rewritten.
    store->setValue(QStringLiteral("qm.lastSeenVersion"), QStringLiteral("1.4.0"));
    // The controller is dropped at once: the rewrite from 1.4.0 to 1.3.0 happens in the
    // constructor and needs no check.
    controller();
    EXPECT_EQ(stored("lastSeenVersion"), QStringLiteral("1.3.0"));

    // After an upgrade: the current release with notes is shown once.
    store->setValue(QStringLiteral("qm.lastSeenVersion"), QStringLiteral("1.2.9"));
    server.releases = parseJson(R"({"current":{"version":"1.3.0","notes":{"en":"New things"}}})");
    auto upgraded = controller();
    // After an upgrade the constructor leaves the old version in place. It is replaced only when
    // the notes have been shown, or when a check finds nothing to show, so closing the app before
    // that does not lose them.
    EXPECT_EQ(stored("lastSeenVersion"), QStringLiteral("1.2.9"));
    waitForTask(upgraded->check());
    ASSERT_TRUE(upgraded->state().value().whatsNew);
    EXPECT_EQ(upgraded->state().value().whatsNew->notesFor(QStringLiteral("en")), QStringLiteral("New things"));
    upgraded->whatsNewShown();
    EXPECT_FALSE(upgraded->state().value().whatsNew);
    EXPECT_EQ(stored("lastSeenVersion"), QStringLiteral("1.3.0"));

    // An upgrade whose current release has no notes, or another version text, shows nothing.
    for (const char* answer : {R"({"current":{"version":"1.3.0"}})", R"({"current":{"version":"1.3.0+b1","notes":{"en":"x"}}})"}) {
        store->setValue(QStringLiteral("qm.lastSeenVersion"), QStringLiteral("1.2.9"));
        server.releases = parseJson(answer);
        auto quiet = controller();
        waitForTask(quiet->check());
        EXPECT_FALSE(quiet->state().value().whatsNew) << answer;
        EXPECT_EQ(stored("lastSeenVersion"), QStringLiteral("1.3.0")) << answer;
    }
}

TEST_F(AppUpdatesTest, TwoChecksShareOneRequest)
{
    server.releases = parseJson(R"({"latest":{"version":"1.4.0"}})");
    auto updates = controller();
    std::vector<UpdateCheckPhase> phases;
    auto watching = updates->state().subscribe([&](const AppUpdateState& s) { phases.push_back(s.phase); });
    auto a = updates->check();
    // The second call comes before the first task is awaited, while its request is still open. It
    // must join that request and get the same result.
    auto b = updates->check();
    const auto first = waitForTask(std::move(a));
    const auto second = waitForTask(std::move(b));
    EXPECT_EQ(releaseRequests(), 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->latest->version, second->latest->version);
    // The initial idle phase is not in the list, so the subscription reports changes and not the
    // state it starts from. A second run of the check would add another checking and done pair.
    EXPECT_EQ(phases, (std::vector<UpdateCheckPhase>{UpdateCheckPhase::checking, UpdateCheckPhase::done}));
    EXPECT_EQ(updates->state().value().checkedAt, now);
}

TEST_F(AppUpdatesTest, AFailedCheckKeepsTheLastResult)
{
    server.releases = parseJson(R"({"latest":{"version":"1.4.0"}})");
    auto updates = controller();
    waitForTask(updates->check());
    const auto checkedAt = updates->state().value().checkedAt;
    server.inject(QStringLiteral("/app/releases"), FakeAccountFault::error(500, QStringLiteral("boom")));
    // The clock moves on by an hour so that a failed check which wrongly stamped checkedAt would
    // give a different time from the one saved above.
    now = now.addSecs(3600);
    EXPECT_FALSE(waitForTask(updates->check()));
    EXPECT_EQ(updates->state().value().phase, UpdateCheckPhase::failed);
    EXPECT_EQ(updates->state().value().checkedAt, checkedAt);
    EXPECT_EQ(updates->state().value().check->latest->version, QStringLiteral("1.4.0"));
}

TEST_F(AppUpdatesTest, ResumeChecksOnlyAfterTenQuietMinutes)
{
    auto updates = controller();
    waitForTask(updates->check());
    // Both steps count from the same successful check, and the limit is inclusive: at 599 seconds
    // resume sends nothing, at 600 seconds it sends the second request. The order matters, since
    // the second step makes a new check.
    const struct {
        int after;
        int requests;
    } steps[] = {{599, 1}, {600, 2}};
    const QDateTime checked = now;
    for (const auto& step : steps) {
        now = checked.addSecs(step.after);
        updates->onResume();
        ASSERT_TRUE(waitUntil([&] { return updates->state().value().phase == UpdateCheckPhase::done; }));
        // onResume() returns nothing to await, and at 599 seconds the phase is already done, so
        // the wait above ends at once. This predicate never holds, which gives an unwanted request
        // 100 ms to reach the server before the count.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(releaseRequests(), step.requests) << step.after;
    }
}

TEST_F(AppUpdatesTest, SnoozeAndSkipHideTheBannerAndSurviveARestart)
{
    server.releases = parseJson(R"({"latest":{"version":"1.4.0"}})");
    auto updates = controller();
    updates->snooze(); // nothing to snooze yet
    EXPECT_FALSE(updates->state().value().snooze);
    waitForTask(updates->check());
    EXPECT_TRUE(updates->bannerRelease());
    updates->snooze();
    EXPECT_FALSE(updates->bannerRelease());
    // The end is the clock plus snoozeSeconds: 15 January 08:00 becomes 18 January 08:00, three
    // days later, written in UTC with milliseconds.
    EXPECT_EQ(stored("updateSnooze"), QStringLiteral(R"({"version":"1.4.0","until":"2027-01-18T08:00:00.000Z"})"));

    auto restarted = controller();
    waitForTask(restarted->check());
    EXPECT_FALSE(restarted->bannerRelease());
    // The time is now exactly the end of the snooze, which no longer counts as covered.
    // bannerRelease() looks at the clock when it is called, so the banner returns without another
    // check.
    now = now.addSecs(AppUpdatesController::snoozeSeconds);
    EXPECT_TRUE(restarted->bannerRelease());

    // A later release is not covered by the snooze of an earlier one; a skipped one stays hidden.
    server.releases = parseJson(R"({"latest":{"version":"1.4.1"}})");
    // Going back ten seconds puts the clock inside the snooze of 1.4.0 again. The banner for 1.4.1
    // then shows because the version differs, not because the snooze has run out.
    now = now.addSecs(-10);
    waitForTask(restarted->check());
    EXPECT_EQ(restarted->bannerRelease()->version, QStringLiteral("1.4.1"));
    restarted->skipVersion(QStringLiteral("1.4.1"));
    EXPECT_FALSE(restarted->bannerRelease());
    auto again = controller();
    waitForTask(again->check());
    EXPECT_FALSE(again->bannerRelease());
    EXPECT_EQ(stored("updateSkippedVersion"), QStringLiteral("1.4.1"));
}

TEST_F(AppUpdatesTest, ARequiredUpdateHasNoBanner)
{
    // 1.4.0 is newer than the running build and would normally give a banner. The minimum 1.3.5 is
    // above 1.3.0, which makes the update required and takes the banner away.
    server.releases = parseJson(R"({"latest":{"version":"1.4.0"},"minimum_supported":"1.3.5"})");
    auto updates = controller();
    waitForTask(updates->check());
    EXPECT_TRUE(updates->state().value().check->required);
    EXPECT_FALSE(updates->bannerRelease());
}

TEST_F(AppUpdatesTest, WithoutAFetcherNothingRuns)
{
    auto updates = controller(false);
    EXPECT_FALSE(updates->enabled());
    EXPECT_FALSE(updates->menuEnabled());
    // Without a fetcher the check finishes with an empty result instead of an error, and the phase
    // stays idle rather than failed. The last line builds a controller with a fetcher to show that
    // the menu entry depends on it.
    EXPECT_FALSE(waitForTask(updates->check()));
    EXPECT_EQ(updates->state().value().phase, UpdateCheckPhase::idle);
    EXPECT_EQ(releaseRequests(), 0);
    EXPECT_TRUE(controller()->menuEnabled());
}

} // namespace
} // namespace qm::test
