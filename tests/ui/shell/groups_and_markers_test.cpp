/*
 * Runs the group editor, the groups manager, the delete prompt, the menus, the command palette and
 * the session marker in a test window over a vault kept in a temporary folder. Tests fill the
 * vault through the fixture, start a screen as a coroutine task, drive it with clicks and keys,
 * then wait for the task and read the vault back. The task has to be started before the input and
 * awaited after it, because it finishes only once the dialog or menu has closed. The fixture's
 * clock moves only when a test moves it, so an unchanged `updatedAt` shows that a group was not
 * written again.
 */
#include "ui/screens/parc/groups_screens.h"
#include "ui/shell/command_palette.h"
#include "ui/shell/session_marker.h"

#include "shell_fakes.h"
#include "ui/state/providers.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "core/group_ops.h"
#include "vault/local_vault_fixture.h"

#include <QDir>
#include "support/settle.h"

namespace qm {
namespace {

// Group screens over a real vault in a temporary folder.
class GroupScreensTest : public test::KitTest {
protected:
    // The base fixture is set up first, then the folder is checked, since the vault's store is
    // built on its path.
    void SetUp() override
    {
        test::KitTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                                    std::make_shared<FakeLocalAuthentication>());
        // The vault takes its time from `time`, so tests decide which timestamp a later write
        // gets.
        vault = std::make_shared<LocalVault>(QStringLiteral("test-box"), quickUnlock, QStringLiteral("Unlock"),
                                             std::make_shared<FileVaultStore>(dir.path()), time.clock());
        test::waitForTask(vault->init());
        // The vault is created with a passphrase before any test runs, so `group()` and `host()`
        // can write at once.
        test::waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
        // Screens look up their services through `engineProvider`; the override makes them work on
        // the same vault that the tests read back.
        auto services = test::bundleWith(vault);
        services.sessions = std::make_shared<test::FakeSessionManager>();
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services)});
    }
    // Widgets waiting for deleteLater() are destroyed first, while the container they were given a
    // reference to still exists. The container is released last for the same reason.
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::KitTest::TearDown();
        container.reset();
    }

    // Stores a group stamped with the present test time and returns the local copy. That copy does
    // not follow later changes; use `stored()` to see those.
    GroupItem group(const QString& id, const QString& label, std::optional<int> sortOrder = std::nullopt,
                    std::optional<GroupColor> color = std::nullopt)
    {
        GroupItem g;
        g.id = id;
        g.label = label;
        g.sortOrder = sortOrder;
        g.color = color;
        g.updatedAt = time.now;
        test::waitForTask(vault->upsert(std::make_shared<const VaultItem>(g)));
        return g;
    }
    // The id doubles as the label. A host with no `groupId` is ungrouped.
    void host(const QString& id, std::optional<QString> groupId)
    {
        HostItem h;
        h.id = id;
        h.label = id;
        h.address = QStringLiteral("10.0.0.1");
        h.groupId = groupId;
        test::waitForTask(vault->upsert(std::make_shared<const VaultItem>(h)));
    }
    // Reads the vault anew on each call and returns a copy, or nullopt when no group has the id,
    // which is how a test sees a deletion.
    std::optional<GroupItem> stored(const QString& id)
    {
        for (const auto& g : vault->allOf<GroupItem>()) {
            if (g->id == id) {
                return *g;
            }
        }
        return std::nullopt;
    }
    // Searches the whole widget tree by object name and by type, and gives null when nothing
    // matches both.
    template <typename T>
    T* find(const QString& name)
    {
        return window->findChild<T*>(name);
    }
    // ASSERT_TRUE needs a void function; a failure is recorded and returns from settle() only, not
    // from the calling test.
    void settle() { ASSERT_TRUE(test::waitForAnimations(*window)); }
    // Starts the editor; the task completes once it closes.
    QCoro::Task<std::optional<GroupItem>> startEditor(std::optional<GroupItem> g = std::nullopt)
    {
        // The call runs up to its first suspension, so the editor can be searched for after
        // settle() although the task is still pending.
        auto task = showGroupEditor(window.get(), *container, std::move(g));
        settle();
        return task;
    }
    // Writes a PNG into `palette_screenshots` under the working directory, creating the folder if
    // needed. The images are for looking at; no test compares them.
    void shoot(const QString& name)
    {
        QDir out(QDir::current().filePath(QStringLiteral("palette_screenshots")));
        out.mkpath(QStringLiteral("."));
        window->grab().toImage().save(out.filePath(name + QStringLiteral(".png")));
    }

    // Members are destroyed in reverse order, so the folder and the clock, declared first, outlive
    // the fixture's hold on the vault.
    QTemporaryDir dir;
    test::FakeVaultTime time;
    std::shared_ptr<LocalVault> vault;
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST_F(GroupScreensTest, BlankNameIsRefusedAndANewGroupSortsAfterOrderedOnes)
{
    group(QStringLiteral("g1"), QStringLiteral("zeta"), 0);
    group(QStringLiteral("g2"), QStringLiteral("Beta"));
    auto task = startEditor();
    auto* editor = find<GroupEditor>(QStringLiteral("group-editor"));
    ASSERT_NE(editor, nullptr);
    // Three spaces are not an empty string, so this covers the trimming as well as the missing
    // name.
    QTest::keyClicks(editor->nameField()->editor(), QStringLiteral("   "));
    editor->save();
    settle();
    ASSERT_NE(find<GroupEditor>(QStringLiteral("group-editor")), nullptr);
    EXPECT_NE(editor->nameField()->findChild<QWidget*>(), nullptr);
    // Looks through both label classes, so the check does not depend on which one the field uses
    // for its error. Hidden labels do not count.
    const auto errorShown = [&] {
        for (auto* label : editor->findChildren<QmElidedLabel*>()) {
            if (label->isVisible() && label->text() == QStringLiteral("Give the group a name.")) {
                return true;
            }
        }
        for (auto* label : editor->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == QStringLiteral("Give the group a name.")) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(errorShown());
    // One typed character is enough to take the error away, with no second save.
    QTest::keyClicks(editor->nameField()->editor(), QStringLiteral("a"));
    EXPECT_FALSE(errorShown());
    // Replaces the whole text; the spaces on both sides must be gone from the stored label.
    editor->nameField()->controller()->setText(QStringLiteral("  alpha "));
    QTest::mouseClick(find<QWidget>(QStringLiteral("group-color-teal")), Qt::LeftButton);
    QTest::mouseClick(find<QWidget>(QStringLiteral("group-save")), Qt::LeftButton);
    const auto created = test::waitForTask(std::move(task));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->label, QStringLiteral("alpha"));
    EXPECT_EQ(created->color, GroupColor::teal);
    EXPECT_FALSE(created->sortOrder);
    QStringList order;
    for (const auto& g : GroupOps::sortedGroups(*vault)) {
        order.append(g.label);
    }
    // Groups with a sort order come first, the rest follow by name regardless of case: zeta has 0,
    // then alpha before Beta. A plain character comparison would put "Beta" before "alpha".
    EXPECT_EQ(order, (QStringList{QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("Beta")}));
}

