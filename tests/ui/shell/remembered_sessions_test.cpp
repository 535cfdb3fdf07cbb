/*
 * Checks the list of remembered terminal sessions at three levels: the JSON form of an entry and
 * of a stored list, the store that follows the session manager and writes to the preferences, and
 * the reopening of an entry. The fixture puts fakes for the vault, the manager and the preferences
 * into a provider container, and start() rebuilds that container over the same fakes to play a
 * restart. Tests open, rename or close fake sessions and compare the list in memory with what
 * stored() reads back. Loading and writing are asynchronous, so whenLoaded() or whenWritten() must
 * be awaited before their results are judged.
 */
#include "ui/state/remembered_sessions.h"

#include "shell_fakes.h"
#include "shell_fixture.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/screens/common/session_actions.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_toasts.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// The tests seed the preferences under this key and also read it back, so it has to be the key the
// store itself uses.
const QString kKey = QStringLiteral("rememberedSessions");

// A session whose title follows its custom name, as the real ones do.
class NamedSession final : public test::FakeSession {
public:
    using FakeSession::FakeSession;
    // Computed on each call, so clearing the custom name brings the default back: session "b" is
    // "shell b" again.
    QString title() const override { return customNameValue().value_or(QStringLiteral("shell ") + id()); }
    void rename(const std::optional<QString>& name) override { customName().set(name); }

private:
    // The cast lets the const title() reach customName(); the value is only read, so the session
    // stays unchanged.
    std::optional<QString> customNameValue() const { return const_cast<NamedSession*>(this)->customName().value(); }
};

// Lets a test say that the whole application is closing. Sessions that close while the flag is set
// have to stay remembered.
class QuittingManager final : public test::FakeSessionManager {
public:
    bool closingAll() const override { return quitting; }
    bool quitting = false;
};

// Builds an entry that is not bound to a running session: local, name and liveId keep their
// defaults, and a test sets them afterwards where it needs them.
RememberedSession entry(const QString& id, std::optional<QString> host, std::optional<QString> kept = std::nullopt)
{
    RememberedSession e;
    e.id = id;
    e.host = std::move(host);
    e.title = QStringLiteral("t-") + id;
    e.session = std::move(kept);
    return e;
}

TEST(RememberedSessionJson, WritesItsKeysInOrderAndOnlyTheSetOnes)
{
    RememberedSession full = entry(QStringLiteral("rs-1-1"), QStringLiteral("h1"), QStringLiteral("k1"));
    full.local = true;
    full.name = QStringLiteral("db");
    // Set on purpose although the expected text lacks it: the id of a running session means
    // nothing after a restart, so it must not be stored.
    full.liveId = QStringLiteral("live");
    EXPECT_EQ(dumpJson(full.toJson()),
              QByteArray(R"({"id":"rs-1-1","host":"h1","local":true,"name":"db","title":"t-rs-1-1","session":"k1"})"));
    // A false local and unset optionals leave no key behind, so a minimal entry is just its id and
    // title.
    EXPECT_EQ(dumpJson(entry(QStringLiteral("a"), std::nullopt).toJson()), QByteArray(R"({"id":"a","title":"t-a"})"));
}

