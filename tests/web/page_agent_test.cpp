/*
 * Each test loads a small HTML document into a live web engine page and checks what the agent
 * script inside it reports or changes. Most tests go through the WebInspector driver and wait for
 * its tasks, while a few call the agent raw to see its JSON before it becomes a struct. Ids tie
 * the two sides together: a listing, a search or idOf hands one out, and later calls name the node
 * by it. Selecting an element fills the driver's details and edits refresh them, so a copy taken
 * earlier describes the older state.
 */
#include "inspector_fixture.h"

#include "web/page_agent.h"

#include <QFile>
#include <QJsonArray>

#include <map>

namespace qm {
namespace {

using test::waitForTask;

// Adds nothing to the shared fixture, whose header supplies load, idOf, js, agent and the page;
// the name only groups these tests.
class PageAgent : public test::InspectorTest {};

TEST_F(PageAgent, InjectingTwiceKeepsTheFirstAgentsIds)
{
    load(QStringLiteral("<div id=a>x</div>"));
    const QString id = idOf(QStringLiteral("#a"));
    ASSERT_FALSE(id.isEmpty());
    // Runs the whole script again in the same document. It has to keep the existing
    // window.__qInspector, because ids already handed out are looked up in that object's node
    // table.
    js(pageAgentScript());
    EXPECT_EQ(idOf(QStringLiteral("#a")), id);
    // An unknown command name answers JSON null, a different reply from the error object below.
    // That one is compared by its first nine characters only, the length of its opening key, since
    // the rest is a message whose wording belongs to the engine.
    EXPECT_EQ(js(QStringLiteral("window.__qInspector.call('{\"m\":\"nope\"}')")), QStringLiteral("null"));
    // A command that throws answers an error and leaves the agent usable.
    EXPECT_EQ(js(QStringLiteral("window.__qInspector.call('{bad')")).left(9), QStringLiteral("{\"error\":"));
    EXPECT_EQ(idOf(QStringLiteral("#a")), id);
}

// This process's resident memory in MiB.
qint64 residentMiB()
{
    // The second field of statm is the resident size in pages, and the factor takes a page as 4096
    // bytes: 51200 pages give 200 MiB. If the file cannot be opened or has too few fields the
    // result is 0, so the difference of two such readings shows no growth. The engine normally
    // renders pages in a separate process, so this counts what the program's own side holds.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 / (1024 * 1024) : 0;
}

TEST_F(PageAgent, AnsweredScriptsAndHtmlReadsKeepNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    load(QStringLiteral("<div id=a>x</div>"));
    // Each answer is 400 KB as text: kept until the tab closes, 300 of them would be 120 MB.
    const QString script = QStringLiteral("'x'.repeat(200000)");
    // Warm up with both kinds of read first, so that caches and allocator pools have grown to
    // their working size before the baseline is taken. Without this their first growth would count
    // as a leak.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(js(script).size(), 200000);
        (void)waitForTask(page->controller()->getHtml());
    }
    const qint64 settled = residentMiB();
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(js(script).size(), 200000);
    }
    for (int i = 0; i < 100; ++i) {
        (void)waitForTask(page->controller()->getHtml());
    }
    // Held answers would add about 114 MiB, so a limit of 40 leaves room for allocator noise and
    // still fails clearly when they are kept.
    EXPECT_LT(residentMiB() - settled, 40) << "answers are held after they were given";
}

