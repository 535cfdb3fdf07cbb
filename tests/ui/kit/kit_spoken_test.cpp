// What a screen reader is told about the kit's controls: roles and states, names of fields, the
// dialog's title, alerts, and the events that follow the keyboard through lists and menus.
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_accessible.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qm {
namespace {

// A copy rather than the event itself: the masking test builds its events on the stack, and a
// control's name or role can change after the event has been sent.
struct Heard {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
    QString text;  // what a text event carries
};

// The list outlives each test, because recordEvent is a free function with no fixture to write
// into. SetUp empties it, and a test clears it again before a step whose events it wants to tell
// from earlier ones.
std::vector<Heard>& heard()
{
    static std::vector<Heard> events;
    return events;
}

// The event's type decides which subclass it may be cast to, so each cast sits under its own case.
// Types without a text of their own are recorded with an empty one.
void recordEvent(QAccessibleEvent* event)
{
    QAccessibleInterface* iface = event->accessibleInterface();
    QString text;
    switch (event->type()) {
    case QAccessible::TextInserted:
        text = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        text = static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        break;
    // Both halves are kept, old text first, so that a leak in either shows up: replacing "ab" with
    // "c" is recorded as "ab|c".
    case QAccessible::TextUpdated:
        text = static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved() + u'|' +
               static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
        break;
    case QAccessible::ValueChanged:
        text = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
        break;
    default:
        break;
    }
    // Name and role are read now, while the event is delivered, so an entry holds what a reader
    // would have been told at that moment. An event without an interface is still recorded, with
    // NoRole and no name.
    heard().push_back({event->type(), iface != nullptr ? iface->role() : QAccessible::NoRole,
                       iface != nullptr ? iface->text(QAccessible::Name) : QString(), text});
}

// Records what assistive technology would be sent while each test runs.
class KitSpokenTest : public test::KitTest {
protected:
    // The watcher goes in last, after the base fixture is set up and the list emptied, so a test
    // starts with nothing heard.
    void SetUp() override
    {
        test::KitTest::SetUp();
        heard().clear();
        // Offscreen no bridge runs and QAccessible delivers nothing: the kit's own events are
        // watched where it sends them.
        setAccessibleEventWatcher(recordEvent);
    }
    // The watcher is removed before the base fixture comes down, so events sent while it does are
    // not recorded.
    void TearDown() override
    {
        setAccessibleEventWatcher(nullptr);
        test::KitTest::TearDown();
    }

    // Qt keeps the interface it returns in its own cache, so tests never delete it. It may be held
    // across changes to the control, whose present state it reports when asked, but not past the
    // control's life.
    static QAccessibleInterface* of(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
    // True if one such event was heard since the list was last cleared, whatever came before or
    // after it. Tests that care how often something is said count the entries themselves.
    static bool heardNamed(QAccessible::Event type, const QString& name)
    {
        return std::any_of(heard().begin(), heard().end(),
                           [&](const Heard& h) { return h.type == type && h.name == name; });
    }
    // Looks at the topmost route only. Gives null both when nothing is open and when the route on
    // top is something other than a menu.
    QmMenuRoute* openMenu() const
    {
        const QList<QmRoute*> open = routes();
        return open.isEmpty() ? nullptr : qobject_cast<QmMenuRoute*>(open.last());
    }
};

QmMenuEntry entry(const QString& label)
{
    QmMenuEntry e;
    e.label = label;
    return e;
}

TEST_F(KitSpokenTest, ControlsAnnounceTheirRoleAndTheirChosenState)
{
    bool saved = false;
    QmCheckbox box(false, [&](bool v) { saved = v; }, QStringLiteral("I saved my recovery key"), window.get());
    QmTabs tabs({{QStringLiteral("Hosts"), {}}, {QStringLiteral("Keys"), {}}}, 1, window.get());
    QmSegmented<int> segments({1, 2}, 2, {QStringLiteral("Light"), QStringLiteral("Dark")}, [](const int&) {},
                              window.get());
    QmSwitch on(true, [](bool) {}, QStringLiteral("Sync"), std::nullopt, window.get());
    QmSwitch off(false, [](bool) {}, QStringLiteral("Beep"), std::nullopt, window.get());

    QAccessibleInterface* check = of(&box);
    EXPECT_EQ(check->role(), QAccessible::CheckBox);
    EXPECT_EQ(check->text(QAccessible::Name), QStringLiteral("I saved my recovery key"));
    EXPECT_TRUE(check->state().checkable);
    EXPECT_FALSE(check->state().checked);
    // The interface was fetched before this change and is asked again after it, so the next check
    // also shows that it follows the box.
    box.setValue(true);
    EXPECT_TRUE(check->state().checked);
    EXPECT_TRUE(heardNamed(QAccessible::StateChanged, QStringLiteral("I saved my recovery key")));

    EXPECT_EQ(of(&tabs)->role(), QAccessible::PageTabList);
    // Expected role and state of one part of a composite control: a single tab, a segment, or the
    // track inside a switch.
    struct Case {
        QmInteractive* control;
        QAccessible::Role role;
        bool chosen;
    };
    // The tabs were built with index 1 chosen, but the segments with the value 2, which is the
    // second of {1, 2}. So tab(1) and segment(1) are the chosen ones.
    for (const Case& k : {Case{tabs.tab(0), QAccessible::PageTab, false}, Case{tabs.tab(1), QAccessible::PageTab, true},
                          Case{segments.segment(0), QAccessible::RadioButton, false},
                          Case{segments.segment(1), QAccessible::RadioButton, true},
                          Case{on.track(), QAccessible::CheckBox, true}, Case{off.track(), QAccessible::CheckBox, false}}) {
        QAccessibleInterface* iface = of(k.control);
        // Tabs are the exception here: they are selected, not checked, and must not claim to be
        // checkable. That is why the chosen state below is read from a different flag for them.
        EXPECT_EQ(iface->state().checkable, k.role != QAccessible::PageTab) << k.control->accessibleName().toStdString();
        EXPECT_EQ(iface->role(), k.role) << k.control->accessibleName().toStdString();
        const bool chosen = k.role == QAccessible::PageTab ? iface->state().selected : iface->state().checked;
        EXPECT_EQ(chosen, k.chosen) << k.control->accessibleName().toStdString();
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    }
    // A switch turned is heard turning.
    heard().clear();
    off.setValue(true);
    EXPECT_TRUE(of(off.track())->state().checked);
    EXPECT_TRUE(heardNamed(QAccessible::StateChanged, QStringLiteral("Beep")));
}

// A control greyed out or back in use under a screen reader is heard changing; one left as it
// was is not.
TEST_F(KitSpokenTest, ControlSwitchedOffOrOnIsHeardChanging)
{
    QmIconButton add(QmIcons::plus(), QStringLiteral("Add row"), window.get());
    add.setOnPressed([] {});
    // Counts instead of asking whether one was heard, because the test must also notice a change
    // announced twice or without cause.
    const auto stateChanges = [] {
        return std::count_if(heard().begin(), heard().end(), [](const Heard& h) {
            return h.type == QAccessible::StateChanged && h.name == QStringLiteral("Add row");
        });
    };
    // Drops whatever creating the button and giving it an action may have sent, so the counts
    // below start from zero. They then run on without being cleared: 0, 1, 1, 2.
    heard().clear();
    add.setSurfaceEnabled(true);
    EXPECT_EQ(stateChanges(), 0) << "already on";
    add.setSurfaceEnabled(false);
    EXPECT_EQ(stateChanges(), 1);
    EXPECT_TRUE(of(&add)->state().disabled);
    // Its action taken while it is off changes nothing it reads.
    add.setOnPressed({});
    EXPECT_EQ(stateChanges(), 1);
    // The action comes back while the button is still off. The total of 2 below leaves room for
    // the re-enabling alone, so this step must be silent too.
    add.setOnPressed([] {});
    add.setSurfaceEnabled(true);
    EXPECT_EQ(stateChanges(), 2);
    EXPECT_FALSE(of(&add)->state().disabled);
}

TEST_F(KitSpokenTest, CheckboxDrawsItsTickWhenChecked)
{
    QmCheckbox box(true, [](bool) {}, std::nullopt, window.get());
    // The box is in no layout, so it is given its size by hand before it is drawn into the image.
    box.resize(box.sizeHint());
    box.show();
    QCoreApplication::processEvents();
    const QImage image = box.grab().toImage();
    // Inside the filled box, the tick is what is not the fill (in the colours the box itself
    // resolves: an app-wide theme a test installed earlier wins over the window's).
    const QColor fill = qm(&box).colors.accent;
    // Three pixels are cut from each side to keep the box's edge and corners out of the count; a
    // box 18 wide would leave 12 columns to scan. Widget coordinates are used as image pixels,
    // which holds at a device pixel ratio of 1.
    const QRect inner = box.boxRect().toRect().adjusted(3, 3, -3, -3);
    int tickPixels = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QColor px = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences, from 0 to 765. White on a
            // fill of (40, 100, 220) gives 215 + 155 + 35 = 405 and counts as tick; a pixel off by
            // 20 in each channel gives 60 and is taken for fill.
            const int d = std::abs(px.red() - fill.red()) + std::abs(px.green() - fill.green()) +
                          std::abs(px.blue() - fill.blue());
            tickPixels += d > 90 ? 1 : 0;
        }
    }
    EXPECT_GT(tickPixels, 6) << "the tick is drawn over the accent box";
}

TEST_F(KitSpokenTest, KeyDetailsAreReadWithTheirValues)
{
    const QString fingerprint = QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8");
    // A selectable value may be shown by a different widget than a plain one, so the same reading
    // is required of both.
    for (const bool selectable : {false, true}) {
        QmKeyValue row(QStringLiteral("Fingerprint"), fingerprint, true, selectable, window.get());
        const auto parts = row.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Name and description must sit on the same widget: a label and a value exposed by two
        // separate ones would not pass. Only direct children are looked at, so the pair may not be
        // buried deeper either.
        const bool valueRead = std::any_of(parts.begin(), parts.end(), [&](QWidget* w) {
            QAccessibleInterface* iface = of(w);
            return iface->text(QAccessible::Name) == QStringLiteral("Fingerprint") &&
                   iface->text(QAccessible::Description) == fingerprint;
        });
        EXPECT_TRUE(valueRead) << (selectable ? "selectable" : "plain");
    }
}

TEST_F(KitSpokenTest, DropdownIsAComboBoxNamedByItsLabelWithItsValue)
{
    // The dropdown gets no name of its own. The name expected below can come only from the field
    // it is put into.
    auto* select = new QmSelect<int>(1, {{1, entry("None")}, {2, entry("Production")}}, [](const int&) {}, false);
    QmField field(QStringLiteral("Group"), select, std::nullopt, window.get());
    field.resize(300, 80);
    field.show();
    QAccessibleInterface* iface = of(select);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Group"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("None"));
    // Choosing another value must change what is read as the value and leave the name alone, hence
    // both are checked again on the same interface.
    select->setValue(2);
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Production"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Group"));

    // Escape from its menu gives the keyboard back to the dropdown, however it was opened.
    select->activate();
    ASSERT_NE(openMenu(), nullptr);
    press(Qt::Key_Escape);
    // The menu need not be gone as soon as the key is handled, so the test waits for its route to
    // leave before it asks where the focus went.
    ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }));
    EXPECT_TRUE(select->hasFocus());
}

