// The inspector tab on a real page: its search with the hit counter, picking and the overlay
// switches, the sheet layout; the element details' tabs; and the rules view reading, switching
// off, editing, adding and colouring declarations.

#include "devtools_fixture.h"
#include "support/screen_checks.h"
#include "../files/dialog_answers.h"

#include "ui/kit/qm_button.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_dialogs.h"
#include "ui/screens/browser/browser_devtools_tools.h"
#include "ui/screens/browser/browser_inspector_tabs.h"

#include <QLineEdit>
#include <QTextDocument>
#include <QPlainTextEdit>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// The sheet behind most tests here, and the expected values are read off it. Both .box and p.x set
// a colour, and p.x wins because an element plus a class outweighs a class alone. --brand resolves
// to red, --missing is defined nowhere, and --tag carries markup so that escaping can be checked.
const QString rulesHead = QStringLiteral(
    "<style>:root{--brand:#ff0000;--tag:'<b>x</b>'}.box{color:blue;margin:4px}"
    "p.x{color:green;background-color:var(--brand);outline-color:#00ff00;border-color:var(--missing);font-family:var(--tag)}"
    ".flex{display:flex}</style>");
// #target inherits colour and a 14px font from #parent. #bare is matched by no rule of the sheet,
// #row is the flex element, and the three li elements are what the search counts. Adding another
// li here would change the expected "1/3" and "3/3".
const QString rulesBody = QStringLiteral(
    "<div id=parent style='color:purple;font-size:14px'><p id=target class='box x' style='padding:2px'>text</p></div>"
    "<span id=bare>bare</span><div id=row class=flex><i>a</i></div><ul><li>1</li><li>2</li><li>3</li></ul>");

// Adds to the devtools fixture the lookups these tests share: the rules view of an element, a
// declaration in the inspector's data, and a computed style asked of the page itself. Comparing
// the last two shows whether the panel's data and the page agree.
class InspectorPanelTest : public test::DevToolsTest {
protected:
    // The default size gives the layout with tree and details side by side; a test that wants the
    // sheet or a tight pane passes a smaller one. It returns void because ASSERT_NE needs that.
    void open(QSize size = {1400, 1000})
    {
        openDocument(rulesBody, rulesHead, size);
        ASSERT_NE(openTools(), nullptr);
    }
    // The rules body once the details of `selector` are shown.
    RulesView* rulesFor(const QString& selector)
    {
        // Without details for the selector there is no rules body to wait for, so the caller gets
        // null and asserts on it.
        const auto details = select(selector);
        if (!details) {
            return nullptr;
        }
        RulesView* view = nullptr;
        // Deferred deletions are delivered on each poll, as a body replaced through deleteLater
        // would otherwise linger beside its successor. The cast yields null while another body,
        // such as the placeholder, is in place, and the wait goes on until a visible rules view is
        // there.
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            view = qobject_cast<RulesView*>(panel()->details()->body());
            return view != nullptr && view->isVisible();
        });
        return view;
    }
    // Finds the declaration in the details the inspector holds at this moment. The pointer leads
    // into that data, so callers look it up again after a change instead of keeping it. Null means
    // no details, no such rule or no such property.
    const CssDeclaration* declaration(const QString& ruleSelector, const QString& name, int nth = 0)
    {
        const auto& details = inspector().details.value();
        if (!details) {
            return nullptr;
        }
        for (const CssRule& rule : details->rules) {
            if (rule.selector != ruleSelector) {
                continue;
            }
            for (const CssDeclaration& d : rule.props) {
                // nth counts down only on a name that matches, because && skips the decrement
                // otherwise. With nth = 1 the first match compares 1 with 0 and leaves 0, and the
                // second match is returned. The count runs on across rules that share the
                // selector.
                if (d.name == name && nth-- == 0) {
                    return &d;
                }
            }
        }
        return nullptr;
    }
    // Asks the page rather than the inspector, so it shows what an edit really did. Colours come
    // back in the serialized form: #0000ff reads as "rgb(0, 0, 255)". Both arguments land inside
    // single-quoted script strings and must not contain a quote.
    QString style(const QString& id, const QString& property)
    {
        return js(QStringLiteral("getComputedStyle(document.getElementById('%1')).getPropertyValue('%2')").arg(id, property));
    }
};

