/*
 * Checks the lists of sessions on other devices and of kept sessions, and the actions that resume,
 * take over and terminate them. The plain tests fill a HandoffSources value by hand and pass it
 * straight to the list functions. The HandoffActions tests put the records in a fake vault instead
 * and read them through a provider container, whose engine services and clock are overridden.
 * There the fake session manager notes what was opened or terminated and plays back the outcome or
 * failure a test has set, while toasts, routes and the navigation target show what the user would
 * see.
 */
#include "ui/screens/common/handoff.h"

#include "shell_fakes.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_menu.h"

#include <QCoro/QCoroTimer>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Ages in these tests are counted back from this one instant, so a limit can be checked to the
// microsecond however long the run takes.
const UtcTime kNow = fromMillisSinceEpoch(1'800'000'000'000);
// Records carrying this id belong to the device under test: they stay out of the other-device list
// but may appear among the kept sessions.
const QString kHere = QStringLiteral("dev-here");

// Ages go in and times come out: seenAgo 180s gives lastSeenAt = kNow - 180s. Without detachedAgo
// the record has no detachedAt and counts as attached. The id names the record, while keptId names
// the session on the host, so several records may share one keptId.
LiveSessionItem live(const QString& id, const QString& device, const QString& keptId, std::chrono::microseconds seenAgo,
                     std::optional<std::chrono::microseconds> detachedAgo = std::nullopt, const QString& host = QStringLiteral("h1"))
{
    LiveSessionItem item;
    item.id = id;
    item.hostId = host;
    item.sessionId = keptId;
    item.deviceId = device;
    item.deviceName = device + QStringLiteral(" name");
    item.title = QStringLiteral("title ") + id;
    item.lastSeenAt = kNow - seenAgo;
    if (detachedAgo) {
        item.detachedAt = kNow - *detachedAgo;
    }
    return item;
}

DevicePresenceItem presence(const QString& device, std::chrono::microseconds seenAgo, bool online = true,
                            const QString& host = QStringLiteral("hp"))
{
    DevicePresenceItem p;
    // The id takes in device, host and age, so two presences of one device stay distinct: "desk"
    // on "hp" seen 150s ago becomes "deskhp150000000", the age being in microseconds.
    p.id = device + host + QString::number(seenAgo.count());
    p.hostId = host;
    p.deviceId = device;
    p.online = online;
    p.lastSeenAt = kNow - seenAgo;
    return p;
}

// The state in which the lists have something to show: unlocked, signed in, with "h1" as the one
// known host. Tests then change one condition at a time. A record on another host id, such as "h2"
// or "gone", therefore has no host to resolve to.
HandoffSources sources()
{
    HandoffSources s;
    s.vaultUnlocked = true;
    s.signedIn = true;
    s.deviceId = kHere;
    s.now = kNow;
    HostItem host;
    host.id = QStringLiteral("h1");
    host.label = QStringLiteral("web");
    host.address = QStringLiteral("web.example");
    host.username = QStringLiteral("ada");
    s.hosts.push_back(host);
    return s;
}

// Keeps the list's order, so comparing the result checks the sorting as well as the selection.
QStringList idsOf(const std::vector<OtherDeviceSession>& list)
{
    QStringList out;
    for (const auto& s : list) {
        out.append(s.item.id);
    }
    return out;
}

QStringList idsOf(const std::vector<KeptSession>& list)
{
    QStringList out;
    for (const auto& s : list) {
        out.append(s.item.id);
    }
    return out;
}