// Covers four sources of a field's name: its own label, its hint when there is no label, a name
// set on the editor, and the label of a surrounding QmField.
TEST_F(KitSpokenTest, TextFieldsAreNamedByTheirLabelAndDescribedByTheirError)
{
    QmTextField labelled(false, false, window.get());
    labelled.setLabel(QStringLiteral("Master password"));
    QmTextField searched(false, false, window.get());
    searched.setHint(QStringLiteral("Search hosts"));
    QmTextField named(false, false, window.get());
    // The name is set before the label on purpose: setLabel comes second and must not overwrite
    // it.
    named.editor()->setAccessibleName(QStringLiteral("Tag"));
    named.setLabel(QStringLiteral("Tags"));
    auto* inRow = new QmTextField(false, false);
    QmField row(QStringLiteral("Address"), inRow, std::nullopt, window.get());

    EXPECT_EQ(of(labelled.editor())->text(QAccessible::Name), QStringLiteral("Master password"));
    EXPECT_EQ(of(searched.editor())->text(QAccessible::Name), QStringLiteral("Search hosts"));
    EXPECT_EQ(of(named.editor())->text(QAccessible::Name), QStringLiteral("Tag")) << "a name given by hand stays";
    EXPECT_EQ(of(inRow->editor())->text(QAccessible::Name), QStringLiteral("Address"));

    // A new editor (one line to several) is named again.
    labelled.setMaxLines(3);
    // The editor is asked for anew instead of reusing an earlier pointer or interface, since
    // changing the number of lines can replace it.
    EXPECT_EQ(of(labelled.editor())->text(QAccessible::Name), QStringLiteral("Master password"));

    labelled.setNote(QStringLiteral("At least 12 characters"));
    EXPECT_EQ(of(labelled.editor())->text(QAccessible::Description), QStringLiteral("At least 12 characters"));
    labelled.resize(300, 120);
    labelled.show();
    // The note is still set at this point. The error takes its place in the description, and the
    // note returns once the error is cleared.
    labelled.setError(QStringLiteral("Required"));
    EXPECT_EQ(of(labelled.editor())->text(QAccessible::Description), QStringLiteral("Required"));
    EXPECT_TRUE(heardNamed(QAccessible::ObjectShow, QStringLiteral("Required")));
    // The search goes through all descendants and recognises the error line by its role and name,
    // so it does not depend on where the line sits or what class draws it.
    const auto alerts = labelled.findChildren<QWidget*>();
    EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(), [&](QWidget* w) {
        return of(w)->role() == kAnnouncedRole && of(w)->text(QAccessible::Name) == QStringLiteral("Required");
    })) << "the error line is an alert";
    labelled.setError(QString());
    EXPECT_EQ(of(labelled.editor())->text(QAccessible::Description), QStringLiteral("At least 12 characters"));
}