// Stepping wraps at both ends, and the selection follows the current hit. Searches that are blank,
// find nothing or answer too late must leave the selection alone.
TEST_F(InspectorPanelTest, SearchCountsHitsAndStepsRoundTheEnds)
{
    open();
    InspectorPanel* p = panel();
    // The wide layout's limit; the sheet test expects 150 for the same field.
    EXPECT_EQ(p->searchField()->maximumWidth(), 220);
    EXPECT_FALSE(p->hitCounter()->isVisible());
    QTest::keyClicks(p->searchField()->editor(), QStringLiteral("li"));
    QTest::keyClick(p->searchField()->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return p->hits().size() == 3; }));
    EXPECT_TRUE(p->hitCounter()->isVisible());
    EXPECT_EQ(p->hitCounter()->text(), QStringLiteral("1/3"));
    // The counter is right at once, but the selection goes through the page and arrives later, so
    // it is waited for.
    ASSERT_TRUE(waitUntil([&] { return inspector().selectedId.value() == p->hits()[0].id; }));

    // Going back from the first of three hits lands on the last: 1/3 becomes 3/3. The next step
    // forward wraps the other way, to 1/3.
    named<QmIconButton>(QStringLiteral("devtools-search-previous"))->activate();
    EXPECT_EQ(p->hitCounter()->text(), QStringLiteral("3/3"));
    ASSERT_TRUE(waitUntil([&] { return inspector().selectedId.value() == p->hits()[2].id; }));
    named<QmIconButton>(QStringLiteral("devtools-search-next"))->activate();
    EXPECT_EQ(p->hitCounter()->text(), QStringLiteral("1/3"));
    ASSERT_TRUE(waitUntil([&] { return inspector().selectedId.value() == p->hits()[0].id; }));

    // A blank search clears the hits and the counter, and selects nothing new.
    const auto selected = inspector().selectedId.value();
    test::retype(p->searchField(), QStringLiteral("   "));
    // Waits for the search to end, as the checks below expect nothing to change and so have no
    // condition of their own to wait for.
    waitForTask(p->search());
    EXPECT_TRUE(p->hits().empty());
    EXPECT_EQ(p->hitIndex(), -1);
    EXPECT_FALSE(p->hitCounter()->isVisible());
    EXPECT_EQ(inspector().selectedId.value(), selected);

    // Nothing found: no counter, the selection stays.
    test::retype(p->searchField(), QStringLiteral("nothing-like-this"));
    waitForTask(p->search());
    EXPECT_FALSE(p->hitCounter()->isVisible());
    EXPECT_EQ(inspector().selectedId.value(), selected);

    // A search that answers after the panel went selects nothing.
    waitForTask(inspector().select(std::nullopt));
    // #bare exists, so this search does have something to select. With the selection cleared just
    // before, a late answer that still selected it would show in the final check.
    test::retype(p->searchField(), QStringLiteral("#bare"));
    auto late = p->search();
    // The order matters: the search is started, then the panel is taken away, and the task is
    // awaited last. Awaiting it earlier would let it finish while its panel is still there.
    pane()->selectTool(DevTool::console);
    // Carries out pending deleteLater calls now, so a panel given up that way is gone before the
    // answer is taken in.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitForTask(std::move(late));
    EXPECT_FALSE(inspector().selectedId.value());
}

// Each switch is checked twice: the flag that the rest of the browser reads, and the selected look
// of its button. One following without the other would mislead the user.
TEST_F(InspectorPanelTest, PickingAndTheOverlaySwitchesFollowTheInspector)
{
    open();
    auto* pick = named<QmIconButton>(QStringLiteral("devtools-pick"));
    ASSERT_NE(pick, nullptr);
    pick->activate();
    EXPECT_TRUE(active()->picking.value());
    EXPECT_TRUE(pick->isSelected());
    pick->activate();
    EXPECT_FALSE(active()->picking.value());
    EXPECT_FALSE(pick->isSelected());

    // The rows hold references to the inspector's flags, so the loop reads their live values after
    // a click and not copies made when the table was built.
    const struct {
        const char* key;
        Observable<bool>& flag;
    } switches[] = {{"devtools-outlines", inspector().outlines},
                    {"devtools-paint", inspector().paintBlocks},
                    {"devtools-rulers", inspector().rulers},
                    {"devtools-measure", inspector().measuring}};
    for (const auto& s : switches) {
        auto* button = named<QmIconButton>(QLatin1String(s.key));
        ASSERT_NE(button, nullptr) << s.key;
        button->activate();
        EXPECT_TRUE(s.flag.value()) << s.key;
        EXPECT_TRUE(button->isSelected()) << s.key;
        // Switched off again before the next row, so that no two of these overlays are on
        // together.
        button->activate();
        EXPECT_FALSE(s.flag.value()) << s.key;
    }

    // The layout switch works only for a grid or flex element.
    auto* layout = named<QmIconButton>(QStringLiteral("devtools-layout"));
    // Three states in turn: nothing selected, a span that is neither grid nor flex, and #row,
    // whose class sets display:flex. Only the last enables the button.
    EXPECT_FALSE(layout->isSurfaceEnabled()) << "no selection";
    ASSERT_TRUE(select(QStringLiteral("#bare")));
    EXPECT_FALSE(layout->isSurfaceEnabled()) << "an inline element";
    ASSERT_TRUE(select(QStringLiteral("#row")));
    EXPECT_TRUE(layout->isSurfaceEnabled());
    layout->activate();
    EXPECT_TRUE(inspector().layoutOverlay.value());
    EXPECT_TRUE(layout->isSelected());
    // Switched off through the inspector and awaited, so the task has ended before the fixture is
    // torn down.
    waitForTask(inspector().setLayoutOverlay(false));
}

