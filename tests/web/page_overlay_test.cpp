/*
 * These tests check what the agent draws over the page and how a picked element travels back to
 * the program. Drawn layers are plain elements grouped by class name, so a test switches something
 * on through the driver and then reads positions, colours or counts back with js. Picking runs the
 * other way: startPicking arms the page, a click through the view ends it, picked receives the
 * element and the inspector then selects it. Those steps cross between processes, so the tests
 * poll for each one before relying on it.
 */
#include "inspector_fixture.h"

#include <QJsonArray>
#include <QTest>

#include <algorithm>

namespace qm {
namespace {

using test::waitForTask;

class PageOverlay : public test::InspectorTest {
protected:
    // A click of the user's mouse in the middle of the element, through the view.
    void userClick(const QString& selector)
    {
        // The rectangle is relative to the visible area and in CSS pixels, and it is used as
        // widget coordinates without conversion. That holds while the page is not zoomed.
        const QStringList rect =
            js(QStringLiteral("(function(r){return [r.left+r.width/2,r.top+r.height/2].join(',')})"
                              "(document.querySelector('%1').getBoundingClientRect())")
                   .arg(selector))
                .split(QLatin1Char(','));
        ASSERT_EQ(rect.size(), 2);
        const QPoint at(qRound(rect[0].toDouble()), qRound(rect[1].toDouble()));
        // The web view hands input to an inner widget, its focus proxy; events sent to the outer
        // view would not reach the page.
        QWidget* target = view->focusProxy();
        ASSERT_NE(target, nullptr);
        // The move comes first, as with a real mouse, so the page sees the pointer arrive before
        // the press. Coming through the widget, the click counts as user input, which an event
        // dispatched by a script does not.
        QTest::mouseMove(target, at);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    }
    // The overlay's layers of a group, as "left,top,width,height background" lines.
    QString layers(const QString& group)
    {
        // Layers come in document order, one per line, and parseFloat drops the px unit. The order
        // matters to callers, which compare the lines by position.
        return js(QStringLiteral("[...document.getElementsByClassName('%1')].map(e=>[e.style.left,e.style.top,e.style.width,"
                                 "e.style.height].map(parseFloat).join(',')+' '+e.style.background).join('\\n')")
                      .arg(group));
    }
};

TEST_F(PageOverlay, SelectionBoxesAndTheirLabel)
{
    // The border box of #top starts at 14,9, offset plus margin. Its width is 50 + 2*3 + 2*2 = 60
    // and its height 20 + 6 + 4 = 30. Adding the margin on both sides gives 68 by 38, taking off
    // the border gives 56 by 26, and the content stays 50 by 20.
    load(QStringLiteral("<div id=top style='position:absolute;left:10px;top:5px;width:50px;height:20px;margin:4px;border:2px solid;padding:3px'>t</div>"
                        "<div id=mid style='position:absolute;left:780px;top:300px;width:10px;height:10px'></div>"));
    WebInspector& in = page->inspector();
    ASSERT_TRUE(waitForTask(in.select(idOf(QStringLiteral("#top")))));
    // Margin box at (14-4, 9-4); border box; padding inset by 2; content inset by 5.
    EXPECT_EQ(layers(QStringLiteral("__qSel")).split(QLatin1Char('\n')).mid(0, 4),
              (QStringList{"10,5,68,38 rgba(246, 178, 107, 0.55)", "14,9,60,30 rgba(255, 229, 153, 0.6)",
                           "16,11,56,26 rgba(147, 196, 125, 0.55)", "19,14,50,20 rgba(111, 168, 220, 0.6)"}));
    // Near the top edge the label goes below the element.
    EXPECT_EQ(js(QStringLiteral("(e=>e.style.left+' '+e.style.top+' '+e.textContent)(document.querySelector('.__qSel[data-label]'))")),
              QString::fromUtf8("14px 43px div#top  60 \u00d7 30"));
    // Above #top the label would start at 9 - 22, outside the page, so it went below: 9 + 30 + 4 =
    // 43. For #mid there is room, so its top is 300 - 22 = 278. Its left is held at 560 instead of
    // 780, which is the 800 px width less 240, so the text does not run off the right edge.
    ASSERT_TRUE(waitForTask(in.select(idOf(QStringLiteral("#mid")))));
    EXPECT_EQ(js(QStringLiteral("(e=>e.style.left+' '+e.style.top)(document.querySelector('.__qSel[data-label]'))")),
              QStringLiteral("560px 278px")) << "22 px above, and at most the width less 240";
    // Four boxes and the label make five; a second selection that only added layers would give
    // ten.
    EXPECT_EQ(js(QStringLiteral("document.getElementsByClassName('__qSel').length")), QStringLiteral("5")) << "the old box went";
    // The overlay lies over the page, so it must let the mouse through to the elements below it.
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.getElementById('__qOverlay')).pointerEvents")), QStringLiteral("none"));