// A hidden secret is a password field to assistive technology, and what it holds never leaves
// it: not through the text queries a reader makes, nor through the text events Qt sends as
// characters are typed (those are handed to the kit's handler, as the bridge would hear them).
TEST_F(KitSpokenTest, AHiddenSecretIsReadAsItsMaskOnly)
{
    // Eight different characters, none of which may turn up in anything said about the field, so
    // even one character let through is found.
    const QString secret = QStringLiteral("Zq7Xv9Kw");
    QmTextField field(false, false, window.get());
    field.setLabel(QStringLiteral("Master password"));
    field.setObscure(true);
    field.resize(300, 80);
    // Keys are typed at the editor, so the window and the field are shown and the editor is
    // focused first.
    window->show();
    field.show();
    field.focusEditor();
    QTest::keyClicks(field.editor(), secret);
    // Without this the checks below would prove nothing: an empty field has no secret to leak.
    ASSERT_EQ(field.controller()->text(), secret);

    QAccessibleInterface* iface = of(field.editor());
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().passwordEdit);
    // One shared character is enough to count as a leak, so a mask that uncovers just the last
    // letter typed fails too. Comparing against the whole secret would miss that.
    const auto leaks = [&](const QString& said) {
        return std::any_of(said.begin(), said.end(), [&](QChar c) { return secret.contains(c); });
    };
    EXPECT_FALSE(leaks(iface->text(QAccessible::Value))) << iface->text(QAccessible::Value).toStdString();
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(leaks(text->text(0, text->characterCount())));
    // A reader can ask for text by several units and on either side of an offset. Each combination
    // is tried, since masking one query does not mask the others.
    for (const auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary,
                                QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
        // First, middle and last character: 0, 3 and 7 for this secret of eight. The start and end
        // values returned are not checked.
        for (const int offset : {0, 3, int(secret.size()) - 1}) {
            int start = 0;
            int end = 0;
            EXPECT_FALSE(leaks(text->textAtOffset(offset, boundary, &start, &end))) << boundary << " at " << offset;
            EXPECT_FALSE(leaks(text->textBeforeOffset(offset, boundary, &start, &end))) << boundary << " at " << offset;
            EXPECT_FALSE(leaks(text->textAfterOffset(offset, boundary, &start, &end))) << boundary << " at " << offset;
        }
    }

    // The events Qt sends while typing, removing and replacing, through the handler the kit installs.
    QAccessible::UpdateHandler handler = QAccessible::installUpdateHandler(nullptr);
    // Qt has no plain getter for the handler, but installing one returns the one it replaces.
    // Installing null therefore fetches the kit's handler, and this call puts it straight back.
    QAccessible::installUpdateHandler(handler);
    ASSERT_NE(handler, nullptr) << "the kit masks text events";
    heard().clear();
    // The events carry parts of the secret unmasked, as Qt's own would. They are made by hand
    // because nothing is delivered without a bridge running.
    QAccessibleTextInsertEvent inserted(field.editor(), 8, QStringLiteral("Zq"));
    QAccessibleTextRemoveEvent removed(field.editor(), 0, QStringLiteral("Xv9"));
    QAccessibleTextUpdateEvent replaced(field.editor(), 0, secret, QStringLiteral("Kw"));
    // A value change carries the whole text; the bridge reads it as the field's new value.
    QAccessibleValueChangeEvent changed(field.editor(), secret);
    // Calling the handler directly takes the place of Qt's delivery. What it passes on reaches
    // recordEvent through the watcher, so the list holds the events as they are after masking.
    for (QAccessibleEvent* e : std::initializer_list<QAccessibleEvent*>{&inserted, &removed, &replaced, &changed}) {
        handler(e);
    }
    // One entry per event: none may be swallowed, which would hide typing from the reader, and
    // none passed on twice.
    ASSERT_EQ(heard().size(), 4u);
    for (const Heard& h : heard()) {
        EXPECT_FALSE(h.text.isEmpty()) << "the reader still hears that something was typed";
        EXPECT_FALSE(leaks(h.text)) << h.text.toStdString();
    }

    // Revealed, the field shows its text, and reads it.
    field.findChild<QWidget*>(QStringLiteral("field-reveal"))->setFocus();
    // The key goes to whichever widget has the focus, so this also shows that the reveal button
    // can be focused and worked from the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_FALSE(field.isObscured());
    EXPECT_EQ(of(field.editor())->text(QAccessible::Value), secret);
}