// In a narrow window tree and details share one place. Selecting an element swaps the tree for the
// details, and the view choice brings the tree back.
TEST_F(InspectorPanelTest, InASheetTheSelectionShowsTheDetails)
{
    open({440, 900});
    ASSERT_TRUE(panel()->inSheet());
    // The sheet leaves out the rulers and measure buttons but keeps the outlines, so null is the
    // expected result for the first two.
    EXPECT_EQ(named(QStringLiteral("devtools-rulers")), nullptr);
    EXPECT_EQ(named(QStringLiteral("devtools-measure")), nullptr);
    EXPECT_NE(named(QStringLiteral("devtools-outlines")), nullptr);
    EXPECT_EQ(panel()->searchField()->maximumWidth(), 150);
    EXPECT_FALSE(panel()->showingDetails());
    EXPECT_TRUE(panel()->tree()->isVisible());
    ASSERT_TRUE(select(QStringLiteral("#target")));
    ASSERT_TRUE(waitUntil([&] { return panel()->showingDetails(); }));
    EXPECT_TRUE(panel()->details()->isVisible());
    EXPECT_FALSE(panel()->tree()->isVisible());
    // The strip is narrower than its tabs: it scrolls to the current one, either way.
    for (const char* tab : {"listeners", "rules"}) {
        // The listeners tab is the last in the strip and rules the first, so the pair scrolls to
        // the far end and then back to the start.
        auto* cell = named<QmInteractive>(QStringLiteral("devtools-detail-") + QLatin1String(tab));
        ASSERT_NE(cell, nullptr);
        cell->activate();
        // The strip has to finish scrolling and laying out before the cell's position means
        // anything.
        settle();
        EXPECT_TRUE(test::fullyInside(cell, window.get())) << tab;
    }
    auto* choice = named<QmSegmentedBase>(QStringLiteral("devtools-inspector-view"));
    ASSERT_NE(choice, nullptr);
    // Segment 0 is the tree: after it the details are hidden and the tree is visible, although
    // #target is still the selection.
    choice->segment(0)->activate();
    EXPECT_FALSE(panel()->showingDetails());
    EXPECT_TRUE(panel()->tree()->isVisible());
    closeRoutes();
}

// Visits the nine tabs with nothing selected. Those about the page as a whole have content even
// then; those about an element show the placeholder.
TEST_F(InspectorPanelTest, DetailTabsAndTheirEmptyState)
{
    open();
    ElementDetailsView* details = panel()->details();
    EXPECT_EQ(details->tab(), DetailTab::rules);
    EXPECT_EQ(details->body()->objectName(), QStringLiteral("devtools-no-selection"));
    // Listeners has to stay last: the check after the loop expects the tab visited last to survive
    // a selection.
    const DetailTab tabs[] = {DetailTab::rules,     DetailTab::computed, DetailTab::box,
                              DetailTab::variables, DetailTab::layout,   DetailTab::fonts,
                              DetailTab::animations, DetailTab::a11y,    DetailTab::listeners};
    for (DetailTab tab : tabs) {
        auto* cell = named<QmInteractive>(QStringLiteral("devtools-detail-") + detailTabName(tab));
        ASSERT_NE(cell, nullptr) << detailTabName(tab).toStdString();
        cell->activate();
        EXPECT_EQ(details->tab(), tab);
        EXPECT_TRUE(cell->isSelected());
        // Clears away the previous tab's discarded body before the current one is examined.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool pageWide = tab == DetailTab::variables || tab == DetailTab::fonts || tab == DetailTab::animations;
        // Compares two booleans, so it fails both ways: a page-wide tab that shows the
        // placeholder, and an element tab that shows something else without a selection.
        EXPECT_EQ(details->body()->objectName() == QStringLiteral("devtools-no-selection"), !pageWide)
            << detailTabName(tab).toStdString();
    }
    // The tab stays through selections.
    ASSERT_TRUE(select(QStringLiteral("#target")));
    EXPECT_EQ(details->tab(), DetailTab::listeners);
    named<QmInteractive>(QStringLiteral("devtools-detail-rules"))->activate();
    EXPECT_NE(qobject_cast<RulesView*>(details->body()), nullptr);
}