TEST_F(PageAgent, ANewDocumentGetsTheAgentAgain)
{
    load(QStringLiteral("<div id=a>x</div>"));
    ASSERT_FALSE(idOf(QStringLiteral("#a")).isEmpty());
    pages[QStringLiteral("/next")] = QByteArrayLiteral("<!doctype html><p id=b>b</p>");
    bool done = false;
    // Connected before open, so the signal cannot be missed. The lambda ignores the success flag:
    // a failed load also ends the wait, and the checks after it then tell what went wrong.
    QObject::connect(engine, &QWebEnginePage::loadFinished, view.get(), [&done](bool) { done = true; });
    page->open(server->baseUrl().toString() + QStringLiteral("/next"));
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20000));
    // The first call finds the agent gone; the next one brings it back.
    EXPECT_TRUE(waitForTask(page->inspector().search(QStringLiteral("#b"))).empty());
    // The driver learns of the lost agent from the failed call, not from the page load. This must
    // be checked before idOf, whose call injects the script again and turns the flag back on.
    EXPECT_FALSE(page->inspector().installed());
    EXPECT_FALSE(idOf(QStringLiteral("#b")).isEmpty());
    EXPECT_TRUE(page->inspector().installed());
}

TEST_F(PageAgent, ChildrenListElementsTextsAndComments)
{
    load(QStringLiteral("<main id=m class='card  wide'><p>only text</p>  <!-- note -->tail<span hidden>h</span></main>"));
    WebInspector& in = page->inspector();
    // No id asks for the top of the tree, which is the html element alone.
    const auto root = waitForTask(in.children(std::nullopt));
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].tag, QStringLiteral("html"));
    // The inner call lists the children of html, where the parser has put head before body, so
    // back() is body. The outer call then lists what body holds.
    const auto body = waitForTask(in.children(waitForTask(in.children(root[0].id)).back().id));
    ASSERT_EQ(body.size(), 1u) << "the agent's own overlay is never listed";
    // The label joins tag, id and classes. The class attribute has two spaces in a row, and these
    // must not produce an empty class between the dots.
    EXPECT_EQ(body[0].label(), QStringLiteral("main#m.card.wide"));
    const auto kids = waitForTask(in.children(body[0].id));
    // The four are the paragraph, the comment, the text "tail" and the span. The two spaces
    // between the paragraph and the comment are a text node as well, but one of whitespace only is
    // left out.
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[0].children, 0) << "a lone text child is shown inline";
    EXPECT_EQ(kids[0].text, QStringLiteral("only text"));
    EXPECT_EQ(kids[1].tag, QStringLiteral("#comment"));
    // The comment's data is " note " in the page; the listing trims it.
    EXPECT_EQ(kids[1].text, QStringLiteral("note"));
    EXPECT_TRUE(kids[2].isText());
    EXPECT_TRUE(kids[3].hidden);
    // A listing gives ids to text nodes too, so select must cope with one: it answers empty
    // instead of details.
    EXPECT_FALSE(waitForTask(in.select(kids[2].id))) << "a text node is no element";
    // The path holds the ancestors from the root down and leaves out the node itself.
    EXPECT_EQ(waitForTask(in.pathTo(kids[0].id)).size(), 3) << "html, body, main";
}

TEST_F(PageAgent, SelectorsAndPaths)
{
    load(QStringLiteral("<div id=u></div><b id=twice></b><b id=twice></b>"
                        "<section id=s><div><p class='x y z'>1</p><p class='x y z'>2</p></div></section>"));
    struct Case {
        const char* query;
        const char* selector;
        const char* xpath;
    };
    // An element with an id is written as that id alone, even when another element shares it: both
    // b elements are #twice, and only the xpath tells them apart. Without an id the selector
    // climbs to the nearest ancestor that has one, here #s, and joins the steps with child
    // combinators. It takes the first two of the three classes and adds nth-of-type where siblings
    // share the tag, so the lone div gets none. The xpath counts from 1, per tag name.
    const Case cases[] = {
        {"#u", "#u", "/html[1]/body[1]/div[1]"},
        {"b:nth-of-type(2)", "#twice", "/html[1]/body[1]/b[2]"},
        {"p:nth-of-type(2)", "#s > div > p.x.y:nth-of-type(2)", "/html[1]/body[1]/section[1]/div[1]/p[2]"},
    };
    for (const Case& c : cases) {
        const auto d = waitForTask(page->inspector().select(idOf(QString::fromUtf8(c.query))));
        ASSERT_TRUE(d) << c.query;
        EXPECT_EQ(d->selector, QString::fromUtf8(c.selector)) << c.query;
        EXPECT_EQ(d->xpath, QString::fromUtf8(c.xpath)) << c.query;
    }
}

