// The phone key bar (latches, paste, empty bar, input-mode button) and its customise sheet (add,
// remove, drag, restore), over the real device settings in memory.
#include "pane_fixture.h"

#include "ui/screens/session/key_bar_customise_sheet.h"
#include "ui/screens/session/phone_key_bar.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"

#include <QLineEdit>
#include <QScrollArea>
#include "support/settle.h"

namespace qm {
namespace {

// Holds a bar wired to the fixture's session, so what a key sends can be read from session->sent.
// The bar is not made in SetUp, because tests choose its mode and may first replace the window
// that becomes its parent.
class KeyBarTest : public test::PaneTest {
protected:
    PhoneKeyBar* makeBar(TerminalInputMode mode = TerminalInputMode::composition)
    {
        bar = new PhoneKeyBar(*container, session, mode, window.get());
        // The bar is also the context object, so the connection ends with it when a test deletes
        // the bar and makes another.
        QObject::connect(bar, &PhoneKeyBar::inputModeToggleRequested, bar, [this] { ++toggles; });
        bar->setGeometry(0, 0, 400, PhoneKeyBar::barHeight);
        bar->show();
        QCoreApplication::processEvents();
        return bar;
    }
    // Activates the cap directly, without mouse events, so the key need not be scrolled into view.
    // The id must be in the current bar, otherwise the assertion ends this helper and nothing is
    // sent.
    void tap(const QString& id)
    {
        KeyBarKeyCap* cap = bar->keyItem(id);
        ASSERT_NE(cap, nullptr) << id.toStdString();
        cap->activate();
    }
    // Goes through the device settings, as the app does, and then lets the bar take up the change.
    // Caps fetched before this call may no longer be in the bar, so look them up again afterwards.
    void setKeys(const QStringList& ids)
    {
        test::waitForTask(container->notifier(deviceSettingsProvider).setKeyBarKeys(ids));
        QCoreApplication::processEvents();
    }
    // Reads the raw preference, not the decoded list, so tests can tell "-" from a value that was
    // never written.
    std::optional<QString> stored() { return memory->string(QStringLiteral("qm.keyBarKeys")); }