// Each tab's view stays while the element changes, and what the user set in it stays with it.
TEST_F(InspectorPanelTest, EachTabKeepsItsViewAndStateThroughNewSelections)
{
    open();
    ASSERT_TRUE(select(QStringLiteral("#target")));
    ElementDetailsView* details = panel()->details();
    // One tab's part in the test: set changes something in the view once, and check confirms it
    // after each of the four selection changes. Both return void, which lets them use ASSERT
    // macros.
    struct Case {
        DetailTab tab;
        std::function<void(QWidget*)> set;
        std::function<void(QWidget*)> check;
    };
    // The static casts in a row rely on its tab producing that very view, so tab and callbacks
    // must be changed together. The accessibility row sets nothing; for it the loop checks only
    // that the view stays and its data follows.
    const Case cases[] = {
        {DetailTab::computed,
         [](QWidget* w) { static_cast<ComputedView*>(w)->filterText()->setText(QStringLiteral("color")); },
         [](QWidget* w) { EXPECT_EQ(static_cast<ComputedView*>(w)->filterText()->text(), QStringLiteral("color")); }},
        {DetailTab::variables,
         [](QWidget* w) {
             auto* v = static_cast<VariablesView*>(w);
             v->modes()->segment(1)->activate();
             v->filterText()->setText(QStringLiteral("brand"));
         },
         [](QWidget* w) {
             auto* v = static_cast<VariablesView*>(w);
             EXPECT_TRUE(v->pageMode());
             EXPECT_EQ(v->modes()->selectedIndex(), 1);
             EXPECT_EQ(v->filterText()->text(), QStringLiteral("brand"));
         }},
        {DetailTab::fonts,
         [](QWidget* w) { ASSERT_TRUE(waitUntil([w] { return static_cast<FontsView*>(w)->fonts().has_value(); })); },
         [](QWidget* w) { EXPECT_TRUE(static_cast<FontsView*>(w)->fonts().has_value()); }},
        {DetailTab::animations,
         [](QWidget* w) {
             auto* a = static_cast<AnimationsView*>(w);
             // The list of animations is read from the page, so the view has to hold its answer
             // before the speed is set. Segment 2 stands for half speed, as the check's 0.5 shows.
             ASSERT_TRUE(waitUntil([a] { return a->animations().has_value(); }));
             a->findChild<QmSegmentedBase*>(QStringLiteral("devtools-anim-speed"))->segment(2)->activate();
         },
         [](QWidget* w) {
             auto* a = static_cast<AnimationsView*>(w);
             EXPECT_DOUBLE_EQ(a->speed(), 0.5);
             EXPECT_EQ(a->findChild<QmSegmentedBase*>(QStringLiteral("devtools-anim-speed"))->selectedIndex(), 2);
         }},
        {DetailTab::a11y, [](QWidget*) {}, [](QWidget*) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(detailTabName(c.tab).toStdString());
        // The previous row ended on a list item, so each row goes back to the same starting
        // element.
        ASSERT_TRUE(select(QStringLiteral("#target")));
        named<QmInteractive>(QStringLiteral("devtools-detail-") + detailTabName(c.tab))->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A QPointer turns null when its widget is destroyed. That is how the loop below tells a
        // view that was kept from one that was deleted and built anew.
        QPointer<QWidget> view = details->body();
        ASSERT_NE(qobject_cast<DetailsTabView*>(view), nullptr);
        c.set(view);
        settle();
        // Three other elements in turn, with no selection among them.
        for (const QString& selector : {QStringLiteral("#bare"), QString(), QStringLiteral("#row"), QStringLiteral("li")}) {
            SCOPED_TRACE(selector.toStdString());
            if (selector.isEmpty()) {
                // The empty selector in the list stands for clearing the selection.
                waitForTask(inspector().select(std::nullopt));
            } else {
                ASSERT_TRUE(select(selector));
            }
            settle();
            ASSERT_FALSE(view.isNull()) << "the view outlives the selection";
            const auto& now = inspector().details.value();
            const bool pageWide = c.tab == DetailTab::variables || c.tab == DetailTab::fonts || c.tab == DetailTab::animations;
            // Without a selection an element tab shows the placeholder, yet its view must stay
            // alive behind it. For the computed tab: #bare shows the view, no selection the
            // placeholder, and #row the same view again, with its filter still "color".
            if (now || pageWide) {
                EXPECT_EQ(details->body(), view.data());
            } else {
                EXPECT_EQ(details->body()->objectName(), QStringLiteral("devtools-no-selection"));
            }
            if (c.tab != DetailTab::animations) { // the page's animations, whatever the selection
                // The view's data must come and go with the selection. A kept view that went on
                // showing the former element would pass the identity check above but fail here, or
                // at the id below.
                EXPECT_EQ(static_cast<DetailsTabView*>(view.data())->details().has_value(), now.has_value())
                    << "its data follows the selection";
                if (now) {
                    EXPECT_EQ(static_cast<DetailsTabView*>(view.data())->details()->id, now->id);
                }
            }
            c.check(view);
        }
    }
    // Leaving a tab discards its view, and coming back starts afresh.
    named<QmInteractive>(QStringLiteral("devtools-detail-computed"))->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first row had typed "color" into this filter, and moving on to the variables tab
    // discarded that view. An empty filter therefore proves that this is a new one.
    EXPECT_TRUE(static_cast<ComputedView*>(details->body())->filterText()->text().isEmpty());
}

// In a pane narrower than the animations' toolbar its controls go onto another line, whole.
TEST_F(InspectorPanelTest, TheAnimationsToolbarWrapsInANarrowPane)
{
    open({900, 820});
    ASSERT_TRUE(select(QStringLiteral("#target")));
    named<QmInteractive>(QStringLiteral("devtools-detail-animations"))->activate();
    settle();
    ElementDetailsView* details = panel()->details();
    for (const char* name : {"devtools-anim-pause", "devtools-anim-play", "devtools-anim-restart"}) {
        auto* button = named<QmButton>(QLatin1String(name));
        ASSERT_NE(button, nullptr);
        // A width below the size hint would mean a button was squeezed to fit the line; being
        // inside the details shows it was not cut off at the edge either.
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
        EXPECT_TRUE(test::fullyInside(button, details)) << name;
    }
    auto* speeds = named<QmSegmentedBase>(QStringLiteral("devtools-anim-speed"));
    ASSERT_NE(speeds, nullptr);
    EXPECT_TRUE(test::fullyInside(speeds, details));
    EXPECT_TRUE(test::fullyInside(named(QStringLiteral("devtools-anim-reload")), details));
}

// A live colour change refreshes the selection; Cancel still puts the page's value back.
TEST_F(InspectorPanelTest, ACancelledVariableColourRestoresThroughTheRefresh)
{
    open();
    ASSERT_TRUE(select(QStringLiteral("#target")));
    named<QmInteractive>(QStringLiteral("devtools-detail-variables"))->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The three dashes are the name's own separator followed by the two that begin --brand.
    auto* line = waitNamed<QmInteractive>(QStringLiteral("devtools-var---brand"));
    ASSERT_NE(line, nullptr);
    line->activate();
    auto* field = waitNamed<QmTextField>(QStringLiteral("devtools-color-field"));
    ASSERT_NE(field, nullptr);
    test::retype(field, QStringLiteral("#0000ff"));
    // p.x takes its background from var(--brand), so the element's computed background shows the
    // variable's new value.
    ASSERT_TRUE(waitUntil([&] { return style(QStringLiteral("target"), QStringLiteral("background-color")) == QStringLiteral("rgb(0, 0, 255)"); }))
        << "the page follows the picker";
    // Cancel must come after this refresh. The details now hold blue as the current value, so a
    // restore that took its value from them would put back blue instead of the red from before the
    // dialog.
    ASSERT_TRUE(waitUntil([&] {
        const auto& d = inspector().details.value();
        return d && d->computed.value(QStringLiteral("background-color")) == QStringLiteral("rgb(0, 0, 255)");
    })) << "the live change refreshed the details";
    waitNamed<QmButton>(QStringLiteral("devtools-color-cancel"))->activate();
    EXPECT_TRUE(waitUntil([&] { return style(QStringLiteral("target"), QStringLiteral("background-color")) == QStringLiteral("rgb(255, 0, 0)"); }));
}

// Reads the rules view without editing: first an element with no rules of its own, then one with
// inline, overridden, winning and inherited declarations together.
TEST_F(InspectorPanelTest, RulesShowAnInlineCardCascadeLooksAndInheritedEntries)
{
    open();
    RulesView* bare = rulesFor(QStringLiteral("#bare"));
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(bare->findChild<QWidget*>(QStringLiteral("devtools-element-header")), nullptr);
    // The inline card is there even though #bare has no style attribute, since it offers the way
    // to add a first declaration.
    auto* inlineCard = bare->findChild<QWidget*>(QStringLiteral("devtools-rule-inline"));
    ASSERT_NE(inlineCard, nullptr);
    EXPECT_NE(inlineCard->findChild<QWidget*>(QStringLiteral("devtools-rule-add-inline")), nullptr);
    EXPECT_NE(bare->findChild<QWidget*>(QStringLiteral("devtools-no-rules")), nullptr);

    RulesView* view = rulesFor(QStringLiteral("#target"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("devtools-no-rules")), nullptr);
    const auto& details = *inspector().details.value();
    const auto shown = RulesView::shownRules(details);
    // At least four: the element's own inline style, .box, p.x and the parent's inline style. The
    // inline one comes first.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_TRUE(shown.front().inline_);
    EXPECT_EQ(shown.front().props.front().name, QStringLiteral("padding"));

    // The colour of the less specific rule is overridden: struck and muted; the other one stands.
    const CssDeclaration* blue = declaration(QStringLiteral(".box"), QStringLiteral("color"));
    const CssDeclaration* green = declaration(QStringLiteral("p.x"), QStringLiteral("color"));
    ASSERT_TRUE(blue && green);
    // An overridden declaration differs from a standing one in the first two fields. The third is
    // true for both, and turns false for a switched-off one, as the editing test shows.
    EXPECT_EQ(RulesView::lookOf(*blue), (RulesView::Look{true, true, true}));
    EXPECT_EQ(RulesView::lookOf(*green), (RulesView::Look{false, false, true}));

    // Inherited from the parent's inline style: no add button, no boxes, no editing.
    const auto inherited = std::find_if(shown.begin(), shown.end(), [](const CssRule& r) { return !r.inherited.isEmpty(); });
    ASSERT_NE(inherited, shown.end());
    EXPECT_EQ(inherited->inherited, QStringLiteral("div#parent"));
    EXPECT_EQ(inherited->shortSource(), QStringLiteral("element.style"));
    QWidget* card = nullptr;
    // An inherited rule's card has nothing after the last dash of its name, so the name alone may
    // not single it out. The font-size line, which comes from #parent's style, picks the right
    // one.
    for (QWidget* w : view->findChildren<QWidget*>(QStringLiteral("devtools-rule-"))) {
        if (w->findChild<QWidget*>(QStringLiteral("devtools-decl--font-size")) != nullptr) {
            card = w;
        }
    }
    ASSERT_NE(card, nullptr);
    // The end of these names varies from rule to rule, so all descendants are searched by prefix.
    for (QWidget* w : card->findChildren<QWidget*>()) {
        EXPECT_FALSE(w->objectName().startsWith(QStringLiteral("devtools-rule-add-"))) << "inherited rules take no additions";
        EXPECT_FALSE(w->objectName().startsWith(QStringLiteral("devtools-decl-toggle-")));
    }
    auto* inheritedLine = card->findChild<QmInteractive*>(QStringLiteral("devtools-decl--font-size"));
    EXPECT_FALSE(inheritedLine->isSurfaceEnabled()) << "a tap does not edit it";

    // A colour through a known variable: a swatch that cannot be tapped, and the variable as tooltip.
    auto* background = view->findChild<QmInteractive*>(QStringLiteral("devtools-decl-2-background-color"));
    ASSERT_NE(background, nullptr);
    QTextDocument tip;
    // The tooltip is rich text. Passing it through a document gives the characters a user would
    // see.
    tip.setHtml(background->toolTip());
    EXPECT_EQ(tip.toPlainText(), QStringLiteral("--brand = #ff0000"));
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("devtools-swatch-background-color")), nullptr);
    // Page text in a tooltip stays text.
    auto* family = view->findChild<QmInteractive*>(QStringLiteral("devtools-decl-2-font-family"));
    ASSERT_NE(family, nullptr);
    tip.setHtml(family->toolTip());
    EXPECT_TRUE(tip.toPlainText().startsWith(QStringLiteral("--tag = "))) << tip.toPlainText().toStdString();
    // Were the value not escaped, setHtml would take <b> as markup and the plain text would hold
    // just the x. Finding the tags in it shows they were kept as characters.
    EXPECT_TRUE(tip.toPlainText().contains(QStringLiteral("<b>x</b>"))) << tip.toPlainText().toStdString();
    EXPECT_EQ(background->findChildren<QmInteractive*>().size(), 1) << "the variable's colour is drawn";
    // outline-color is written as a literal colour, so unlike the background it does get a named
    // swatch, the one the colour pick test taps.
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("devtools-swatch-outline-color")), nullptr);
    // The name is returned whether or not the variable exists, also from inside calc and without
    // its fallback. A value with no var() gives an empty string.
    EXPECT_EQ(RulesView::referencedVariable(QStringLiteral("var(--missing)")), QStringLiteral("--missing"));
    EXPECT_EQ(RulesView::referencedVariable(QStringLiteral("calc(1px + var(--a_b-1, 2px))")), QStringLiteral("--a_b-1"));
    EXPECT_EQ(RulesView::referencedVariable(QStringLiteral("red")), QString());
}