TEST_F(PageAgent, SelectAnswerIsCappedAndPlain)
{
    load(QStringLiteral("<div id=big>%1</div>").arg(QString(7000, QLatin1Char('a'))));
    const auto d = waitForTask(page->inspector().select(idOf(QStringLiteral("#big"))));
    ASSERT_TRUE(d);
    // The markup is cut at 6000 characters and one ellipsis character is added, which makes 6001.
    EXPECT_EQ(d->html.size(), 6001);
    EXPECT_TRUE(d->html.endsWith(QChar(0x2026)));
    // The element's text has its own cap of 400, read here from the raw answer.
    const QJsonObject raw = agent(QStringLiteral("select"), {{QStringLiteral("id"), d->id}}).toObject();
    EXPECT_EQ(raw.value(QStringLiteral("text")).toString().size(), 400);
    // Selecting also stores the element in window.$0, which later tests use to reach it from
    // script.
    EXPECT_EQ(js(QStringLiteral("window.$0.id")), QStringLiteral("big"));
    // fullHtml has no cap. The engine writes the id with quotes, so the opening tag is 14
    // characters and the closing tag 6, which gives the 20 added to the text.
    EXPECT_EQ(waitForTask(page->inspector().fullHtml(d->id))->size(), 7000 + 20);
}

TEST_F(PageAgent, CascadeWinnersAndNestedConditions)
{
    load(QStringLiteral("<p id=t class=c style='color:blue;margin:1px'>x</p>"),
         QStringLiteral("<style id=theme>p{color:green !important;margin:2px;margin:3px}"
                        "@supports (display:grid){@media screen{.c{padding:4px}}}</style>"));
    const auto d = waitForTask(page->inspector().select(idOf(QStringLiteral("#t"))));
    ASSERT_TRUE(d);
    // Rules come strongest first: the style attribute, then the class selector .c, then the tag
    // selector p. Importance is judged for each declaration and does not change this order.
    ASSERT_EQ(d->rules.size(), 3u);
    const CssRule& inl = d->rules[0];
    EXPECT_TRUE(inl.inline_);
    EXPECT_EQ(inl.props[0].name, QStringLiteral("color"));
    EXPECT_TRUE(inl.props[0].overridden) << "an important rule beats a normal inline declaration";
    // The inline margin is normal and so is the margin in the p rule, so here the style attribute
    // wins.
    EXPECT_FALSE(inl.props[1].overridden);
    EXPECT_EQ(d->rules[1].selector, QStringLiteral(".c"));
    // The conditions are joined from the outermost inwards.
    EXPECT_EQ(d->rules[1].media, QStringLiteral("@supports (display:grid) @media screen"));
    // The path gives the rule's index at each level of nesting: @supports is rule 1 of the sheet
    // after p, @media is rule 0 inside it, and .c is rule 0 inside that. Edits use this path to
    // find the rule again.
    EXPECT_EQ(d->rules[1].path, (QList<int>{1, 0, 0}));
    const CssRule& p = d->rules[2];
    EXPECT_EQ(p.source, QStringLiteral("<style#theme>"));
    // The engine writes a rule's declarations in its own order and keeps one margin.
    std::map<QString, CssDeclaration> byName;
    for (const CssDeclaration& decl : p.props) {
        byName[decl.name] = decl;
    }
    EXPECT_TRUE(byName[QStringLiteral("color")].important);
    EXPECT_FALSE(byName[QStringLiteral("color")].overridden);
    EXPECT_EQ(byName[QStringLiteral("margin")].value, QStringLiteral("3px"));
    EXPECT_TRUE(byName[QStringLiteral("margin")].overridden);
}

