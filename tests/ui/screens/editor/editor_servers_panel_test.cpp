/*
 * Checks how the editor's server list and source list turn vault contents into rows, and what
 * those rows report when used. One plain test feeds hosts and groups straight to
 * editorServerSections, while the fixtures build a real panel over a provider container whose
 * engine is a test vault. Signals from the panel are written as short strings into taps, so a test
 * compares one joined string to check both targets and order. Vault contents, and its status where
 * a test needs it unlocked, are set before the panel starts, except where a later unlock is the
 * point. Some tests also save screenshots, rebuilding window, container and panel for each shot.
 */
#include "editor_shots.h"

#include "support/screen_checks.h"
#include "support/wait.h"
#include "ui/app/test_engine.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_servers_panel.h"
#include "ui/state/providers.h"
#include "ui/state/local_prefs.h"
#include "ui/state/settings_controller.h"
#include "support/wait_task.h"
#include "platform/memory_preferences.h"

#include <QLabel>

#include <QDir>
#include <QVBoxLayout>

namespace qm {
namespace {

// The group is only an id and need not match an existing GroupItem, which lets a test build a host
// whose group is gone.
HostItem host(const char* id, const char* label, const char* address, std::optional<QString> group = {})
{
    HostItem h;
    h.id = QString::fromLatin1(id);
    h.label = QString::fromLatin1(label);
    h.address = QString::fromLatin1(address);
    h.groupId = std::move(group);
    return h;
}
GroupItem group(const char* id, const char* label, int order, std::optional<GroupColor> color = {})
{
    GroupItem g;
    g.id = QString::fromLatin1(id);
    g.label = QString::fromLatin1(label);
    g.sortOrder = order;
    g.color = color;
    return g;
}

// Sections as "group: host host", "None" for the hosts without one.
QStringList describe(const std::vector<EditorServerSection>& sections)
{
    QStringList out;
    for (const auto& s : sections) {
        QStringList ids;
        for (const auto& h : s.hosts) {
            ids << h.id;
        }
        // The parentheses matter: + binds tighter than ?:, so without them only the "None" branch
        // would get the colon and the ids.
        out << (s.group ? s.group->id : QStringLiteral("None")) + QStringLiteral(": ") + ids.join(QLatin1Char(' '));
    }
    return out;
}

TEST(EditorServerSections, FilterSortAndGroup)
{
    const std::vector<GroupItem> groups{group("g2", "Prod", 0), group("g1", "Dev", 1), group("g3", "Empty", 2)};
    // Labels are chosen so the sort shows. In g2, "admin" must come before "Api", which a
    // case-sensitive sort would reverse. h3 names a group that is not in the list, so it joins h4
    // under None. Prod precedes Dev because of its sort order 0, not its label, and g3 has no
    // host, so no expected result contains it.
    const std::vector<HostItem> hosts{host("h1", "web", "10.0.0.1", QStringLiteral("g1")),
                                      host("h2", "Api", "api.example.org", QStringLiteral("g2")),
                                      host("h3", "db", "10.0.0.9", QStringLiteral("deleted")),
                                      host("h4", "Cache", "10.0.0.4"),
                                      host("h5", "admin", "10.0.0.5", QStringLiteral("g2"))};
    struct Case {
        QString filter;
        QStringList expected;
    };
    for (const Case& c : std::vector<Case>{
             {"", {"g2: h5 h2", "g1: h1", "None: h4 h3"}},
             {"  EXAMPLE ", {"g2: h2"}},       // only the address matches
             {"10.0.0.9", {"None: h3"}},        // a deleted group counts as none
             {"nothing", {}},
         }) {
        EXPECT_EQ(describe(editorServerSections(hosts, groups, c.filter)), c.expected) << c.filter.toStdString();
    }
}

class EditorServersPanelTest : public test::KitTest {
protected:
    // Can run more than once in a test, but the old panel must be deleted first: assigning
    // container destroys the previous one, which that panel was built on. The vault is shared, so
    // its items and status carry over to the new container.
    void start()
    {
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localMachineNameProvider.overrideWithValue(QStringLiteral("devbox"))});
        panel = new EditorServersPanel(*container, window.get());
        QObject::connect(panel, &EditorServersPanel::localOpened, panel, [this] { taps << QStringLiteral("local"); });
        QObject::connect(panel, &EditorServersPanel::hostOpened, panel, [this](const HostItem& h) { taps << h.id; });
        QObject::connect(panel, &EditorServersPanel::hostMenuAsked, panel,
                         [this](const HostItem& h, QPoint) { taps << QStringLiteral("menu:") + h.id; });
        // A widget takes only one layout, so one is installed just for a window that has none yet.
        if (window->layout() == nullptr) {
            window->setLayout(new QVBoxLayout);
            window->layout()->setContentsMargins(0, 0, 0, 0);
        }
        window->layout()->addWidget(panel);
        panel->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The panel goes before the container it was given by reference. Deleting it also removes
        // it from its parent window, so the window will not delete it a second time.
        delete panel;
        container.reset();
        test::KitTest::TearDown();
    }
    QmInteractive* row(const QString& key) const { return panel->findChild<QmInteractive*>(key); }
    // Rows discarded with deleteLater can still be found by name until their deferred delete runs,
    // and processEvents alone may not run it. Both flushes therefore come before the lookup, which
    // also keeps row() from returning a pointer that is about to die.
    bool visible(const QString& key) const
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* r = row(key);
        return r != nullptr && r->isVisible();
    }
    // Gives one host in a group and one without, so both kinds of section appear. It does not
    // touch the vault status; a test that wants hosts listed must unlock separately.
    void seed()
    {
        vault->arrive(VaultItem(group("g1", "Dev", 0, GroupColor::teal)));
        vault->arrive(VaultItem(host("h1", "web", "10.0.0.1", QStringLiteral("g1"))));
        vault->arrive(VaultItem(host("h2", "db", "db.internal")));
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::unique_ptr<providers::ProviderContainer> container;
    EditorServersPanel* panel = nullptr;
    QStringList taps;
};