// Runs the edits in sequence on one element. After a change that reaches the page the rules are
// read again and their widgets may be replaced, so widgets are looked up afresh between the steps.
TEST_F(InspectorPanelTest, DeclarationsSwitchOffEditAndAdd)
{
    open();
    ASSERT_NE(rulesFor(QStringLiteral("#target")), nullptr);
    // Starts the counting that calls() reports further down, where an unchanged value must cause
    // no call.
    countCalls();

    // Switching off margin and on again.
    auto toggleOf = [&](const QString& suffix) {
        // The middle of a toggle's name depends on its rule, so it is matched by both ends. Hidden
        // widgets are passed over, as they may belong to a body already given up.
        for (QmInteractive* w : window->findChildren<QmInteractive*>()) {
            if (w->isVisible() && w->objectName().startsWith(QStringLiteral("devtools-decl-toggle-")) && w->objectName().endsWith(suffix)) {
                return w;
            }
        }
        // The cast gives both returns the same pointer type, which the lambda's deduced return
        // type needs.
        return static_cast<QmInteractive*>(nullptr);
    };
    ASSERT_NE(toggleOf(QStringLiteral("-margin")), nullptr);
    toggleOf(QStringLiteral("-margin"))->activate();
    ASSERT_TRUE(waitUntil([&] {
        const CssDeclaration* m = declaration(QStringLiteral(".box"), QStringLiteral("margin"));
        return m != nullptr && m->disabled;
    }));
    // Switched off, the declaration is muted but not struck, which tells it from an overridden
    // one.
    EXPECT_EQ(RulesView::lookOf(*declaration(QStringLiteral(".box"), QStringLiteral("margin"))), (RulesView::Look{false, true, false}));
    // With .box's margin off, the browser's default paragraph margin of 1em applies, and 1em is
    // the 14px font inherited from #parent.
    EXPECT_EQ(style(QStringLiteral("target"), QStringLiteral("margin-top")), QStringLiteral("14px")) << "back to 1em";
    // The toggle may be missing for a moment while the rules are rebuilt. Flushing deletions first
    // keeps the next click off a widget that is about to go.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return toggleOf(QStringLiteral("-margin")) != nullptr;
    }));
    toggleOf(QStringLiteral("-margin"))->activate();
    ASSERT_TRUE(waitUntil([&] { return style(QStringLiteral("target"), QStringLiteral("margin-top")) == QStringLiteral("4px"); }));
    // The page can already have the new margin while the details still hold the old state. Waiting
    // for both keeps a late rebuild from falling into the padding edit that follows.
    ASSERT_TRUE(waitUntil([&] {
        const CssDeclaration* m = declaration(QStringLiteral(".box"), QStringLiteral("margin"));
        return m != nullptr && !m->disabled;
    }));

    // Enter on an unchanged value sends nothing; a new value is set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* padding = waitNamed<QmInteractive>(QStringLiteral("devtools-decl-inline-padding"));
    ASSERT_NE(padding, nullptr);
    padding->activate();
    auto* edit = waitNamed<QmTextField>(QStringLiteral("devtools-decl-edit-padding"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("2px"));
    // The Return key is meant for a field that is ready, so focus is awaited before it is sent.
    ASSERT_TRUE(waitUntil([&] { return edit->isFieldFocused(); }));
    // Taken once the editor is open, so that calls made by opening it are not counted.
    const int before = calls();
    QTest::keyClick(edit->editor(), Qt::Key_Return);
    // A call that must not happen offers no condition to wait for, so a fixed pause gives it the
    // chance to show up.
    QTest::qWait(50);
    EXPECT_EQ(calls(), before) << "nothing is sent for an unchanged value";
    EXPECT_TRUE(padding->isVisible()) << "editing ended";
    // The same line widget can be used again, because the unchanged value sent nothing that would
    // have rebuilt the rules.
    padding->activate();
    edit = waitNamed<QmTextField>(QStringLiteral("devtools-decl-edit-padding"));
    // The surrounding spaces are deliberate input: the page must still end up with 5px.
    test::retype(edit, QStringLiteral(" 5px "));
    QTest::keyClick(edit->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return style(QStringLiteral("target"), QStringLiteral("padding-top")) == QStringLiteral("5px"); }));

    // Adding an inline declaration.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitNamed<QmIconButton>(QStringLiteral("devtools-rule-add-inline"))->activate();
    auto* name = waitNamed<QmTextField>(QStringLiteral("devtools-decl-name"));
    ASSERT_NE(name, nullptr);
    test::retype(name, QStringLiteral("outline-width"));
    auto* value = waitNamed<QmTextField>(QStringLiteral("devtools-decl-value"));
    // The value field wraps a multi-line editor, so its text is set directly on the
    // QPlainTextEdit.
    qobject_cast<QPlainTextEdit*>(value->editor())->setPlainText(QStringLiteral("3px"));
    waitNamed<QmButton>(QStringLiteral("devtools-decl-save"))->activate();
    // Reads the element's own style object rather than the computed style, so the 3px cannot come
    // from a rule of the sheet. The wait below then confirms that the inspector lists it under
    // element.style.
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("document.getElementById('target').style.outlineWidth")) == QStringLiteral("3px"); }));
    ASSERT_TRUE(waitUntil([&] { return declaration(QStringLiteral("element.style"), QStringLiteral("outline-width")) != nullptr; }));
}