    // Hovering draws the same five layers in a group of its own, and clearing the selection
    // removes that group too.
    waitForTask(in.highlight(idOf(QStringLiteral("#top"))));
    EXPECT_EQ(js(QStringLiteral("document.getElementsByClassName('__qHover').length")), QStringLiteral("5"));
    waitForTask(in.select(std::nullopt));
    EXPECT_EQ(js(QStringLiteral("document.getElementsByClassName('__qHover').length")), QStringLiteral("0"));
}

TEST_F(PageOverlay, GridLinesAndGapBands)
{
    load(QStringLiteral("<div id=g style='display:grid;grid-template-columns:100px 100px 100px;column-gap:10px;"
                        "padding:5px;border:1px solid;width:320px'><i>1</i><i>2</i><i>3</i></div>"));
    WebInspector& in = page->inspector();
    const auto d = waitForTask(in.select(idOf(QStringLiteral("#g"))));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->layout, QStringLiteral("grid"));
    waitForTask(in.setLayoutOverlay(true));
    EXPECT_TRUE(in.layoutOverlay.value());
    // Every track has a line at both of its edges, so each 10 px gap shows as a pair: 100 and 110,
    // then 210 and 220. The last line is at 3*100 + 2*10 = 320.
    EXPECT_EQ(js(QStringLiteral("[...document.querySelectorAll('.__qLayout[data-x]')].map(e=>e.dataset.x).join()")),
              QStringLiteral("0,100,110,210,220,320"));
    // The height filter keeps only bands that really cover an area. Their names count from the
    // content edge while their position counts from the page, so the 1 px border and 5 px padding
    // are added: 100 becomes 106.
    EXPECT_EQ(js(QStringLiteral("[...document.querySelectorAll('.__qLayout[data-gap]')].filter(e=>parseFloat(e.style.height)>1)"
                                ".map(e=>e.dataset.gap+'@'+e.style.left).join()")),
              QStringLiteral("100-110@106px,210-220@216px")) << "measured from the content's left edge";
    // The layer drawn last is the dashed one, so the order of drawing matters to this check.
    EXPECT_TRUE(js(QStringLiteral("[...document.getElementsByClassName('__qLayout')].pop().style.border")).contains(QLatin1String("dashed")));
    waitForTask(in.setLayoutOverlay(false));
    EXPECT_EQ(js(QStringLiteral("document.getElementsByClassName('__qLayout').length")), QStringLiteral("0"));
}

