/*
 * Drives the shortcuts section with key events and checks the outcome twice: in what the rows draw
 * and say, and in the overrides kept in the device settings. A typical test shows the page, opens
 * the recorder from a row, sends keys to the widget that has the focus, then saves, disables or
 * resets. Saving finishes later than the click or key that starts it, so the tests wait for the
 * stored override first and for the redrawn row after that.
 */
#include "settings_fixture.h"

#include "ui/screens/settings/shortcuts_section.h"

#include <QAccessible>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

class ShortcutsTest : public test::SettingsTest {
protected:
    // Found by object name on each call and null when no such row exists. Waits that follow a save
    // test the pointer before its state, so a moment without the row counts as "not yet" and does
    // not crash.
    ShortcutRow* row(const char* id) const { return find<ShortcutRow>(QStringLiteral("shortcut-") + QLatin1String(id)); }
    // A recorder whose route is already closing is passed over, so null means "closed or on its
    // way out" even while the widget still exists. Without that, a second openRecorder could pick
    // up the previous recorder.
    ShortcutRecorder* recorder() const
    {
        for (auto* r : window->findChildren<ShortcutRecorder*>()) {
            if (QmRoute::of(r) && !QmRoute::of(r)->isClosing()) {
                return r;
            }
        }
        return nullptr;
    }
    void openRecorder(const char* id)
    {
        row(id)->activate();
        ASSERT_TRUE(waitUntil([&] { return recorder() != nullptr; }));
        // The key helpers send to the focus widget, so a key sent before the recorder has the
        // focus would land on another widget.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == recorder(); }));
    }
    // Key events go wherever the keyboard is: the recorder takes them before anyone else.
    void keyDown(int key, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyPress(QApplication::focusWidget(), Qt::Key(key), mods);
    }
    void keyUp(int key, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key(key), mods);
    }
    // Three answers matter: no value means the default applies, an empty text means the shortcut
    // is disabled, and any other text is the encoded combination, such as "control+shift+k".
    std::optional<QString> overrideOf(const char* id) const
    {
        return shortcutOverrideOf(device().shortcutOverrides, QLatin1String(id));
    }
};

TEST_F(ShortcutsTest, DefaultsListEveryActionByGroupWithTheConflictsThatMatter)
{
    show();
    int rows = 0;
    for (const AppAction action : allAppActions()) {
        // The temporary byte array lives until the end of the full expression, so the pointer into
        // it stays valid for the whole of row().
        ShortcutRow* r = row(appActionId(action).toLatin1().constData());
        ASSERT_NE(r, nullptr) << appActionId(action).toStdString();
        EXPECT_FALSE(r->showsCustom());
        EXPECT_FALSE(r->keyCaps().isEmpty());
        ++rows;
    }
    EXPECT_EQ(row("close_session")->conflictText(), QStringLiteral("Same combination as: Close the editor tab, Close tab"));
    // Sharing a combination is not enough for a warning. Close session names both tab actions, so
    // all three have the same keys, yet the editor's row names only Close session and not the
    // other tab action.
    EXPECT_EQ(row("editor_close_tab")->conflictText(), QStringLiteral("Same combination as: Close session"));
    EXPECT_EQ(row("editor_run")->conflictText(), QString());
    EXPECT_EQ(row("data_run_query")->conflictText(), QString());
    EXPECT_EQ(row("palette")->keyCaps(), (QStringList{"Ctrl", "K"}));
    EXPECT_EQ(find("shortcuts-reset-all"), nullptr);
    // A reader hears the action, then its keys (drawn as caps) and any conflict.
    const auto spoken = [&](const char* id, QAccessible::Text t) {
        return QAccessible::queryAccessibleInterface(row(id))->text(t);
    };
    EXPECT_EQ(spoken("palette", QAccessible::Description), QStringLiteral("Ctrl K"));
    EXPECT_EQ(spoken("editor_close_tab", QAccessible::Description),
              row("editor_close_tab")->keyCaps().join(u' ') + QStringLiteral(", Same combination as: Close session"));
}