TEST_F(KitSpokenTest, ConfirmationIsADialogReadByItsQuestion)
{
    // The task stays pending while the dialog is open, which lets the test inspect the surface
    // before it closes it.
    auto task = confirmQm(window.get(), QStringLiteral("Cancel"), QStringLiteral("Delete"),
                          QStringLiteral("Delete host?"), QStringLiteral("This cannot be undone."));
    ASSERT_EQ(routes().size(), 1);
    QAccessibleInterface* dialog = of(routes().first()->surface());
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Delete host?"));
    EXPECT_EQ(dialog->text(QAccessible::Description), QStringLiteral("This cannot be undone."));
    routes().first()->dismiss();
    // Dismissing without choosing a button must count as a refusal, so the task ends with false.
    EXPECT_FALSE(test::waitForTask(std::move(task)));
}

TEST_F(KitSpokenTest, SheetsAreDialogsNamedByTheirTitle)
{
    QmSheetRoute* sheet = openQmSheet(window.get(), [](QmRoute& r) {
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        // The title is given only to this header inside the content, never to openQmSheet. The
        // sheet's surface has to take its name from there.
        column->addWidget(new QmSheetHeader(QStringLiteral("Generate key"), std::nullopt, [&r] { r.pop(); }));
        column->addWidget(new QmTextField(false, false));
        return content;
    });
    ASSERT_NE(sheet, nullptr);
    QAccessibleInterface* iface = of(sheet->surface());
    EXPECT_EQ(iface->role(), QAccessible::Dialog);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Generate key"));
    closeRoutes();
}