TEST_F(GroupScreensTest, MarkerOnlyChangeRecoloursAndNoMarkerClears)
{
    const GroupItem g = group(QStringLiteral("g1"), QStringLiteral("web"), std::nullopt, GroupColor::rose);
    time.now = time.now + std::chrono::seconds(5);
    auto task = startEditor(g);
    EXPECT_NE(find<QWidget>(QStringLiteral("group-color-none")), nullptr);
    QTest::mouseClick(find<QWidget>(QStringLiteral("group-color-none")), Qt::LeftButton);
    QTest::mouseClick(find<QWidget>(QStringLiteral("group-save")), Qt::LeftButton);
    const auto result = test::waitForTask(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_EQ(stored(QStringLiteral("g1"))->label, QStringLiteral("web"));
    EXPECT_FALSE(stored(QStringLiteral("g1"))->color);

    // Unchanged: nothing stored, the toast still names the group.
    const UtcTime before = stored(QStringLiteral("g1"))->updatedAt;
    // The clock moves on so that a needless write would show up as a newer `updatedAt`.
    time.now = time.now + std::chrono::seconds(5);
    // Opens with the group as stored, because `g` still carries the rose marker and would not
    // count as unchanged.
    auto again = startEditor(*stored(QStringLiteral("g1")));
    QTest::mouseClick(find<QWidget>(QStringLiteral("group-save")), Qt::LeftButton);
    ASSERT_TRUE(test::waitForTask(std::move(again)));
    EXPECT_EQ(stored(QStringLiteral("g1"))->updatedAt, before);
    ASSERT_NE(QmToasts::current(), nullptr);
    EXPECT_EQ(QmToasts::current()->accessibleName(), QStringLiteral("web"));
}

TEST_F(GroupScreensTest, ReorderStoresOnlyGroupsWhoseOrderChanged)
{
    group(QStringLiteral("a"), QStringLiteral("a"));
    group(QStringLiteral("b"), QStringLiteral("b"));
    group(QStringLiteral("c"), QStringLiteral("c"));
    GroupsManager manager(*container, window.get());
    // The target index counts with the moved group taken out: a, b, c without a is b, c, and a put
    // in at 2 gives b, c, a.
    test::waitForTask(manager.reorder(0, 2));
    EXPECT_EQ(stored(QStringLiteral("b"))->sortOrder, 0);
    EXPECT_EQ(stored(QStringLiteral("c"))->sortOrder, 1);
    EXPECT_EQ(stored(QStringLiteral("a"))->sortOrder, 2);

    const UtcTime first = time.now;
    time.now = time.now + std::chrono::seconds(5);
    // From b, c, a the last group moves to index 1. b keeps order 0 and its old timestamp, while a
    // goes from 2 to 1 and c from 1 to 2.
    test::waitForTask(manager.reorder(2, 1)); // b, a, c
    EXPECT_EQ(stored(QStringLiteral("b"))->updatedAt, first);
    EXPECT_EQ(stored(QStringLiteral("a"))->sortOrder, 1);
    EXPECT_EQ(stored(QStringLiteral("c"))->sortOrder, 2);
    EXPECT_EQ(stored(QStringLiteral("a"))->updatedAt, time.now);
}

TEST_F(GroupScreensTest, DeleteAsksWithTheHostCountAndMovesHostsToUngrouped)
{
    const GroupItem g = group(QStringLiteral("g1"), QStringLiteral("db"));
    for (const QString& id : {QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3")}) {
        host(id, QStringLiteral("g1"));
    }
    auto task = confirmDeleteGroup(window.get(), *container, g);
    settle();
    auto* dialog = find<QWidget>(QStringLiteral("confirm-dialog"));
    ASSERT_NE(dialog, nullptr);
    bool bodyShown = false;
    for (auto* label : dialog->findChildren<QLabel*>()) {
        // The body must carry the number of hosts in this group, here the three stored above.
        bodyShown = bodyShown || label->text() == QStringLiteral("3 hosts will move to Ungrouped. No host is deleted.");
    }
    EXPECT_TRUE(bodyShown);
    QTest::mouseClick(find<QWidget>(QStringLiteral("confirm-ok")), Qt::LeftButton);
    EXPECT_TRUE(test::waitForTask(std::move(task)));
    EXPECT_FALSE(stored(QStringLiteral("g1")));
    // Deleting the group leaves all three hosts in the vault and only clears their `groupId`.
    const auto hosts = vault->allOf<HostItem>();
    EXPECT_EQ(hosts.size(), 3u);
    for (const auto& h : hosts) {
        EXPECT_FALSE(h->groupId);
    }
}

TEST_F(GroupScreensTest, ManagerIsASheetFrom600WideAndAPageBelow)
{
    group(QStringLiteral("g1"), QStringLiteral("web servers"), 0, GroupColor::blue);
    group(QStringLiteral("g2"), QStringLiteral("databases with a rather long name that does not fit"), 1, GroupColor::teal);
    group(QStringLiteral("g3"), QStringLiteral("lab"));
    host(QStringLiteral("h1"), QStringLiteral("g1"));
    host(QStringLiteral("h2"), std::nullopt);
    for (const char* theme : {"graphite", "papier"}) {
        // 600 and 599 sit on either side of the switch: at 600 the manager is still a sheet 440
        // wide, at 599 a page as wide as the window.
        for (const int width : {1100, 600, 599}) {
            makeWindow(test::kitTheme(theme), QSize(width, 640));
            QmRoute* route = openGroupsManager(window.get(), *container);
            ASSERT_NE(route, nullptr);
            ASSERT_TRUE(test::waitForAnimations(*window));
            auto* manager = find<QWidget>(QStringLiteral("groups-manager"));
            ASSERT_NE(manager, nullptr);
            ASSERT_NE(find<QWidget>(QStringLiteral("group-row-g2")), nullptr);
            EXPECT_NE(find<QWidget>(QStringLiteral("group-handle-g1")), nullptr);
            EXPECT_NE(find<QWidget>(QStringLiteral("groups-new-bottom")), nullptr);
            if (width >= 600) {
                EXPECT_NE(dynamic_cast<QmSheetRoute*>(route), nullptr);
                EXPECT_EQ(route->surface()->width(), 440);
            } else {
                EXPECT_EQ(dynamic_cast<QmSheetRoute*>(route), nullptr);
                EXPECT_EQ(route->surface()->width(), width);
            }
            shoot(QStringLiteral("groups_manager_%1_%2").arg(QString::fromLatin1(theme)).arg(width));
            // The route is closed and its animation finished before the next size is set up.
            route->pop();
            ASSERT_TRUE(test::waitForAnimations(*window));
        }
    }
}

TEST_F(GroupScreensTest, PaletteScreenshots)
{
    group(QStringLiteral("g1"), QStringLiteral("web"), 0);
    for (int i = 0; i < 12; ++i) {
        HostItem h;
        h.id = QStringLiteral("h%1").arg(i);
        h.label = i == 3 ? QStringLiteral("a host label long enough to be cut with an ellipsis at narrow widths")
                         : QStringLiteral("web-%1").arg(i);
        h.address = QStringLiteral("10.0.0.%1").arg(i);
        h.username = QStringLiteral("deploy");
        test::waitForTask(vault->upsert(std::make_shared<const VaultItem>(h)));
    }
    test::waitForTask(vault->upsert(std::make_shared<const VaultItem>(
        SnippetItem{QStringLiteral("sn"), {}, QStringLiteral("web restart"), QStringLiteral("systemctl restart nginx")})));
    for (const char* theme : {"graphite", "papier"}) {
        // The palette is at most 600 wide. Only the 420 window is narrower than that, so only
        // there is the top offset of 8 checked.
        for (const int width : {1100, 700, 420}) {
            makeWindow(test::kitTheme(theme), QSize(width, 640));
            CommandPaletteRoute* route = openCommandPalette(window.get(), *container);
            ASSERT_NE(route, nullptr);
            QTest::keyClicks(route->palette()->field()->editor(), QStringLiteral("web"));
            QTest::keyClick(route->palette()->field()->editor(), Qt::Key_Down);
            ASSERT_TRUE(test::waitForAnimations(*window));
            EXPECT_LE(route->surface()->width(), 600);
            if (width < 600) {
                EXPECT_EQ(route->surface()->y(), 8);
            }
            shoot(QStringLiteral("palette_%1_%2").arg(QString::fromLatin1(theme)).arg(width));
            route->pop();
            ASSERT_TRUE(test::waitForAnimations(*window));
        }
    }
}

TEST_F(GroupScreensTest, HeaderMenuOffersNewConnectionHereAndTheShortcutMenuOpensTheEditor)
{
    const GroupItem g = group(QStringLiteral("g1"), QStringLiteral("db"));
    std::optional<QString> newHostIn;
    auto task = showGroupMenu(window.get(), *container, g, window->mapToGlobal(QPoint(100, 100)),
                              [&](const GroupItem& in) { newHostIn = in.id; });
    settle();
    // The entry is reached by position, so adding or moving an entry in this menu changes what the
    // three key presses select.
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_Down);
    }
    press(Qt::Key_Return);
    test::waitForTask(std::move(task));
    EXPECT_EQ(newHostIn, std::optional<QString>(QStringLiteral("g1")));

    auto shortcut = showGroupsShortcutMenu(window.get(), *container, window->mapToGlobal(QPoint(100, 100)));
    settle();
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    // The editor opens from within the menu's task, so the test polls for it instead of expecting
    // it right after the key press.
    QTRY_VERIFY(find<GroupEditor>(QStringLiteral("group-editor")) != nullptr);
    // Cancelling closes the editor without storing anything, which is why one group is left at the
    // end.
    QTest::mouseClick(find<QWidget>(QStringLiteral("group-cancel")), Qt::LeftButton);
    test::waitForTask(std::move(shortcut));
    EXPECT_EQ(vault->allOf<GroupItem>().size(), 1u);
}