    PhoneKeyBar* bar = nullptr;
    int toggles = 0;
};

TEST(KeyBarLabels, TranslatedWordsAndIcons)
{
    const auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    EXPECT_EQ(keyBarLabel(*l10n, *KeyBarKeys::byId(QStringLiteral("del"))), QStringLiteral("Del"));
    EXPECT_EQ(keyBarLabel(*l10n, *KeyBarKeys::byId(QStringLiteral("pipe"))), QStringLiteral("|"));
    EXPECT_EQ(keyBarLabel(*l10n, *KeyBarKeys::byId(QStringLiteral("paste"))), QStringLiteral("Paste"));
    EXPECT_EQ(keyBarLabel(*l10n, *KeyBarKeys::byId(QStringLiteral("file"))), QStringLiteral("File"));
    // These keys have an icon as well as a label; keys such as esc and del are shown by their text
    // alone.
    for (const char* id : {"left", "up", "down", "right", "enter", "paste", "file"}) {
        EXPECT_FALSE(keyBarIcon(*KeyBarKeys::byId(QString::fromLatin1(id))).isNull()) << id;
    }
    EXPECT_TRUE(keyBarIcon(*KeyBarKeys::byId(QStringLiteral("esc"))).isNull());
    EXPECT_TRUE(keyBarIcon(*KeyBarKeys::byId(QStringLiteral("del"))).isNull());
}

TEST_F(KeyBarTest, LatchesShapeTheNextTextKeyThenRelease)
{
    makeBar();
    // The bar must hold each key the cases tap, because tap looks it up among the bar's own caps.
    setKeys({QStringLiteral("ctrl"), QStringLiteral("alt"), QStringLiteral("left"), QStringLiteral("esc"),
             QStringLiteral("pipe"), QStringLiteral("ctrl_c"), QStringLiteral("paste")});
    // Each case: the keys tapped, then what the session received.
    const std::pair<QStringList, QString> cases[] = {
        {{"ctrl", "alt", "left"}, QStringLiteral("\x1b\x1b[D")},
        {{"alt", "esc"}, QStringLiteral("\x1b\x1b")},
        {{"ctrl", "pipe"}, QStringLiteral("|")},
        {{"ctrl", "ctrl"}, QString()},
        {{"ctrl_c"}, QStringLiteral("\x03")},
    };
    // Alt puts an escape byte before the key's own bytes, so left, ESC [ D, becomes ESC ESC [ D.
    // Ctrl changes neither left nor the pipe, which have no control form here, but it is used up
    // all the same. A second tap on Ctrl releases it and sends nothing. The cases share one bar,
    // so each must end with both latches off or it would alter the next.
    for (const auto& [taps, sent] : cases) {
        session->sent.clear();
        for (const QString& id : taps) {
            tap(id);
        }
        EXPECT_EQ(session->sent, sent) << taps.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(bar->ctrlLatched());
        EXPECT_FALSE(bar->altLatched());
        EXPECT_FALSE(bar->keyItem(QStringLiteral("ctrl"))->isSelected());
    }

    // A latch shows as selected; a letter typed through the bar's own send path becomes its
    // control character, upper case too.
    tap(QStringLiteral("ctrl"));
    EXPECT_TRUE(bar->keyItem(QStringLiteral("ctrl"))->isSelected());
    // A copy of a real key with its bytes replaced: the bar has no letter keys, and the control
    // character is worked out from the sequence, not the id. C becomes byte 3.
    KeyBarKey letter = *KeyBarKeys::byId(QStringLiteral("pipe"));
    letter.sequence = "C";
    session->sent.clear();
    bar->press(letter);
    EXPECT_EQ(session->sent, QStringLiteral("\x03"));

    // Paste sends the clipboard unchanged and leaves the latch on.
    tap(QStringLiteral("ctrl"));
    clipboard->text = QStringLiteral("ls -l\necho done");
    session->sent.clear();
    test::waitForTask(bar->paste());
    EXPECT_EQ(session->sent, QStringLiteral("ls -l\necho done"));
    // This also shows that the letter above released the latch: had it stayed on, the tap before
    // pasting would have turned it off.
    EXPECT_TRUE(bar->ctrlLatched());
    // An empty clipboard sends nothing.
    clipboard->text = QString();
    session->sent.clear();
    test::waitForTask(bar->paste());
    EXPECT_TRUE(session->sent.isEmpty());

    // Sent while not connected: dropped by the session, the latches released all the same.
    tap(QStringLiteral("alt"));
    session->setState(LinkState::reconnecting);
    // Ctrl is still latched from the paste steps and Alt was just added, so this one key has to
    // clear both, although its bytes go nowhere.
    tap(QStringLiteral("esc"));
    EXPECT_TRUE(session->sent.isEmpty());
    EXPECT_FALSE(bar->altLatched());
    EXPECT_FALSE(bar->ctrlLatched());
}

TEST_F(KeyBarTest, PasteIsBracketedWhenTheHostAskedForIt)
{
    makeBar();
    // The host's request for bracketed paste mode. From here the terminal reports the mode as on,
    // and paste wraps the text between ESC [200~ and ESC [201~, so the shell can tell pasted line
    // breaks from typed ones.
    session->terminal().write("\x1b[?2004h");
    clipboard->text = QStringLiteral("make\nmake install");
    test::waitForTask(bar->paste());
    EXPECT_EQ(session->sent, QStringLiteral("\x1b[200~make\nmake install\x1b[201~"));
}

TEST_F(KeyBarTest, KeysFollowTheStoredChoiceAndTheChipComesLast)
{
    makeBar();
    QList<QmInteractive*> items = bar->items();
    // The 13 default keys plus the customise chip.
    ASSERT_EQ(items.size(), 14);
    EXPECT_EQ(items.first()->objectName(), QStringLiteral("keybar-esc"));
    EXPECT_EQ(items.last()->objectName(), QStringLiteral("key-bar-customize"));
    EXPECT_EQ(items.last()->semanticLabel(), QStringLiteral("Customize the key bar"));
    EXPECT_EQ(bar->keyItem(QStringLiteral("enter"))->semanticLabel(), QStringLiteral("Enter"));

    setKeys({QStringLiteral("f5"), QStringLiteral("tab")});
    // Fetched again because the stored choice has changed the caps; two keys and the chip make 3.
    items = bar->items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("keybar-f5"));
    EXPECT_EQ(items[2]->objectName(), QStringLiteral("key-bar-customize"));