TEST_F(PageOverlay, SwitchesDrawAndRestore)
{
    load(QStringLiteral("<div id=own style='outline:3px dotted red'><p>p</p><span>inline</span></div>"));
    WebInspector& in = page->inspector();
    waitForTask(in.setOutlines(true));
    // The outlines come from one style element, so switching them off is a matter of removing it
    // and no element's own style is touched.
    EXPECT_EQ(js(QStringLiteral("!!document.getElementById('__qStyle')")), QStringLiteral("true"));
    waitForTask(in.setOutlines(false));
    EXPECT_EQ(js(QStringLiteral("!!document.getElementById('__qStyle')")), QStringLiteral("false"));

    // Painting twice first restores the earlier painting, so the page's own outline survives.
    waitForTask(in.setPaintBlocks(true));
    // If this call saved the styles without restoring them first, it would take the painted
    // outline for the page's own, and switching off would bring back paint.
    waitForTask(in.setPaintBlocks(true));
    // The colour follows the depth of nesting. Hue 94 at 75% saturation and 45% lightness is
    // rgb(103, 201, 29).
    EXPECT_EQ(js(QStringLiteral("document.querySelector('p').style.outline")), QStringLiteral("rgb(103, 201, 29) solid 1px"))
        << "body 0, div 1, p 2: hue 94";
    EXPECT_EQ(js(QStringLiteral("document.querySelector('span').style.boxShadow")), QString()) << "inline elements are not painted";
    waitForTask(in.setPaintBlocks(false));
    // The engine writes the parts of an outline in its own order, so the value matches the page's
    // style although the text differs.
    EXPECT_EQ(js(QStringLiteral("own.style.outline")), QStringLiteral("red dotted 3px"));
    EXPECT_EQ(js(QStringLiteral("own.style.boxShadow")), QString());

    waitForTask(in.setRulers(true));
    // The labels 0, 100, 200, 300 and 400 run together in the text, and the first twelve
    // characters end inside the last of them.
    EXPECT_EQ(js(QStringLiteral("document.querySelector('.__qRulers').textContent.slice(0,12)")), QStringLiteral("010020030040"));
    view->resize(500, 400);
    // The new size reaches the page some time after resize returns, so the last label is polled.
    ASSERT_TRUE(test::waitUntil([&] {
        return js(QStringLiteral("[...document.querySelector('.__qRulers').children].pop().textContent")) == QLatin1String("500");
    })) << "resizing redraws the rulers";
    waitForTask(in.setRulers(false));
    EXPECT_EQ(js(QStringLiteral("document.getElementsByClassName('__qRulers').length")), QStringLiteral("0"));

    waitForTask(in.setMeasuring(true));
    // The drag goes right and up, from y 20 to y 5, and the size must still come out positive: 60
    // by 15. Measuring accepts events dispatched by a script, so no real mouse is needed here.
    js(QStringLiteral("[['mousedown',10,20],['mousemove',70,5],['mouseup',70,5]].forEach(([t,x,y])=>"
                      "document.body.dispatchEvent(new MouseEvent(t,{clientX:x,clientY:y,bubbles:true,cancelable:true})))"));
    EXPECT_EQ(js(QStringLiteral("document.querySelector('.__qMeasure').dataset.size")), QString::fromUtf8("60 \u00d7 15"));
    EXPECT_EQ(js(QStringLiteral("document.documentElement.style.cursor")), QStringLiteral("crosshair"));
    waitForTask(in.setMeasuring(false));
    // Adding the count to the cursor text checks both at once: only no box together with an empty
    // cursor gives exactly "0".
    EXPECT_EQ(js(QStringLiteral("document.getElementsByClassName('__qMeasure').length+document.documentElement.style.cursor")), QStringLiteral("0"));
}

TEST_F(PageOverlay, ScrollingMovesTheSelectionBox)
{
    load(QStringLiteral("<div style='height:3000px'><p id=t style='margin:0;position:absolute;top:400px'>t</p></div>"));
    WebInspector& in = page->inspector();
    ASSERT_TRUE(waitForTask(in.select(idOf(QStringLiteral("#t")))));
    js(QStringLiteral("scrollTo(0,100)"));
    // Layer 1 is the border box, after the margin box at 0. The paragraph at 400 px scrolled by
    // 100 lies at 300 px. Scroll events arrive later than the call, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return js(QStringLiteral("document.getElementsByClassName('__qSel')[1].style.top")) == QLatin1String("300px"); }));
}

