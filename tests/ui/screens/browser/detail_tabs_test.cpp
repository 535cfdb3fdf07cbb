// The element details' tabs besides the rules, against a real page and its inspector.

#include "tool_view_fixture.h"

#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/browser/browser_devtools_parts.h"
#include "ui/screens/browser/browser_devtools_views.h"
#include "ui/screens/browser/browser_inspector_tabs.h"

namespace qm::test {
namespace {

using ComputedTabTest = ToolViewTest;
using VariablesTabTest = ToolViewTest;
using BoxTabTest = ToolViewTest;
using LayoutTabTest = ToolViewTest;
using FontsTabTest = ToolViewTest;
using AnimationsTabTest = ToolViewTest;
using A11yTabTest = ToolViewTest;


TEST_F(ComputedTabTest, FiltersSortsCopiesAndKeepsItsFilter)
{
    load(QStringLiteral("<div id=box style='color: red; background-color: rgb(0, 0, 255)'>x</div><p id=other>y</p>"));
    select(QStringLiteral("#box"));
    auto* computed = show(new ComputedView(page->inspector().details.value(), page));
    // ASSERT, because the order check below says little about a short list and front() further
    // down needs an entry.
    ASSERT_GT(computed->shown().size(), 50);
    for (int i = 1; i < computed->shown().size(); ++i) {
        // Strictly ascending, so the check covers both the sorting and the absence of a name
        // listed twice.
        EXPECT_LT(computed->shown()[i - 1].first, computed->shown()[i].first);
        EXPECT_FALSE(computed->shown()[i].second.isEmpty());
    }
    // The blanks and the capitals are deliberate: the filter trims its text and ignores case, and
    // it matches the name or the value, as the loop below accepts.
    computed->filterText()->setText(QStringLiteral(" COLOR "));
    ASSERT_FALSE(computed->shown().isEmpty());
    for (const auto& [name, value] : computed->shown()) {
        EXPECT_TRUE(name.contains(QStringLiteral("color")) || value.toLower().contains(QStringLiteral("color"))) << name.toStdString();
    }
    EXPECT_EQ(computed->countLabel()->text(), QString::number(computed->shown().size()));
    // A copy and not a reference, since the list can change while the row is being copied.
    const auto first = computed->shown().front();
    computed->copyRow(0);
    // A row is copied as a finished declaration: the pair "color" and "rgb(255, 0, 0)" would
    // become "color: rgb(255, 0, 0);".
    EXPECT_TRUE(clipboardHolds(first.first + QStringLiteral(": ") + first.second + QLatin1Char(';')));

    select(QStringLiteral("#other"));
    settle();
    EXPECT_EQ(computed->filterText()->text(), QStringLiteral(" COLOR ")) << "the filter outlives a new selection";
    // Equal ids show that the view already holds the new element's details, so the filter survived
    // a real change of element.
    EXPECT_EQ(computed->details()->id, page->inspector().details.value()->id);
}

TEST_F(VariablesTabTest, PageModeAddsAndEditsLive)
{
    // Both variables are used by .card, so an edit can be confirmed in the page through the
    // computed colour and margin, not only in the view.
    load(QStringLiteral("<div class=card>x</div>"),
         QStringLiteral("<style>:root { --brand: #ff0000; --gap: 8px } .card { color: var(--brand); margin: var(--gap) }</style>"));
    // An empty optional stands for no selected element.
    auto* vars = show(new VariablesView(std::nullopt, page));
    EXPECT_TRUE(vars->pageMode()) << "no selection forces the page's variables";
    ASSERT_TRUE(waitUntil([&] { return vars->allVariables().has_value(); }));
    ASSERT_EQ(vars->shown().size(), 2u);
    EXPECT_FALSE(vars->modes()->isSegmentEnabled(0)) << "Element is disabled without a selection";

    // A name without "--" gets it.
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-var-add")))->activate();
    // Entered without the dashes; the page is then asked for "--accent", which must hold the
    // value.
    typeInto(dialogField(QStringLiteral("devtools-var-name")), QStringLiteral("accent"));
    typeInto(dialogField(QStringLiteral("devtools-var-value")), QStringLiteral("blue"));
    dialogButton(QStringLiteral("devtools-var-save"))->activate();
    ASSERT_TRUE(waitUntil([&] { return vars->shown().size() == 3; })) << "all variables are fetched again";
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()")),
              QStringLiteral("blue"));