TEST_F(KitSpokenTest, ToastsReachAssistiveTechnologyAsAlerts)
{
    QmToasts::show(window.get(), QStringLiteral("Vault unlocked"));
    ASSERT_NE(QmToasts::current(), nullptr);
    // The first descendant found is taken as the part that speaks for the toast; its name, and
    // later its role, are checked on it.
    const auto inside = QmToasts::current()->findChildren<QWidget*>();
    ASSERT_FALSE(inside.isEmpty());
    EXPECT_EQ(of(inside.first())->text(QAccessible::Name), QStringLiteral("Vault unlocked"));
    // The name is there at once but the alert may follow later, so it is waited for. The role is
    // checked only after that.
    EXPECT_TRUE(test::waitUntil([] { return heardNamed(QAccessible::ObjectShow, QStringLiteral("Vault unlocked")); }));
    EXPECT_EQ(of(inside.first())->role(), kAnnouncedRole);
}

// A message that follows a change (a page replaced, the focus handed back to a button) is read
// out once the focus has stayed put, and once only, however often it was asked for meanwhile.
TEST_F(KitSpokenTest, SettledAnnouncementsWaitForTheFocusToRestAndGoOnce)
{
    auto* first = new QLineEdit(window.get());
    auto* second = new QLineEdit(window.get());
    auto* message = new QLabel(QStringLiteral("3 rows · 4 ms"), window.get());
    message->setAccessibleName(message->text());
    for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(second), static_cast<QWidget*>(message)}) {
        w->show();
    }
    // The focus is settled and its events are let through before the first case starts, so that
    // they are not taken for moves made during the wait.
    first->setFocus();
    QCoreApplication::processEvents();
    const auto announced = [] {
        return std::count_if(heard().begin(), heard().end(), [](const Heard& h) {
            return h.type == QAccessible::ObjectShow && h.name == QStringLiteral("3 rows · 4 ms");
        });
    };

    // One pattern of focus movement after the request; focusMoves times stepMs is the least time
    // it lasts.
    struct Case {
        const char* what;
        int focusMoves;   // focus changes after the ask, one every `stepMs`
        int stepMs;
        bool askAgain;    // asked a second time while waiting
    };
    // The patterns last at least 0, 3 × 100 = 300 and 40 × 60 = 2400 ms. The conditions below
    // compare these products with the kit's limits to decide which expectations apply to a case.
    for (const Case& c : {Case{"the focus rests", 0, 0, false}, Case{"the focus moves a few times", 3, 100, true},
                          Case{"the focus never rests", 40, 60, false}}) {
        SCOPED_TRACE(c.what);
        heard().clear();
        QElapsedTimer clock;
        clock.start();
        announceAccessibleAlertWhenSettled(message);
        qint64 lastMove = 0;
        // The focus goes back and forth between the two fields, because setting it on the field
        // that already has it would not be a move.
        for (int i = 0; i < c.focusMoves; ++i) {
            QTest::qWait(c.stepMs);
            // Silence is demanded only until the longest wait has passed, going by the clock and
            // not by the number of steps, since qWait may take longer than asked on a busy
            // machine.
            if (clock.elapsed() < kAnnounceLongestMs) {
                EXPECT_EQ(announced(), 0) << "heard while the focus still moves, at " << clock.elapsed() << " ms";
            }
            (i % 2 == 0 ? static_cast<QWidget*>(second) : static_cast<QWidget*>(first))->setFocus();
            lastMove = clock.elapsed();
            // The second request comes after the first move, while the first is still waiting. The
            // final count of 1 shows that the two were merged.
            if (c.askAgain && i == 0) {
                announceAccessibleAlertWhenSettled(message);
            }
        }
        // By now the longest wait has run out with time to spare, so the message must have been
        // heard although the focus was still moving.
        if (c.focusMoves * c.stepMs > kAnnounceLongestMs + 2 * kAnnounceQuietMs) {
            EXPECT_EQ(announced(), 1) << "a focus that never rests holds it back for good";
        }
        ASSERT_TRUE(test::waitUntil([&] { return announced() > 0; }, 4000));
        // When the moves end before the longest wait, the quiet period counts from the last of
        // them. The 20 ms are slack for timers that fire slightly early.
        if (c.focusMoves * c.stepMs < kAnnounceLongestMs) {
            EXPECT_GE(clock.elapsed(), lastMove + kAnnounceQuietMs - 20) << "heard before the focus rested";
        }
        // Waits two more quiet periods, so that a second announcement still on its way would be
        // counted.
        QTest::qWait(2 * kAnnounceQuietMs);
        EXPECT_EQ(announced(), 1);
        EXPECT_EQ(of(message)->role(), kAnnouncedRole);
    }
}