TEST_F(EditorServersPanelTest, FilterHidesThisComputerAndRowsAct)
{
    vault->setStatus(VaultStatus::unlocked);
    seed();
    start();
    EXPECT_TRUE(visible(QStringLiteral("editor-servers-local")));
    EXPECT_EQ(row(QStringLiteral("editor-servers-local"))->accessibleName(), QStringLiteral("devbox"));
    row(QStringLiteral("editor-servers-local"))->activate();
    row(QStringLiteral("editor-server-h1"))->activate();
    row(QStringLiteral("editor-server-h2"))->setFocus();
    // The menu key on a focused row must reach hostMenuAsked, so the host menu works without a
    // mouse.
    QTest::keyClick(row(QStringLiteral("editor-server-h2")), Qt::Key_Menu);
    EXPECT_EQ(taps.join(QLatin1Char(',')).toStdString(), "local,h1,menu:h2");

    panel->filterField()->focusEditor();
    // "internal" occurs only in h2's address, db.internal. The row for this computer must vanish
    // too, as it is not exempt from the filter.
    QTest::keyClicks(panel->filterField()->editor(), QStringLiteral("internal"));
    EXPECT_FALSE(visible(QStringLiteral("editor-servers-local")));
    EXPECT_FALSE(visible(QStringLiteral("editor-server-h1")));
    EXPECT_TRUE(visible(QStringLiteral("editor-server-h2")));
    // Select all and delete empties the field, which must bring the local row back.
    QTest::keyClick(panel->filterField()->editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(panel->filterField()->editor(), Qt::Key_Backspace);
    EXPECT_TRUE(visible(QStringLiteral("editor-servers-local")));
}

TEST_F(EditorServersPanelTest, LockedVaultListsNoHostAndAnUnlockRebuilds)
{
    seed();
    start();
    EXPECT_TRUE(visible(QStringLiteral("editor-servers-local")));
    EXPECT_FALSE(visible(QStringLiteral("editor-server-h1")));
    // The same panel is kept, with no second start(), so h1 can only appear if the panel reacts to
    // the status change.
    vault->setStatus(VaultStatus::unlocked);
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible(QStringLiteral("editor-server-h1")));
}

TEST_F(EditorServersPanelTest, ScreenshotsAtThreeWidthsInTwoThemes)
{
    vault->setStatus(VaultStatus::unlocked);
    seed();
    vault->arrive(VaultItem(host("h3", "a-rather-long-host-label-for-the-sidebar", "very-long-address.example.org")));
    const QDir out = test::editorShotsFolder();
    test::forEditorShots(500, [&](const char* theme, const QString& suffix, QSize size) {
        // The panel is a child of the window and uses the container, so it is removed before
        // makeWindow and start() replace them.
        delete panel;
        panel = nullptr;
        makeWindow(test::kitTheme(theme), size);
        window->setAutoFillBackground(true);
        start();
        saveShot(out, QStringLiteral("servers_") + suffix);
        // The long label and address of h3 must not push its row past the window edge at any of
        // the sizes.
        EXPECT_TRUE(test::fullyInside(row(QStringLiteral("editor-server-h3")), window.get()));
    });
}