    // A colour follows the picker live, and a cancelled picker puts the old value back.
    settle();
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-var---brand")))->activate();
    // Nothing is saved here: the wait below sees green while the dialog is still open. Cancelling
    // must therefore write the old red back, not merely close the dialog.
    typeInto(dialogField(QStringLiteral("devtools-color-field")), QStringLiteral("#00ff00"));
    ASSERT_TRUE(waitUntil([&] { return computedOf(QStringLiteral(".card"), QStringLiteral("color")) == QStringLiteral("rgb(0, 255, 0)"); }));
    dialogButton(QStringLiteral("devtools-color-cancel"))->activate();
    ASSERT_TRUE(waitUntil([&] { return computedOf(QStringLiteral(".card"), QStringLiteral("color")) == QStringLiteral("rgb(255, 0, 0)"); }));

    // Another value goes through the name/value dialog.
    settle();
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-var---gap")))->activate();
    QmTextField* value = dialogField(QStringLiteral("devtools-var-value"));
    ASSERT_NE(value, nullptr);
    // The button's name is "devtools-var-" followed by "--gap", hence the three dashes. The dialog
    // opens with the value the page has now.
    EXPECT_EQ(value->text(), QStringLiteral("8px"));
    typeInto(value, QStringLiteral("12px"));
    dialogButton(QStringLiteral("devtools-var-save"))->activate();
    ASSERT_TRUE(waitUntil([&] { return computedOf(QStringLiteral(".card"), QStringLiteral("margin-top")) == QStringLiteral("12px"); }));