TEST_F(PageOverlay, PickingDeliversTheClickedElement)
{
    load(QStringLiteral("<p>intro</p><div><span>a</span><button id=b onclick='window.ran=1'>Go</button></div>"));
    page->startPicking();
    EXPECT_TRUE(page->picking.value());
    // The stop function exists once the page is armed. A click sent earlier would go to the button
    // as an ordinary one.
    ASSERT_TRUE(test::waitUntil([&] { return js(QStringLiteral("typeof window.__quillmereStopPick")) == QLatin1String("function"); }));
    // A scripted mouseover is enough for the hover drawing; only the click that picks has to come
    // from the user.
    js(QStringLiteral("b.dispatchEvent(new MouseEvent('mouseover',{bubbles:true}))"));
    EXPECT_EQ(js(QStringLiteral("document.getElementsByClassName('__qHover').length")), QStringLiteral("5"));
    userClick(QStringLiteral("#b"));
    ASSERT_TRUE(test::waitUntil([&] { return page->picked.value().has_value(); }));
    // The program's flag goes down with the pick itself, without a call to stopPicking.
    EXPECT_FALSE(page->picking.value());
    EXPECT_EQ(page->picked.value()->value(QStringLiteral("selector")).toString(), QStringLiteral("#b"));
    EXPECT_EQ(js(QStringLiteral("String(window.ran)")), QStringLiteral("undefined")) << "the page's own handler did not run";
    // The page has disarmed too, so the stop function is null again.
    EXPECT_EQ(js(QStringLiteral("String(window.__quillmereStopPick)")), QStringLiteral("null"));
    // A pick also selects the element in the inspector. That needs another trip to the page, so
    // details arrive after picked.
    ASSERT_TRUE(test::waitUntil([&] { return page->inspector().details.value().has_value(); }));
    EXPECT_EQ(page->inspector().details.value()->selector, QStringLiteral("#b"));
    EXPECT_TRUE(std::none_of(page->console.value().begin(), page->console.value().end(),
                             [](const ConsoleEntry& e) { return e.text.contains(QLatin1String("quillmere")); }))
        << "the courier's line stays off the console";

    // The same click again, now with picking over, has to reach the button's handler.
    userClick(QStringLiteral("#b"));
    EXPECT_TRUE(test::waitUntil([&] { return js(QStringLiteral("String(window.ran)")) == QLatin1String("1"); }))
        << "picking ended with the first click";
}