// Both limits include their own value. At 180s a session is still fresh and one microsecond later
// it is stale; at 1800s it is still listed and one microsecond later it is dropped.
TEST(OtherDeviceSessions, ThresholdsAreExact)
{
    HandoffSources s = sources();
    s.live = {
        live(QStringLiteral("at180"), QStringLiteral("desk"), QStringLiteral("k1"), 180s),
        live(QStringLiteral("past180"), QStringLiteral("desk"), QStringLiteral("k2"), 180s + 1us),
        live(QStringLiteral("at1800"), QStringLiteral("desk"), QStringLiteral("k3"), 1800s),
        live(QStringLiteral("past1800"), QStringLiteral("desk"), QStringLiteral("k4"), 1800s + 1us),
        live(QStringLiteral("fresh"), QStringLiteral("desk"), QStringLiteral("k5"), 10s),
    };
    const auto list = otherDeviceSessions(s);
    // "fresh" was put in last but comes out first: the list runs from the most recently seen to
    // the oldest.
    EXPECT_EQ(idsOf(list), (QStringList{QStringLiteral("fresh"), QStringLiteral("at180"), QStringLiteral("past180"),
                                        QStringLiteral("at1800")}));
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_FALSE(list[1].stale);
    EXPECT_TRUE(list[2].stale);
    // Built from the user name and address of host "h1", not from its label.
    EXPECT_EQ(list[0].endpoint, QStringLiteral("ada@web.example"));

    const auto byDevice = otherDeviceSessionsByDevice(s);
    // All five records come from "desk", so there is one group. Grouping leaves out stale sessions
    // as well: "past180" and "at1800" are in the flat list but not here.
    ASSERT_EQ(byDevice.size(), 1u);
    EXPECT_EQ(idsOf(byDevice[0].second), (QStringList{QStringLiteral("fresh"), QStringLiteral("at180")}));
}

TEST(OtherDeviceSessions, LeavesOutThisDeviceOpenHereDetachedAndOfflineDevices)
{
    HandoffSources s = sources();
    // Each record tries one reason for being left out or kept. They are all seen within 6s, so age
    // plays no part in the selection.
    s.live = {
        live(QStringLiteral("mine"), kHere, QStringLiteral("k1"), 5s),
        live(QStringLiteral("open-here"), QStringLiteral("desk"), QStringLiteral("k2"), 5s),
        live(QStringLiteral("detached"), QStringLiteral("desk"), QStringLiteral("k3"), 5s, 5s),
        live(QStringLiteral("offline"), QStringLiteral("laptop"), QStringLiteral("k4"), 5s),
        live(QStringLiteral("stale-presence"), QStringLiteral("tablet"), QStringLiteral("k5"), 5s),
        live(QStringLiteral("no-presence"), QStringLiteral("server"), QStringLiteral("k6"), 5s),
        live(QStringLiteral("renamed"), QStringLiteral("mini"), QStringLiteral("k7"), 5s),
        live(QStringLiteral("no-host"), QStringLiteral("desk"), QStringLiteral("k8"), 6s, std::nullopt, QStringLiteral("gone")),
    };
    // Matched against the kept-session id "k2", not the record id "open-here".
    s.openHere = {QStringLiteral("k2")};
    // A device is offline when its newest presence says so or is older than 150s. "laptop" is
    // recent but says offline, "tablet" is one microsecond too old and "desk" sits exactly on the
    // limit and passes. For "mini" the 3s record must outweigh the 40000s one, or its session
    // would vanish.
    s.presences = {
        presence(QStringLiteral("laptop"), 5s, false),
        presence(QStringLiteral("tablet"), 150s + 1us),
        presence(QStringLiteral("desk"), 150s),
        presence(QStringLiteral("mini"), 40000s, true, QStringLiteral("old-name")), // a stale record left behind
        presence(QStringLiteral("mini"), 3s, true, QStringLiteral("new-name")),
    };
    const auto list = otherDeviceSessions(s);
    // "server" has no presence at all and is still listed, since missing presence is not taken as
    // offline. "no-host" was seen 6s ago against 5s for the others, which puts it last, where the
    // next two checks look for it.
    EXPECT_EQ(idsOf(list), (QStringList{QStringLiteral("no-presence"), QStringLiteral("renamed"), QStringLiteral("no-host")}));
    // A session whose host is unknown stays in the list, with no host and an empty endpoint.
    EXPECT_EQ(list.back().endpoint, QString());
    EXPECT_FALSE(list.back().host);
    EXPECT_EQ(offlineDeviceIds(s, kNow), (QSet<QString>{QStringLiteral("laptop"), QStringLiteral("tablet")}));

    // Copies, so that each check differs from the working state by a single flag.
    HandoffSources signedOut = s;
    signedOut.signedIn = false;
    EXPECT_TRUE(otherDeviceSessions(signedOut).empty());
    HandoffSources locked = s;
    locked.vaultUnlocked = false;
    EXPECT_TRUE(otherDeviceSessions(locked).empty());
    EXPECT_TRUE(offlineDeviceIds(locked, kNow).isEmpty());
}