    // With a selection the element's own variables show; deselected, Element stays marked but empty.
    select(QStringLiteral(".card"));
    // The view was built without a selection and so started in page mode; it has to be switched to
    // the element by hand.
    vars->setPageMode(false);
    ASSERT_TRUE(waitUntil([&] { return !vars->shown().empty(); }));
    waitForTask(page->inspector().select(std::nullopt));
    settle();
    // Losing the selection does not change the mode. Only a view built without a selection starts
    // in page mode; this one stays on the element, with an empty list and its segment disabled but
    // still marked.
    EXPECT_FALSE(vars->pageMode());
    EXPECT_TRUE(vars->shown().empty());
    EXPECT_NE(find(QStringLiteral("devtools-variables-empty")), nullptr);
    EXPECT_FALSE(vars->modes()->isSegmentEnabled(0));
    EXPECT_EQ(vars->modes()->selectedIndex(), 0);
}

TEST_F(BoxTabTest, NumbersEditTheInlineStyle)
{
    load(QStringLiteral("<div id=a style='margin:0; padding:7.26px; border:2px solid; width:300px; height:20px'>a</div>"
                        "<div id=b style='box-sizing:border-box; padding:10px; border:3px solid; width:300px'>b</div>"));
    select(QStringLiteral("#a"));
    show(new BoxView(page->inspector().details.value(), page));
    // Reads a number of the diagram through its accessible description. A missing entry gives
    // "(none)", so the comparison fails with a readable text instead of a null pointer.
    const auto shown = [&](const char* key) {
        auto* n = find(QStringLiteral("devtools-box-") + QLatin1String(key));
        return n == nullptr ? QStringLiteral("(none)") : n->accessibleDescription();
    };
    // A zero is drawn as a dash, and other numbers keep at most one decimal: 7.26 appears as 7.3,
    // and 2 as plain "2".
    EXPECT_EQ(shown("margin-top"), QStringLiteral("-"));
    EXPECT_EQ(shown("padding-left"), QStringLiteral("7.3"));
    EXPECT_EQ(shown("border-top-width"), QStringLiteral("2"));
    // Borders are listed under the full property name with "-width"; the shorter name must not
    // exist beside it.
    EXPECT_EQ(find(QStringLiteral("devtools-box-border-top")), nullptr);
    EXPECT_EQ(find(QStringLiteral("devtools-box-size"))->accessibleName(), QStringLiteral("300 \u00D7 20"));
    EXPECT_NE(find(QStringLiteral("devtools-box-line-display")), nullptr);

    static_cast<QmInteractive*>(find(QStringLiteral("devtools-box-padding-left")))->activate();
    QmTextField* value = dialogField(QStringLiteral("devtools-box-value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("7.3px"));
    typeInto(value, QStringLiteral("20px"));
    dialogButton(QStringLiteral("devtools-box-save"))->activate();
    ASSERT_TRUE(waitUntil([&] { return computedOf(QStringLiteral("#a"), QStringLiteral("padding-left")) == QStringLiteral("20px"); }));
    // The page changes first and the diagram only once the element's details have been read again,
    // so it needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return shown("padding-left") == QStringLiteral("20"); })) << "the diagram follows the page";

    // Only one side is edited, although the inline style sets all four through the border
    // shorthand.
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-box-border-right-width")))->activate();
    typeInto(dialogField(QStringLiteral("devtools-box-value")), QStringLiteral("5px"));
    dialogButton(QStringLiteral("devtools-box-save"))->activate();
    ASSERT_TRUE(waitUntil([&] { return computedOf(QStringLiteral("#a"), QStringLiteral("border-right-width")) == QStringLiteral("5px"); }));

    static_cast<QmInteractive*>(find(QStringLiteral("devtools-box-size")))->activate();
    value = dialogField(QStringLiteral("devtools-box-value"));
    ASSERT_NE(value, nullptr);
    // For this element the CSS width is the content width, so the field and the diagram agree on
    // 300.
    EXPECT_EQ(value->text(), QStringLiteral("300px"));
    dialogButton(QStringLiteral("devtools-box-cancel"))->activate();
    // The dialog has to be gone before the next element is selected and its own dialog is opened.
    waitUntil([&] { return routes().isEmpty(); });

    // A border-box element opens with its border-box width, so saving unchanged keeps its size.
    select(QStringLiteral("#b"));
    settle();
    // The diagram shows the content width: 300 less 10 of padding and 3 of border on each side is
    // 274.
    EXPECT_EQ(find(QStringLiteral("devtools-box-size"))->accessibleName().left(3), QStringLiteral("274"));
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-box-size")))->activate();
    value = dialogField(QStringLiteral("devtools-box-value"));
    ASSERT_NE(value, nullptr);
    // With border-box sizing the CSS width includes padding and border. A field opening with 274
    // would shrink the element by 26 pixels on an unchanged save.
    EXPECT_EQ(value->text(), QStringLiteral("300px"));
    dialogButton(QStringLiteral("devtools-box-save"))->activate();
    waitUntil([&] { return routes().isEmpty(); });
    EXPECT_EQ(computedOf(QStringLiteral("#b"), QStringLiteral("width")), QStringLiteral("300px"));
}

TEST_F(LayoutTabTest, DisplayAndContainerPropertiesWithASharedOverlay)
{
    load(QStringLiteral("<table id=t><tr><td>1</td></tr></table><div id=f style='display:inline-flex'><i>a</i></div>"
                        "<div id=g style='display:grid'><i>b</i></div>"));
    select(QStringLiteral("#t"));
    auto* layout = show(new LayoutView(page->inspector().details.value(), page));
    auto* display = find<PropSelect>(QStringLiteral("devtools-layout-line-display"));
    ASSERT_NE(display, nullptr);
    // The element's own display value heads the choices, so the selector can show it as the
    // current one.
    EXPECT_EQ(display->entries().front(), QStringLiteral("table"));
    EXPECT_EQ(display->current(), QStringLiteral("table"));
    // A table is neither a flex nor a grid container, so a note takes the place of the property
    // rows and there is no overlay switch.
    EXPECT_NE(find(QStringLiteral("devtools-layout-none")), nullptr);
    EXPECT_EQ(find(QStringLiteral("devtools-layout-overlay")), nullptr);

    select(QStringLiteral("#f"));
    settle();
    // inline-flex is treated like flex and must get every row of that list.
    for (const auto& p : layoutProperties(QStringLiteral("flex"))) {
        EXPECT_NE(find(QStringLiteral("devtools-layout-") + p.name), nullptr) << p.name.toStdString();
    }
    find<PropSelect>(QStringLiteral("devtools-layout-line-flex-direction"))->choose(QStringLiteral("column"));
    // The row is looked up anew on each poll. The refresh after the write may rebuild the rows,
    // and a pointer kept from before could then be dangling.
    ASSERT_TRUE(waitUntil([&] {
        auto* line = find<PropSelect>(QStringLiteral("devtools-layout-line-flex-direction"));
        return line != nullptr && line->current() == QStringLiteral("column");
    })) << "the details refresh after the write";
    EXPECT_EQ(computedOf(QStringLiteral("#f"), QStringLiteral("flex-direction")), QStringLiteral("column"));

    auto* overlay = find<QmSwitch>(QStringLiteral("devtools-layout-overlay"));
    ASSERT_NE(overlay, nullptr);
    overlay->activate();
    // The switch has to reach the inspector, not just change its own look, because the view built
    // below reads its state from there.
    ASSERT_TRUE(waitUntil([&] { return page->inspector().layoutOverlay.value(); }));

    select(QStringLiteral("#g"));
    settle();
    EXPECT_NE(find(QStringLiteral("devtools-layout-grid-template-columns")), nullptr);
    // Removes the view whose switch was used, so the new one can know the overlay state only from
    // the page.
    delete view;
    view = nullptr;
    auto* again = show(new LayoutView(page->inspector().details.value(), page));
    Q_UNUSED(again);
    auto* shared = find<QmSwitch>(QStringLiteral("devtools-layout-overlay"));
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->value()) << "the overlay switch is the page's";
    Q_UNUSED(layout);
}

TEST_F(FontsTabTest, ElementStackAndPageFonts)
{
    load(QStringLiteral("<p id=p style=\"font-family: 'Made Up', serif; font-size: 18px\">text</p>"));
    select(QStringLiteral("#p"));
    auto* fonts = show(new FontsView(page->inspector().details.value(), page));
    // The fonts are fetched from the page, and the optional stays empty until the answer is there.
    ASSERT_TRUE(waitUntil([&] { return fonts->fonts().has_value(); }));
    settle();
    const auto badges = find(QStringLiteral("devtools-fonts-stack"))->findChildren<QmBadge*>();
    // One badge for each family in the declared list: "Made Up" and serif.
    ASSERT_EQ(badges.size(), 2);
    auto* metrics = find<QmElidedLabel>(QStringLiteral("devtools-fonts-metrics"));
    ASSERT_NE(metrics, nullptr);
    EXPECT_TRUE(metrics->text().startsWith(QStringLiteral("18px"))) << metrics->text().toStdString();
    // The entry is named after the family without the quotes of the style sheet.
    EXPECT_NE(find(QStringLiteral("devtools-font-Made Up")), nullptr);
}

TEST_F(AnimationsTabTest, SpeedsAndRowActionsFetchAgain)
{
    // The animation repeats without end, so it cannot finish and drop out of the list while the
    // test works on it.
    load(QStringLiteral("<div id=spin>x</div>"),
         QStringLiteral("<style>@keyframes turn { to { transform: rotate(1turn) } } #spin { animation: turn 4s linear infinite }</style>"));
    auto* anims = show(new AnimationsView(std::nullopt, page));
    // An optional with a value can still hold an empty list, so both are checked before front() is
    // used anywhere below.
    ASSERT_TRUE(waitUntil([&] { return anims->animations().has_value() && !anims->animations()->empty(); }));
    EXPECT_DOUBLE_EQ(anims->speed(), 1.0);
    anims->chooseSpeed(0.5);
    // The list is fetched again after the change and may be empty for a moment, so emptiness is
    // checked first. Comparing with == is exact here because 0.5 has an exact binary form.
    ASSERT_TRUE(waitUntil([&] { return !anims->animations()->empty() && anims->animations()->front().rate == 0.5; }));
    // Asks the page itself, so a view that only changed its own number would not pass.
    EXPECT_EQ(js(QStringLiteral("document.getAnimations()[0].playbackRate")), QStringLiteral("0.5"));
    settle();
    auto* caption = find<QmElidedLabel>(QStringLiteral("devtools-anim-caption-0"));
    ASSERT_NE(caption, nullptr);
    // The caption ends with the play state followed by the rate.
    EXPECT_TRUE(caption->text().endsWith(QStringLiteral("running  \u00B7  0.5\u00D7"))) << caption->text().toStdString();

    // The row's own button pauses this animation; the play button further down sets it running
    // again.
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-anim-toggle-0")))->activate();
    ASSERT_TRUE(waitUntil([&] { return anims->animations()->front().playState == QStringLiteral("paused"); }));
    EXPECT_EQ(js(QStringLiteral("document.getAnimations()[0].playState")), QStringLiteral("paused"));
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-anim-play")))->activate();
    ASSERT_TRUE(waitUntil([&] { return anims->animations()->front().playState == QStringLiteral("running"); }));
}

TEST_F(A11yTabTest, FixedKeysFirstWarningAsBannerAndListeners)
{
    // Three elements for three cases: an image that draws a warning, a button with a click
    // handler, and a span without any listener.
    load(QStringLiteral("<img id=i src='/x.png' aria-busy=true tabindex=2><button id=b onclick='go()'>Go</button>"
                        "<span id=s>plain</span>"));
    select(QStringLiteral("#i"));
    show(makeDetailView(DetailTab::a11y, page->inspector().details.value(), page, nullptr));
    auto* banner = find<QmBanner>(QStringLiteral("devtools-a11y-warning"));
    ASSERT_NE(banner, nullptr);
    QStringList keys;
    for (auto* kv : view->findChildren<QmKeyValue*>()) {
        // Cutting the common prefix from the object name leaves the key, so
        // "devtools-a11y-tabindex" becomes "tabindex".
        keys << kv->objectName().mid(QStringLiteral("devtools-a11y-").size());
    }
    const auto lines = a11yLines(page->inspector().details.value()->a11y);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front().first, QStringLiteral("role"));
    // Each line has exactly one row. The warning is not among them, since the banner already shows
    // it.
    EXPECT_EQ(keys.size(), lines.size());
    EXPECT_FALSE(keys.contains(QStringLiteral("warning")));
    EXPECT_TRUE(keys.contains(QStringLiteral("tabindex")));

    delete view;
    view = nullptr;
    select(QStringLiteral("#b"));
    show(makeDetailView(DetailTab::listeners, page->inspector().details.value(), page, nullptr));
    // A handler written as an onclick attribute is listed under its event name, "click".
    EXPECT_NE(find(QStringLiteral("devtools-listener-click")), nullptr);
    EXPECT_EQ(find(QStringLiteral("devtools-listeners-none")), nullptr);
    select(QStringLiteral("#s"));
    settle();
    EXPECT_NE(find(QStringLiteral("devtools-listeners-none")), nullptr) << "the tab follows the selection";
    // The banner belonged to the view deleted above, so nothing of the earlier tab may be left.
    EXPECT_EQ(find(QStringLiteral("devtools-a11y-warning")), nullptr);
}

} // namespace
} // namespace qm::test
