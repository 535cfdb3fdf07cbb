/*
 * Tests the rail's rows and tiles for remembered sessions, sessions on other devices and kept
 * sessions. A fake vault supplies the hosts, a fake session manager records what gets opened, and
 * a fixed clock makes the age texts exact. Most tests build an item, place its widget in the
 * window, check its texts and states, then activate a control and wait for the effect in the
 * manager, a provider or a route. The last test renders the widgets to image files.
 */
#include "ui/shell/rail_rows.h"

#include "shell_fakes.h"
#include "shell_fixture.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_toasts.h"

#include <QDir>
#include <QVBoxLayout>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The clock override in SetUp returns this same moment, so an item last seen at kRowsNow - 2h
// reads "2 h ago".
const UtcTime kRowsNow = fromMillisSinceEpoch(1'800'000'000'000);

// Builds a session seen on another device two hours ago, varying only what decides the row's
// action. The id also ends the title, so each row can be told apart by its text.
OtherDeviceSession otherSession(const QString& id, bool withHost, bool stale, SessionPersistence persistence,
                                QStringList links = {})
{
    OtherDeviceSession s;
    s.item.id = id;
    s.item.hostId = QStringLiteral("h1");
    s.item.sessionId = id + QStringLiteral("k");
    s.item.deviceId = QStringLiteral("laptop");
    s.item.deviceName = QStringLiteral("Travel laptop");
    s.item.title = QStringLiteral("build watch ") + id;
    s.item.lastSeenAt = kRowsNow - 2h;
    s.item.persistence = persistence;
    s.item.links = std::move(links);
    s.stale = stale;
    // The item names host h1 either way. Only the resolved host and endpoint are left out, which
    // stands for a host that the vault does not have.
    if (withHost) {
        HostItem host;
        host.id = QStringLiteral("h1");
        host.label = QStringLiteral("web");
        s.host = host;
        s.endpoint = QStringLiteral("ada@web.example:22");
    }
    return s;
}

// Gives the rows a container whose vault, session manager, clock and preferences are all under the
// test's control.
class RailRows : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        vault->setStatus(VaultStatus::unlocked);
        // This host has no label, so rows have to fall back to its address. The second one has
        // both, which lets the subtitle cases tell label and address apart.
        HostItem host;
        host.id = QStringLiteral("h1");
        host.address = QStringLiteral("web.example");
        vault->arrive(VaultItem(host));
        HostItem labelled;
        labelled.id = QStringLiteral("h2");
        labelled.label = QStringLiteral("db-01");
        labelled.address = QStringLiteral("10.0.0.5");
        vault->arrive(VaultItem(labelled));
        auto services = test::bundleWith(vault);
        // Replaces the bundle's session manager with the fake, so tests can see which sessions
        // were asked to open. This has to happen before the bundle goes into the override.
        services.sessions = manager;
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            handoffClockProvider.overrideWithValue([] { return kRowsNow; }),
            localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(prefs)),
        });
    }
    void TearDown() override
    {
        // The window goes before the container, because the rows and tiles in it were built with a
        // reference to that container. The base class is torn down last.
        QmToasts::dismiss();
        window.reset();
        container.reset();
        KitTest::TearDown();
    }
    template <typename Row, typename Item>
    Row* place(Item item, bool phone = false)
    {
        // The first call in a window creates the column and later calls add to it. The cast relies
        // on any existing layout being a QVBoxLayout, so a test that sets its own must use that
        // type too.
        auto* layout = window->layout() ? static_cast<QVBoxLayout*>(window->layout()) : new QVBoxLayout(window.get());
        auto* row = new Row(*container, std::move(item), phone, window.get());
        layout->addWidget(row);
        row->show();
        // Lets the layout and the row settle, so that a click right after this meets the row in
        // its final place.
        QCoreApplication::processEvents();
        return row;
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<test::FakeSessionManager> manager = std::make_shared<test::FakeSessionManager>();
    std::shared_ptr<test::HeldPrefs> prefs = std::make_shared<test::HeldPrefs>();
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST_F(RailRows, ARememberedRowNamesItsHostAndReopensOrForgets)
{
    RememberedSession host;
    host.id = QStringLiteral("e1");
    host.host = QStringLiteral("h1");
    host.title = QStringLiteral("shell");
    host.name = QStringLiteral("prod");
    RememberedSession local;
    local.id = QStringLiteral("e2");
    local.local = true;
    local.title = QStringLiteral("zsh");
    // A copy of the host entry pointing at a host the vault lacks, and without a name of its own.
    RememberedSession missing = host;
    missing.id = QStringLiteral("e3");
    missing.host = QStringLiteral("gone");
    missing.name.reset();
    // Stored before the provider is first used, so that its load picks up all three entries. The
    // forget step at the end depends on them being there.
    prefs->store(QStringLiteral("rememberedSessions"), rememberedText({host, local, missing}));
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenLoaded());

    auto* hostRow = place<RememberedSessionRow>(host);
    EXPECT_EQ(hostRow->objectName(), QStringLiteral("remembered-e1"));
    EXPECT_EQ(hostRow->subtitle(), QStringLiteral("web.example")); // the label is empty
    // The name given to the session, "prod", is used here in place of its title "shell".
    EXPECT_EQ(hostRow->semanticLabel(), QStringLiteral("prod, web.example"));
    EXPECT_EQ(hostRow->openButton()->objectName(), QStringLiteral("remembered-open-e1"));
    EXPECT_EQ(hostRow->forgetButton()->accessibleName(), QStringLiteral("Forget"));
    EXPECT_EQ(place<RememberedSessionRow>(local)->subtitle(), QStringLiteral("This device"));
    auto* missingRow = place<RememberedSessionRow>(missing);
    // With the host gone there is neither a label nor an address to show, so the line stays empty.
    EXPECT_EQ(missingRow->subtitle(), QString());
    // A title that is already the host's name is not repeated below it.
    struct Case {
        const char* host;
        QString title;
        QString subtitle;
    };
    // The subtitle is the host's label, or its address if it has none, unless the title already
    // says so. "db-01" repeats h2's label, so the address steps in; "psql" does not, so the label
    // shows; h1 has only its address, and once that is the title nothing is left.
    for (const Case& c : {Case{"h2", QStringLiteral("db-01"), QStringLiteral("10.0.0.5")},
                          Case{"h2", QStringLiteral("psql"), QStringLiteral("db-01")},
                          Case{"h1", QStringLiteral("web.example"), QString()}}) {
        RememberedSession titled;
        titled.id = QStringLiteral("t-") + c.title;
        titled.host = QString::fromLatin1(c.host);
        titled.title = c.title;
        EXPECT_EQ(place<RememberedSessionRow>(titled)->subtitle(), c.subtitle) << c.title.toStdString();
    }

    hostRow->openButton()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return manager->opened.size() == 1; }));
    missingRow->forgetButton()->activate();
    // Three entries were loaded and forgetting one leaves two. The wait is needed because the
    // click does not return a task to await.
    ASSERT_TRUE(test::waitUntil([&] { return container->read(rememberedSessionsProvider).size() == 2; }));
}