    // The empty bar: the hint and still the input-mode button.
    setKeys({});
    // The chip goes too, which is why the hint points to a long press as the way to add keys.
    EXPECT_TRUE(bar->items().isEmpty());
    ASSERT_NE(bar->emptyHint(), nullptr);
    EXPECT_EQ(bar->emptyHint()->text(), QStringLiteral("No keys: long press the bar to add some"));
    EXPECT_TRUE(bar->inputModeButton()->isVisible());
    // An emptied bar is a choice of its own, kept apart from no choice, which would bring the
    // defaults back.
    EXPECT_EQ(stored(), QStringLiteral("-"));
}

TEST_F(KeyBarTest, TapsLeaveTheKeyboardFocusWhereItWas)
{
    // Stands for the terminal the bar types into.
    auto* terminal = new QLineEdit(window.get());
    terminal->setGeometry(0, 100, 400, 30);
    terminal->show();
    makeBar();
    terminal->setFocus();
    // Focus may arrive only after the window system has handled the request, so it is waited for.
    // Without it the final check would say nothing about the taps.
    ASSERT_TRUE(test::waitUntil([&] { return terminal->hasFocus(); }, 1000));
    QList<QmInteractive*> controls = bar->items();
    controls.append(bar->inputModeButton());
    for (QmInteractive* control : controls) {
        // Each control must refuse focus by policy, the mode button included, since a tap that
        // took focus would pull the keyboard away from the terminal.
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus) << control->objectName().toStdString();
    }
    // Real mouse clicks, not activate(), because it is the press itself that can move focus.
    QTest::mouseClick(bar->keyItem(QStringLiteral("esc")), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(bar->inputModeButton(), Qt::LeftButton, {}, QPoint(8, 8));
    QCoreApplication::processEvents();
    EXPECT_TRUE(terminal->hasFocus());
    EXPECT_EQ(toggles, 1);
    delete terminal;
}

TEST_F(KeyBarTest, NoKeyShowsCutAtTheEndOfTheBar)
{
    for (const int width : {320, 400, 480, 1200}) {
        makeBar();
        bar->setGeometry(0, 0, width, PhoneKeyBar::barHeight);
        // Runs the layout pass queued by the new width; otherwise the caps would be measured at
        // their old places.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        auto* scroll = bar->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // The visible part of the scroll area, in the bar's coordinates so it can be compared with
        // the caps.
        const QRect shown(scroll->viewport()->mapTo(bar, QPoint(0, 0)), scroll->viewport()->size());
        int whole = 0;
        for (QmInteractive* item : bar->items()) {
            const QRect at(item->mapTo(bar, QPoint(0, 0)), item->size());
            // Caps wholly outside are reached by scrolling and are fine. One that touches the
            // visible part must lie entirely within it, so none is cut at an edge.
            if (at.intersects(shown)) {
                EXPECT_TRUE(shown.contains(at)) << width << " " << item->objectName().toStdString();
                ++whole;
            }
        }
        // Keeps the loop from passing on a bar that shows no caps, or hardly any, even at 320
        // pixels.
        EXPECT_GE(whole, 4) << width;
        EXPECT_LE(shown.right(), bar->inputModeButton()->geometry().left()) << width;
        // Removed each round so that the next width is measured on a new bar alone in the window.
        delete bar;
    }
}

TEST_F(KeyBarTest, InputModeButtonNamesTheOtherModeAndToggles)
{
    makeBar(TerminalInputMode::composition);
    // The name tells what a tap would switch to, not the current mode, so a bar in composition
    // mode offers "Direct mode".
    EXPECT_EQ(bar->inputModeButton()->accessibleName(), QStringLiteral("Direct mode"));
    bar->inputModeButton()->activate();
    EXPECT_EQ(toggles, 1);
    // The tap raises a request, and the test then sets the mode in the place of the bar's owner.
    bar->setInputMode(TerminalInputMode::direct);
    EXPECT_EQ(bar->inputModeButton()->accessibleName(), QStringLiteral("Composition mode"));
}

TEST_F(KeyBarTest, LongPressOnTheEmptyBarOpensTheSheet)
{
    // Before makeBar, since the bar is made as a child of the current window.
    makeWindow(test::kitTheme(), QSize(400, 700));
    makeBar();
    setKeys({});
    // A long press anywhere in the key area, the hint included.
    const QPoint at = bar->emptyHint()->mapTo(window.get(), QPoint(10, 10));
    // Sent to the window rather than to a widget, so the press finds its target by position, as a
    // finger would.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    // Holds 150 ms past the threshold to leave room for a late timer.
    QTest::qWait(QmInteractive::longPressMs + 150);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<KeyBarCustomizeSheet*>() != nullptr; }));
    ASSERT_EQ(routes().size(), 1);
    // Narrow: from the bottom.
    EXPECT_EQ(routes().first()->surface()->geometry().bottom(), window->height() - 1);
    routes().first()->dismiss();
}