TEST(RememberedSessionJson, ReadsWhatItCanAndRefusesWrongTypes)
{
    // Reading has three outcomes: an entry, no entry, or an exception. The local and title columns
    // are compared only when an entry comes back.
    struct Case {
        const char* json;
        bool entry;
        bool throws;
        bool local;
        QString title;
    };
    // A local of the wrong type reads as false, a number as title becomes its text, and a null
    // host counts as absent. A missing or empty id, or a value that is no object, gives no entry.
    // A wrong type in host, name or session throws.
    const std::vector<Case> cases{
        {R"({"id":"a","title":"x","local":true})", true, false, true, QStringLiteral("x")},
        {R"({"id":"a","local":"true"})", true, false, false, QString()},
        {R"({"id":"a","title":5,"host":null})", true, false, false, QStringLiteral("5")},
        {R"({"id":""})", false, false, false, QString()},
        {R"({"title":"x"})", false, false, false, QString()},
        {R"(["id"])", false, false, false, QString()},
        {R"({"id":"a","host":3})", false, true, false, QString()},
        {R"({"id":"a","name":{}})", false, true, false, QString()},
        {R"({"id":"a","session":false})", false, true, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Dereferenced without a check, so each row must be well-formed JSON; broken text is
        // covered by the list test below.
        const Json json = *tryParseJson(QByteArray(c.json));
        if (c.throws) {
            EXPECT_ANY_THROW(RememberedSession::fromJson(json));
            // The call further down would throw again and end the test before the remaining rows
            // ran.
            continue;
        }
        const auto read = RememberedSession::fromJson(json);
        ASSERT_EQ(read.has_value(), c.entry);
        if (read) {
            EXPECT_EQ(read->local, c.local);
            EXPECT_EQ(read->title, c.title);
            EXPECT_FALSE(read->bound());
        }
    }
}

TEST(RememberedSessionJson, AStoredListKeepsItsFirstThirtyReadableEntries)
{
    RememberedList forty;
    for (int i = 0; i < 40; ++i) {
        forty.push_back(entry(QStringLiteral("e%1").arg(i), QStringLiteral("h")));
    }
    QString text = rememberedText(forty);
    // A broken element in front costs only itself.
    text.replace(QStringLiteral("[{"), QStringLiteral(R"([{"id":"bad","host":7},7,{)"));
    // The text now has 42 elements, the first two unreadable: an object with a number as host, and
    // a bare 7. If these counted towards the limit of thirty, the last entry would be e27; e29
    // shows that only readable ones count.
    const auto read = readRemembered(text);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 30u);
    EXPECT_EQ(read->front().id, QStringLiteral("e0"));
    EXPECT_EQ(read->back().id, QStringLiteral("e29"));

    // Text that is not a JSON array yields no list at all, which a caller can tell from an empty
    // list.
    EXPECT_FALSE(readRemembered(QStringLiteral("{}")));
    EXPECT_FALSE(readRemembered(QStringLiteral("not json")));
    EXPECT_EQ(rememberedText({}), QString());
}

// The fakes are held here and not by the container alone, so they keep their state when start()
// replaces the container.
class RememberedSessionsTest : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The unlocked vault and its two hosts have to be in place before start(), since which
        // entries can be reopened depends on both.
        vault->setStatus(VaultStatus::unlocked);
        for (const char* id : {"h1", "h2"}) {
            HostItem host;
            host.id = QString::fromLatin1(id);
            host.label = QStringLiteral("label ") + host.id;
            host.address = host.id + QStringLiteral(".example");
            vault->arrive(VaultItem(host));
        }
        start();
    }
    void TearDown() override
    {
        // The subscription goes before the container it listens to. The toast is reached through
        // static calls, so it is dismissed here lest a later test find it.
        sub = Subscription();
        container.reset();
        QmToasts::dismiss();
        KitTest::TearDown();
    }
    // A new start of the application over the same preferences.
    void start(bool waitForLoad = true)
    {
        // Dropped in the same order as in TearDown, and before the new container is built, so the
        // old subscription never outlives its container.
        sub = Subscription();
        container.reset();
        auto services = test::bundleWith(vault);
        services.sessions = manager;
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(prefs)),
        });
        // The callback does nothing. Listening is what brings the store up and keeps it in use, so
        // it follows the manager even if a test never reads the list.
        sub = container->listen(rememberedSessionsProvider, [](const auto&, const auto&) {});
        if (waitForLoad) {
            test::waitForTask(store().whenLoaded());
        }
    }
    RememberedSessions& store() { return container->notifier(rememberedSessionsProvider); }
    RememberedList list() { return container->read(rememberedSessionsProvider); }
    // Waits for pending writes first, then parses the stored text. An absent and an unreadable
    // preference both come back as an empty list; a test that needs the difference looks at prefs
    // directly.
    RememberedList stored()
    {
        test::waitForTask(store().whenWritten());
        return readRemembered(prefs->stored(kKey).value_or(QString())).value_or(RememberedList{});
    }
    QStringList ids(const RememberedList& l)
    {
        QStringList out;
        for (const RememberedSession& e : l) {
            out.append(e.id);
        }
        return out;
    }
    // The link is set to connected before the session joins the manager, so the store first sees
    // it as a live one. With no kept id given, the fake supplies its own, such as "a-kept" for
    // "a".
    std::shared_ptr<NamedSession> open(const QString& id, std::optional<QString> host = QStringLiteral("h1"),
                                       QString kept = {})
    {
        auto session = std::make_shared<NamedSession>(id, std::move(host), kept);
        session->setLink(LinkState::connected);
        manager->add(session);
        return session;
    }
    // Closes the session as the manager does: the link closes, then it leaves the list.
    void close(const std::shared_ptr<NamedSession>& session)
    {
        session->setLink(LinkState::closed);
        auto sessions = manager->sessions().value();
        // The list is copied, trimmed and set back whole, so the removal reaches the followers of
        // sessions() as a single change.
        std::erase(sessions, session);
        manager->sessions().set(sessions);
    }
    // Runs the task to its end and returns the session, or null when the reopening was refused or
    // failed.
    TerminalSessionPtr reopen(const RememberedSession& e)
    {
        return test::waitForTask(reopenRememberedSession(window.get(), *container, e));
    }
    // Gives an empty string when there is no toast or it is hidden, so one comparison covers both.
    QString shownToast()
    {
        QWidget* toast = QmToasts::current();
        return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<QuittingManager> manager = std::make_shared<QuittingManager>();
    std::shared_ptr<test::HeldPrefs> prefs = std::make_shared<test::HeldPrefs>();
    std::unique_ptr<providers::ProviderContainer> container;
    // Declared after the container and therefore destroyed before it, as in TearDown.
    Subscription sub;
};