TEST_F(RailRows, AnOtherDeviceRowOffersOneActionByItsState)
{
    struct Case {
        const char* id;
        bool host;
        bool stale;
        SessionPersistence persistence;
        OtherDeviceRow::Action action;
        QString tooltip;
        bool actionEnabled;
        bool tappable;
        QString detail;
    };
    const QString hint = QStringLiteral(
        "Session without tmux on that computer: listed, but it can be neither resumed nor mirrored.");
    // Stale decides in "a": although it runs in tmux and has a host, it offers removal. In "b" the
    // missing persistence rules out resuming. "d" would resume but has no host, so it keeps the
    // same action and tooltip with both the button and the row disabled.
    const std::vector<Case> cases{
        {"a", true, true, SessionPersistence::tmux, OtherDeviceRow::Action::remove, QStringLiteral("Remove"), true, true,
         QStringLiteral("Travel laptop · 2 h ago · stale")},
        {"b", true, false, SessionPersistence::none, OtherDeviceRow::Action::notResumable, hint, false, false,
         QStringLiteral("Travel laptop · 2 h ago · not resumable")},
        {"c", true, false, SessionPersistence::tmux, OtherDeviceRow::Action::resumeHere, QStringLiteral("Resume here"), true,
         true, QStringLiteral("Travel laptop · 2 h ago")},
        {"d", false, false, SessionPersistence::tmux, OtherDeviceRow::Action::resumeHere, QStringLiteral("Resume here"),
         false, false, QStringLiteral("Travel laptop · 2 h ago")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        auto* row = place<OtherDeviceRow>(otherSession(id, c.host, c.stale, c.persistence));
        // The static function is checked next to the widget, so the rule and what the row shows
        // cannot drift apart.
        EXPECT_EQ(OtherDeviceRow::actionOf(otherSession(id, c.host, c.stale, c.persistence)), c.action);
        EXPECT_EQ(row->actionButton()->toolTip(), c.tooltip);
        EXPECT_EQ(row->actionButton()->isSurfaceEnabled(), c.actionEnabled);
        EXPECT_EQ(row->isSurfaceEnabled(), c.tappable);
        EXPECT_EQ(row->detailText(), c.detail);
        // Only staleness fades the text. Rows disabled for other reasons keep full opacity.
        EXPECT_EQ(row->textOpacity(), c.stale ? 0.55 : 1.0);
        // The spoken label is the same in all four states, whatever the button offers.
        EXPECT_EQ(row->semanticLabel(), QStringLiteral("Resume build watch %1 from Travel laptop").arg(id));
        if (c.action == OtherDeviceRow::Action::notResumable) {
            // Just one case has this action, so its id "b" can be written out here.
            EXPECT_EQ(row->actionButton()->objectName(), QStringLiteral("live-not-resumable-b"));
        }
    }
    auto* linked = place<OtherDeviceRow>(otherSession(QStringLiteral("e"), true, false, SessionPersistence::tmux,
                                                      {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(linked->detailText().endsWith(QStringLiteral(" · links: a, b")));

    auto* resumable = place<OtherDeviceRow>(otherSession(QStringLiteral("f"), true, false, SessionPersistence::tmux));
    // The click lands on the body of the row and not on its button, and must resume all the same.
    // The list has to equal exactly "f", so it also shows that placing the earlier rows opened
    // nothing.
    clickOn(resumable, QPoint(40, 10));
    ASSERT_TRUE(test::waitUntil([&] { return manager->liveOpens == QStringList{QStringLiteral("f")}; }));
}

TEST(KeptHostCounts, CountPerHostInTheVaultInOrderOfFirstAppearance)
{
    // Makes a kept session with an optional host. None stands for a host that is not in the vault.
    auto kept = [](const QString& id, std::optional<QString> host) {
        KeptSession k;
        k.item.id = id;
        if (host) {
            HostItem h;
            h.id = *host;
            k.host = h;
        }
        return k;
    };
    // "b" comes first because it appears first, not because it has more sessions. Its second
    // session joins the existing entry, and the one without a host is not counted anywhere.
    const auto counts = keptHostCounts({kept(QStringLiteral("1"), QStringLiteral("b")), kept(QStringLiteral("2"), std::nullopt),
                                        kept(QStringLiteral("3"), QStringLiteral("a")), kept(QStringLiteral("4"), QStringLiteral("b"))});
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].first.id, QStringLiteral("b"));
    EXPECT_EQ(counts[0].second, 2);
    EXPECT_EQ(counts[1].first.id, QStringLiteral("a"));
    EXPECT_EQ(counts[1].second, 1);
    EXPECT_TRUE(keptHostCounts({kept(QStringLiteral("x"), std::nullopt)}).empty());
}

TEST_F(RailRows, KeptSessionsOfOneHostGoStraightToTheQuestion)
{
    LiveSessionItem record;
    record.id = QStringLiteral("rec");
    record.hostId = QStringLiteral("h1");
    record.sessionId = QStringLiteral("k1");
    record.lastSeenAt = kRowsNow - 1h;
    record.detachedAt = kRowsNow - 1h;
    // The record is put in the vault as well as handed to the header, so both know the same
    // session.
    vault->arrive(VaultItem(record));
    KeptSession kept{record, HostItem{}};
    // The host is created empty and gets its id here, matching the record's hostId.
    kept.host->id = QStringLiteral("h1");
    auto* layout = new QVBoxLayout(window.get());
    auto* header = new KeptSessionsHeader(*container, {kept}, false, window.get());
    layout->addWidget(header);
    header->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(header->terminateAllButton()->objectName(), QStringLiteral("kept-terminate-all"));
    EXPECT_EQ(header->terminateAllButton()->toolTip(), QStringLiteral("Terminate all"));
    header->terminateAllButton()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty(); }));
    // With a single host there is no choice to make first: the first route already holds the
    // confirm button.
    EXPECT_NE(routes().front()->findChild<QmButton*>(QStringLiteral("confirm-ok")), nullptr);
    // Closes the question without confirming, so nothing is terminated and no route is left open
    // for TearDown.
    routes().front()->dismiss();
    QCoreApplication::processEvents();
}