// ---- Customise sheet ---------------------------------------------------------------------------

class SheetTest : public KeyBarTest {
protected:
    // The returned task stays pending while the sheet is open, so it is kept in a member and
    // finished in TearDown. Opening replaces the window, so widgets from the previous one must not
    // be used afterwards. The result is null if the sheet never appeared.
    KeyBarCustomizeSheet* openSheet(QSize windowSize = {420, 800})
    {
        makeWindow(test::kitTheme(), windowSize);
        task.emplace(showKeyBarCustomizeSheet(window.get(), *container));
        test::waitUntil([&] { return window->findChild<KeyBarCustomizeSheet*>() != nullptr; });
        sheet = window->findChild<KeyBarCustomizeSheet*>();
        // Rows and handles must have come to rest before a test reads their geometry or sends
        // mouse events to them.
        EXPECT_TRUE(test::waitForAnimations(*window));
        return sheet;
    }
    // An edit in the sheet goes through the stored settings before the rows follow it, which can
    // take more than one pass of the event loop.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    QStringList favoriteIds() const
    {
        QStringList ids;
        // The list is null when the bar has no keys; that reads as an empty id list.
        if (sheet->favorites()) {
            for (auto* row : sheet->favorites()->rows()) {
                ids << row->key().id;
            }
        }
        return ids;
    }
    void TearDown() override
    {
        // Dismissing comes first because the sheet's task ends only when its route closes. The
        // task is then awaited before the base class destroys the container that the sheet works
        // on.
        for (QmRoute* route : routes()) {
            route->dismiss();
        }
        if (task) {
            test::waitForTask(std::move(*task));
        }
        KeyBarTest::TearDown();
    }

    KeyBarCustomizeSheet* sheet = nullptr;
    std::optional<QCoro::Task<>> task;
};