TEST_F(RememberedSessionsTest, FollowsTheOpenSessionsTheirNamesAndTheirClosing)
{
    auto a = open(QStringLiteral("a"));
    auto b = open(QStringLiteral("b"), QStringLiteral("h2"));
    ASSERT_EQ(list().size(), 2u);
    EXPECT_EQ(list()[0].liveId, QStringLiteral("a"));
    EXPECT_EQ(list()[0].host, QStringLiteral("h1"));
    EXPECT_EQ(list()[0].session, QStringLiteral("a-kept"));
    EXPECT_TRUE(list()[0].id.startsWith(QStringLiteral("rs-")));
    EXPECT_NE(list()[0].id, list()[1].id);

    // A rename has to reach both fields, since the title follows the custom name. Clearing it
    // unsets name, and displayName() then falls back to the title.
    b->rename(QStringLiteral("db"));
    EXPECT_EQ(list()[1].name, QStringLiteral("db"));
    EXPECT_EQ(list()[1].title, QStringLiteral("db"));
    b->rename(std::nullopt);
    EXPECT_EQ(list()[1].name, std::nullopt);
    EXPECT_EQ(list()[1].displayName(), QStringLiteral("shell b"));

    // The manager is not quitting, so this counts as the user closing one session, and its entry
    // is forgotten.
    close(a);
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(ids(stored()), ids(list()));
    close(b);
    EXPECT_TRUE(list().empty());
    test::waitForTask(store().whenWritten());
    EXPECT_EQ(prefs->stored(kKey), std::nullopt); // the empty list removes the preference
    EXPECT_EQ(prefs->writes.back(), (PrefEntries{{kKey, QString()}}));
}

TEST_F(RememberedSessionsTest, ThirtyOneSessionsLeaveTheLastThirty)
{
    std::vector<std::shared_ptr<NamedSession>> sessions;
    for (int i = 0; i < 31; ++i) {
        sessions.push_back(open(QStringLiteral("s%1").arg(i)));
    }
    ASSERT_EQ(list().size(), 30u);
    // Sessions s0 to s30 were opened, and the oldest entry gave way to the newest. Reading a
    // stored list cuts at the other end and keeps the first thirty.
    EXPECT_EQ(list().front().liveId, QStringLiteral("s1"));
    EXPECT_EQ(stored().size(), 30u);
}