// Any script of the page can write console lines, dispatch clicks and call the page's globals:
// none of it reaches the program as a pick or a network entry.
TEST_F(PageOverlay, APageScriptCannotSpeakForTheInspector)
{
    load(QStringLiteral("<p id=decoy>decoy</p><button id=b>Go</button>"));
    // One real entry shows that the channel works. Without it, finding no forged entry later could
    // simply mean that nothing is ever delivered.
    ASSERT_TRUE(test::waitUntil([&] { return !page->resources.value().empty(); })) << "the courier tells the document";
    const auto forged = [&] {
        return std::any_of(page->resources.value().begin(), page->resources.value().end(),
                           [](const ResourceEntry& e) { return e.url.contains(QLatin1String("forged")); });
    };
    page->startPicking();
    ASSERT_TRUE(test::waitUntil([&] { return js(QStringLiteral("typeof window.__quillmereStopPick")) == QLatin1String("function"); }));

    // These two are JavaScript expressions, not data: they are pasted into the scripts below and
    // evaluated in the page. The selector #forged and the host name are the marks the checks look
    // for.
    const QString forgedPick = QStringLiteral("JSON.stringify({id: decoy.__qId || 'n1', selector: '#forged', rect: [0,0,1,1]})");
    const QString forgedEntry = QStringLiteral("JSON.stringify({u: 'https://forged.example/', k: 'script', d: 1, s: 200})");
    const struct {
        const char* how;
        QString script;
    } forgeries[] = {
        {"the old handler line", QStringLiteral("console.debug('\\u2063quillmere-handler:quillmerePick\\n' + %1);"
                                                "console.debug('\\u2063quillmere-handler:quillmereResource\\n' + %2)")
                                     .arg(forgedPick, forgedEntry)},
        {"the channel names without the page's secret",
         QStringLiteral("console.debug('\\u2063quillmere-:pick\\n' + JSON.stringify({path: '#decoy'}));"
                        "console.log('\\u2063quillmere-:resource\\n' + %1)")
             .arg(forgedEntry)},
        {"the bridge's handler", QStringLiteral("var b = window.__quillmereBridge; if (b && b.callHandler) {"
                                                "b.callHandler('quillmerePick', JSON.parse(%1));"
                                                "b.callHandler('quillmereResource', JSON.parse(%2)); }")
                                     .arg(forgedPick, forgedEntry)},
        {"a script's click", QStringLiteral("decoy.click()")},
        {"a dispatched click", QStringLiteral("decoy.dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: 5, clientY: 5}))")},
    };
    for (const auto& forgery : forgeries) {
        js(forgery.script);
    }
    // Nothing arriving cannot be polled for, so a fixed pause gives a message time to get through
    // before the checks.
    QTest::qWait(300);
    // Picking is still on, so the scripted clicks did not end it either.
    EXPECT_TRUE(page->picking.value());
    EXPECT_FALSE(page->picked.value());
    EXPECT_FALSE(page->inspector().details.value());
    EXPECT_FALSE(forged());
    // What the page wrote stays its own console text.
    EXPECT_TRUE(std::any_of(page->console.value().begin(), page->console.value().end(),
                            [](const ConsoleEntry& e) { return e.text.contains(QLatin1String("#forged")); }));

    // A second actor: the page answers the user's real click with a forged pick of its own, first.
    js(QStringLiteral("window.addEventListener('click', function () {"
                      "console.debug('\\u2063quillmere-handler:quillmerePick\\n' + %1); }, true); 0")
           .arg(forgedPick));
    userClick(QStringLiteral("#b"));
    // Details come last in a pick, so once they are there picked has its value too. Both must name
    // the button the user clicked and not the page's own message.
    ASSERT_TRUE(test::waitUntil([&] { return page->inspector().details.value().has_value(); }));
    EXPECT_EQ(page->picked.value()->value(QStringLiteral("selector")).toString(), QStringLiteral("#b"));
    EXPECT_EQ(page->inspector().details.value()->selector, QStringLiteral("#b"));
    EXPECT_FALSE(forged());
}

TEST_F(PageOverlay, StoppingPickingStopsTheAgent)
{
    load(QStringLiteral("<button id=b onclick='window.ran=1'>Go</button>"));
    page->startPicking();
    ASSERT_TRUE(test::waitUntil([&] { return js(QStringLiteral("typeof window.__quillmereStopPick")) == QLatin1String("function"); }));
    page->stopPicking();
    // stopPicking returns before the page has acted on it; the click must wait until the listeners
    // are gone.
    ASSERT_TRUE(test::waitUntil([&] { return js(QStringLiteral("String(window.__quillmereStopPick)")) == QLatin1String("null"); }));
    js(QStringLiteral("b.click()"));
    // The click now reaches the button's own handler, and no pick comes of it.
    EXPECT_EQ(js(QStringLiteral("String(window.ran)")), QStringLiteral("1"));
    EXPECT_FALSE(page->picked.value());
}