// Adds nothing to the fixture; it gives the marker and command field tests a suite name of their
// own.
class MarkerTest : public GroupScreensTest {};

TEST_F(MarkerTest, MarkerReportsItsBottomLeftCornerAndGrowsOnlyWhenNotCompact)
{
    auto* holder = new QWidget(window.get());
    holder->setGeometry(40, 30, 200, 40);
    holder->show();
    std::optional<QPoint> tapped;
    auto* marker = new SessionMarker(QmIcons::prompt(), 3, QStringLiteral("3 open sessions"), false, holder);
    QObject::connect(marker, &SessionMarker::tapped, [&](QPoint at) { tapped = at; });
    marker->move(10, 5);
    marker->resize(marker->sizeHint());
    marker->show();
    QTest::mouseClick(marker, Qt::LeftButton);
    ASSERT_TRUE(tapped);
    // The point is in window coordinates, 4 in from the marker's left edge and at its bottom: x is
    // 40 + 10 + 4 = 54, y is 35 plus the marker's height.
    EXPECT_EQ(*tapped, QPoint(40 + 10 + 4, 30 + 5 + marker->height()));
    EXPECT_EQ(marker->accessibleName(), QStringLiteral("3 open sessions"));
    EXPECT_FALSE(marker->large());

    // A marker with no parent that was never shown reports the null point as its anchor.
    SessionMarker unsized(QmIcons::prompt(), 1, QStringLiteral("x"), false);
    EXPECT_EQ(unsized.anchor(), QPoint());

    makeWindow(test::kitTheme("graphite", true, QmDensity::touch));
    // With touch density only the marker built with false grows. The one above, also built with
    // false, stayed small at the default density, so both conditions are needed.
    SessionMarker row(QmIcons::prompt(), 1, QStringLiteral("x"), true, window.get());
    SessionMarker device(QmIcons::prompt(), 1, QStringLiteral("x"), false, window.get());
    EXPECT_FALSE(row.large());
    EXPECT_TRUE(device.large());
    EXPECT_GT(device.sizeHint().height(), row.sizeHint().height());
}