// For host "a" the 1s presence is this device's own and is skipped, which leaves "laptop" at 10s
// ahead of "desk" at 50s. It wins although it is offline: the newest word counts, not the most
// favourable one.
TEST(OtherDeviceSessions, PresenceOfAHostIsTheFreshestOfAnotherDevice)
{
    HandoffSources s = sources();
    s.presences = {
        presence(QStringLiteral("desk"), 50s, true, QStringLiteral("a")),
        presence(QStringLiteral("laptop"), 10s, false, QStringLiteral("a")),
        presence(kHere, 1s, true, QStringLiteral("a")),
        presence(QStringLiteral("desk"), 20s, true, QStringLiteral("b")),
    };
    ASSERT_TRUE(presenceOfHost(s, QStringLiteral("a")));
    EXPECT_EQ(presenceOfHost(s, QStringLiteral("a"))->deviceId, QStringLiteral("laptop"));
    EXPECT_FALSE(presenceOfHost(s, QStringLiteral("c")));
    const auto all = presencesByHost(s);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(QStringLiteral("b")).deviceId, QStringLiteral("desk"));
    s.vaultUnlocked = false;
    EXPECT_FALSE(presenceOfHost(s, QStringLiteral("a")));
}

// Records are merged by host and kept-session id. "k1" on "h1" has two, and the one detached 600s
// ago beats the one from 900s; "k1" on "h2" is a different session. An attached record elsewhere
// hides "k3" while it is at most 180s old, but one microsecond later it no longer hides "k4".
// Unlike the other-device list, a record of 90000s and one of this device both stay.
TEST(KeptSessions, MergeByHostAndSessionAndYieldToFreshAttachedRecords)
{
    HandoffSources s = sources();
    s.live = {
        live(QStringLiteral("older-detach"), QStringLiteral("desk"), QStringLiteral("k1"), 900s, 900s),
        live(QStringLiteral("later-detach"), QStringLiteral("laptop"), QStringLiteral("k1"), 600s, 600s),
        live(QStringLiteral("other-host"), QStringLiteral("desk"), QStringLiteral("k1"), 700s, 700s, QStringLiteral("h2")),
        live(QStringLiteral("long-ago"), QStringLiteral("desk"), QStringLiteral("k2"), 90000s, 90000s),
        live(QStringLiteral("attached-at-180"), QStringLiteral("desk"), QStringLiteral("k3"), 100s, 100s),
        live(QStringLiteral("attached-record-180"), QStringLiteral("tablet"), QStringLiteral("k3"), 180s),
        live(QStringLiteral("attached-past-180"), QStringLiteral("desk"), QStringLiteral("k4"), 100s, 50s),
        live(QStringLiteral("attached-record-past"), QStringLiteral("tablet"), QStringLiteral("k4"), 180s + 1us),
        live(QStringLiteral("open-here"), QStringLiteral("desk"), QStringLiteral("k5"), 10s, 10s),
        live(QStringLiteral("mine"), kHere, QStringLiteral("k6"), 20s, 20s),
    };
    s.openHere = {QStringLiteral("k5")};
    // Detached 20, 50, 600, 700 and 90000 seconds ago: the latest detached comes first.
    EXPECT_EQ(idsOf(keptSessions(s)), (QStringList{QStringLiteral("mine"), QStringLiteral("attached-past-180"),
                                                   QStringLiteral("later-detach"), QStringLiteral("other-host"),
                                                   QStringLiteral("long-ago")}));
    EXPECT_EQ(idsOf(keptSessions(s, QStringLiteral("h2"))), QStringList{QStringLiteral("other-host")});
    const auto kept = keptSessions(s);
    // Index 0 is "mine" on "h1", index 3 is "other-host" on "h2".
    EXPECT_TRUE(kept[0].host);
    EXPECT_FALSE(kept[3].host) << "h2 is not in the vault";
    // Counted after merging, so the two "k1" records on "h1" add one, not two. A host that is not
    // in the vault still gets its count.
    EXPECT_EQ(keptSessionCounts(s), (std::map<QString, int>{{QStringLiteral("h1"), 4}, {QStringLiteral("h2"), 1}}));
    s.vaultUnlocked = false;
    EXPECT_TRUE(keptSessions(s).empty());
}

