/*
 * Checks how a session's record in the synced store is published, refreshed, kept and removed, and
 * how the list of other devices showing the same session is derived. A harness joins the real
 * store to an in-memory vault and a hand-stepped clock, and the record reads its session through
 * callbacks into a plain struct. Tests change that struct, the account, the vault or the time,
 * call the record, and then read back the stored items and the number of vault writes. Changing
 * the struct notifies nobody, so a call, a heartbeat or a store event has to follow before it
 * shows.
 */
#include "ssh/session_live_record.h"

#include "ssh/live_sessions.h"
#include "support/memory_vault.h"
#include "support/manual_clock.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <memory>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Session id shared by the harness and otherDevice(), so that records built with the default
// argument belong to the session under test.
const QString kSession = QStringLiteral("abcdefghijkl");

// Turns an offset into a fixed UTC time, so expected timestamps can be written as offsets: at(90s)
// is 10:01:30. Negative offsets lie before the start of the test.
UtcTime at(std::chrono::seconds offset)
{
    static const UtcTime start = *parseIsoTime(u"2026-12-17T10:00:00Z");
    return start + offset;
}

// What the record reads of its session; tests change it between calls.
struct SessionState {
    // The defaults describe a connected tmux session on a saved host, which is publishable as it
    // stands, so a test sets just what differs.
    std::optional<QString> hostId = QStringLiteral("host-1");
    bool deviceHost = false;
    std::optional<QString> customName;
    QString specTitle = QStringLiteral("web-1");
    ActivePersistence persistence = ActivePersistence::tmux;
    // Separate from connected: a session whose link is down is still open and may publish again
    // later, while a closed one may not.
    bool open = true;
    bool connected = true;
    // Decides whether the address of attachedPath goes into an open record. A path alone is not
    // enough.
    bool multiPath = false;
    std::optional<HostPath> attachedPath;
    std::vector<SessionLink> links;
};

// A session's live record over the real store, an in-memory vault and a stepped clock; UTC time
// follows the clock from at(0s).
struct Harness {
    // Member order matters. The store refers to the account and the vault and so follows them, and
    // the record is declared last so that it is destroyed before the store, clock and observable
    // it uses. The callbacks capture this, so a harness has to stay where it was built.
    test::MemoryVault vault;
    Observable<AccountStatus> account{AccountStatus::signedIn};
    std::optional<QString> deviceId = QStringLiteral("dev-1");
    // The device id is passed as a callback, so resetting deviceId during a test takes effect
    // without building a new store.
    VaultLiveSessionStore store{account, [this] { return deviceId; }, QStringLiteral("laptop"), vault};
    test::ManualClock clock;
    Observable<QStringList> alsoOpenOn;
    // Counts notifications, not refreshes, which lets a test show that an unchanged list is not
    // announced again.
    int alsoOpenOnChanges = 0;
    Subscription alsoOpenOnSub = alsoOpenOn.subscribe([this](const QStringList&) { ++alsoOpenOnChanges; });
    SessionState s;
    std::unique_ptr<SessionLiveRecord> record;

    // A given liveItemId makes the record continue an existing item, as a reopened session does.
    // With withStore false the record gets a null store.
    explicit Harness(std::optional<QString> liveItemId = std::nullopt, bool withStore = true)
    {
        SessionLiveRecord::View view;
        view.hostId = [this] { return s.hostId; };
        view.sessionId = [] { return kSession; };
        view.deviceHost = [this] { return s.deviceHost; };
        view.customName = [this] { return s.customName; };
        view.specTitle = [this] { return s.specTitle; };
        view.persistence = [this] { return s.persistence; };
        view.open = [this] { return s.open; };
        view.connected = [this] { return s.connected; };
        view.multiPath = [this] { return s.multiPath; };
        view.attachedPath = [this] { return s.attachedPath; };
        view.links = [this] { return s.links; };
        // UTC time is derived from the stepped clock, so heartbeat timers and written timestamps
        // advance together.
        view.now = [this] { return at(std::chrono::duration_cast<std::chrono::seconds>(clock.now())); };
        record = std::make_unique<SessionLiveRecord>(withStore ? &store : nullptr, clock, alsoOpenOn, std::move(view),
                                                     std::move(liveItemId));
    }

