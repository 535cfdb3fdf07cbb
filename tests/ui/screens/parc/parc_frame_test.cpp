// The library's frame: the inspector host by width class, the section toolbar and the tag cell.

#include "ui/screens/parc/inspector_host.h"
#include "ui/screens/parc/parc_toolbar.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"

#include <QLineEdit>

namespace qm {
namespace {

class ParcFrameTest : public test::KitTest {};

// Starts the host's show and raises the flag once that task finishes, so a test can look at the
// completion from outside without waiting on it. A QCoro task runs at once up to its first
// suspension, so if show never suspends the flag is already true when this returns.
QCoro::Task<> showAndFlag(InspectorHost& host, QWidget* context, QWidget* view, bool* done)
{
    co_await host.show(context, view);
    *done = true;
}

TEST_F(ParcFrameTest, InspectorHostShowsByWidthClass)
{
    // Wide: into the inline panel, complete at once; close empties the panel.
    {
        QList<QWidget*> shown;
        InspectorHost host(WidthClass::wide, [&](QWidget* view) { shown.append(view); });
        auto* view = new QWidget;
        bool done = false;
        auto task = showAndFlag(host, window.get(), view, &done);
        // No event has been processed since the call, so this holds only if the wide case finishes
        // without suspending.
        EXPECT_TRUE(done);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0], view);
        host.close(window.get());
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[1], nullptr);
        // The callback only noted the pointer and gave the view no parent, so the test still owns
        // it.
        delete view;
    }
    // Medium: a 420-wide sheet; completes only when the sheet closes.
    {
        window->resize(800, 600);
        // No panel callback is given, since a medium host opens a route instead of filling an
        // inline panel.
        InspectorHost host(WidthClass::medium, {});
        auto* view = new QWidget;
        bool done = false;
        auto task = showAndFlag(host, window.get(), view, &done);
        QCoreApplication::processEvents();
        ASSERT_EQ(routes().size(), 1);
        auto* sheet = qobject_cast<QmSheetRoute*>(routes()[0]);
        ASSERT_NE(sheet, nullptr);
        // Polled, because the sheet need not have its final width after a single event pass.
        EXPECT_TRUE(test::waitUntil([&] { return sheet->surface()->width() == InspectorHost::sheetWidth; }));
        EXPECT_FALSE(done);
        // Closed by naming the view inside the sheet; the narrow case below names the window
        // instead, so both ways are covered.
        host.close(view);
        EXPECT_TRUE(test::waitUntil([&] { return done; }));
    }
    // Narrow: a full page holding the view; completes when popped.
    {
        InspectorHost host(WidthClass::narrow, {});
        auto* view = new QWidget;
        bool done = false;
        auto task = showAndFlag(host, window.get(), view, &done);
        QCoreApplication::processEvents();
        ASSERT_EQ(routes().size(), 1);
        EXPECT_NE(qobject_cast<ParcFullPage*>(view->parentWidget()), nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return routes()[0]->surface()->geometry() == window->rect(); }));
        EXPECT_FALSE(done);
        host.close(window.get());  // outside the page: the page this host opened
        EXPECT_TRUE(test::waitUntil([&] { return done; }));
    }
}

// What one toolbar is built from and what it reports. It is handed on by reference and stays in
// place, because the toolbar gets the address of filter and the signal handler appends to reported
// in this same object.
struct ToolbarParts {
    QmTextController filter;
    QStringList reported;
    ParcToolbar* toolbar = nullptr;
    QmButton* first = nullptr;
    QmButton* last = nullptr;
    QmButton* leadingAction = nullptr;
};

void makeToolbar(ToolbarParts& parts, QWidget* parent, int count = 0)
{
    ParcToolbar::Params params;
    params.filter = &parts.filter;
    params.summary = QStringLiteral("12 hosts");
    parts.first = new QmButton(QStringLiteral("Groups"), QmButtonVariant::secondary);
    parts.last = new QmButton(QStringLiteral("New host"), QmButtonVariant::primary);
    parts.leadingAction = new QmButton(QStringLiteral("Lead"), QmButtonVariant::ghost);
    for (QmButton* b : {parts.first, parts.last, parts.leadingAction}) {
        b->setOnPressed([] {});
    }
    params.actions = {parts.first, parts.last};
    params.leadingActions = {parts.leadingAction};
    params.selectionCount = count;
    params.canDelete = true;
    parts.toolbar = new ParcToolbar(std::move(params), parent);
    QObject::connect(parts.toolbar, &ParcToolbar::filterChanged, parts.toolbar,
                     [&parts](const QString& text) { parts.reported.append(text); });
    parts.toolbar->show();
}