TEST_F(RailRows, TilesNameTheirSessionAndAct)
{
    RememberedSession entry;
    entry.id = QStringLiteral("e1");
    entry.host = QStringLiteral("h1");
    entry.title = QStringLiteral("web shell");
    auto* layout = new QVBoxLayout(window.get());
    RailTile* previous = RailTile::previous(*container, entry, window.get());
    RailTile* other = RailTile::otherDevice(*container, otherSession(QStringLiteral("o"), true, false, SessionPersistence::none), window.get());
    // The tile is given only a number. No kept sessions need to exist for it.
    RailTile* kept = RailTile::kept(*container, 3, window.get());
    for (RailTile* tile : {previous, other, kept}) {
        layout->addWidget(tile);
    }
    window->layout()->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(previous->objectName(), QStringLiteral("remembered-tile-e1"));
    EXPECT_EQ(previous->toolTip(), QStringLiteral("web shell · Open the session again"));
    EXPECT_EQ(kept->semanticLabel(), QStringLiteral("3 kept sessions"));
    // Its session has no persistence, so the tile is disabled just as the full row would be.
    EXPECT_FALSE(other->isSurfaceEnabled()); // not resumable
    // The starting state is read and not assumed, so the check is that activating the tile flips
    // it.
    const bool collapsed = container->read(navProvider).railCollapsed;
    kept->activate();
    EXPECT_NE(container->read(navProvider).railCollapsed, collapsed);
    previous->activate();
    // The manager records the host's id, "h1", and not the id of the remembered entry.
    ASSERT_TRUE(test::waitUntil([&] { return manager->opened == QStringList{QStringLiteral("h1")}; }));
}