// The first local terminal has an id too, "lk1", yet reports none because it was made with false.
// A remote session reports its id without such a condition.
TEST(KeptSessions, OnlySharedLocalTerminalsOccupyTheirKeptSession)
{
    test::FakeLocalSession plain(QStringLiteral("l1"), QStringLiteral("lk1"), false);
    test::FakeLocalSession shared(QStringLiteral("l2"), QStringLiteral("lk2"), true);
    test::FakeSession remote(QStringLiteral("r"), QStringLiteral("h1"), QStringLiteral("rk"));
    EXPECT_FALSE(keptSessionIdOf(plain));
    EXPECT_EQ(keptSessionIdOf(shared), QStringLiteral("lk2"));
    EXPECT_EQ(keptSessionIdOf(remote), QStringLiteral("rk"));
}

// Gives an empty string when there is no toast or it is hidden, so comparing with QString() means
// "nothing was shown".
QString shownToast()
{
    QWidget* toast = QmToasts::current();
    return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
}

// Vault and manager are shared with the container's services, so a test can change them after
// SetUp and the actions see the change.
class HandoffActions : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The lists are empty unless the vault is unlocked and the account signed in, so both are
        // set before anything is read.
        vault->setStatus(VaultStatus::unlocked);
        HostItem host;
        host.id = QStringLiteral("h1");
        host.label = QStringLiteral("web");
        host.address = QStringLiteral("web.example");
        vault->arrive(VaultItem(host));
        auto services = test::bundleWith(vault);
        services.sessions = manager;
        services.account = std::make_shared<LocalOnlyAccountService>(AccountStatus::signedIn);
        // The clock is pinned to kNow because live() counts its ages from there; with real time
        // every threshold would shift.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            handoffClockProvider.overrideWithValue([] { return kNow; }),
        });
    }
    void TearDown() override
    {
        container.reset();
        KitTest::TearDown();
    }
    // Adds a detached record of "desk", using one age for both last seen and detached.
    void keep(const QString& id, const QString& keptId, std::chrono::seconds detachedAgo, const QString& host = QStringLiteral("h1"))
    {
        vault->arrive(VaultItem(live(id, QStringLiteral("desk"), keptId, detachedAgo, detachedAgo, host)));
    }
    // Looks the session up through the container, so its host is resolved as it would be for the
    // interface. ASSERT cannot be used in a function that returns a value, so a miss records a
    // failure and returns an empty session.
    KeptSession keptNamed(const QString& id)
    {
        for (const KeptSession& k : keptSessions(handoffSources(*container))) {
            if (k.item.id == id) {
                return k;
            }
        }
        ADD_FAILURE() << "no kept session " << id.toStdString();
        return {};
    }
    // Runs the whole dialogue and returns the toast that ends it, or "(no question)" when the
    // action finished without asking. With confirm false the question is dismissed instead of
    // accepted.
    QString terminateAll(std::optional<HostItem> host = std::nullopt, bool confirm = true)
    {
        // Clears any earlier toast, so the text returned belongs to this call.
        QmToasts::dismiss();
        // A QCoro task starts running when it is called, so if there is a question its route is
        // already open on the next line.
        auto task = terminateAllKeptSessions(window.get(), *container, std::move(host));
        if (routes().isEmpty()) {
            test::waitForTask(std::move(task));
            return QStringLiteral("(no question)");
        }
        // Finding the "confirm-ok" button shows that the open route is the confirmation and not
        // some other one.
        const QString question = routes().front()->findChild<QmButton*>(QStringLiteral("confirm-ok")) ? QStringLiteral("asked")
                                                                                                      : QString();
        EXPECT_EQ(question, QStringLiteral("asked"));
        if (confirm) {
            clickOn(routes().front()->findChild<QmButton*>(QStringLiteral("confirm-ok")));
        } else {
            routes().front()->dismiss();
        }
        // The task can end only after the question is answered; waiting for it earlier would hang.
        test::waitForTask(std::move(task));
        return shownToast();
    }
    const AppLocalizations& l10n() { return AppLocalizations::of(window.get()); }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<test::FakeSessionManager> manager = std::make_shared<test::FakeSessionManager>();
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST_F(HandoffActions, ResumingOpensTheRecordHereAndBringsItToFront)
{
    keep(QStringLiteral("r1"), QStringLiteral("k1"), 60s);
    const KeptSession kept = keptNamed(QStringLiteral("r1"));
    TerminalSessionPtr session = test::waitForTask(resumeKeptSession(window.get(), *container, kept));
    ASSERT_NE(session, nullptr);
    // The manager is asked by record id, "r1", not by the kept-session id "k1".
    EXPECT_EQ(manager->liveOpens, QStringList{QStringLiteral("r1")});
    EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget{SessionTarget{session->id()}});

    // Missing host: the toast, and nothing is opened.
    keep(QStringLiteral("r2"), QStringLiteral("k2"), 30s, QStringLiteral("gone"));
    // A kept session without a known host is still listed, so keptNamed finds "r2"; resuming it is
    // what gets turned down.
    TerminalSessionPtr none = test::waitForTask(resumeKeptSession(window.get(), *container, keptNamed(QStringLiteral("r2"))));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(shownToast(), l10n().liveSessionHostMissing());
    EXPECT_EQ(manager->liveOpens.size(), 1);
}