TEST_F(PageOverlay, MetricsFontsAnimationsAndDatabases)
{
    // The two fonts are opposites: "Sys One" is used by the paragraph but declared nowhere, while
    // "Face Two" is declared but used by no element.
    load(QStringLiteral("<p style='font-family:\"Sys One\"'>a</p><div id=spin style='animation:spin 2s infinite'>s</div>"
                        "<div id=fade style='animation:fade 1s infinite'>f</div>"),
         QStringLiteral("<style>@font-face{font-family:'Face Two';src:url(/none.woff)}"
                        "@keyframes spin{to{transform:rotate(1turn)}}@keyframes fade{to{opacity:0}}</style>"));
    WebInspector& in = page->inspector();
    const auto report = waitForTask(in.performance());
    ASSERT_TRUE(report);
    // Only a lower bound: the elements of the page and those its parser adds already exceed it.
    EXPECT_GT(report->dom, 5);
    EXPECT_TRUE(report->timing.contains(QStringLiteral("ttfb")));
    const auto sizes = waitForTask(in.resourceSizes());
    // Sizes are keyed by full address, and the document itself is among them.
    EXPECT_TRUE(sizes.contains(server->baseUrl().toString() + QStringLiteral("/page")));

    const auto fonts = waitForTask(in.fonts());
    std::map<QString, FontInfo> byFamily;
    for (const FontInfo& f : fonts) {
        byFamily[f.family] = f;
    }
    EXPECT_EQ(byFamily[QStringLiteral("Face Two")].uses, 0);
    // A declared font is never reported as a system font, whatever became of its file.
    EXPECT_NE(byFamily[QStringLiteral("Face Two")].status, QStringLiteral("system"));
    EXPECT_EQ(byFamily[QStringLiteral("Sys One")].status, QStringLiteral("system"));
    EXPECT_EQ(byFamily[QStringLiteral("Sys One")].uses, 1);

    const auto anims = waitForTask(in.animations());
    ASSERT_EQ(anims.size(), 2u);
    EXPECT_EQ(anims[0].name, QStringLiteral("spin"));
    EXPECT_EQ(anims[0].target, QStringLiteral("div#spin"));
    // The duration is in milliseconds, so 2s reads 2000.
    EXPECT_EQ(anims[0].duration, 2000);
    // A row's action names its animation: a stale name does nothing.
    EXPECT_FALSE(waitForTask(in.animationControl(QStringLiteral("pause"), 0, std::nullopt, QStringLiteral("fade"))).toObject().value(QStringLiteral("ok")).toBool());
    // Index and name agree this time, so the first animation pauses and the second keeps running.
    waitForTask(in.animationControl(QStringLiteral("pause"), 0, std::nullopt, QStringLiteral("spin")));
    EXPECT_EQ(js(QStringLiteral("document.getAnimations().map(a=>a.playState).join()")), QStringLiteral("paused,running"));
    // There are only two animations, and no name is given, so index 9 means all of them and both
    // take the new rate.
    waitForTask(in.animationControl(QStringLiteral("rate"), 9, 2.0));
    EXPECT_EQ(js(QStringLiteral("document.getAnimations().map(a=>a.playbackRate).join()")), QStringLiteral("2,2")) << "an index beyond the list controls all";

    EXPECT_EQ(agent(QStringLiteral("indexedDb")).toObject(), QJsonObject()) << "nothing listed right after injection";
    // The connection is closed at once, because an open one would block the deletion below. The
    // version, 3, is what the listing later gives as the value.
    js(QStringLiteral("indexedDB.open('notes',3).onsuccess=e=>{e.target.result.close();window.made=1}"));
    ASSERT_TRUE(test::waitUntil([&] { return js(QStringLiteral("String(window.made)")) == QLatin1String("1"); }));
    // The browser lists databases asynchronously, so the entry may take several calls to appear.
    // The same goes for its disappearance after the deletion.
    ASSERT_TRUE(test::waitUntil([&] { return waitForTask(in.indexedDatabases()).value(QStringLiteral("notes")) == 3; }));
    waitForTask(in.deleteIndexedDatabase(QStringLiteral("notes")));
    ASSERT_TRUE(test::waitUntil([&] { return !waitForTask(in.indexedDatabases()).contains(QStringLiteral("notes")); }));
}

} // namespace
} // namespace qm