TEST_F(RememberedSessionsTest, NothingIsWrittenBeforeTheStoredListWasRead)
{
    prefs->store(kKey, rememberedText({entry(QStringLiteral("old"), QStringLiteral("h1"), QStringLiteral("ok"))}));
    // Stops the next load halfway, so the session opened below arrives while the store does not
    // yet know the stored entries. A write at that moment would replace "old" with a list that
    // lacks it.
    prefs->holdReads = true;
    // Drops what the store from SetUp wrote, so that an empty record speaks for the new store
    // alone.
    prefs->writes.clear();
    start(false);
    open(QStringLiteral("a"));
    test::waitUntil([&] { return prefs->reads == 1; });
    EXPECT_TRUE(prefs->writes.empty());
    prefs->releaseRead();
    test::waitForTask(store().whenLoaded());
    // The loaded entry and the one opened meanwhile are merged, with the stored one in front.
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(list()[0].id, QStringLiteral("old"));
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(RememberedSessionsTest, AnUnreadableStoredElementIsDroppedAndTheRestWrittenBack)
{
    // Entry b has a number as host, which makes fromJson throw; that must cost only b. Entry c has
    // no title and is still accepted.
    prefs->store(kKey, QStringLiteral(R"([{"id":"a","title":"x","host":"h1"},{"id":"b","host":7},{"id":"c","host":"h2"}])"));
    start();
    EXPECT_EQ(ids(list()), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(ids(stored()), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    // Text that cannot be parsed must not fail the load: the store starts with an empty list.
    prefs->store(kKey, QStringLiteral("[broken"));
    start();
    EXPECT_TRUE(list().empty());
}

TEST_F(RememberedSessionsTest, WritesGoOutInCallOrder)
{
    prefs->holdWrites = true;
    prefs->writes.clear(); // the write after the load
    auto a = open(QStringLiteral("a"));
    auto b = open(QStringLiteral("b"));
    a->rename(QStringLiteral("first"));
    EXPECT_EQ(prefs->writes.size(), 1u); // the others wait for the one under way
    // Releasing a gate lets the next write start only once events have run, so for a moment there
    // can be no gate although writes are still due. The loop ends when three writes have started
    // and none is held.
    while (!prefs->writeGates.empty() || prefs->writes.size() < 3) {
        if (prefs->writeGates.empty()) {
            QCoreApplication::processEvents();
            continue;
        }
        prefs->releaseWrite();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(prefs->writes.size(), 3u);
    // Each write carries the list as it was at its own change: one entry, then two, then two with
    // the new name. Sending the latest state three times would fail here.
    EXPECT_EQ(readRemembered(prefs->writes[0][0].second)->size(), 1u);
    EXPECT_EQ(readRemembered(prefs->writes[1][0].second)->size(), 2u);
    EXPECT_EQ(readRemembered(prefs->writes[2][0].second)->front().name, QStringLiteral("first"));
    EXPECT_EQ(stored().front().name, QStringLiteral("first"));
}

TEST_F(RememberedSessionsTest, SessionsOpenAtQuitComeBackAsPreviousSessions)
{
    auto a = open(QStringLiteral("a"));
    auto b = open(QStringLiteral("b"), QStringLiteral("h2"));
    auto c = open(QStringLiteral("c"));
    const QStringList before = ids(list());
    // Has to be set before the first close, or the store would take the closings for the user's
    // own and forget the entries.
    manager->quitting = true;
    close(a);
    close(b);
    close(c);
    EXPECT_EQ(ids(list()), before);
    EXPECT_EQ(ids(stored()), before);

    manager->quitting = false;
    start();
    EXPECT_EQ(ids(list()), before);
    // No session is running after the restart, so no entry is bound and all three count as
    // previous.
    const RememberedList previous = container->read(previousSessionsProvider);
    EXPECT_EQ(ids(previous), before);

    // A reopened session on the host's same kept session takes up the old entry.
    auto again = open(QStringLiteral("again"), QStringLiteral("h2"), QStringLiteral("b-kept"));
    // Host h2 and kept id "b-kept" match the entry of b. It keeps its id, moves from the middle to
    // the end and takes the new live id, so the list stays at three.
    EXPECT_EQ(list().size(), 3u);
    EXPECT_EQ(list().back().id, before[1]);
    EXPECT_EQ(list().back().liveId, QStringLiteral("again"));
}

TEST_F(RememberedSessionsTest, PreviousSessionsAreThoseThatCanBeOpenedNow)
{
    RememberedSession local = entry(QStringLiteral("l"), std::nullopt);
    local.local = true;
    // One entry on a known host, one local terminal, and one whose host is not in the vault; the
    // last must not be offered.
    prefs->store(kKey, rememberedText({entry(QStringLiteral("h"), QStringLiteral("h1")), local,
                                       entry(QStringLiteral("gone"), QStringLiteral("deleted"))}));
    start();
    EXPECT_EQ(ids(container->read(previousSessionsProvider)), (QStringList{QStringLiteral("h"), QStringLiteral("l")}));
    manager->localSupported = false;
    start();
    EXPECT_EQ(ids(container->read(previousSessionsProvider)), (QStringList{QStringLiteral("h")}));
    // Takes effect without a restart. Local terminals are already unsupported at this point, so
    // only the host entry is left to disappear.
    vault->setStatus(VaultStatus::locked);
    EXPECT_TRUE(container->read(previousSessionsProvider).empty());
}

TEST_F(RememberedSessionsTest, ReopeningPrefersTheKeptSessionThenALocalTerminalThenANewSession)
{
    // Makes the vault's record of a session that was left running on a host and detached the given
    // number of seconds ago.
    auto detached = [](const QString& id, const QString& kept, int agoSeconds, const QString& host) {
        LiveSessionItem item;
        item.id = id;
        item.hostId = host;
        item.sessionId = kept;
        item.lastSeenAt = nowUtc();
        item.detachedAt = nowUtc() - std::chrono::seconds(agoSeconds);
        return item;
    };
    // Both records name kept session k1 on h1, detached 100 and 10 seconds ago; the later detached
    // one, rec-new, has to be chosen.
    vault->arrive(VaultItem(detached(QStringLiteral("rec-old"), QStringLiteral("k1"), 100, QStringLiteral("h1"))));
    vault->arrive(VaultItem(detached(QStringLiteral("rec-new"), QStringLiteral("k1"), 10, QStringLiteral("h1"))));
    vault->arrive(VaultItem(detached(QStringLiteral("rec-orphan"), QStringLiteral("k2"), 10, QStringLiteral("nohost"))));

    RememberedSession kept = entry(QStringLiteral("kept"), QStringLiteral("h1"), QStringLiteral("k1"));
    kept.name = QStringLiteral("named");
    RememberedSession orphan = entry(QStringLiteral("orphan"), QStringLiteral("h2"), QStringLiteral("k2"));
    RememberedSession local = entry(QStringLiteral("local"), std::nullopt, QStringLiteral("lk"));
    local.local = true;
    prefs->store(kKey, rememberedText({kept, orphan, local}));
    start();

    TerminalSessionPtr opened = reopen(kept);
    ASSERT_TRUE(opened);
    EXPECT_EQ(manager->liveOpens, (QStringList{QStringLiteral("rec-new")}));
    EXPECT_EQ(opened->customName().value(), QStringLiteral("named")); // the remembered name comes back
    EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget(SessionTarget{opened->id()}));

    opened = reopen(orphan); // its kept record's host is gone: a new session on the entry's host
    ASSERT_TRUE(opened);
    // Holds h2 alone, which also shows that the first reopening attached to its record and did not
    // open a new session on h1.
    EXPECT_EQ(manager->opened, (QStringList{QStringLiteral("h2")}));

    opened = reopen(local);
    ASSERT_TRUE(opened);
    ASSERT_EQ(manager->localOpens.size(), 1u);
    EXPECT_EQ(manager->localOpens[0], QStringLiteral("lk"));

    // Every entry is bound to its new session; no second entry for any of them.
    EXPECT_EQ(ids(list()), (QStringList{QStringLiteral("kept"), QStringLiteral("orphan"), QStringLiteral("local")}));
    for (const RememberedSession& e : list()) {
        EXPECT_TRUE(e.bound()) << e.id.toStdString();
    }
    // A bound entry is no longer a previous session, so nothing is left to offer.
    EXPECT_TRUE(container->read(previousSessionsProvider).empty());
}

TEST_F(RememberedSessionsTest, ReopeningRenamesAndReportsTheLockedVaultAndFailures)
{
    // Has no kept id, so there is nothing to attach to and a new session is opened on h1.
    RememberedSession named = entry(QStringLiteral("n"), QStringLiteral("h1"));
    named.name = QStringLiteral("prod shell");
    TerminalSessionPtr opened = reopen(named);
    ASSERT_TRUE(opened);
    EXPECT_EQ(manager->opened, (QStringList{QStringLiteral("h1")}));

    // A refused host key ends without a session and without a toast. It comes before the "boom"
    // case, whose toast would otherwise still be showing when silence is checked.
    manager->failure = std::make_exception_ptr(AccountException(QStringLiteral("host_key_refused")));
    EXPECT_FALSE(reopen(entry(QStringLiteral("x"), QStringLiteral("h1"))));
    EXPECT_EQ(shownToast(), QString());
    manager->failure = std::make_exception_ptr(AccountException(QStringLiteral("boom")));
    EXPECT_FALSE(reopen(entry(QStringLiteral("x"), QStringLiteral("h1"))));
    EXPECT_TRUE(shownToast().contains(QStringLiteral("boom")));
    // Cleared so that the next null result can only come from the locked vault.
    manager->failure = nullptr;

    vault->setStatus(VaultStatus::locked);
    EXPECT_FALSE(reopen(entry(QStringLiteral("y"), QStringLiteral("h1"))));
    EXPECT_EQ(shownToast(), AppLocalizations::of(window.get()).vaultLockedHint());
    EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget(VaultTarget{}));
    // The three are the successful opening and the two failed ones, since the fake also records
    // attempts that fail.
    EXPECT_EQ(manager->opened.size(), 3u); // no attempt while locked
}

} // namespace
} // namespace qm