TEST(KeyBarMoved, RemovesThenInsertsAmongTheOthers)
{
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // The target index counts in the list after removal: taking out a leaves b, c, and inserting
    // at 2 puts it last.
    EXPECT_EQ(keyBarMoved(abc, 0, 2), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(keyBarMoved(abc, 2, 0), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(keyBarMoved(abc, 1, 1), abc);
    // A source index past the end leaves the list unchanged.
    EXPECT_EQ(keyBarMoved(abc, 5, 0), abc);
}

TEST_F(SheetTest, AddRemoveAndRestoreFollowTheStoredChoice)
{
    openSheet();
    ASSERT_NE(sheet, nullptr);
    // No choice of its own: the default bar, restore disabled, default keys marked as in the bar.
    EXPECT_EQ(favoriteIds(), KeyBarKeys::defaultIds());
    EXPECT_FALSE(sheet->restoreButton()->isSurfaceEnabled());
    KeyBarKeyCap* esc = sheet->chip(QStringLiteral("esc"));
    // A key already in the bar has a muted chip with no tap action, so it cannot be added twice.
    EXPECT_TRUE(esc->muted());
    EXPECT_FALSE(esc->hasOnTap());
    EXPECT_TRUE(esc->isSelected());

    // Adding F1 appends it and enables restore; removing it again clears the stored choice.
    sheet->chip(QStringLiteral("f1"))->activate();
    settle();
    EXPECT_EQ(favoriteIds().last(), QStringLiteral("f1"));
    EXPECT_TRUE(sheet->chip(QStringLiteral("f1"))->muted());
    EXPECT_TRUE(sheet->restoreButton()->isSurfaceEnabled());
    // The whole list is stored, not just the addition, hence a check on its end.
    EXPECT_TRUE(stored().value_or(QString()).endsWith(QStringLiteral(",f1")));
    sheet->favorites()->row(QStringLiteral("f1"))->removeButton()->activate();
    settle();
    EXPECT_EQ(favoriteIds(), KeyBarKeys::defaultIds());
    // Back at the default list, the choice is absent or empty rather than a copy of the default
    // ids, and that is what disables restore again.
    EXPECT_FALSE(stored().has_value() && !stored()->isEmpty());
    EXPECT_FALSE(sheet->restoreButton()->isSurfaceEnabled());
    EXPECT_TRUE(sheet->chip(QStringLiteral("f1"))->hasOnTap());

    // Removing every key: the empty hint, "-" stored, restore enabled; restore brings the defaults.
    for (const QString& id : KeyBarKeys::defaultIds()) {
        // The row is looked up afresh each round, because every removal changes the list.
        sheet->favorites()->row(id)->removeButton()->activate();
        settle();
    }
    EXPECT_EQ(sheet->favorites(), nullptr);
    ASSERT_NE(sheet->emptyHint(), nullptr);
    EXPECT_EQ(stored(), QStringLiteral("-"));
    EXPECT_TRUE(sheet->restoreButton()->isSurfaceEnabled());
    sheet->restoreButton()->activate();
    settle();
    EXPECT_EQ(favoriteIds(), KeyBarKeys::defaultIds());
    EXPECT_FALSE(sheet->restoreButton()->isSurfaceEnabled());
}

TEST_F(SheetTest, DraggingAHandleReorders)
{
    // Stored before the sheet opens, so it starts with three known rows.
    setKeys({QStringLiteral("esc"), QStringLiteral("tab"), QStringLiteral("f1")});
    openSheet();
    KeyBarFavoritesList* list = sheet->favorites();
    ASSERT_NE(list, nullptr);
    KeyBarFavoriteRow* first = list->row(QStringLiteral("esc"));
    const int h = first->height();
    ASSERT_GT(h, 0);

    // A real drag with the mouse from the first row's handle to below the last row.
    QWidget* handle = first->handle();
    // The drag goes by position, so it must not start until the handle is what lies at that spot.
    ASSERT_TRUE(test::waitUntil([&] { return window->childAt(handle->mapTo(window.get(), QPoint(5, 5))) == handle; }));
    const QPoint start = handle->mapTo(window.get(), QPoint(handle->width() / 2, h / 2));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step) {
        // Steps of half a row height, ending two heights down. The handle's own coordinates are
        // worked out anew each time, since its row may have moved with the pointer.
        QMouseEvent move(QEvent::MouseMove, QPointF(handle->mapFrom(window.get(), start + QPoint(0, step * h / 2))),
                         QPointF(window->mapToGlobal(start + QPoint(0, step * h / 2))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
    }
    // Checked before the release, which ends the drag and stores the new order.
    EXPECT_TRUE(list->dragging());
    EXPECT_TRUE(first->lifted());
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, start + QPoint(0, 2 * h));
    settle();
    EXPECT_EQ(favoriteIds(), (QStringList{"tab", "f1", "esc"}));
    EXPECT_EQ(stored(), QStringLiteral("tab,f1,esc"));

    // The arrow keys on a focused handle move its row by one.
    KeyBarFavoriteRow* f1 = sheet->favorites()->row(QStringLiteral("f1"));
    f1->handle()->setFocus();
    QTest::keyClick(f1->handle(), Qt::Key_Up);
    settle();
    // From tab, f1, esc the row at index 1 moves to 0, with no mouse involved.
    EXPECT_EQ(favoriteIds(), (QStringList{"f1", "tab", "esc"}));
}

TEST_F(SheetTest, OpensAtTheRightOnWideScreens)
{
    openSheet(QSize(900, 700));
    ASSERT_EQ(routes().size(), 1);
    const QRect place = routes().first()->surface()->geometry();
    // QRect::right() is inclusive: in a 900 pixel window the panel ends at 899 and, being 420
    // wide, starts at 480.
    EXPECT_EQ(place.right(), window->width() - 1);
    EXPECT_EQ(place.width(), 420);
    EXPECT_EQ(place.height(), window->height());
}

} // namespace
} // namespace qm
