/*
 * Checks how the inspector drives its agent script inside a page, and how the JSON answers become
 * records. A request travels from the inspector through the page to a recording controller, whose
 * scripted reply is then decoded into results, the selection and the revision count. The first
 * request is preceded by a check whether the agent is installed, so the lists of recorded scripts
 * depend on order. Every test builds its own page, and the record tests at the end parse JSON
 * without one.
 */
#include "inspector_fixture.h"
#include "web_fakes.h"

#include "web/web_inspector.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <stdexcept>

namespace qm {
namespace {

using test::waitForTask;

// Tells requests to the agent from the installation check, which starts with "typeof", and from
// the agent's own source.
bool isCall(const QString& script) { return script.startsWith(QLatin1String("window.__qInspector.call(")); }

// A page with the recording controller already attached, so a test can go straight to inspector
// operations and read back what was sent.
struct Scripted {
    WebPagePtr page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
    std::shared_ptr<test::RecordingPageController> controller = std::make_shared<test::RecordingPageController>();
    Scripted() { page->attach(controller); }
    // Every call answers `text`; the installation check says the agent is there.
    void answerCalls(std::optional<QString> text)
    {
        // The text is captured by value because the controller keeps this function after
        // answerCalls has returned. A later answerCalls replaces it, which lets a test change the
        // agent's reply between two operations.
        controller->respond = [text](const QString& s) -> std::optional<QString> {
            return isCall(s) ? text : std::optional<QString>(QStringLiteral("yes"));
        };
    }
    // Reduces the recorded scripts to the JSON of each agent request and leaves out checks and
    // injections, so expectations need not count those.
    QStringList calls() const
    {
        QStringList out;
        for (const QString& call : controller->calls) {
            const QString s = call.mid(5); // "eval "
            if (isCall(s)) {
                // 25 is the length of the prefix isCall looks for, and 26 adds the closing
                // parenthesis: window.__qInspector.call({"m":"perf"}) gives {"m":"perf"}.
                out << s.mid(25, s.size() - 26);
            }
        }
        return out;
    }
};

TEST(WebInspector, WithoutAPageViewEveryOperationIsEmpty)
{
    // No controller is attached, so each operation must finish with its empty result instead of
    // waiting or throwing.
    auto page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
    WebInspector& inspector = page->inspector();
    EXPECT_TRUE(waitForTask(inspector.call(QStringLiteral("children"))).isNull());
    EXPECT_TRUE(waitForTask(inspector.children(std::nullopt)).empty());
    EXPECT_FALSE(waitForTask(inspector.select(QStringLiteral("n1"))));
    EXPECT_EQ(inspector.selectedId.value(), QStringLiteral("n1")) << "the asked id stays selected";
    EXPECT_FALSE(waitForTask(inspector.performance()));
    EXPECT_TRUE(waitForTask(inspector.indexedDatabases()).isEmpty());
    EXPECT_FALSE(waitForTask(inspector.move(QStringLiteral("n1"), QStringLiteral("n2"), DropPlace::inside)));
    // The count starts at 1, so a move that reached no page has not raised it.
    EXPECT_EQ(inspector.revision.value(), 1);
    EXPECT_FALSE(inspector.installed());
}

TEST(WebInspector, RequestsPutTheCommandFirst)
{
    const QJsonObject args{{QStringLiteral("id"), QStringLiteral("n1")}, {QStringLiteral("html"), QStringLiteral("</script>\"x\"")}};
    // QJsonObject keeps its keys sorted, which would put "m" behind "html" and "id". The command
    // therefore has to be placed in front separately, while the arguments stay in sorted order.
    EXPECT_EQ(WebInspector::callScript(QStringLiteral("setOuterHtml"), args),
              QStringLiteral(R"(window.__qInspector.call({"m":"setOuterHtml","html":"</script>\"x\"","id":"n1"}))"));
    EXPECT_EQ(WebInspector::callScript(QStringLiteral("perf"), {}), QStringLiteral(R"(window.__qInspector.call({"m":"perf"}))"));
}

TEST(WebInspector, AnswersDecodeStrictly)
{
    struct Case {
        std::optional<QString> answer;
        const char* json; // expected, compact; nullptr: throws
    };
    // No answer, a null string and JSON null all mean null. Cut-off JSON, two values in a row and
    // the word undefined must throw, so that a broken reply is not mistaken for an empty one.
    const Case cases[] = {
        {std::nullopt, "null"}, {QString(), "null"}, {QStringLiteral("null"), "null"},
        {QStringLiteral("[1,2]"), "[1,2]"}, {QStringLiteral("{\"ok\":true}"), "{\"ok\":true}"},
        {QStringLiteral("7"), "7"}, {QStringLiteral("{\"ok\":"), nullptr}, {QStringLiteral("1 2"), nullptr},
        {QStringLiteral("undefined"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or(QStringLiteral("<none>")).toStdString());
        if (!c.json) {
            EXPECT_THROW(WebInspector::decodeAnswer(c.answer), std::runtime_error);
            continue;
        }
        const QJsonValue v = WebInspector::decodeAnswer(c.answer);
        // A QJsonDocument holds an array or an object at its top level, so the value is wrapped in
        // an array and the brackets are cut off again: [7] gives 7.
        const QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(text.mid(1, text.size() - 2), QByteArray(c.json));
    }
}

TEST(WebInspector, ErrorAnswersGiveEmptyResults)
{
    Scripted s;
    s.answerCalls(QStringLiteral(R"({"error":"boom"})"));
    WebInspector& inspector = s.page->inspector();
    const auto report = waitForTask(inspector.performance());
    // An object without the expected fields still makes a report, with empty maps, a zero count
    // and no memory figure. That differs from the missing report of a page without a controller.
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->timing.isEmpty());
    EXPECT_TRUE(report->byType.isEmpty());
    EXPECT_EQ(report->count, 0);
    EXPECT_FALSE(report->memory);
    EXPECT_TRUE(waitForTask(inspector.children(std::nullopt)).empty());
    EXPECT_TRUE(waitForTask(inspector.fonts()).empty());
    EXPECT_FALSE(waitForTask(inspector.duplicate(QStringLiteral("n1"))));
    EXPECT_FALSE(waitForTask(inspector.select(QStringLiteral("n1"))));
    EXPECT_TRUE(inspector.installed()) << "an answer of the agent is no failure of the page";
}

TEST(WebInspector, AFailedCallInjectsTheAgentAgain)
{
    Scripted s;
    bool failing = true;
    s.controller->respond = [&](const QString& script) -> std::optional<QString> {
        if (script.startsWith(QLatin1String("typeof"))) {
            // The controller records a script before asking for its answer, so the size is 1
            // exactly during the first check. That check says the agent is missing, and later ones
            // say it is there.
            return s.controller->calls.size() == 1 ? QStringLiteral("no") : QStringLiteral("yes");
        }
        if (isCall(script) && failing) {
            throw std::runtime_error("page went away");
        }
        // The agent's source itself lands here and yields nothing, as an injected script has no
        // result to use.
        return isCall(script) ? std::optional<QString>(QStringLiteral("[]")) : std::nullopt;
    };
    WebInspector& inspector = s.page->inspector();
    // The exception thrown in the page does not reach the caller: the result is null and the agent
    // counts as not installed.
    EXPECT_TRUE(waitForTask(inspector.call(QStringLiteral("children"))).isNull());
    EXPECT_FALSE(inspector.installed());
    ASSERT_EQ(s.controller->calls.size(), 3) << "check, agent, call";
    EXPECT_TRUE(s.controller->calls[1].contains(QLatin1String("window.__qInspector = {")));
    failing = false;
    EXPECT_TRUE(waitForTask(inspector.call(QStringLiteral("children"))).isArray());
    EXPECT_TRUE(inspector.installed());
    EXPECT_TRUE(s.controller->calls[3].startsWith(QLatin1String("eval typeof"))) << "checked again after the failure";
    waitForTask(inspector.call(QStringLiteral("children")));
    // Three scripts came from the failed round, a check and a call from the second, and a single
    // call from the third.
    EXPECT_EQ(s.controller->calls.size(), 6) << "no check once installed";
}

TEST(WebInspector, SelectSetsTheIdBeforeTheDetails)
{
    Scripted s;
    WebInspector& inspector = s.page->inspector();
    // Both observers write to one list, which makes the order between the two values visible.
    QStringList seen;
    auto a = inspector.selectedId.subscribe([&](const auto& id) { seen << QStringLiteral("id ") + id.value_or(QStringLiteral("-")); });
    auto b = inspector.details.subscribe([&](const auto& d) { seen << QStringLiteral("details ") + (d ? d->id : QStringLiteral("-")); });

    // The answer's id decides; a rect of three numbers is no rect.
    s.answerCalls(QStringLiteral(R"({"id":"n9","rect":[1,2,3],"box":{"margin":[1,2,3,4],"border":[1,2],"width":5},"pseudo":["hover"],"rules":[{"selector":".a","inline":1,"props":[{"name":"color","important":"yes"},7]},3]})"));
    // The request asks for n1 and the agent answers n9. The list compared below has no "id n1", so
    // observers are told the answered id and not the asked one.
    const auto d = waitForTask(inspector.select(QStringLiteral("n1")));
    ASSERT_TRUE(d);
    // A malformed list reads as four zeros without spooling its neighbours: the margin of four
    // numbers survives beside the border of two.
    EXPECT_EQ(d->rect, (Quad{0, 0, 0, 0}));
    ASSERT_TRUE(d->box);
    EXPECT_EQ(d->box->margin, (Quad{1, 2, 3, 4}));
    EXPECT_EQ(d->box->border, (Quad{0, 0, 0, 0}));
    EXPECT_EQ(d->box->width, 5);
    EXPECT_TRUE(d->pseudo.contains(QStringLiteral("hover")));
    // The bare 3 among the rules and the 7 among the properties are no objects and are dropped.
    ASSERT_EQ(d->rules.size(), 1u);
    EXPECT_FALSE(d->rules[0].inline_) << "flags are true only for a JSON true";
    ASSERT_EQ(d->rules[0].props.size(), 1u);
    EXPECT_FALSE(d->rules[0].props[0].important);

    // The element went away: the details go, the id stays.
    s.answerCalls(QStringLiteral("null"));
    EXPECT_FALSE(waitForTask(inspector.select(QStringLiteral("n9"))));
    // The second select asks for the id already selected, so it adds no "id" entry, just the loss
    // of the details.
    EXPECT_EQ(seen, (QStringList{"id n9", "details n9", "details -"}));
    EXPECT_EQ(inspector.selectedId.value(), QStringLiteral("n9"));

    // Selecting nothing also has to reach the agent, as a highlight with a null id.
    waitForTask(inspector.select(std::nullopt));
    EXPECT_EQ(inspector.selectedId.value(), std::nullopt);
    EXPECT_EQ(s.calls().last(), QStringLiteral(R"({"m":"highlight","id":null})"));
}

TEST(WebInspector, EditsCountRevisionsAndFollowTheSelection)
{
    Scripted s;
    WebInspector& inspector = s.page->inspector();
    s.answerCalls(QStringLiteral(R"({"id":"n1"})"));
    waitForTask(inspector.select(QStringLiteral("n1")));
    // Forgets the check, the injection state and the first select, so the lists below hold what
    // the edits send.
    s.controller->calls.clear();

    s.answerCalls(QStringLiteral(R"({"ok":false})"));
    EXPECT_FALSE(waitForTask(inspector.move(QStringLiteral("n1"), QStringLiteral("n2"), DropPlace::after)));
    EXPECT_EQ(inspector.revision.value(), 1);
    // A refused move leaves the revision alone, yet the selected element is still read again
    // afterwards.
    EXPECT_EQ(s.calls(), (QStringList{R"({"m":"move","id":"n1","target":"n2","where":"after"})", R"({"m":"select","id":"n1"})"}));

    // Inline rules go to the selected element and keep their priority.
    s.controller->calls.clear();
    CssRule inlineRule;
    inlineRule.inline_ = true;
    // An inline rule has no sheet to address, so the request becomes setInline with the id of the
    // selected element. A sheet rule is addressed by its sheet number and path instead.
    waitForTask(inspector.setRuleProperty(inlineRule, QStringLiteral("color"), QStringLiteral("red"), true));
    CssRule sheetRule;
    sheetRule.sheet = 2;
    sheetRule.path = {0, 5};
    waitForTask(inspector.toggleRuleProperty(sheetRule, CssDeclaration{QStringLiteral("margin"), {}, false, false, false}, false));
    EXPECT_EQ(s.calls(), (QStringList{R"({"m":"setInline","id":"n1","important":true,"name":"color","value":"red"})",
                                      R"({"m":"select","id":"n1"})",
                                      R"({"m":"toggleRuleProp","name":"margin","on":false,"path":[0,5],"sheet":2})",
                                      R"({"m":"select","id":"n1"})"}));

    // Replacing with text only clears the selection; without a selection an inline edit sends nothing.
    s.answerCalls(QStringLiteral(R"({"id":null})"));
    waitForTask(inspector.setOuterHtml(QStringLiteral("n1"), QStringLiteral("just text")));
    EXPECT_EQ(inspector.selectedId.value(), std::nullopt);
    // Of the move, the two rule edits and this replacement, one alone has counted: 1 became 2.
    EXPECT_EQ(inspector.revision.value(), 2);
    s.controller->calls.clear();
    waitForTask(inspector.setRuleProperty(inlineRule, QStringLiteral("color"), QStringLiteral("red")));
    EXPECT_TRUE(s.calls().isEmpty());
}

TEST(WebInspector, IndexedDatabasesAsksTwiceApart)
{
    Scripted s;
    int asked = 0;
    s.controller->respond = [&](const QString& script) -> std::optional<QString> {
        if (!isCall(script)) {
            return QStringLiteral("yes");
        }
        // The first request is answered with an empty object and the second with data, so a result
        // proves that the second answer was used. The entry "bad" is left out because its value is
        // no number.
        return ++asked == 1 ? QStringLiteral("{}") : QStringLiteral(R"({"notes":3,"bad":"x"})");
    };
    const auto dbs = waitForTask(s.page->inspector().indexedDatabases());
    EXPECT_EQ(dbs, (QMap<QString, qint64>{{QStringLiteral("notes"), 3}}));
    // The first time belongs to the installation check, so the pause between the two requests is
    // the third time minus the second.
    ASSERT_EQ(s.controller->times.size(), 3);
    // Qt's coarse timers may fire up to 5 % early, at a whole millisecond: 120 ms may be 113.
    EXPECT_GE(s.controller->times[2] - s.controller->times[1], 113);
}

TEST(WebInspector, PicksAreTakenOnlyWhilePickingAndOnce)
{
    Scripted s;
    // The agent finds the clicked element by its path and answers its details.
    QString hits = QStringLiteral(R"([{"id":"n4"}])");
    QString details = QStringLiteral(R"({"id":"n4","selector":"#x"})");
    // The two answers are captured by reference, so assigning to hits or details changes the next
    // reply without a new function.
    s.controller->respond = [&](const QString& script) -> std::optional<QString> {
        if (!isCall(script)) {
            return QStringLiteral("yes");
        }
        if (script.contains(QLatin1String("\"m\":\"search\""))) {
            return hits;
        }
        return script.contains(QLatin1String("\"m\":\"select\"")) ? details : QStringLiteral(R"({"ok":true})");
    };
    const QString path = QStringLiteral(":root > :nth-child(2) > :nth-child(1)");
    waitForTask(s.page->pickAt(path));
    EXPECT_FALSE(s.page->picked.value()) << "no pick session";
    // Not even the search is sent when no session is open.
    EXPECT_EQ(s.calls().size(), 0);

    // The rows copy hits and details here, before the loop overwrites both variables.
    const struct {
        const char* what;
        QString hits;
        QString details;
    } noPicks[] = {
        {"no element at the path", QStringLiteral("[]"), details},
        {"two elements at the path", QStringLiteral(R"([{"id":"n4"},{"id":"n5"}])"), details},
        {"details without an element", hits, QStringLiteral(R"({"selector":"#x"})")},
        {"an answer that is no JSON", hits, QStringLiteral("{not json")},
    };
    for (const auto& c : noPicks) {
        hits = c.hits;
        details = c.details;
        // Each row needs a session of its own, since a click ends picking even when it yields no
        // element.
        s.page->startPicking();
        waitForTask(s.page->pickAt(path));
        EXPECT_FALSE(s.page->picking.value()) << c.what << ": the click ended picking";
        EXPECT_FALSE(s.page->picked.value()) << c.what;
    }

    hits = QStringLiteral(R"([{"id":"n4"}])");
    details = QStringLiteral(R"({"id":"n4","selector":"#x"})");
    s.page->startPicking();
    EXPECT_TRUE(s.page->picking.value());
    waitForTask(s.page->pickAt(path));
    EXPECT_FALSE(s.page->picking.value());
    ASSERT_TRUE(s.page->picked.value());
    EXPECT_EQ(s.page->picked.value()->value(QStringLiteral("id")).toString(), QStringLiteral("n4"));
    EXPECT_EQ(s.page->inspector().selectedId.value(), QStringLiteral("n4"));
    ASSERT_TRUE(s.page->inspector().details.value());
    // The path is sent as an ordinary search query. The literal needs the delimiter J because the
    // path itself contains a parenthesis followed by a quote, which would end a plain raw string.
    EXPECT_TRUE(s.calls().contains(QStringLiteral(R"J({"m":"search","q":":root > :nth-child(2) > :nth-child(1)"})J")))
        << s.calls().join(QLatin1Char('\n')).toStdString();

    // The agent would now answer n5, so a second click that was wrongly taken would show in the
    // value.
    details = QStringLiteral(R"({"id":"n5"})");
    waitForTask(s.page->pickAt(path));
    EXPECT_EQ(s.page->picked.value()->value(QStringLiteral("id")).toString(), QStringLiteral("n4")) << "one pick per session";
}

// A page can send any number: counts no integer holds read as absent instead of being cast.
TEST(InspectorRecords, NumbersNoIntegerHoldsReadAsAbsent)
{
    const auto object = [](const char* text) { return QJsonDocument::fromJson(text).object(); };
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. Memory is optional
    // and reads as missing, whereas the plain counts fall back to 0.
    const auto perf = PerfReport::fromJson(object(
        R"({"count":1e300,"bytes":9223372036854775808,"dom":-1e19,"memory":1e300,"byType":{"img":[1e300,3],"css":[2,5]}})"));
    ASSERT_TRUE(perf);
    EXPECT_EQ(perf->count, 0);
    EXPECT_EQ(perf->bytes, 0);
    EXPECT_EQ(perf->dom, 0);
    EXPECT_FALSE(perf->memory);
    EXPECT_EQ(perf->byType.value(QStringLiteral("img")).first, 0);
    // One bad number does not discard its map: css keeps its 5 beside the img entry that falls to
    // 0.
    EXPECT_EQ(perf->byType.value(QStringLiteral("css")).second, 5);
    const auto small = PerfReport::fromJson(object(R"({"count":12.7,"memory":4096})"));
    ASSERT_TRUE(small);
    // A fraction is no reason to reject a number; it is cut off, so 12.7 gives 12.
    EXPECT_EQ(small->count, 12);
    EXPECT_EQ(small->memory, 4096);

    const auto node = DomNode::fromJson(object(R"({"id":"n1","tag":"p","children":4294967296})"));
    ASSERT_TRUE(node);
    // 4294967296 is 2^32, and the -3e9 and 1e10 below also lie outside a 32-bit integer.
    EXPECT_EQ(node->children, 0);
    const auto animation = PageAnimation::fromJson(object(R"({"i":-3e9,"duration":5})"));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->i, 0);
    EXPECT_EQ(FontInfo::fromJson(object(R"({"family":"a","uses":1e10})")).uses, 0);
}

TEST(InspectorRecords, DomNodesAndRules)
{
    const auto node = DomNode::fromJson(QJsonDocument::fromJson(
        R"({"id":"n3","tag":"div","attrs":[["id","main"],["class","  card wide  big extra "],["x"],["data-n",5]],"children":2,"hidden":"yes"})")
        .object());
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->isElement());
    // The label takes the id and at most three classes, so "extra" is left off, and the doubled
    // spaces add no empty class.
    EXPECT_EQ(node->label(), QStringLiteral("div#main.card.wide.big"));
    EXPECT_EQ(node->attr(QStringLiteral("data-n")), QStringLiteral("5"));
    // The pair ["x"] has no value and is dropped, which leaves three of four. The number 5 is kept
    // as text.
    EXPECT_EQ(node->attrs.size(), 3);
    EXPECT_FALSE(node->hidden);
    EXPECT_FALSE(DomNode::fromJson(QJsonValue(3)));

    struct Case {
        const char* source;
        bool inlineRule;
        const char* shortSource;
    };
    // A sheet address shrinks to its last path segment without the query, so one ending in a slash
    // gives an empty name. Other sources stay as they are.
    const Case cases[] = {{"http://h/css/site.css?v=3", false, "site.css"}, {"<style#theme>", false, "<style#theme>"},
                          {"element.style", true, "element.style"}, {"http://h/a/", false, ""}};
    for (const Case& c : cases) {
        CssRule r;
        r.source = QString::fromUtf8(c.source);
        r.inline_ = c.inlineRule;
        EXPECT_EQ(r.shortSource(), QString::fromUtf8(c.shortSource)) << c.source;
    }
    EXPECT_FALSE(ElementDetails::fromJson(QStringLiteral("{\"id\":null}")));
    EXPECT_FALSE(ElementDetails::fromJson(QStringLiteral("[1]")));
    // Fields missing from the JSON take defaults: the scope ":root" here and the rate 1 below.
    EXPECT_EQ(CssVariable::fromJson(QJsonObject{{QStringLiteral("name"), QStringLiteral("--a")}}).scope, QStringLiteral(":root"));
    EXPECT_EQ(PageAnimation::fromJson(QJsonObject{})->rate, 1);
}

} // namespace
} // namespace qm