TEST_F(ParcFrameTest, ToolbarIsCompactWhenTheFullRowDoesNotFitAndNeverCutsAnAction)
{
    // A throwaway toolbar tells the width the full row needs, so the cases follow the fonts of the
    // machine instead of a fixed number.
    ToolbarParts probe;
    makeToolbar(probe, window.get());
    const int full = probe.toolbar->fullWidth();
    delete probe.toolbar;
    ASSERT_GT(full, 300);
    ASSERT_LT(full, 1000);
    struct Case {
        int width;
        bool compact;
    };
    // The first two cases sit on both sides of the limit: with a full width of 620, 619 is compact
    // and 620 is not, so a row that fits exactly stays full.
    for (const Case c : {Case{full - 1, true}, Case{full, false}, Case{1000, false}, Case{360, true}}) {
        ToolbarParts parts;
        makeToolbar(parts, window.get());
        parts.toolbar->resize(c.width, parts.toolbar->sizeHint().height());
        QCoreApplication::processEvents();
        EXPECT_EQ(parts.toolbar->isCompact(), c.compact) << c.width;
        // Of the two actions the first gives way in the compact form, while the last and the
        // leading one stay at every width tried.
        EXPECT_EQ(parts.first->isVisible(), !c.compact) << c.width;
        EXPECT_TRUE(parts.last->isVisible()) << c.width;
        EXPECT_TRUE(parts.leadingAction->isVisible()) << c.width;
        EXPECT_EQ(parts.toolbar->summaryView()->isVisible(), !c.compact) << c.width;
        if (parts.toolbar->summaryView()->isVisible()) {
            EXPECT_GE(parts.toolbar->summaryView()->width(), parts.toolbar->summaryView()->sizeHint().width())
                << c.width << ": the summary reads whole";
        }
        for (QmButton* b : {parts.first, parts.last, parts.leadingAction}) {
            if (b->isVisible()) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << c.width << " " << b->label().toStdString();
                // Wide enough is not enough: a button at its full width could still stick out past
                // the edge, so its rectangle is moved into the toolbar's coordinates and has to
                // lie inside.
                const QRect inBar(b->mapTo(parts.toolbar, QPoint(0, 0)), b->size());
                EXPECT_TRUE(parts.toolbar->rect().contains(inBar)) << c.width << " " << b->label().toStdString();
            }
        }
        // Deleted in each round, or the toolbars of earlier widths would pile up in the same
        // window.
        delete parts.toolbar;
    }
}