TEST_F(HandoffActions, OpeningFailuresAreToastsExceptARefusedKey)
{
    // An empty toast text means that no toast may appear.
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString toast;
    };
    const std::vector<Case> cases{
        {"refused key", std::make_exception_ptr(AccountException(QStringLiteral("host_key_refused"))), QString()},
        {"account code", std::make_exception_ptr(AccountException(QStringLiteral("network"))),
         l10n().errorGeneric(QStringLiteral("network"))},
        {"locked", std::make_exception_ptr(VaultException(QStringLiteral("locked"))), l10n().errorGeneric(QStringLiteral("locked"))},
    };
    OtherDeviceSession other;
    other.item = live(QStringLiteral("x"), QStringLiteral("desk"), QStringLiteral("kx"), 5s);
    // A default host is enough: with one set, the call gets as far as the manager, where the
    // failure is raised.
    other.host = HostItem{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QmToasts::dismiss();
        manager->failure = c.error;
        EXPECT_EQ(test::waitForTask(resumeLiveSession(window.get(), *container, other)), nullptr);
        EXPECT_EQ(shownToast(), c.toast);
        // A failed opening must leave the user where they were, on the hosts section.
        EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget{ParcTarget{ParcSection::hosts}});
    }
}

TEST_F(HandoffActions, TakingControlOfOneSessionNeedsNoMenu)
{
    OtherDeviceSession other;
    other.item = live(QStringLiteral("x"), QStringLiteral("desk"), QStringLiteral("kx"), 5s);
    other.host = HostItem{};
    // Nothing to take control of: the result is null and no menu opens, so the position does not
    // matter. The check on liveOpens below also proves that this call opened nothing.
    EXPECT_EQ(test::waitForTask(takeControlOf(window.get(), *container, {}, QPoint())), nullptr);
    TerminalSessionPtr taken = test::waitForTask(takeControlOf(window.get(), *container, {other}, QPoint()));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(manager->liveOpens, QStringList{QStringLiteral("x")});
    EXPECT_TRUE(routes().isEmpty());
}

TEST_F(HandoffActions, TakingControlOfSeveralAsksWhichInAMenu)
{
    OtherDeviceSession a;
    a.item = live(QStringLiteral("a"), QStringLiteral("desk"), QStringLiteral("ka"), 5s);
    a.host = HostItem{};
    a.endpoint = QStringLiteral("ada@web.example");
    OtherDeviceSession b = a;
    b.item = live(QStringLiteral("b"), QStringLiteral("laptop"), QStringLiteral("kb"), 9s);
    // Set after the item is assigned, since that assignment replaces the whole item, persistence
    // included.
    b.item.persistence = SessionPersistence::none;
    // Null when no route is open or when the topmost one is not a menu.
    const auto menu = [&] { return routes().isEmpty() ? nullptr : qobject_cast<QmMenuRoute*>(routes().last()); };
    // Starts taking control, answers the menu and returns the result. An index clicks that entry,
    // in the order the sessions were passed; a negative one dismisses the menu.
    const auto pick = [&](int index) {
        auto task = takeControlOf(window.get(), *container, {a, b}, window->mapToGlobal(QPoint(20, 20)));
        QmMenuRoute* route = menu();
        EXPECT_NE(route, nullptr);
        if (route != nullptr) {
            if (index < 0) {
                route->dismiss();
            } else {
                clickOn(route->list(), route->list()->entryRect(index).center());
            }
        }
        TerminalSessionPtr taken = test::waitForTask(std::move(task));
        // The next pick looks at the last open route, so a menu still closing could be mistaken
        // for the new one.
        test::waitUntil([&] { return routes().isEmpty(); });
        return taken;
    };
    EXPECT_NE(pick(0), nullptr);
    EXPECT_EQ(manager->liveOpens, QStringList{QStringLiteral("a")});
    QmToasts::dismiss();
    EXPECT_EQ(pick(1), nullptr) << "nothing keeps it: it cannot be attached to";
    EXPECT_EQ(shownToast(), l10n().liveSessionNotResumableHint());
    EXPECT_EQ(pick(-1), nullptr);
    // Only the first pick opened something; the refused entry and the dismissed menu added
    // nothing.
    EXPECT_EQ(manager->liveOpens.size(), 1);
}