    void advanceTo(std::chrono::seconds t) { clock.advanceTo(t); }
    std::optional<LiveSessionItem> byId(const QString& id) const
    {
        for (const auto& item : store.all()) {
            if (item.id == id) {
                return item;
            }
        }
        return std::nullopt;
    }
    // The records this device wrote.
    std::vector<LiveSessionItem> own() const
    {
        // Selects by device name, because the device id is not constant: it turns into "local"
        // when a session is kept without an account.
        std::vector<LiveSessionItem> out;
        for (const auto& item : store.all()) {
            if (item.deviceName == QStringLiteral("laptop")) {
                out.push_back(item);
            }
        }
        return out;
    }
};

// A record another device wrote.
LiveSessionItem otherDevice(const QString& deviceId, const QString& name, UtcTime lastSeen, bool detached = false,
                            const QString& sessionId = kSession)
{
    LiveSessionItem item;
    // Deriving the id from the device gives each device one item, so putting a second item for the
    // same device would replace the first.
    item.id = QStringLiteral("rec-") + deviceId;
    item.hostId = QStringLiteral("host-1");
    item.sessionId = sessionId;
    item.deviceId = deviceId;
    item.deviceName = name;
    item.title = QStringLiteral("web-1");
    item.startedAt = lastSeen - 1h;
    item.lastSeenAt = lastSeen;
    // A detached item gets the same time for its detachment as for its last sighting.
    if (detached) {
        item.detachedAt = lastSeen;
    }
    return item;
}

SessionLinkTarget target(const char* alias, SessionLinkState state)
{
    return SessionLinkTarget{.alias = QString::fromLatin1(alias), .state = state};
}

// A record is written when another device could rejoin the session. That needs tmux or screen on
// an ordinary host, whereas a device host also qualifies without either. An undetected multiplexer
// is not written in either case, since the answer is still open.
TEST(SessionLiveRecord, OnlyHostSessionsThatCanBeRejoinedAreRecorded)
{
    struct Case {
        const char* name;
        bool hasHost;
        bool deviceHost;
        ActivePersistence active;
        // The persistence expected in the stored record, or nullopt when nothing may be written.
        std::optional<SessionPersistence> written;
    };
    const Case cases[] = {
        {"direct session", false, false, ActivePersistence::tmux, std::nullopt},
        {"tmux", true, false, ActivePersistence::tmux, SessionPersistence::tmux},
        {"screen", true, false, ActivePersistence::screen, SessionPersistence::screen},
        {"ordinary host, no multiplexer", true, false, ActivePersistence::none, std::nullopt},
        {"ordinary host, not yet detected", true, false, ActivePersistence::unknown, std::nullopt},
        {"device host, no multiplexer", true, true, ActivePersistence::none, SessionPersistence::none},
        {"device host, not yet detected", true, true, ActivePersistence::unknown, std::nullopt},
        {"device host, tmux", true, true, ActivePersistence::tmux, SessionPersistence::tmux},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (!c.hasHost) {
            h.s.hostId.reset();
        }
        h.s.deviceHost = c.deviceHost;
        h.s.persistence = c.active;
        h.record->publish();
        EXPECT_EQ(h.record->published(), c.written.has_value());
        const auto own = h.own();
        if (!c.written) {
            // Counting writes also catches an item that was written and then removed again, which
            // the empty list alone would miss.
            EXPECT_EQ(h.vault.writes(), 0);
            EXPECT_TRUE(own.empty());
            EXPECT_FALSE(h.record->liveItemId());
            continue;
        }
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].persistence, *c.written);
    }
}