// Changes the same colour twice through the dialog: cancelling must bring back the original value,
// saving must keep the new one.
TEST_F(InspectorPanelTest, ADismissedColourPickRestoresTheValueFromBefore)
{
    open();
    ASSERT_NE(rulesFor(QStringLiteral("#target")), nullptr);
    auto* swatch = waitNamed<QmInteractive>(QStringLiteral("devtools-swatch-outline-color"));
    ASSERT_NE(swatch, nullptr);
    swatch->activate();
    auto* field = waitNamed<QmTextField>(QStringLiteral("devtools-color-field"));
    ASSERT_NE(field, nullptr);
    // The sheet says #00ff00; the field starts with the serialized form of the same colour.
    EXPECT_EQ(field->text(), QStringLiteral("rgb(0, 255, 0)")) << "the value as the page gives it";
    test::retype(field, QStringLiteral("#0000ff"));
    // The change must have reached the page before Cancel is pressed, or there would be nothing to
    // restore and the next check would pass by itself.
    ASSERT_TRUE(waitUntil([&] { return style(QStringLiteral("target"), QStringLiteral("outline-color")) == QStringLiteral("rgb(0, 0, 255)"); }))
        << "changes apply while the dialog is open";
    waitNamed<QmButton>(QStringLiteral("devtools-color-cancel"))->activate();
    ASSERT_TRUE(waitUntil([&] { return style(QStringLiteral("target"), QStringLiteral("outline-color")) == QStringLiteral("rgb(0, 255, 0)"); }));

    // The live edits may have rebuilt the rules, so discarded widgets are cleared out and the
    // swatch is found again by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitNamed<QmInteractive>(QStringLiteral("devtools-swatch-outline-color"))->activate();
    field = waitNamed<QmTextField>(QStringLiteral("devtools-color-field"));
    // Half transparent on purpose: it shows that the alpha part survives the dialog and the write
    // to the page.
    test::retype(field, QStringLiteral("rgba(255, 0, 0, 0.5)"));
    waitNamed<QmButton>(QStringLiteral("devtools-color-save"))->activate();
    ASSERT_TRUE(waitUntil([&] { return style(QStringLiteral("target"), QStringLiteral("outline-color")) == QStringLiteral("rgba(255, 0, 0, 0.5)"); }));
}