TEST_F(HandoffActions, TerminatingOneShowsItsOutcomeUnlessQuiet)
{
    keep(QStringLiteral("r1"), QStringLiteral("k1"), 60s);
    const KeptSession kept = keptNamed(QStringLiteral("r1"));
    struct Case {
        KeptTerminateOutcome outcome;
        QString toast;
    };
    for (const Case& c : {Case{KeptTerminateOutcome::killed, l10n().keptTerminated()},
                          Case{KeptTerminateOutcome::gone, l10n().keptGone()},
                          Case{KeptTerminateOutcome::attachedElsewhere, l10n().keptAttachedElsewhere()},
                          Case{KeptTerminateOutcome::unreachable, l10n().keptUnreachable()}}) {
        // Toasts are cleared before each of the two calls, so the quiet one is not judged by the
        // toast of the loud one.
        QmToasts::dismiss();
        manager->outcomes[QStringLiteral("r1")] = c.outcome;
        EXPECT_EQ(test::waitForTask(terminateKeptSession(window.get(), *container, kept)), c.outcome);
        EXPECT_EQ(shownToast(), c.toast);
        QmToasts::dismiss();
        EXPECT_EQ(test::waitForTask(terminateKeptSession(window.get(), *container, kept, true)), c.outcome);
        EXPECT_EQ(shownToast(), QString());
    }
    manager->outcomes.clear(); // the fake then fails as a locked vault
    // A failure gives no outcome at all, which keeps it apart from "gone" or "unreachable".
    EXPECT_EQ(test::waitForTask(terminateKeptSession(window.get(), *container, kept, true)), std::nullopt);
    EXPECT_EQ(shownToast(), l10n().errorGeneric(QStringLiteral("locked"))) << "failures show even when quiet";
}