// Each case takes away one precondition before the first publish. The heartbeat is started as
// well, to show that its later ticks do not get around the check.
TEST(SessionLiveRecord, NothingIsPublishedWhileTheStoreIsUnavailableOrTheSessionClosed)
{
    struct Case {
        const char* name;
        std::function<void(Harness&)> change;
        // False gives the record a null store, which it must accept in its calls.
        bool withStore = true;
    };
    const Case cases[] = {
        {"vault locked", [](Harness& h) { h.vault.setStatus(VaultStatus::locked); }},
        {"signed out", [](Harness& h) { h.account.set(AccountStatus::signedOut); }},
        {"no device id", [](Harness& h) { h.deviceId.reset(); }},
        {"session closed", [](Harness& h) { h.s.open = false; }},
        {"no store", [](Harness&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(std::nullopt, c.withStore);
        c.change(h);
        h.record->publish();
        h.record->startHeartbeat();
        // Long enough for the ticks at 60 s and 120 s.
        h.advanceTo(130s);
        EXPECT_FALSE(h.record->published());
        EXPECT_EQ(h.vault.writes(), 0);
        // Keeping and removing without a store or a record are quiet too.
        test::waitForTask(h.record->keep());
        test::waitForTask(h.record->remove());
    }
}

// Compares a full record field by field, then publishes again with changed data to separate what
// is fixed at first publication, the id and start, from what is read anew each time.
TEST(SessionLiveRecord, OpenRecordDescribesTheSessionAndKeepsItsIdAndStart)
{
    Harness h;
    h.s.customName = QStringLiteral("deploy");
    h.s.multiPath = true;
    h.s.attachedPath = HostPath{QStringLiteral("lan"), QStringLiteral("10.0.0.5"), 2222};
    SessionLink first;
    // The record lists the aliases of active targets across the links, in order. Here "cache" is
    // still provisioning and "old" is revoked, which leaves db, queue and api.
    first.targets = {target("db", SessionLinkState::active), target("cache", SessionLinkState::provisioning),
                     target("queue", SessionLinkState::active)};
    SessionLink second;
    second.targets = {target("api", SessionLinkState::active), target("old", SessionLinkState::revoked)};
    h.s.links = {first, second};

    h.record->publish();
    ASSERT_TRUE(h.record->liveItemId());
    const QString id = *h.record->liveItemId();
    auto r = h.byId(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->updatedAt, at(0s));
    EXPECT_EQ(r->hostId, QStringLiteral("host-1"));
    EXPECT_EQ(r->sessionId, kSession);
    EXPECT_EQ(r->persistence, SessionPersistence::tmux);
    EXPECT_EQ(r->deviceId, QStringLiteral("dev-1"));
    EXPECT_EQ(r->deviceName, QStringLiteral("laptop"));
    // The custom name takes precedence over the title from the spec, which returns further down
    // once the custom name is reset.
    EXPECT_EQ(r->title, QStringLiteral("deploy"));
    EXPECT_EQ(r->startedAt, at(0s));
    EXPECT_EQ(r->lastSeenAt, at(0s));
    EXPECT_EQ(r->links, (QStringList{"db", "queue", "api"}));
    EXPECT_EQ(r->address, QStringLiteral("10.0.0.5:2222"));
    EXPECT_FALSE(r->detachedAt);

    // Later publications write the same record; the start stays, the address only with paths.
    h.advanceTo(30s);
    h.s.customName.reset();
    // attachedPath stays set on purpose, so the missing address afterwards can be traced to
    // multiPath alone.
    h.s.multiPath = false;
    h.record->publish();
    EXPECT_EQ(h.record->liveItemId(), id);
    ASSERT_EQ(h.own().size(), 1u);
    r = h.byId(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, QStringLiteral("web-1"));
    EXPECT_EQ(r->startedAt, at(0s));
    EXPECT_EQ(r->lastSeenAt, at(30s));
    EXPECT_EQ(r->updatedAt, at(30s));
    EXPECT_FALSE(r->address);
}

// A kept session that is opened again must reuse its item. Otherwise the old one would remain
// beside the new one as a second, detached entry.
TEST(SessionLiveRecord, ReopenedKeptSessionWritesIntoItsRecord)
{
    Harness h(QStringLiteral("kept-1"));
    // The item was detached ten minutes before the test starts, so both cleared detachment and
    // fresh last sighting can be told from the old values.
    LiveSessionItem kept = otherDevice(QStringLiteral("dev-1"), QStringLiteral("laptop"), at(-600s), true);
    kept.id = QStringLiteral("kept-1");
    h.vault.put(kept);

    h.record->publish();
    const auto own = h.own();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].id, QStringLiteral("kept-1"));
    EXPECT_FALSE(own[0].detachedAt);
    EXPECT_EQ(own[0].lastSeenAt, at(0s));
}