// The console prints values as the page would write them, for the page's own lines and for
// evaluated commands alike.
TEST_F(InspectorPanelTest, ConsolePrintsThePagesTextOfValues)
{
    // The script logs while the page loads, before the console is opened, so these lines also show
    // that earlier output is kept. The three calls cover a key that needs quotes, format
    // placeholders with an argument left over, and an object that contains itself.
    openDocument(QStringLiteral("<p id=t class=c>x</p><script>console.log({a: 1, b: [1, 'x'], 'two words': null});"
                                "console.warn('n=%d of %s', 5.7, 'ten', document.getElementById('t'));"
                                "var loop = {}; loop.self = loop; console.error(loop);</script>"));
    ASSERT_NE(openTools(), nullptr);
    pane()->selectTool(DevTool::console);
    settle();
    auto* console = qobject_cast<ConsoleView*>(pane()->toolView());
    ASSERT_NE(console, nullptr);
    // Strings are quoted inside an object but stand bare as a whole result. The order of rows
    // counts: kept.size + 1 gives 2 only because the row before it left a map with one entry in
    // the page. The parentheses in the first command make it an object rather than a block.
    const struct {
        QString command;
        ConsoleLevel level;
        QString text;
    } commands[] = {
        {QStringLiteral("({k: 'v', at: new URL('http://x.test/p'), f: function named() {}})"), ConsoleLevel::result,
         QStringLiteral("{k: \"v\", at: http://x.test/p, f: f named()}")},
        {QStringLiteral("document.getElementById('t')"), ConsoleLevel::result, QStringLiteral("<p id=\"t\" class=\"c\">")},
        {QStringLiteral("var kept = new Map([[1, 'one']]); kept"), ConsoleLevel::result, QStringLiteral("Map(1) {1 => \"one\"}")},
        {QStringLiteral("kept.size + 1"), ConsoleLevel::result, QStringLiteral("2")},
        {QStringLiteral("'plain'"), ConsoleLevel::result, QStringLiteral("plain")},
        {QStringLiteral("void 0"), ConsoleLevel::result, QStringLiteral("undefined")},
        {QStringLiteral("nope"), ConsoleLevel::error, QStringLiteral("ReferenceError: nope is not defined")},
        {QStringLiteral("throw {code: 3}"), ConsoleLevel::error, QStringLiteral("{code: 3}")},
    };
    for (const auto& c : commands) {
        const size_t before = active()->console.value().size();
        console->submit(c.command);
        // A command adds two entries, its own line and the answer. Waiting for both ensures that
        // back() is the answer and not the echoed command.
        ASSERT_TRUE(waitUntil([&] { return active()->console.value().size() >= before + 2; })) << c.command.toStdString();
        const ConsoleEntry& answer = active()->console.value().back();
        EXPECT_EQ(answer.level, c.level) << c.command.toStdString();
        EXPECT_EQ(answer.text, c.text) << c.command.toStdString();
    }
    // Looks for an exact level and text anywhere in the list, since the page's lines stand before
    // those of the commands.
    const auto logged = [&](ConsoleLevel level, const QString& text) {
        const auto& all = console->shown();
        return std::any_of(all.begin(), all.end(), [&](const ConsoleEntry& e) { return e.level == level && e.text == text; });
    };
    EXPECT_TRUE(logged(ConsoleLevel::log, QStringLiteral("{a: 1, b: [1, \"x\"], \"two words\": null}")));
    // %d cuts 5.7 down to 5, %s takes the string without quotes, and the element, for which no
    // placeholder is left, is appended after a space.
    EXPECT_TRUE(logged(ConsoleLevel::warn, QStringLiteral("n=5 of ten <p id=\"t\" class=\"c\">")));
    EXPECT_TRUE(logged(ConsoleLevel::error, QStringLiteral("{self: [Circular]}")));
}