TEST_F(PageAgent, LaterDeclarationOfOnePropertyWins)
{
    load(QStringLiteral("<p id=t style='color:red;color:blue'>x</p>"));
    // The engine folds a style attribute; the agent reads the attribute's text as written.
    const auto d = waitForTask(page->inspector().select(idOf(QStringLiteral("#t"))));
    ASSERT_TRUE(d);
    // Both colours are listed because the text is parsed. The element's style object would hold
    // blue alone, and the losing declaration could not be shown.
    ASSERT_EQ(d->rules[0].props.size(), 2u);
    EXPECT_TRUE(d->rules[0].props[0].overridden);
    EXPECT_FALSE(d->rules[0].props[1].overridden);
}

TEST_F(PageAgent, DisablingRestoresValueAndPriority)
{
    load(QStringLiteral("<p id=t style='margin:5px !important'>x</p>"), QStringLiteral("<style>p{color:rgb(1, 2, 3) !important}</style>"));
    WebInspector& in = page->inspector();
    auto d = waitForTask(in.select(idOf(QStringLiteral("#t"))));
    ASSERT_TRUE(d);
    // A copy, not a reference: d is assigned anew below, which replaces the rules it holds, while
    // this rule is still needed to switch the property back on.
    const CssRule sheetRule = d->rules[1];
    waitForTask(in.toggleRuleProperty(sheetRule, sheetRule.props[0], false));
    waitForTask(in.toggleRuleProperty(d->rules[0], d->rules[0].props[0], false));
    d = in.details.value();
    ASSERT_TRUE(d);
    // A disabled property is gone from the page but stays in the list at its old index, flagged,
    // so that it can be enabled again.
    EXPECT_TRUE(d->rules[0].props[0].disabled);
    EXPECT_TRUE(d->rules[1].props[0].disabled);
    // With the only colour rule off, the text falls back to the default black.
    EXPECT_EQ(js(QStringLiteral("getComputedStyle($0).color")), QStringLiteral("rgb(0, 0, 0)"));
    waitForTask(in.toggleRuleProperty(sheetRule, sheetRule.props[0], true));
    waitForTask(in.toggleRuleProperty(d->rules[0], d->rules[0].props[0], true));
    // Value and priority have to be remembered separately. The browser's setProperty takes the
    // priority as its own argument and ignores a value that contains !important, so a restore from
    // one joined string would set nothing.
    EXPECT_EQ(js(QStringLiteral("document.styleSheets[0].cssRules[0].style.getPropertyPriority('color')")), QStringLiteral("important"));
    EXPECT_EQ(js(QStringLiteral("$0.style.getPropertyPriority('margin')")), QStringLiteral("important"));
    EXPECT_EQ(js(QStringLiteral("getComputedStyle($0).color")), QStringLiteral("rgb(1, 2, 3)"));
}