// Counts writes to follow the timer: one from publish(), then one for each full minute. The checks
// one second before a tick pin down the interval.
TEST(SessionLiveRecord, HeartbeatRepublishesEveryMinuteUntilRemoved)
{
    Harness h;
    h.record->publish();
    h.record->startHeartbeat();
    const QString id = *h.record->liveItemId();
    h.advanceTo(59s);
    EXPECT_EQ(h.vault.writes(), 1);
    h.advanceTo(60s);
    EXPECT_EQ(h.vault.writes(), 2);
    EXPECT_EQ(h.byId(id)->lastSeenAt, at(60s));
    h.advanceTo(180s);
    // The ticks at 120 s and 180 s add two writes to the earlier two.
    EXPECT_EQ(h.vault.writes(), 4);

    // Starting again replaces the running heartbeat rather than adding a second one.
    h.record->startHeartbeat();
    h.advanceTo(239s);
    EXPECT_EQ(h.vault.writes(), 4);
    h.advanceTo(240s);
    // The restart happened at 180 s, so one tick falls on 240 s. If the old heartbeat were still
    // running it would fire then as well, giving 6 writes.
    EXPECT_EQ(h.vault.writes(), 5);

    test::waitForTask(h.record->remove());
    // Deleting the item counts as a write too. After it the number must stay at 6, as a further
    // tick would bring the removed record back.
    EXPECT_EQ(h.vault.writes(), 6);
    EXPECT_FALSE(h.byId(id));
    EXPECT_FALSE(h.record->published());
    EXPECT_FALSE(h.record->liveItemId());
    h.advanceTo(600s);
    EXPECT_EQ(h.vault.writes(), 6);
}

// A rename or a change of links updates a record that is already out, but must not create one.
// While the link is down nothing is written, so the last sighting does not claim a contact that
// did not happen.
TEST(SessionLiveRecord, LinksAndRenamesRepublishOnlyAPublishedConnectedSession)
{
    struct Case {
        const char* name;
        bool rename;
        bool published;
        bool connected;
        bool republished;
    };
    const Case cases[] = {
        {"rename while connected", true, true, true, true},
        {"links while connected", false, true, true, true},
        {"rename while reconnecting", true, true, false, false},
        {"links while reconnecting", false, true, false, false},
        {"rename before publication", true, false, true, false},
        {"links before publication", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.published) {
            h.record->publish();
        }
        // Taken after the optional first publication, so the comparison below counts just the
        // write caused by the rename or link change.
        const int before = h.vault.writes();
        h.s.connected = c.connected;
        SessionLink link;
        link.targets = {target("db", SessionLinkState::active)};
        h.s.links = {link};
        // Name and links both change in each case, whichever callback is used. Either callback
        // therefore has to write the whole record, not just its own field.
        h.s.customName = QStringLiteral("renamed");
        if (c.rename) {
            h.record->onRenamed();
        } else {
            h.record->onLinksChanged();
        }
        EXPECT_EQ(h.vault.writes(), before + (c.republished ? 1 : 0));
        if (c.republished) {
            const auto own = h.own();
            ASSERT_EQ(own.size(), 1u);
            EXPECT_EQ(own[0].title, QStringLiteral("renamed"));
            EXPECT_EQ(own[0].links, QStringList{"db"});
        }
    }
}

