/*
 * Drives an EditorSidebar built over a provider container whose vault and preferences live in
 * memory, and checks what it shows, emits and stores. The fixture builds the container, waits for
 * the stored width and pins to load, then mounts the sidebar in the test window. Tests act through
 * synthetic mouse events, activated controls or the providers, and read back from the container,
 * from widgets found by object name and from the preferences. The preferences belong to the
 * fixture and outlive the container, so a test can tear down sidebar and container and start again
 * to see what persisted.
 */
#include "../../kit/kit_fixture.h"

#include "platform/memory_preferences.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/app/test_engine.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_sidebar.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qm {
namespace {

class EditorSidebarTest : public test::KitTest {
protected:
    // Can run again in one test once the sidebar is deleted and the container reset: both are
    // rebuilt over the same vault and memory.
    void start(bool fullWidth = false)
    {
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localPrefsProvider.overrideWithValue(std::shared_ptr<LocalPrefs>(std::make_shared<SharedPrefsLocalPrefs>(
                [store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); })))});
        // Both notifiers load asynchronously. Waiting here lets the sidebar be built from loaded
        // values and keeps a test's own changes from running ahead of the load.
        test::waitForTask(container->notifier(editorSidebarWidthProvider).whenLoaded());
        test::waitForTask(container->notifier(editorFavoritesProvider).whenLoaded());
        EditorSidebar::Content content;
        // Plain labels fill the tabs; their object names are what shown() looks for.
        content.explorer = [](QWidget* parent) {
            auto* w = new QLabel(QStringLiteral("tree"), parent);
            w->setObjectName(QStringLiteral("explorer-content"));
            return w;
        };
        content.servers = [](QWidget* parent) {
            auto* w = new QLabel(QStringLiteral("servers"), parent);
            w->setObjectName(QStringLiteral("servers-content"));
            return w;
        };
        sidebar = new EditorSidebar(*container, content, fullWidth, window.get());
        // Each signal leaves one word or pin key in calls, so a test can check order and count as
        // well as arrival.
        QObject::connect(sidebar, &EditorSidebar::newFileAsked, sidebar, [this] { calls << QStringLiteral("file"); });
        QObject::connect(sidebar, &EditorSidebar::newFolderAsked, sidebar, [this] { calls << QStringLiteral("folder"); });
        QObject::connect(sidebar, &EditorSidebar::pinOpened, sidebar, [this](const EditorPin& pin) { calls << pin.key(); });
        // The window keeps its layout across a second start(), so it is made only once.
        if (window->layout() == nullptr) {
            window->setLayout(new QVBoxLayout);
            window->layout()->setContentsMargins(0, 0, 0, 0);
        }
        window->layout()->addWidget(sidebar);
        sidebar->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The sidebar was given a reference to *container, so it goes first. Deleting it also
        // takes it off its parent window, which then won't delete it again.
        delete sidebar;
        container.reset();
        test::KitTest::TearDown();
    }
    // True only when the named child exists and is visible along with its ancestors, so a
    // destroyed widget and one on a hidden page both count as not shown.
    bool shown(const char* name) const
    {
        // processEvents() does not deliver deferred deletes. They are sent by hand, or findChild()
        // could still return a widget already replaced in a rebuild.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* w = sidebar->findChild<QWidget*>(QString::fromLatin1(name));
        return w != nullptr && w->isVisible();
    }
    // Drags the handle sideways by dx pixels, positive to the right, as one press, one move and
    // one release.
    void drag(double dx)
    {
        QWidget* h = sidebar->handle();
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_NE(h, nullptr);
        const QPoint start(3, 10);
        QTest::mousePress(h, Qt::LeftButton, {}, start);
        // Built by hand so that the move carries the held left button and a global position
        // matching the local one.
        QMouseEvent move(QEvent::MouseMove, QPointF(start) + QPointF(dx, 0), h->mapToGlobal(QPointF(start) + QPointF(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h, &move);
        QTest::mouseRelease(h, Qt::LeftButton, {}, start + QPoint(static_cast<int>(dx), 0));
        QCoreApplication::processEvents();
    }
    // Reads the memory store directly, past the container, so a match proves the value was written
    // and not merely held in a provider.
    std::optional<QString> stored(const char* key) { return memory->string(QStringLiteral("qm.") + QLatin1String(key)); }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::unique_ptr<providers::ProviderContainer> container;
    // A test that deletes this itself must set it to null, or TearDown() would delete it twice.
    EditorSidebar* sidebar = nullptr;
    QStringList calls;
};

TEST_F(EditorSidebarTest, DraggingTheHandleIsClampedAndStoredWhenItEnds)
{
    start();
    QWidget* column = sidebar->findChild<QmTabs*>(QStringLiteral("editor-sidebar-tabs"))->parentWidget();
    // Nothing is stored yet, so this is the starting width.
    EXPECT_EQ(column->width(), 264);
    // 264 + 400 = 664 is past the upper limit, so 480 is kept and stored as decimal text.
    drag(400);
    EXPECT_EQ(container->read(editorSidebarWidthProvider), 480);
    EXPECT_EQ(stored("editorSidebarWidth"), QStringLiteral("480"));
    // 480 - 1000 is below zero, so the width stops at the lower limit, 220.
    drag(-1000);
    EXPECT_EQ(container->read(editorSidebarWidthProvider), 220);
    // The provider already has the new value; the column's width() follows once the layout has
    // handled its events.
    QCoreApplication::processEvents();
    EXPECT_EQ(column->width(), 220);
}

TEST_F(EditorSidebarTest, FullWidthHasNoHandle)
{
    start(true);
    // Checked through the accessor and by object name, so a handle that exists but is not reported
    // would fail too.
    EXPECT_EQ(sidebar->handle(), nullptr);
    EXPECT_EQ(sidebar->findChild<QWidget*>(QStringLiteral("editor-sidebar-handle")), nullptr);
}

TEST_F(EditorSidebarTest, ActionsAndPinsOnlyOnTheExplorerTab)
{
    start();
    EXPECT_TRUE(shown("editor-new-file"));
    EXPECT_TRUE(shown("explorer-content"));
    EXPECT_FALSE(shown("editor-favorites")) << "no pin: no panel";
    sidebar->findChild<QmInteractive*>(QStringLiteral("editor-new-file"))->activate();
    sidebar->findChild<QmInteractive*>(QStringLiteral("editor-new-folder"))->activate();
    EXPECT_EQ(calls, (QStringList{"file", "folder"}));

    // The tab is switched through its provider, with no click: the sidebar has to follow the
    // state.
    container->notifier(editorSidebarTabProvider).select(EditorSidebarTab::servers);
    EXPECT_FALSE(shown("editor-new-file"));
    EXPECT_TRUE(shown("servers-content"));
    showEditorExplorer(*container);
    EXPECT_TRUE(shown("editor-new-file"));
}

TEST_F(EditorSidebarTest, PinsListAndOpen)
{
    vault->setStatus(VaultStatus::unlocked);
    start();
    test::waitForTask(container->notifier(editorFavoritesProvider).pin(std::nullopt, QStringLiteral("/work/app")));
    // A pin's key is the host's id, or "local" when there is none, then a colon and the path: here
    // gone:/srv. This test adds no host with that id.
    test::waitForTask(container->notifier(editorFavoritesProvider).pin(QStringLiteral("gone"), QStringLiteral("/srv")));
    EXPECT_TRUE(shown("editor-favorites"));
    auto* local = sidebar->findChild<QmInteractive*>(QStringLiteral("editor-pin-local:/work/app"));
    ASSERT_NE(local, nullptr);
    // The name is the last segment of the path: /work/app gives app.
    EXPECT_EQ(local->accessibleName(), QStringLiteral("app"));
    local->activate();
    auto* gone = sidebar->findChild<QmInteractive*>(QStringLiteral("editor-pin-gone:/srv"));
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->hasOnTap()) << "a pin whose host is gone does nothing on click";
    // The pin without a host was only asked whether it has a handler, so the local one is the
    // single entry.
    EXPECT_EQ(calls, QStringList{"local:/work/app"});

    QDir out(QDir::current().filePath(QStringLiteral("editor_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    saveShot(out, QStringLiteral("sidebar_pins_graphite"));
}

// Rows are dragged from anywhere on them; the drop's final index is what the order keeps, on this
// device, and a drag never opens the pin.
TEST_F(EditorSidebarTest, DroppingAPinReordersTheListAndStoresTheOrder)
{
    start();
    window->resize(320, 700);
    for (const char* path : {"/a", "/b", "/c"}) {
        test::waitForTask(container->notifier(editorFavoritesProvider).pin(std::nullopt, QString::fromLatin1(path)));
    }
    const auto order = [&] {
        QStringList keys;
        for (const EditorPin& pin : container->read(editorFavoritesProvider)) {
            keys << pin.key();
        }
        return keys;
    };
    // A new pin goes to the top: pinning /a, /b, /c lists c, b, a.
    ASSERT_EQ(order(), (QStringList{"local:/c", "local:/b", "local:/a"}));
    // Looks the row up anew on each call, after pending deletes, because a reorder may replace the
    // row widgets.
    const auto row = [&](const QString& key) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return sidebar->findChild<QmInteractive*>(QStringLiteral("editor-pin-") + key);
    };
    // Presses the row at its middle, moves by `dy` in steps as a hand does, lets go.
    const auto dragRow = [&](const QString& key, int dy) {
        QmInteractive* r = row(key);
        ASSERT_NE(r, nullptr);
        const QPoint start(r->width() / 2, r->height() / 2);
        // The pointer's place on the screen: the row moves under it.
        const QPointF origin = r->mapToGlobal(QPointF(start));
        QTest::mousePress(r, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 4; ++step) {
            // Dividing by 4.0 keeps fractions: a dy of 90 gives 22.5, 45, 67.5 and 90. The local
            // position is worked out again at each step from the global one.
            const QPointF global = origin + QPointF(0, dy * step / 4.0);
            QMouseEvent move(QEvent::MouseMove, r->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(r, &move);
        }
        QTest::mouseRelease(r, Qt::LeftButton, {}, r->mapFromGlobal(origin + QPointF(0, dy)).toPoint());
        QCoreApplication::processEvents();
    };
    // Distances are counted in row heights, so the cases hold whatever height the theme gives a
    // row.
    const int h = row(QStringLiteral("local:/c"))->height();

    struct Case {
        QString key;
        int dy;
        QStringList expected;
    };
    // The cases share one list and each starts from the order the last one left, so they can't be
    // rearranged: c b a, then b a c, a b c, c a b, and no change. With a row of 40 the moves are
    // 100, 60, -100 and 10 pixels.
    const std::vector<Case> cases{
        // The first below the last: old index 0, final index 2.
        {"local:/c", 2 * h + h / 2, {"local:/b", "local:/a", "local:/c"}},
        // The first below the second: the two swap.
        {"local:/b", h + h / 2, {"local:/a", "local:/b", "local:/c"}},
        // The last above the first.
        {"local:/c", -2 * h - h / 2, {"local:/c", "local:/a", "local:/b"}},
        // Let go near where it was: nothing moves.
        {"local:/a", h / 4, {"local:/c", "local:/a", "local:/b"}},
    };
    for (const Case& c : cases) {
        dragRow(c.key, c.dy);
        EXPECT_EQ(order().join(' ').toStdString(), c.expected.join(' ').toStdString()) << c.key.toStdString() << " by " << c.dy;
        ASSERT_TRUE(row(c.expected[0]) && row(c.expected[2]));
        EXPECT_LT(row(c.expected[0])->y(), row(c.expected[2])->y()) << "the rows are shown in the new order";
    }
    // The last case moved nothing, so the stored JSON array still holds the order from the third.
    EXPECT_EQ(stored("editorFavoritesOrder"), QStringLiteral(R"(["local:/c","local:/a","local:/b"])"));
    EXPECT_TRUE(calls.isEmpty()) << "a drag is not a click";

    // The order survives the notifier being built again from what was stored.
    delete sidebar;
    // Sidebar before container, as in TearDown(). The memory store stays, so the next start() can
    // only get this order from it.
    sidebar = nullptr;
    container.reset();
    start();
    EXPECT_EQ(order().join(' ').toStdString(), "local:/c local:/a local:/b");
}

TEST_F(EditorSidebarTest, TheFavouritesListIsSizedToItsRowsUpToItsCapThenScrolls)
{
    start();
    window->resize(320, 900);
    const auto list = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return sidebar->findChild<QScrollArea*>(QStringLiteral("editor-favorites-list"));
    };
    test::waitForTask(container->notifier(editorFavoritesProvider).pin(std::nullopt, QStringLiteral("/p0")));
    test::waitForTask(container->notifier(editorFavoritesProvider).pin(std::nullopt, QStringLiteral("/p1")));
    ASSERT_TRUE(list());
    const int rowHeight = sidebar->findChild<QmInteractive*>(QStringLiteral("editor-pin-local:/p0"))->height();
    EXPECT_EQ(list()->height(), 2 * rowHeight);
    // A maximum of 0 means there is nothing to scroll: both rows fit.
    EXPECT_EQ(list()->verticalScrollBar()->maximum(), 0);

    // Ten more pins make twelve, enough to pass the cap.
    for (int i = 2; i < 12; ++i) {
        test::waitForTask(container->notifier(editorFavoritesProvider).pin(std::nullopt, QStringLiteral("/p%1").arg(i)));
    }
    ASSERT_TRUE(list());
    EXPECT_EQ(list()->height(), EditorFavoritesPanel::kListCap);
    EXPECT_GT(list()->verticalScrollBar()->maximum(), 0) << "the rows past the cap are reached by scrolling";
    // The explorer keeps the rest of the column.
    EXPECT_TRUE(shown("explorer-content"));
}

TEST(EditorSidebar, TheExplorerIsShownFirstAndOnRequest)
{
    // A container without overrides is enough, since the tab choice is read and changed here
    // without a widget.
    providers::ProviderContainer container;
    EXPECT_EQ(container.read(editorSidebarTabProvider), EditorSidebarTab::explorer);
    container.notifier(editorSidebarTabProvider).select(EditorSidebarTab::github);
    EXPECT_EQ(container.read(editorSidebarTabProvider), EditorSidebarTab::github);
    showEditorExplorer(container);
    EXPECT_EQ(container.read(editorSidebarTabProvider), EditorSidebarTab::explorer);
}

} // namespace
} // namespace qm