// A summary that grows while the section is shown (more hosts) moves the row to its compact form
// rather than being cut, and a shorter one brings the full row back.
TEST_F(ParcFrameTest, ToolbarFollowsTheSummaryWidth)
{
    ToolbarParts parts;
    makeToolbar(parts, window.get());
    const int full = parts.toolbar->fullWidth();
    // Exactly the width that the short summary needs, which leaves no slack for a longer one.
    parts.toolbar->resize(full, parts.toolbar->sizeHint().height());
    QCoreApplication::processEvents();
    ASSERT_FALSE(parts.toolbar->isCompact());
    parts.toolbar->setSummary(QStringLiteral("12,345 hosts"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(parts.toolbar->isCompact());
    EXPECT_FALSE(parts.toolbar->summaryView()->isVisible());
    parts.toolbar->setSummary(QStringLiteral("12 hosts"));
    // The width has not changed since the first resize, so the return to the full row comes from
    // the text alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_FALSE(parts.toolbar->isCompact());
    EXPECT_GE(parts.toolbar->summaryView()->width(), parts.toolbar->summaryView()->sizeHint().width());
    delete parts.toolbar;
}

TEST_F(ParcFrameTest, ToolbarWithLongActionsAndALeadingControlKeepsEveryLabelWhole)
{
    QmTextController filter;
    for (const int width : {1000, 760, 640, 520, 440}) {
        ParcToolbar::Params params;
        params.filter = &filter;
        params.summary = QStringLiteral("3 items");
        auto* leading = new QmButton(QStringLiteral("Keys and identities"), QmButtonVariant::secondary);
        leading->setOnPressed([] {});
        params.leading = leading;
        auto* import = new QmButton(QStringLiteral("Import a key file"), QmButtonVariant::secondary);
        auto* create = new QmButton(QStringLiteral("New key"), QmButtonVariant::primary);
        create->setIcon(QmIcons::plus());
        for (QmButton* b : {import, create}) {
            b->setOnPressed([] {});
        }
        params.actions = {import, create};
        auto* toolbar = new ParcToolbar(std::move(params), window.get());
        toolbar->show();
        toolbar->resize(width, toolbar->sizeHint().height());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        for (QmButton* b : {leading, import, create}) {
            // Which form each width takes depends on the fonts, so a hidden button is passed over
            // here; only the last action must be there every time.
            if (!b->isVisible()) {
                continue;
            }
            EXPECT_GE(b->width(), b->sizeHint().width()) << width << " " << b->label().toStdString();
            const QRect inBar(b->mapTo(toolbar, QPoint(0, 0)), b->size());
            EXPECT_TRUE(toolbar->rect().contains(inBar)) << width << " " << b->label().toStdString();
        }
        EXPECT_TRUE(create->isVisible()) << width;
        delete toolbar;
    }
}

TEST_F(ParcFrameTest, SelectionGroupOnlyAboveOne)
{
    ToolbarParts parts;
    // A selection of one counts as no group; the bar for several starts at two.
    makeToolbar(parts, window.get(), 1);
    parts.toolbar->resize(800, 50);
    EXPECT_EQ(parts.toolbar->selectionGroup(), nullptr);
    EXPECT_TRUE(parts.toolbar->summaryView()->isVisible());
    int deleted = 0;
    int deselected = 0;
    // Connected to the toolbar's own signals before any group exists, so the handlers do not
    // depend on buttons that come and go with the selection.
    QObject::connect(parts.toolbar, &ParcToolbar::deletePressed, parts.toolbar, [&] { ++deleted; });
    QObject::connect(parts.toolbar, &ParcToolbar::deselectPressed, parts.toolbar, [&] { ++deselected; });
    parts.toolbar->setSelection(2, true);
    ASSERT_NE(parts.toolbar->selectionGroup(), nullptr);
    auto* count = parts.toolbar->selectionGroup()->findChild<QmElidedLabel*>(QStringLiteral("parc-selection-count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("2 selected"));
    EXPECT_FALSE(parts.toolbar->summaryView()->isVisible());
    clickOn(parts.toolbar->deleteButton());
    clickOn(parts.toolbar->deselectButton());
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(deselected, 1);
    // Without deleting offered only "Deselect" shows.
    parts.toolbar->setSelection(3, false);
    // The accessor gives null here, so code that wants the button has to check for it first.
    EXPECT_EQ(parts.toolbar->deleteButton(), nullptr);
    EXPECT_NE(parts.toolbar->deselectButton(), nullptr);
    parts.toolbar->setSelection(1, false);
    EXPECT_EQ(parts.toolbar->selectionGroup(), nullptr);
}

TEST_F(ParcFrameTest, FilterReportsTypingAndClear)
{
    ToolbarParts parts;
    makeToolbar(parts, window.get());
    parts.toolbar->resize(800, 50);
    ParcSearchField* search = parts.toolbar->searchField();
    EXPECT_FALSE(search->clearButton()->isVisible());
    search->field()->focusEditor();
    QTest::keyClicks(search->field()->editor(), QStringLiteral("wb"));
    // One report for each key, each carrying the whole text so far and not just the new letter.
    EXPECT_EQ(parts.reported, (QStringList{QStringLiteral("w"), QStringLiteral("wb")}));
    EXPECT_TRUE(search->clearButton()->isVisible());
    clickOn(search->clearButton());
    // Clearing goes out as a report of an empty text, and the controller shared with the caller is
    // emptied as well.
    EXPECT_EQ(parts.reported.last(), QString());
    EXPECT_EQ(parts.filter.text(), QString());
    EXPECT_FALSE(search->clearButton()->isVisible());
}

TEST_F(ParcFrameTest, TagsCellShowsMaximumThenOverflow)
{
    const QStringList five{"a", "b", "c", "d", "e"};
    EXPECT_EQ(TagsCell::shownTags(five, 3), (QStringList{"a", "b", "c"}));
    // Five tags with room for three leave two over, hence +2; with three tags or none nothing is
    // left over and the text is empty.
    EXPECT_EQ(TagsCell::overflowText(five, 3), QStringLiteral("+2"));
    EXPECT_EQ(TagsCell::overflowText(QStringList{"a", "b", "c"}, 3), QString());
    EXPECT_EQ(TagsCell::overflowText({}, 3), QString());
}

} // namespace
} // namespace qm