TEST_F(MarkerTest, CommandFieldShowsTheHintOnDesktopAndOpensThePalette)
{
    auto* field = new CommandField(*container, true, window.get());
    field->setGeometry(20, 20, 360, field->sizeHint().height());
    field->show();
    EXPECT_EQ(field->height(), 28);
    EXPECT_EQ(field->keyHint(), std::optional<QString>(QStringLiteral("Ctrl+K")));
    ASSERT_NE(field->hintView(), nullptr);
    EXPECT_TRUE(field->hintView()->isVisible());
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Find a host, user@host:port, snippet, theme"));

    // The flag changes the visible placeholder, but the accessible name stays the full one, since
    // a click opens the same palette.
    auto* filter = new CommandField(*container, false, window.get());
    EXPECT_EQ(filter->placeholder(), QStringLiteral("Filter hosts"));
    EXPECT_EQ(filter->accessibleName(), QStringLiteral("Find a host, user@host:port, snippet, theme"));
    filter->setGeometry(20, 60, 360, 28);
    filter->show();
    QTest::mouseClick(filter, Qt::LeftButton);
    // Lets the event loop run for a moment before the route is looked up.
    QTest::qWait(50);
    EXPECT_NE(window->findChild<CommandPaletteRoute*>(), nullptr);
    for (const char* theme : {"graphite", "papier"}) {
        makeWindow(test::kitTheme(theme), QSize(420, 120));
        auto* shown = new CommandField(*container, true, window.get());
        shown->setGeometry(12, 12, 396, 28);
        shown->show();
        auto* marker = new SessionMarker(QmIcons::prompt(), 12, QStringLiteral("12 open sessions"), true, window.get());
        marker->setGeometry(QRect(QPoint(12, 60), marker->sizeHint()));
        marker->show();
        ASSERT_TRUE(test::waitForAnimations(*window));
        shoot(QStringLiteral("command_field_%1").arg(QString::fromLatin1(theme)));
    }

    makeWindow(test::kitTheme("graphite", true, QmDensity::touch));
    // With touch density the shortcut hint is dropped even though the flag is true, and the field
    // grows from 28 to 40.
    CommandField touch(*container, true, window.get());
    EXPECT_FALSE(touch.keyHint());
    EXPECT_EQ(touch.sizeHint().height(), 40);
}

} // namespace
} // namespace qm