TEST_F(KitSpokenTest, ArrowingAMenuFocusesEachEntryInTurn)
{
    // The empty optional between the two entries is the separator.
    const QmMenuItems<int> items{QmMenuItem<int>{1, entry("Connect")}, std::nullopt,
                                 QmMenuItem<int>{2, entry("Edit")}};
    auto task = showQmMenu(window.get(), items, window->mapToGlobal(QPoint(100, 100)));
    ASSERT_NE(openMenu(), nullptr);
    // Keys pressed before the list has the focus would not reach the menu.
    ASSERT_TRUE(test::waitUntil([&] { return openMenu()->list()->hasFocus(); }));
    press(Qt::Key_Down);
    EXPECT_TRUE(heardNamed(QAccessible::Focus, QStringLiteral("Connect")));
    // Clears the events of the first step, so what is heard next belongs to the second key press
    // alone.
    heard().clear();
    press(Qt::Key_Down);
    EXPECT_TRUE(heardNamed(QAccessible::Focus, QStringLiteral("Edit"))) << "the separator is passed over";
    EXPECT_TRUE(heardNamed(QAccessible::ActiveDescendantChanged, QStringLiteral("Edit")));
    press(Qt::Key_Return);
    // The menu's task gives back the value stored with the chosen entry, here the 2 that was
    // paired with "Edit".
    EXPECT_EQ(test::waitForTask(std::move(task)), 2);
}