TEST_F(PageAgent, DomEditsThroughTheDriver)
{
    load(QStringLiteral("<ul id=l><li id=a>a<b id=inner>i</b></li><li id=b>b</li></ul>"));
    WebInspector& in = page->inspector();
    const QString a = idOf(QStringLiteral("#a")), b = idOf(QStringLiteral("#b")), inner = idOf(QStringLiteral("#inner"));
    // An element cannot go inside its own descendant, nor before itself. Both calls answer false
    // and leave the tree alone, yet each still raises the revision, which is why it reads 2 below.
    EXPECT_FALSE(waitForTask(in.move(a, inner, DropPlace::inside)));
    EXPECT_FALSE(waitForTask(in.move(a, a, DropPlace::before)));
    EXPECT_EQ(in.revision.value(), 2);
    EXPECT_TRUE(waitForTask(in.move(b, a, DropPlace::before)));
    EXPECT_EQ(js(QStringLiteral("[...document.querySelectorAll('li')].map(e=>e.id).join()")), QStringLiteral("b,a"));

    const auto clone = waitForTask(in.duplicate(b));
    ASSERT_TRUE(clone);
    // The clone carries the same id attribute as its source, so only the agent's id tells the two
    // apart.
    EXPECT_NE(*clone, b);
    waitForTask(in.setHidden(*clone, true));
    waitForTask(in.setHidden(*clone, true)); // hiding twice still restores what was there first
    // Index 1 shows that the clone was placed directly after its source, ahead of a.
    EXPECT_TRUE(waitForTask(in.children(idOf(QStringLiteral("#l"))))[1].hidden);
    waitForTask(in.setHidden(*clone, false));
    // The clone had no inline visibility before it was hidden, so showing it leaves the property
    // empty.
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('li')[1].style.visibility")), QString());

    waitForTask(in.select(a));
    // The replacement is text only, so no element takes the old one's place and the selection must
    // be cleared.
    waitForTask(in.setOuterHtml(a, QStringLiteral("plain &lt;text&gt;")));
    EXPECT_EQ(in.selectedId.value(), std::nullopt);
    EXPECT_TRUE(js(QStringLiteral("document.getElementById('l').textContent")).contains(QLatin1String("plain")));
    waitForTask(in.select(b));
    waitForTask(in.remove(b));
    EXPECT_EQ(in.selectedId.value(), std::nullopt);
    EXPECT_TRUE(agent(QStringLiteral("select"), {{QStringLiteral("id"), b}}).isNull()) << "a removed id is gone";
}

TEST_F(PageAgent, TextAndCommentLinesAreEditedDeletedAndMoved)
{
    load(QStringLiteral("<main id=m>lead<!-- note --><p id=p>para</p>tail</main>"));
    WebInspector& in = page->inspector();
    const QString m = idOf(QStringLiteral("#m"));
    const auto kids = waitForTask(in.children(m));
    ASSERT_EQ(kids.size(), 4u);
    // Text and comment nodes get ids just as elements do, and the calls below take either kind.
    const QString lead = kids[0].id, note = kids[1].id, p = kids[2].id, tail = kids[3].id;
    const auto html = [&] { return js(QStringLiteral("document.getElementById('m').innerHTML")); };

    waitForTask(in.setText(lead, QStringLiteral("first")));
    waitForTask(in.setText(note, QStringLiteral("edited")));
    EXPECT_EQ(html(), QStringLiteral("first<!--edited--><p id=\"p\">para</p>tail"));

    // Lines move before and after text and comments; nothing goes inside one.
    EXPECT_TRUE(waitForTask(in.move(tail, lead, DropPlace::before)));
    // The paragraph already stands right after the comment, and moving a node to the place it has
    // still counts as done.
    EXPECT_TRUE(waitForTask(in.move(p, note, DropPlace::after)));
    // "tail" and "first" read as one word in the markup but remain two text nodes with their own
    // ids, so removing tail at the end leaves "first" whole.
    EXPECT_EQ(html(), QStringLiteral("tailfirst<!--edited--><p id=\"p\">para</p>"));
    EXPECT_FALSE(waitForTask(in.move(p, lead, DropPlace::inside)));
    // An element can take a comment inside; it is added after the existing content.
    EXPECT_TRUE(waitForTask(in.move(note, p, DropPlace::inside)));
    EXPECT_EQ(html(), QStringLiteral("tailfirst<p id=\"p\">para<!--edited--></p>"));

    waitForTask(in.remove(note));
    waitForTask(in.remove(tail));
    EXPECT_EQ(html(), QStringLiteral("first<p id=\"p\">para</p>"));
}