TEST_F(HandoffActions, TerminateAllAsksThenSumsUp)
{
    // Detached 30, 20 and 10 seconds ago, so they are ended in the order r3, r2, r1. "r4" lies on
    // "h2" and must stay untouched when only "h1" is asked for.
    keep(QStringLiteral("r1"), QStringLiteral("k1"), 30s);
    keep(QStringLiteral("r2"), QStringLiteral("k2"), 20s);
    keep(QStringLiteral("r3"), QStringLiteral("k3"), 10s);
    keep(QStringLiteral("r4"), QStringLiteral("k4"), 10s, QStringLiteral("h2"));
    using O = KeptTerminateOutcome;
    // Outcomes are keyed by record id. A record missing from the map makes the fake's call fail,
    // which the last case uses for all three.
    struct Case {
        const char* name;
        std::map<QString, O> outcomes;
        QString toast;
    };
    // "killed" and "gone" both count as ended, so the first case reports 3. One unreachable out of
    // three reports 2 ended and 1 not. A session attached elsewhere takes over the message even
    // though the other two ended. Calls that fail are summed up like unreachable hosts.
    const std::vector<Case> cases{
        {"all ended", {{QStringLiteral("r1"), O::killed}, {QStringLiteral("r2"), O::gone}, {QStringLiteral("r3"), O::killed}},
         l10n().keptTerminatedCount(3)},
        {"one host unreachable",
         {{QStringLiteral("r1"), O::killed}, {QStringLiteral("r2"), O::unreachable}, {QStringLiteral("r3"), O::killed}},
         l10n().keptTerminatedPartly(2, 1)},
        {"another client attached",
         {{QStringLiteral("r1"), O::killed}, {QStringLiteral("r2"), O::attachedElsewhere}, {QStringLiteral("r3"), O::gone}},
         l10n().keptAttachedElsewhere()},
        {"nothing reached", {{QStringLiteral("r1"), O::unreachable}, {QStringLiteral("r2"), O::unreachable}, {QStringLiteral("r3"), O::unreachable}},
         l10n().keptUnreachable()},
        {"every call failed", {}, l10n().keptUnreachable()},
    };
    HostItem web;
    web.id = QStringLiteral("h1");
    web.label = QStringLiteral("web");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->outcomes = c.outcomes;
        // Emptied per case, since the fake keeps adding to it. The records themselves stay in the
        // vault, which is why each case finds the same three again.
        manager->terminated.clear();
        EXPECT_EQ(terminateAll(web), c.toast);
        EXPECT_EQ(manager->terminated, (QStringList{QStringLiteral("r3"), QStringLiteral("r2"), QStringLiteral("r1")}))
            << "most recently detached first, only the host's";
    }
    // Pins the order of the two numbers: ended first, not reached second.
    EXPECT_EQ(l10n().keptTerminatedPartly(2, 1), QStringLiteral("2 sessions ended, 1 could not be reached"));

    manager->terminated.clear();
    terminateAll(std::nullopt, false);
    EXPECT_TRUE(manager->terminated.isEmpty()) << "cancelled";
    // A host without kept sessions is not worth a question, so the action returns without one.
    HostItem empty;
    empty.id = QStringLiteral("none");
    EXPECT_EQ(terminateAll(empty), QStringLiteral("(no question)"));
}

TEST_F(HandoffActions, ListsFollowTheInjectedClock)
{
    // Captured by reference in the clock override below, so assigning to it moves time for the
    // next read without any vault change.
    UtcTime now = kNow;
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue([&] {
            auto services = test::bundleWith(vault);
            services.sessions = manager;
            services.account = std::make_shared<LocalOnlyAccountService>(AccountStatus::signedIn);
            return services;
        }()),
        handoffClockProvider.overrideWithValue([&now] { return now; }),
    });
    // Both records are session "ka" on "h1". "a" is attached and just seen, so it hides the
    // detached "b" until it grows stale.
    vault->arrive(VaultItem(live(QStringLiteral("a"), QStringLiteral("desk"), QStringLiteral("ka"), 0s)));
    vault->arrive(VaultItem(live(QStringLiteral("b"), QStringLiteral("laptop"), QStringLiteral("ka"), 100s, 100s)));
    EXPECT_TRUE(keptSessions(handoffSources(*container)).empty()) << "attached elsewhere and fresh";
    EXPECT_FALSE(otherDeviceSessions(handoffSources(*container)).front().stale);
    // One microsecond past the 180s limit: "a" turns stale and at the same moment stops hiding
    // "b".
    now = kNow + 180s + 1us;
    EXPECT_TRUE(otherDeviceSessions(handoffSources(*container)).front().stale);
    EXPECT_EQ(idsOf(keptSessions(handoffSources(*container))), QStringList{QStringLiteral("b")});
}

TEST_F(HandoffActions, AViewReadingTheListsIsRebuiltOnVaultAndSessionChanges)
{
    // Reads the lists through its ref instead of the container, so the provider depends on what
    // they are made of and is computed again when that changes.
    const providers::Provider<int> keptCount{"keptCount", [](providers::Ref& ref) { return int(keptSessions(handoffSources(ref)).size()); },
                                         true};
    std::vector<int> seen;
    auto sub = container->listen(keptCount, [&](const auto&, const int& next) { seen.push_back(next); }, true);
    keep(QStringLiteral("r1"), QStringLiteral("k1"), 60s);
    // Resumed here: its kept-session id is open here, so it leaves the list.
    manager->add(std::make_shared<test::FakeSession>(QStringLiteral("s1"), QStringLiteral("h1"), QStringLiteral("k1")));
    vault->setStatus(VaultStatus::locked);
    // The listener is also told the starting value, 0. The new record makes it 1 and the session
    // opened here makes it 0. Locking gives 0 again, which is no change, so there is no fourth
    // entry.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0}));
}

} // namespace
} // namespace qm