// Reuses the vault, container and taps of the base fixture but never calls start(), so panel stays
// null and deleting it in the base TearDown does nothing.
class EditorSourcesPanelTest : public EditorServersPanelTest {
protected:
    void startSources()
    {
        // Recents are stored as a JSON array of paths, and must be in place before the container
        // loads them.
        memory->setValue(QStringLiteral("qm.editorLocalRecents"), PrefValue(QStringLiteral(R"(["/work/app","/tmp/x"])")));
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localMachineNameProvider.overrideWithValue(QStringLiteral("devbox")),
            localPrefsProvider.overrideWithValue(std::shared_ptr<LocalPrefs>(std::make_shared<SharedPrefsLocalPrefs>(
                [store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); })))});
        // Loading is asynchronous; waiting here means the panel is built with the recents already
        // known.
        test::waitForTask(container->notifier(editorLocalRecentsProvider).whenLoaded());
        sources = new EditorSourcesPanel(*container, window.get());
        QObject::connect(sources, &EditorSourcesPanel::localOpened, sources,
                         [this](const std::optional<QString>& f) { taps << f.value_or(QStringLiteral("pick")); });
        QObject::connect(sources, &EditorSourcesPanel::hostOpened, sources, [this](const HostItem& h) { taps << h.id; });
        if (window->layout() == nullptr) {
            window->setLayout(new QVBoxLayout);
            window->layout()->setContentsMargins(0, 0, 0, 0);
        }
        window->layout()->addWidget(sources);
        sources->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        delete sources;
        EditorServersPanelTest::TearDown();
    }
    QmInteractive* source(const QString& key) const { return sources->findChild<QmInteractive*>(key); }

    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    EditorSourcesPanel* sources = nullptr;
};

TEST_F(EditorSourcesPanelTest, ListsThisComputerRecentsAndHostsByLabel)
{
    vault->setStatus(VaultStatus::unlocked);
    seed();
    startSources();
    ASSERT_NE(source(QStringLiteral("editor-source-local")), nullptr);
    EXPECT_EQ(source(QStringLiteral("editor-source-local"))->accessibleName(), QStringLiteral("devbox: open a folder…"));
    // The row is found by its full path but announces only the last part: /work/app reads as
    // "app".
    EXPECT_EQ(source(QStringLiteral("editor-recent-/work/app"))->accessibleName(), QStringLiteral("app"));
    source(QStringLiteral("editor-source-local"))->activate();
    source(QStringLiteral("editor-recent-/tmp/x"))->activate();
    source(QStringLiteral("editor-source-host-h2"))->activate();
    EXPECT_EQ(taps.join(QLatin1Char(',')).toStdString(), "pick,/tmp/x,h2");
    // Looked up as a plain QWidget because source() finds only QmInteractive rows.
    EXPECT_NE(sources->findChild<QWidget*>(QStringLiteral("editor-source-cloud")), nullptr);

    const QDir out = test::editorShotsFolder();
    test::forEditorShots(560, [&](const char* theme, const QString& suffix, QSize size) {
        delete sources;
        sources = nullptr;
        makeWindow(test::kitTheme(theme), size);
        window->setAutoFillBackground(true);
        startSources();
        saveShot(out, QStringLiteral("sources_") + suffix);
    });
}

TEST_F(EditorSourcesPanelTest, LockedVaultShowsOnlyTheLocalRowsAndTheCloudNote)
{
    seed();
    startSources();
    EXPECT_NE(source(QStringLiteral("editor-source-local")), nullptr);
    EXPECT_EQ(source(QStringLiteral("editor-source-host-h1")), nullptr);
    // With h1 and h2 in the vault but not listed, the hint to add a host would be wrong, so no
    // label may show it.
    for (QLabel* label : sources->findChildren<QLabel*>()) {
        EXPECT_NE(label->text(), QStringLiteral("No host in the vault: add one in the Library."));
    }
}

} // namespace
} // namespace qm