TEST_F(PageAgent, SearchBySelectorThenByText)
{
    load(QStringLiteral("<div id=panel-left class=Side><span>Hello World</span></div><p>other</p>"));
    struct Case {
        const char* query;
        const char* firstSelector; // what the first hit is, as a selector
        int hits;
    };
    // A query is tried as a selector first. "world" is a valid selector that matches nothing, so
    // the text search takes over; it ignores case and reports the span that holds the words, not
    // the div around it. "PANEL" and "side" match part of an id and a class in the same way. "[["
    // is no valid selector and must end as no hits, not as an error, and a blank query finds
    // nothing.
    const Case cases[] = {{"span", "span", 1},          {"#panel-left", "#panel-left", 1}, {"world", "span", 1},
                          {"PANEL", "#panel-left", 1}, {"side", "#panel-left", 1},         {"[[", "", 0},
                          {"   ", "", 0}};
    for (const Case& c : cases) {
        const auto hits = waitForTask(page->inspector().search(QString::fromUtf8(c.query)));
        ASSERT_EQ(static_cast<int>(hits.size()), c.hits) << c.query;
        if (c.hits) {
            // Compares the node itself in the agent's table, so a hit with the right label but the
            // wrong element would fail.
            EXPECT_EQ(js(QStringLiteral("window.__qInspector.nodes['%1'] === document.querySelector('%2')").arg(hits[0].id, c.firstSelector)),
                      QStringLiteral("true"))
                << c.query;
        }
    }
}

TEST_F(PageAgent, VariablesPseudoStatesAndAccessibility)
{
    load(QStringLiteral("<button id=go style='--pad:3px;padding:var(--gap)'>Go</button><a id=bare href='/x'></a><img id=pic><span id=grey style='color:#777;background:#fff'>g</span>"),
         QStringLiteral("<style>:root{--gap:7px;--brand:#123456} button:hover{color:rgb(255, 0, 0)}</style>"));
    WebInspector& in = page->inspector();
    auto d = waitForTask(in.select(idOf(QStringLiteral("#go"))));
    ASSERT_TRUE(d);
    ASSERT_GE(d->vars.size(), 2u);
    // The element's own custom property comes first, then the one its padding refers to, with the
    // value found on :root.
    EXPECT_EQ(d->vars[0].name, QStringLiteral("--pad"));
    EXPECT_EQ(d->vars[0].scope, QStringLiteral("element.style"));
    EXPECT_EQ(d->vars[1].name, QStringLiteral("--gap"));
    EXPECT_EQ(d->vars[1].scope, QStringLiteral("var()"));
    EXPECT_EQ(d->vars[1].value, QStringLiteral("7px"));
    EXPECT_EQ(d->a11y.value(QStringLiteral("role")), QStringLiteral("button"));
    EXPECT_EQ(d->a11y.value(QStringLiteral("name")), QStringLiteral("Go"));

    // No mouse is involved: the state is simulated, and the refreshed details must already hold
    // the colour from the hover rule.
    waitForTask(in.setPseudo(d->id, QStringLiteral("hover"), true));
    d = in.details.value();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->pseudo.contains(QStringLiteral("hover")));
    EXPECT_EQ(d->computed.value(QStringLiteral("color")), QStringLiteral("rgb(255, 0, 0)"));

    waitForTask(in.setVariable(QStringLiteral("--brand"), QStringLiteral("red")));
    const auto all = waitForTask(in.allVariables());
    // The new value replaces the stylesheet's --brand instead of being listed beside it. --pad is
    // set on one element only and does not appear here.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, QStringLiteral("--brand"));
    EXPECT_EQ(all[0].scope, QStringLiteral(":root (inspector)"));
    EXPECT_EQ(all[0].value, QStringLiteral("red"));

    struct Case {
        const char* query;
        const char* warning;
    };
    for (const Case& c : {Case{"#bare", "no accessible name"}, Case{"#pic", "img without alt"}}) {
        const auto e = waitForTask(in.select(idOf(QString::fromUtf8(c.query))));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->a11y.value(QStringLiteral("warning")), QString::fromUtf8(c.warning)) << c.query;
    }
    const auto grey = waitForTask(in.select(idOf(QStringLiteral("#grey"))));
    ASSERT_TRUE(grey);
    // #777 has a relative luminance of about 0.184 and white has 1, so the ratio is (1 + 0.05) /
    // (0.184 + 0.05), about 4.48.
    EXPECT_EQ(grey->a11y.value(QStringLiteral("contrast")), QStringLiteral("4.48:1"));
    EXPECT_EQ(grey->a11y.value(QStringLiteral("role")), QStringLiteral("generic"));
}