// An item counts when it was seen within 180 s or is detached, belongs to this session and comes
// from another device. Names appear once and in sorted order.
TEST(SessionLiveRecord, AlsoOpenOnListsOtherDevicesRecentlySeenOrDetached)
{
    Harness h;
    // Moves away from the start so that the items below can be older than the limit and still lie
    // after at(0s).
    h.advanceTo(1000s);
    const UtcTime now = at(1000s);
    // This device's own record, one gone quiet (181 s), one detached long ago, one seen exactly
    // 180 s ago, one name on two devices, and another session.
    h.vault.put(otherDevice(QStringLiteral("dev-1"), QStringLiteral("laptop"), now));
    h.vault.put(otherDevice(QStringLiteral("dev-2"), QStringLiteral("desk"), now - 10s));
    // The age of 181 s is just over the limit, so "nas" drops out. "attic" has the same age but is
    // detached and stays, and "beta" at exactly 180 s still counts.
    h.vault.put(otherDevice(QStringLiteral("dev-3"), QStringLiteral("nas"), now - 181s));
    h.vault.put(otherDevice(QStringLiteral("dev-4"), QStringLiteral("attic"), now - 181s, true));
    h.vault.put(otherDevice(QStringLiteral("dev-5"), QStringLiteral("beta"), now - 180s));
    // Second device called "desk": the name must not be listed twice.
    h.vault.put(otherDevice(QStringLiteral("dev-6"), QStringLiteral("desk"), now));
    h.vault.put(
        otherDevice(QStringLiteral("dev-7"), QStringLiteral("zeta"), now, false, QStringLiteral("zzzzzzzzzzzz")));
    h.vault.put(otherDevice(QStringLiteral("dev-8"), QStringLiteral("Alpha"), now));

    h.record->refreshAlsoOpenOn();
    EXPECT_EQ(h.alsoOpenOn.value(), (QStringList{"Alpha", "attic", "beta", "desk"}));
    // One refresh gives one notification, although the list gained several names. The repeated
    // refresh below finds the same list and stays silent.
    EXPECT_EQ(h.alsoOpenOnChanges, 1);
    h.record->refreshAlsoOpenOn();
    EXPECT_EQ(h.alsoOpenOnChanges, 1);

    // Listening follows the store.
    h.record->listen();
    // Goes through the store and not straight into the vault, and no refresh is called, so the
    // update has to come from the listener.
    test::waitForTask(h.store.upsert(otherDevice(QStringLiteral("dev-9"), QStringLiteral("phone"), now)));
    EXPECT_EQ(h.alsoOpenOn.value(), (QStringList{"Alpha", "attic", "beta", "desk", "phone"}));
    EXPECT_EQ(h.alsoOpenOnChanges, 2);

    h.record->stopListening();
    test::waitForTask(h.store.remove(QStringLiteral("rec-dev-9")));
    // The removal did change the store, so an unchanged count shows that the listener is gone.
    EXPECT_EQ(h.alsoOpenOnChanges, 2);
}