TEST_F(RailRows, Screenshots)
{
    // The app's own fonts are registered before anything is drawn, so the images do not depend on
    // the fonts installed on the machine.
    registerShippedFonts();
    // The images go to a folder under the working directory. They are not compared with anything;
    // the test fails only if the folder or a file cannot be written.
    const QDir out(QDir::current().filePath(QStringLiteral("shell_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    RememberedSession entry;
    entry.id = QStringLiteral("e1");
    entry.host = QStringLiteral("h1");
    entry.title = QStringLiteral("a very long remembered session title that cannot fit on a narrow screen");
    RememberedSession local;
    local.id = QStringLiteral("e2");
    local.local = true;
    local.title = QStringLiteral("zsh");
    for (const char* id : {"graphite", "papier"}) {
        // Three widths for each of two themes give six images, and width and theme are both in the
        // file name so none overwrites another.
        for (const auto& [name, width] : {std::pair{"wide", 1100}, std::pair{"medium", 700}, std::pair{"narrow", 360}}) {
            // Each round starts with a new window without a layout, so the first place() call
            // creates the column again.
            makeWindow(test::kitTheme(id), QSize(width, 420));
            place<RememberedSessionRow>(entry);
            place<RememberedSessionRow>(local, true);
            place<OtherDeviceRow>(otherSession(QStringLiteral("a"), true, true, SessionPersistence::tmux));
            auto* hovered = place<OtherDeviceRow>(otherSession(QStringLiteral("b"), true, false, SessionPersistence::none));
            place<OtherDeviceRow>(otherSession(QStringLiteral("c"), false, false, SessionPersistence::tmux,
                                               {QStringLiteral("pair"), QStringLiteral("review")}));
            place<OtherDeviceRow>(otherSession(QStringLiteral("d"), true, false, SessionPersistence::tmux), true);
            auto* tiles = new QHBoxLayout();
            tiles->addWidget(RailTile::previous(*container, entry, window.get()));
            tiles->addWidget(RailTile::otherDevice(*container, otherSession(QStringLiteral("e"), true, false, SessionPersistence::tmux), window.get()));
            tiles->addWidget(RailTile::kept(*container, 2, window.get()));
            // The tiles get their fixed width before the stretch is added. A stretch is a layout
            // item without a widget, so itemAt(i)->widget() would be null for it in this loop.
            for (int i = 0; i < tiles->count(); ++i) {
                tiles->itemAt(i)->widget()->setFixedWidth(40);
            }
            tiles->addStretch(1);
            static_cast<QVBoxLayout*>(window->layout())->addLayout(tiles);
            static_cast<QVBoxLayout*>(window->layout())->addStretch(1);
            // The layout has to be final before the pointer moves, or the mapped position could
            // miss the row.
            window->layout()->activate();
            QCoreApplication::processEvents();
            // Puts the pointer over one row so that its hover look is part of the image, and the
            // events are processed before grabbing so that it is drawn.
            QTest::mouseMove(window->windowHandle(), hovered->mapTo(window.get(), QPoint(60, 10)));
            QCoreApplication::processEvents();
            const QImage image = window->grab().toImage();
            ASSERT_TRUE(image.save(out.filePath(
                QStringLiteral("rail_rows_%1_%2.png").arg(QString::fromLatin1(name), QString::fromLatin1(id)))));
        }
    }
}

} // namespace
} // namespace qm