TEST_F(PageAgent, AttributeTextAndStyleEdits)
{
    // The tall first block pushes the paragraph below the visible area, so scrollTo has something
    // to do.
    load(QStringLiteral("<div style='height:2000px'></div><p id=t class=c onclick='1'>old</p><div id=f style='display:flex'><i>1</i><i>2</i></div>"),
         QStringLiteral("<style>.c{color:rgb(0, 0, 1)}</style>"));
    WebInspector& in = page->inspector();
    const QString t = idOf(QStringLiteral("#t"));
    auto d = waitForTask(in.select(t));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->listeners.size(), 1u);
    EXPECT_EQ(d->listeners[0], (EventListenerInfo{QStringLiteral("click"), QStringLiteral("attribute")}));

    waitForTask(in.setAttribute(t, QStringLiteral("data-x"), QStringLiteral("<b>")));
    waitForTask(in.removeAttribute(t, QStringLiteral("onclick")));
    waitForTask(in.setText(t, QStringLiteral("<i>new</i>")));
    // Both values stay plain text: neither the attribute nor the new content turns into elements.
    EXPECT_EQ(js(QStringLiteral("t.outerHTML")), QStringLiteral(R"(<p id="t" class="c" data-x="<b>">&lt;i&gt;new&lt;/i&gt;</p>)"));
    EXPECT_EQ(in.revision.value(), 3);
    EXPECT_TRUE(in.details.value()->listeners.empty()) << "the details followed the edits";

    waitForTask(in.setInlineStyle(t, QStringLiteral("margin-left"), QStringLiteral("9px")));
    // Copied after the inline edit, because each edit replaces the details. The style attribute's
    // rule comes first, so the stylesheet rule is the last one.
    const CssRule rule = in.details.value()->rules.back();
    ASSERT_EQ(rule.selector, QStringLiteral(".c"));
    waitForTask(in.setRuleProperty(rule, QStringLiteral("color"), QStringLiteral("rgb(0, 0, 2)"), true));
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(t).marginLeft+' '+document.styleSheets[0].cssRules[0].style.cssText")),
              QStringLiteral("9px color: rgb(0, 0, 2) !important;"));
    // Path 7 leads to no rule in that sheet, and the agent answers null.
    EXPECT_TRUE(agent(QStringLiteral("setRuleProp"), {{QStringLiteral("sheet"), 0}, {QStringLiteral("path"), QJsonArray{7}},
                                                       {QStringLiteral("name"), QStringLiteral("color")}, {QStringLiteral("value"), QStringLiteral("red")}})
                    .isNull());

    EXPECT_EQ(js(QStringLiteral("scrollY")), QStringLiteral("0"));
    EXPECT_TRUE(waitForTask(in.scrollTo(t)).toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_NE(js(QStringLiteral("scrollY")), QStringLiteral("0"));
    // The default of true makes a reply without an ok field fail here, instead of passing as a
    // refusal.
    EXPECT_FALSE(waitForTask(in.scrollTo(QStringLiteral("n404"))).toObject().value(QStringLiteral("ok")).toBool(true));

    // The flex overlay outlines the container and each child.
    ASSERT_TRUE(waitForTask(in.select(idOf(QStringLiteral("#f")))));
    // One outline for the container and two for its children make the three.
    waitForTask(in.setLayoutOverlay(true));
    EXPECT_EQ(js(QStringLiteral("document.getElementsByClassName('__qLayout').length")), QStringLiteral("3"));
    agent(QStringLiteral("clear"));
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('.__qSel,.__qHover,.__qLayout').length")), QStringLiteral("0"));
}

} // namespace
} // namespace qm