// The list must not go on naming devices that can no longer be checked. Emptying it is a local
// change and must not touch the vault.
TEST(SessionLiveRecord, AlsoOpenOnEmptiesWhenTheStoreGoesAwayOrTheSessionCloses)
{
    struct Case {
        const char* name;
        std::function<void(Harness&)> change;
    };
    // The first two cases are noticed by the listener. Closing the session only changes a field in
    // the harness, so that case has to ask for the refresh itself.
    const Case cases[] = {
        {"vault locked", [](Harness& h) { h.vault.setStatus(VaultStatus::locked); }},
        {"signed out", [](Harness& h) { h.account.set(AccountStatus::signedOut); }},
        {"session closed",
         [](Harness& h) {
             h.s.open = false;
             h.record->refreshAlsoOpenOn();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.vault.put(otherDevice(QStringLiteral("dev-2"), QStringLiteral("desk"), at(0s)));
        h.record->listen();
        h.record->publish();
        h.record->refreshAlsoOpenOn();
        ASSERT_EQ(h.alsoOpenOn.value(), QStringList{"desk"});
        ASSERT_TRUE(h.record->published());
        const int writes = h.vault.writes();
        c.change(h);
        EXPECT_TRUE(h.alsoOpenOn.value().isEmpty());
        EXPECT_EQ(h.vault.writes(), writes);
    }
}

// Signing out marks the record as unpublished but remembers its id and start, so that the next
// sign-in can update the same item. The later parts show that this depends on the link being up
// and the session open.
TEST(SessionLiveRecord, StoreComingBackRepublishesAConnectedSession)
{
    Harness h;
    h.record->listen();
    h.record->publish();
    const QString id = *h.record->liveItemId();

    h.account.set(AccountStatus::signedOut);
    EXPECT_FALSE(h.record->published());
    h.advanceTo(20s);
    h.account.set(AccountStatus::signedIn);
    EXPECT_TRUE(h.record->published());
    EXPECT_EQ(h.record->liveItemId(), id);
    // Neither publish() nor a heartbeat was called after the sign-in, so this timestamp can only
    // come from the listener's own publication.
    EXPECT_EQ(h.byId(id)->lastSeenAt, at(20s));
    EXPECT_EQ(h.byId(id)->startedAt, at(0s));

    // Not while the link is down, and not at all once the session is closed.
    h.account.set(AccountStatus::signedOut);
    h.s.connected = false;
    const int writes = h.vault.writes();
    h.account.set(AccountStatus::signedIn);
    EXPECT_FALSE(h.record->published());
    EXPECT_EQ(h.vault.writes(), writes);

    h.s.connected = true;
    h.s.open = false;
    // The account is signed in at this point, so it has to go out and back in to produce another
    // return of the store.
    h.account.set(AccountStatus::signedOut);
    h.account.set(AccountStatus::signedIn);
    EXPECT_EQ(h.vault.writes(), writes);
}

// Keeping rewrites the open item under its own id as a detached one. It combines the current title
// and detachment time with the start, address and last sighting already stored.
TEST(SessionLiveRecord, KeepingTurnsTheOpenRecordIntoAKeptOne)
{
    Harness h;
    h.s.multiPath = true;
    h.s.attachedPath = HostPath{QStringLiteral("lan"), QStringLiteral("10.0.0.5"), 2222};
    SessionLink link;
    link.targets = {target("db", SessionLinkState::active)};
    h.s.links = {link};
    h.record->publish();
    h.record->startHeartbeat();
    const QString id = *h.record->liveItemId();
    // Passes the heartbeat at 60 s, which makes the last sighting differ from both the start at 0
    // s and the detachment at 90 s.
    h.advanceTo(70s);
    // The kept record takes the session's current name, and the address it was last seen at.
    h.s.customName = QStringLiteral("deploy");
    // With this off an open publication would drop the address, so the one found below must have
    // been taken over from the stored item.
    h.s.multiPath = false;
    h.advanceTo(90s);

    test::waitForTask(h.record->keep());
    EXPECT_FALSE(h.record->published());
    // The record gives up the id, because the item now stands for a session that this object no
    // longer shows.
    EXPECT_FALSE(h.record->liveItemId());
    const auto own = h.own();
    ASSERT_EQ(own.size(), 1u);
    const LiveSessionItem& r = own[0];
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.updatedAt, at(90s));
    EXPECT_EQ(r.hostId, QStringLiteral("host-1"));
    EXPECT_EQ(r.sessionId, kSession);
    EXPECT_EQ(r.persistence, SessionPersistence::tmux);
    EXPECT_EQ(r.deviceId, QStringLiteral("dev-1"));
    EXPECT_EQ(r.deviceName, QStringLiteral("laptop"));
    EXPECT_EQ(r.title, QStringLiteral("deploy"));
    EXPECT_EQ(r.startedAt, at(0s));
    // Still the last heartbeat: keeping is not a sighting and does not move it to 90 s.
    EXPECT_EQ(r.lastSeenAt, at(60s));
    // A kept record has no links, even though the session still has an active one.
    EXPECT_TRUE(r.links.isEmpty());
    EXPECT_EQ(r.address, QStringLiteral("10.0.0.5:2222"));
    EXPECT_EQ(r.detachedAt, at(90s));

    // The heartbeat stopped with it.
    const int writes = h.vault.writes();
    h.advanceTo(600s);
    EXPECT_EQ(h.vault.writes(), writes);
}

// Keeping works without a signed-in account as long as the vault can be written. The item is then
// filed under the device id "local", whether or not an earlier one exists.
TEST(SessionLiveRecord, KeptWithoutAnAccountBelongsToThisInstall)
{
    // Published while signed in, then signed out: the open record is found and kept as "local".
    {
        Harness h;
        h.s.persistence = ActivePersistence::screen;
        h.record->listen();
        h.record->publish();
        const QString id = *h.record->liveItemId();
        h.advanceTo(30s);
        h.account.set(AccountStatus::signedOut);
        // Signing out alone leaves the harness's device id in place, so it is cleared separately
        // to represent an install without one.
        h.deviceId.reset();
        h.advanceTo(40s);
        test::waitForTask(h.record->keep());
        const auto r = h.byId(id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->deviceId, QStringLiteral("local"));
        EXPECT_EQ(r->persistence, SessionPersistence::screen);
        EXPECT_EQ(r->startedAt, at(0s));
        // No heartbeat was started in this part, so the only sighting is the publication at 0 s.
        EXPECT_EQ(r->lastSeenAt, at(0s));
        EXPECT_EQ(r->detachedAt, at(40s));
    }
    // Never published: a new record starting and last seen now.
    {
        Harness h;
        h.account.set(AccountStatus::signedOut);
        h.deviceId.reset();
        h.advanceTo(40s);
        test::waitForTask(h.record->keep());
        const auto own = h.own();
        ASSERT_EQ(own.size(), 1u);
        EXPECT_FALSE(own[0].id.isEmpty());
        EXPECT_EQ(own[0].deviceId, QStringLiteral("local"));
        // With no earlier item to take times from, the moment of keeping serves as start, last
        // sighting and detachment alike.
        EXPECT_EQ(own[0].startedAt, at(40s));
        EXPECT_EQ(own[0].lastSeenAt, at(40s));
        EXPECT_FALSE(own[0].address);
        EXPECT_EQ(own[0].detachedAt, at(40s));
    }
}

// Keeping is pointless when another device still shows the session, or when nothing on the host
// holds it after the link ends. In both cases this device's own item is deleted instead of being
// marked as detached.
TEST(SessionLiveRecord, KeepingDeletesTheRecordWhenThisDeviceShouldNotKeepIt)
{
    struct Case {
        const char* name;
        std::function<void(Harness&)> change;
        std::size_t othersLeft;
    };
    const Case cases[] = {
        {"another device has it open",
         [](Harness& h) {
             // Written before the refresh, so that the list of other devices already names "desk"
             // when keep() is called.
             h.vault.put(otherDevice(QStringLiteral("dev-2"), QStringLiteral("desk"), at(0s)));
             h.record->refreshAlsoOpenOn();
         },
         1},
        {"nothing keeps it",
         [](Harness& h) {
             // This combination is published while open, as the first test's table shows, but
             // without a multiplexer there is nothing to come back to after closing.
             h.s.deviceHost = true;
             h.s.persistence = ActivePersistence::none;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        c.change(h);
        h.record->publish();
        ASSERT_EQ(h.own().size(), 1u);
        test::waitForTask(h.record->keep());
        EXPECT_TRUE(h.own().empty());
        EXPECT_FALSE(h.record->liveItemId());
        // Other devices' records are left alone.
        EXPECT_EQ(h.store.all().size(), c.othersLeft);
    }
}

// With a locked vault neither call can write, and neither may throw. The record still lets go of
// its item, so the session can finish closing.
TEST(SessionLiveRecord, KeepingAndRemovingWithALockedVaultFailQuietly)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep" : "remove");
        Harness h;
        h.record->publish();
        const QString id = *h.record->liveItemId();
        h.vault.setStatus(VaultStatus::locked);
        // The condition picks one of the two calls; the other is never started.
        test::waitForTask(keep ? h.record->keep() : h.record->remove());
        EXPECT_FALSE(h.record->liveItemId());
        EXPECT_FALSE(h.record->published());
        // Unlocked again before the item is read back, to see what the failed call left behind.
        h.vault.setStatus(VaultStatus::unlocked);
        // Nothing could be written: the open record is still there, unchanged.
        const auto r = h.byId(id);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->detachedAt);
    }
}

// The clock, store and account outlive the record here. A timer or subscription left behind would
// call into a destroyed object on the next tick or account change.
TEST(SessionLiveRecord, ADestroyedRecordStopsItsHeartbeatAndListener)
{
    Harness h;
    h.record->listen();
    h.record->publish();
    h.record->startHeartbeat();
    h.record.reset();
    const int writes = h.vault.writes();
    // Passes five heartbeat times. The sign-out and sign-in that follow would make a live listener
    // publish again.
    h.advanceTo(300s);
    h.account.set(AccountStatus::signedOut);
    h.account.set(AccountStatus::signedIn);
    EXPECT_EQ(h.vault.writes(), writes);
}

} // namespace
} // namespace qm