// The hover box of a tree line goes with the tree: switching tools leaves no box over the page.
TEST_F(InspectorPanelTest, TheHoverBoxGoesWhenTheTreeIsNoLongerShown)
{
    open();
    const QString id = idOf(QStringLiteral("#bare"));
    ASSERT_FALSE(id.isEmpty());
    // The tree fills in from the page, so the line may come late; the wait gets a longer limit
    // than usual.
    ASSERT_TRUE(waitUntil([&] { return tree()->lineOf(id) != nullptr; }, 10000));
    const auto hoverBoxes = [&] { return js(QStringLiteral("String(document.getElementsByClassName('__qHover').length)")).toInt(); };
    QmInteractive* line = tree()->lineOf(id);
    // The enter event is built and delivered by hand, so the test does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), line->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(line, &enter);
    // The box must be seen first. Otherwise the zero at the end would also hold for a hover that
    // never drew anything.
    ASSERT_TRUE(waitUntil([&] { return hoverBoxes() > 0; }));
    pane()->selectTool(DevTool::console);
    settle();
    EXPECT_TRUE(waitUntil([&] { return hoverBoxes() == 0; })) << "the box stays over the page";
}

// What the network list shows, for a failure's message.
QString shownEntries(const std::vector<ResourceEntry>& entries)
{
    QStringList lines;
    for (const ResourceEntry& e : entries) {
        lines << e.kind + QLatin1Char(' ') + e.url;
    }
    return lines.join(QLatin1Char('\n'));
}

// The network list follows the page's requests as they happen, and keeps them across loads while
// the log is preserved.
TEST_F(InspectorPanelTest, NetworkListsEveryRequestAsItHappensAcrossLoads)
{
    // Loading the page causes three requests: the document, a fetch that ends in a 404 and an
    // XMLHttpRequest. The query in /doc?xhr keeps its address apart from the document's own.
    openDocument(QStringLiteral("<script>fetch('/missing');var x = new XMLHttpRequest();x.open('GET', '/doc?xhr');x.send();</script>"));
    ASSERT_NE(openTools(), nullptr);
    pane()->selectTool(DevTool::network);
    settle();
    auto* network = qobject_cast<NetworkView*>(pane()->toolView());
    ASSERT_NE(network, nullptr);
    const QString base = docs->baseUrl().toString();
    const auto count = [&](const QString& path, const QString& kind) {
        // Address and kind must both match in full, so /doc?xhr is not counted as /doc, and a
        // repeated entry shows as 2 instead of going unnoticed.
        const auto& all = network->shown();
        return std::count_if(all.begin(), all.end(), [&](const ResourceEntry& e) { return e.url == base + path && e.kind == kind; });
    };
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("/missing"), QStringLiteral("fetch")) == 1; })) << "a 404 fetch";
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("/doc?xhr"), QStringLiteral("xmlhttprequest")) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("/doc"), QStringLiteral("navigation")) == 1; }));
    EXPECT_EQ(active()->resources.value().front().url, base + QStringLiteral("/doc")) << "the document leads its load";
    // The trailing 0 makes the script's result a plain number instead of the promise that fetch
    // returns.
    js(QStringLiteral("fetch('/later'); 0"));
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("/later"), QStringLiteral("fetch")) == 1; })) << "after the load";

    ASSERT_TRUE(active()->preserveLog.value());
    // A reload runs the page's own script again, so the document and /missing rise to 2. /later
    // was requested from outside the page's source and stays at 1.
    active()->reload();
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("/doc"), QStringLiteral("navigation")) == 2; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("/missing"), QStringLiteral("fetch")) == 2; }));
    EXPECT_EQ(count(QStringLiteral("/later"), QStringLiteral("fetch")), 1);
    // The engine tells one start for a reload that interrupts an unfinished load: the next reload
    // comes once this one is done, as a user's would.
    ASSERT_TRUE(waitUntil([&] { return !active()->loading.value(); }, 10000));

    // Without the preserved log the reload starts a new list. /later goes from 1 to 0 and the
    // other two from 2 back to 1. The three counts share one condition because they must hold at
    // the same moment, and the counts left by the previous load cannot satisfy it early.
    active()->preserveLog.set(false);
    active()->reload();
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("/later"), QStringLiteral("fetch")) == 0
                                        && count(QStringLiteral("/doc"), QStringLiteral("navigation")) == 1
                                        && count(QStringLiteral("/missing"), QStringLiteral("fetch")) == 1; }, 10000))
        << shownEntries(network->shown()).toStdString();
}

} // namespace
} // namespace qm