struct Row {
    QString id;
    QString name;
};

TEST_F(KitSpokenTest, ArrowingADenseListFocusesRowsAndOpensTheContextMenuFromTheKeyboard)
{
    // The function given here supplies the id by which a row is known in the selection and in the
    // menus list below.
    auto* list = new QmDenseList<Row>([](const Row& r) { return r.id; }, window.get());
    list->setColumns({{"name", "NAME", [list](QPainter& p, const QRectF& r, const Row& row, const QmCellState&) {
                           paintCellText(p, r, list, row.name, false, false);
                       }}});
    list->setGroups({{"g", "Hosts", {{"a", "alpha"}, {"b", "bravo"}}}});
    // The list proposes a selection and its owner applies it, so the test hands the proposed set
    // straight back.
    list->setOnSelectionChanged([list](const QSet<QString>& next) { list->setSelected(next); });
    // The cells are painted, not built from widgets, so this is where the text spoken for a row is
    // supplied.
    list->setSemanticLabelOf([](const Row& r) { return r.name; });
    QStringList menus;
    list->setOnContextMenu([&](const Row& r, QPoint) { menus.append(r.id); });
    list->setGeometry(0, 0, 400, 300);
    list->show();
    list->setFocus();
    QCoreApplication::processEvents();

    press(Qt::Key_Down);
    EXPECT_TRUE(heardNamed(QAccessible::Focus, QStringLiteral("alpha")));
    heard().clear();
    press(Qt::Key_Down);
    EXPECT_TRUE(heardNamed(QAccessible::Focus, QStringLiteral("bravo")));
    EXPECT_TRUE(heardNamed(QAccessible::Selection, QStringLiteral("bravo")));

    // Built by hand because the modifier matters: the same key is sent with and without Shift,
    // straight to the list.
    QKeyEvent shiftF10(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
    QApplication::sendEvent(list, &shiftF10);
    QKeyEvent plainF10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
    QApplication::sendEvent(list, &plainF10);
    press(Qt::Key_Menu);
    // The two Down presses left the keyboard on bravo, so each menu opens for "b". Three keys were
    // sent and two entries are expected; a third would mean that plain F10 had opened one as well.
    EXPECT_EQ(menus, (QStringList{"b", "b"})) << "Shift+F10 and the Menu key; F10 alone is not the menu";
}

} // namespace
} // namespace qm
