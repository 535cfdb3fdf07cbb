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
#include <QVBoxLayout>

namespace qm {
namespace {

class EditorSidebarTest : public test::KitTest {
protected:
    void start(bool fullWidth = false)
    {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localPrefsProvider.overrideWithValue(std::shared_ptr<LocalPrefs>(std::make_shared<SharedPrefsLocalPrefs>(
                [store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); })))});
        test::waitForTask(container->notifier(editorSidebarWidthProvider).whenLoaded());
        test::waitForTask(container->notifier(editorFavoritesProvider).whenLoaded());
        EditorSidebar::Content content;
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
        content.newFile = [this] { calls << QStringLiteral("file"); };
        content.newFolder = [this] { calls << QStringLiteral("folder"); };
        content.openPin = [this](const EditorPin& pin) { calls << pin.key(); };
        sidebar = new EditorSidebar(*container, content, fullWidth, window.get());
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
        delete sidebar;
        container.reset();
        test::KitTest::TearDown();
    }
    bool shown(const char* name) const
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* w = sidebar->findChild<QWidget*>(QString::fromLatin1(name));
        return w != nullptr && w->isVisible();
    }
    void drag(double dx)
    {
        QWidget* h = sidebar->handle();
        ASSERT_NE(h, nullptr);
        const QPoint start(3, 10);
        QTest::mousePress(h, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start) + QPointF(dx, 0), h->mapToGlobal(QPointF(start) + QPointF(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h, &move);
        QTest::mouseRelease(h, Qt::LeftButton, {}, start + QPoint(static_cast<int>(dx), 0));
        QCoreApplication::processEvents();
    }
    std::optional<QString> stored(const char* key) { return memory->string(QStringLiteral("qm.") + QLatin1String(key)); }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::unique_ptr<state::ProviderContainer> container;
    EditorSidebar* sidebar = nullptr;
    QStringList calls;
};

TEST_F(EditorSidebarTest, DraggingTheHandleIsClampedAndStoredWhenItEnds)
{
    start();
    QWidget* column = sidebar->findChild<QmTabs*>(QStringLiteral("editor-sidebar-tabs"))->parentWidget();
    EXPECT_EQ(column->width(), 264);
    drag(400);
    EXPECT_EQ(container->read(editorSidebarWidthProvider), 480);
    EXPECT_EQ(stored("editorSidebarWidth"), QStringLiteral("480"));
    drag(-1000);
    EXPECT_EQ(container->read(editorSidebarWidthProvider), 220);
    QCoreApplication::processEvents();
    EXPECT_EQ(column->width(), 220);
}

TEST_F(EditorSidebarTest, FullWidthHasNoHandle)
{
    start(true);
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
    test::waitForTask(container->notifier(editorFavoritesProvider).pin(QStringLiteral("gone"), QStringLiteral("/srv")));
    EXPECT_TRUE(shown("editor-favorites"));
    auto* local = sidebar->findChild<QmInteractive*>(QStringLiteral("editor-pin-local:/work/app"));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->accessibleName(), QStringLiteral("app"));
    local->activate();
    auto* gone = sidebar->findChild<QmInteractive*>(QStringLiteral("editor-pin-gone:/srv"));
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->hasOnTap()) << "a pin whose host is gone does nothing on click";
    EXPECT_EQ(calls, QStringList{"local:/work/app"});

    QDir out(QDir::current().filePath(QStringLiteral("editor_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    saveShot(out, QStringLiteral("sidebar_pins_graphite"));
}

TEST(EditorSidebar, TheExplorerIsShownFirstAndOnRequest)
{
    state::ProviderContainer container;
    EXPECT_EQ(container.read(editorSidebarTabProvider), EditorSidebarTab::explorer);
    container.notifier(editorSidebarTabProvider).select(EditorSidebarTab::github);
    EXPECT_EQ(container.read(editorSidebarTabProvider), EditorSidebarTab::github);
    showEditorExplorer(container);
    EXPECT_EQ(container.read(editorSidebarTabProvider), EditorSidebarTab::explorer);
}

} // namespace
} // namespace qm