TEST_F(ShortcutsTest, TheRecorderTakesEveryKeyAndSavesTheCombination)
{
    show();
    openRecorder("palette");
    auto* save = find<QmButton>("shortcut-save");
    EXPECT_FALSE(save->isEnabledButton());

    // A modifier alone shows nothing; nothing else in the window sees the keys.
    int seen = 0;
    auto* spy = new QWidget(window.get());
    spy->setObjectName("spy");
    // Returning false lets each event go on its way, so counting does not change what the test
    // observes.
    struct Counter : QObject {
        int* n;
        explicit Counter(int* n) : n(n) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
                ++*n;
            }
            return false;
        }
    } counter(&seen);
    screen->installEventFilter(&counter);
    keyDown(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(recorder()->combo().has_value());
    EXPECT_FALSE(save->isEnabledButton());
    keyDown(Qt::Key_K, Qt::ShiftModifier);
    // Letting the key go does not clear the combination: "shift+k" is still there to be saved
    // afterwards.
    keyUp(Qt::Key_K, Qt::ShiftModifier);
    ASSERT_TRUE(recorder()->combo());
    EXPECT_EQ(recorder()->combo()->encode(), QStringLiteral("shift+k"));
    // The last key pressed wins; a repeat changes nothing.
    keyDown(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // The last argument marks the event as an auto-repeat. It carries Ctrl+J on purpose: if
    // repeats were taken, the combination would turn into "control+j" instead of staying
    // "control+shift+k".
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, QStringLiteral("j"), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    EXPECT_EQ(recorder()->combo()->encode(), QStringLiteral("control+shift+k"));
    EXPECT_EQ(seen, 0);
    screen->removeEventFilter(&counter);

    ASSERT_TRUE(save->isEnabledButton());
    save->activate();
    ASSERT_TRUE(waitUntil([&] { return overrideOf("palette") == QStringLiteral("control+shift+k"); }));
    ASSERT_TRUE(waitUntil([&] { return row("palette") && row("palette")->showsCustom(); }));
    EXPECT_EQ(row("palette")->keyCaps(), (QStringList{"Ctrl", "Shift", "K"}));
    EXPECT_NE(find("shortcuts-reset-all"), nullptr);
}

// Without a mouse: Tab is recorded like any key, and Enter saves the combination shown; Enter
// pressed while nothing is shown is recorded itself, and saved by a second Enter.
TEST_F(ShortcutsTest, EnterSavesTheShownCombinationFromTheKeyboard)
{
    show();
    openRecorder("split");
    keyDown(Qt::Key_Tab);
    ASSERT_TRUE(recorder()->combo());
    // Replaces the recorded Tab, so the Enter that follows saves "control+alt+k".
    keyDown(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    keyDown(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return overrideOf("split") == QStringLiteral("control+alt+k"); }));
    ASSERT_TRUE(waitUntil([&] { return recorder() == nullptr && routes().isEmpty(); }));

    openRecorder("files");
    keyDown(Qt::Key_Return);
    ASSERT_NE(recorder(), nullptr) << "the first Enter is recorded";
    ASSERT_TRUE(recorder()->combo());
    // Read before the second Enter, because that one saves and closes the recorder.
    const QString enter = recorder()->combo()->encode();
    keyDown(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return overrideOf("files") == enter; }));
}

TEST_F(ShortcutsTest, EscapeClosesWithoutAResultAndCanNeverBeRecorded)
{
    show();
    openRecorder("palette");
    keyDown(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return recorder() == nullptr && routes().isEmpty(); }));
    EXPECT_FALSE(overrideOf("palette"));

    openRecorder("palette");
    // A modifier does not turn Escape into something recordable: Ctrl+Escape closes the recorder
    // just as the bare key does.
    keyDown(Qt::Key_Escape, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return recorder() == nullptr; }));
    EXPECT_FALSE(overrideOf("palette"));
}

TEST_F(ShortcutsTest, DisableDefaultAndResetAll)
{
    show();
    // Disable: the empty text, "None" and the badge.
    openRecorder("split");
    find<QmButton>("shortcut-disable")->activate();
    // An optional without a value never equals QString(), so this holds only once an empty
    // override is really stored. The default, which has no override, would not pass.
    ASSERT_TRUE(waitUntil([&] { return overrideOf("split") == QString(); }));
    ASSERT_TRUE(waitUntil([&] { return row("split") && row("split")->showsCustom() && row("split")->keyCaps().isEmpty(); }));
    EXPECT_NE(row("split")->findChild<QWidget*>("shortcut-none"), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row("split"))->text(QAccessible::Description), QStringLiteral("None"));

    // Default: the override goes.
    openRecorder("split");
    find<QmButton>("shortcut-reset")->activate();
    ASSERT_TRUE(waitUntil([&] { return !overrideOf("split"); }));
    ASSERT_TRUE(waitUntil([&] { return row("split") && !row("split")->showsCustom(); }));
    // That was the only override, so the button for resetting all of them goes with it.
    EXPECT_EQ(find("shortcuts-reset-all"), nullptr);

    // An editor action on a global combination warns on both rows; reset all clears everything.
    waitForTask(container->notifier(deviceSettingsProvider).setShortcut("editor_save", "primary+k"));
    // Also an override, but one that ends in no conflict: the row stays without a warning, which
    // shows that a custom combination alone does not raise one.
    waitForTask(container->notifier(deviceSettingsProvider).setShortcut("browser_reload", "primary+s"));
    settle();
    EXPECT_EQ(row("editor_save")->conflictText(), QStringLiteral("Same combination as: Command field"));
    EXPECT_EQ(row("palette")->conflictText(), QStringLiteral("Same combination as: Save"));
    EXPECT_EQ(row("browser_reload")->conflictText(), QString());
    click("shortcuts-reset-all");
    ASSERT_TRUE(waitUntil([&] { return device().shortcutOverrides.empty(); }));
    EXPECT_EQ(find("shortcuts-reset-all"), nullptr);
    EXPECT_EQ(row("palette")->conflictText(), QString());
}

} // namespace
} // namespace qm
