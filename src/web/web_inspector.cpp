/*
 * Runs the inspector's commands in a page through its agent script and keeps the selection and
 * overlay switches the rest of the program reads. Commands go through call, which makes sure the
 * agent is present, evaluates one script expression and decodes the answer; a failure there
 * becomes a JSON null, so the methods above it return empty results instead of throwing. Methods
 * that change the page then raise revision, refresh the selected element, or both. A coroutine can
 * outlive the tab, so methods that use members after an await first take a shared pointer to the
 * page. After dispose, calls answer null without reaching the page.
 */
#include "web/web_inspector.h"

#include "core/log_categories.h"
#include "core/whole_number.h"

#include "web/page_agent.h"
#include "web/web_page.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <stdexcept>

namespace qm {

namespace {

// None is sent as an explicit null, so the member is always present in the request.
QJsonValue idValue(const std::optional<QString>& id)
{
    return id ? QJsonValue(*id) : QJsonValue(QJsonValue::Null);
}

const char* placeName(DropPlace place)
{
    switch (place) {
    case DropPlace::before: return "before";
    case DropPlace::after: return "after";
    case DropPlace::inside: break;
    }
    // Outside the switch, so that the function returns a name on every path.
    return "inside";
}

// Entries that are not numbers, or that no qint64 can hold, are left out instead of being stored
// as 0. An answer that is not an object gives an empty map.
QMap<QString, qint64> integerMap(const QJsonValue& answer)
{
    QMap<QString, qint64> out;
    const QJsonObject o = answer.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (const auto n = it.value().isDouble() ? truncatedWhole<qint64>(it.value().toDouble()) : std::nullopt) {
            out.insert(it.key(), *n);
        }
    }
    return out;
}

// Only a text counts as an id. A null answer, which is what a failed call gives, reads as an empty
// object and so yields none.
std::optional<QString> idOfAnswer(const QJsonValue& answer)
{
    const QJsonValue id = answer.toObject().value(QLatin1String("id"));
    if (id.isString()) {
        return id.toString();
    }
    return std::nullopt;
}

// One-member arguments; a braced list around a co_await does not compile with GCC 12.
QJsonObject one(const QString& key, const QJsonValue& value)
{
    QJsonObject out;
    out.insert(key, value);
    return out;
}

// Where a stylesheet rule is: its sheet and the rule indexes down through nested group rules.
QJsonObject ruleAddress(const CssRule& rule)
{
    QJsonArray path;
    for (int i : rule.path) {
        path.append(i);
    }
    QJsonObject out;
    out.insert(QStringLiteral("sheet"), rule.sheet ? QJsonValue(*rule.sheet) : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("path"), path);
    return out;
}

} // namespace

WebInspector::WebInspector(WebPage& page) : page_(page) {}

// Builds the expression to evaluate: command "select" with the id "5" gives
// window.__qInspector.call({"m":"select","id":"5"}). Qt's JSON writer does the quoting, so a quote
// or backslash in an argument is escaped and cannot end the literal early.
QString WebInspector::callScript(const QString& command, const QJsonObject& args)
{
    // "m" goes first; the arguments follow.
    const QByteArray name = QJsonDocument(QJsonArray{command}).toJson(QJsonDocument::Compact);
    // The command is encoded as a one-entry array to get it quoted; cutting the first and last
    // byte turns ["select"] into "select" with its quotes.
    QString request = QStringLiteral("{\"m\":") + QString::fromUtf8(name.mid(1, name.size() - 2));
    if (!args.isEmpty()) {
        const QByteArray rest = QJsonDocument(args).toJson(QJsonDocument::Compact);
        // The braces are cut off the same way, so the arguments become further members of the
        // request next to "m".
        request += QLatin1Char(',') + QString::fromUtf8(rest.mid(1, rest.size() - 2));
    }
    request += QLatin1Char('}');
    return QStringLiteral("window.__qInspector.call(") + request + QLatin1Char(')');
}

// No answer, an empty one and the text null all decode to null, so callers cannot tell them apart.
// Text that is not JSON throws, and call turns that into null as well.
QJsonValue WebInspector::decodeAnswer(const std::optional<QString>& answer)
{
    if (!answer || answer->isEmpty() || *answer == QLatin1String("null")) {
        return QJsonValue(QJsonValue::Null);
    }
    // Wrapped in an array so that a bare number or text decodes too.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + answer->toUtf8() + "]", &error);
    // The wrapping would let "1,2" through as an array of two entries; the size check refuses it.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1) {
        throw std::runtime_error("undecodable answer");
    }
    return doc.array().at(0);
}

// The page is asked first, because the agent may be there already although installed_ is false, as
// after a failed call. No answer to the question counts as "no" and leads to an injection.
QCoro::Task<> WebInspector::ensureInstalled()
{
    auto controller = page_.controller();
    if (!controller || installed_) {
        co_return;
    }
    const std::optional<QString> present =
        co_await controller->evaluate(QStringLiteral("typeof window.__qInspector === 'object' ? 'yes' : 'no'"));
    if (present != QStringLiteral("yes")) {
        co_await controller->evaluate(pageAgentScript());
    }
    // Set only once both evaluations are through: if one throws, the flag stays false and the next
    // call tries again.
    installed_ = true;
}

// The parameters are taken by value because the coroutine is suspended while the page works, and a
// reference to a caller's temporary could dangle by then. A command that fails is not repeated;
// the caller gets null and the next call checks for the agent anew.
QCoro::Task<QJsonValue> WebInspector::call(QString command, QJsonObject args)
{
    auto page = page_.shared_from_this(); // the tab may close while the page answers
    auto controller = page_.controller();
    // Without a controller or after dispose the answer is null at once, with nothing evaluated.
    if (!controller || disposed_) {
        co_return QJsonValue(QJsonValue::Null);
    }
    // Declared outside the try block so that success and failure leave through the same co_return.
    QJsonValue out(QJsonValue::Null);
    try {
        co_await ensureInstalled();
        const std::optional<QString> answer = co_await controller->evaluate(callScript(command, args));
        // The agent always answers a text; nothing back means the script failed in the page, which
        // is how a new document without the agent shows itself.
        if (!answer) {
            // Makes the next call look for the agent again and inject it if the document is new.
            // Decoding the missing answer below then gives null without throwing.
            installed_ = false;
        }
        out = decodeAnswer(answer);
    } catch (...) {
        logCaughtFailure(lcWeb(), "inspector call");
        // After an exception it is unknown whether the agent is still in place, so the next call
        // has to ask.
        installed_ = false;
        out = QJsonValue(QJsonValue::Null);
    }
    co_return out;
}

// Drops the answer but still waits for it, so whatever the caller does next happens after the page
// has dealt with the command. A failure goes unnoticed here, because call has already turned it
// into null.
QCoro::Task<> WebInspector::send(QString command, QJsonObject args)
{
    const QJsonValue ignored = co_await call(std::move(command), std::move(args));
    Q_UNUSED(ignored);
}

// The order matters: the page changes first, then revision tells readers that the tree is out of
// date, and refresh comes last so that it reads the changed element. Revision rises even when the
// command failed.
QCoro::Task<> WebInspector::edit(QString command, QJsonObject args)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    co_await send(std::move(command), std::move(args));
    revision.set(revision.value() + 1);
    co_await refresh();
}

// Clearing sets the two values before asking the page, whereas selecting sets them after the
// answer. An id the page has no details for still becomes the selection, with empty details.
QCoro::Task<std::optional<ElementDetails>> WebInspector::select(std::optional<QString> id)
{
    auto page = page_.shared_from_this();
    if (!id) {
        selectedId.set(std::nullopt);
        details.set(std::nullopt);
        co_await send(QStringLiteral("highlight"), one(QStringLiteral("id"), QJsonValue::Null));
        co_return std::nullopt;
    }
    const QString requested = *id;
    const QJsonValue answer = co_await call(QStringLiteral("select"), one(QStringLiteral("id"), requested));
    std::optional<ElementDetails> record = ElementDetails::fromJson(answer);
    // dispose may have run during the await; storing the answer now would bring back the selection
    // it cleared.
    if (disposed_) {
        co_return std::nullopt;
    }
    // The id in the answer wins over the requested one, so selectedId and details always name the
    // same element.
    selectedId.set(record ? record->id : requested);
    details.set(record);
    co_return record;
}

// Selects the current element again to read its details anew; does nothing without a selection.
// Because select stores the answer, an element that no longer decodes ends up with empty details.
QCoro::Task<> WebInspector::refresh()
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    if (const std::optional<QString> id = selectedId.value()) {
        const std::optional<ElementDetails> ignored = co_await select(*id);
        Q_UNUSED(ignored);
    }
}

// Raises the flag that call and select test, so a select still waiting for the page finds it and
// leaves both values empty.
void WebInspector::dispose()
{
    disposed_ = true;
    details.set(std::nullopt);
    selectedId.set(std::nullopt);
}

// The value is set before the page is told and is not taken back if the command fails, so it holds
// what was asked for, not what the page confirmed. The switches below work the same way.
QCoro::Task<> WebInspector::setOutlines(bool on)
{
    outlines.set(on);
    co_await send(QStringLiteral("outlines"), one(QStringLiteral("on"), on));
}

QCoro::Task<> WebInspector::setPaintBlocks(bool on)
{
    paintBlocks.set(on);
    co_await send(QStringLiteral("paintBlocks"), one(QStringLiteral("on"), on));
}

QCoro::Task<> WebInspector::setRulers(bool on)
{
    rulers.set(on);
    co_await send(QStringLiteral("rulers"), one(QStringLiteral("on"), on));
}

QCoro::Task<> WebInspector::setMeasuring(bool on)
{
    measuring.set(on);
    co_await send(QStringLiteral("measure"), one(QStringLiteral("on"), on));
}

// Unlike the other switches this one concerns one element: the selection at the time of the call,
// or null without one. Selecting another element later does not send the command again.
QCoro::Task<> WebInspector::setLayoutOverlay(bool on)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    layoutOverlay.set(on);
    const QJsonObject args{{QStringLiteral("id"), idValue(selectedId.value())}, {QStringLiteral("on"), on}};
    co_await send(QStringLiteral("layout"), args);
}

// An id of none goes out as null. Entries that are not objects are passed over, and a failed call
// gives an empty list, the same as a node without children.
QCoro::Task<std::vector<DomNode>> WebInspector::children(std::optional<QString> id)
{
    const QJsonValue answer = co_await call(QStringLiteral("children"), one(QStringLiteral("id"), idValue(id)));
    std::vector<DomNode> out;
    for (const QJsonValue& v : answer.toArray()) {
        if (std::optional<DomNode> node = DomNode::fromJson(v)) {
            out.push_back(std::move(*node));
        }
    }
    co_return out;
}

// Keeps the order of the answer; ids sent as numbers become text, matching the ids in the records.
QCoro::Task<QStringList> WebInspector::pathTo(QString id)
{
    const QJsonValue answer = co_await call(QStringLiteral("path"), one(QStringLiteral("id"), id));
    QStringList out;
    for (const QJsonValue& v : answer.toArray()) {
        out << jsonValueText(v);
    }
    co_return out;
}

QCoro::Task<std::vector<SearchHit>> WebInspector::search(QString query)
{
    const QJsonValue answer = co_await call(QStringLiteral("search"), one(QStringLiteral("q"), query));
    std::vector<SearchHit> out = objectsOf<SearchHit>(answer);
    co_return out;
}

// Leaves selectedId alone, so one element can be pointed out while another stays selected.
QCoro::Task<QJsonValue> WebInspector::highlight(std::optional<QString> id)
{
    const QJsonValue answer = co_await call(QStringLiteral("highlight"), one(QStringLiteral("id"), idValue(id)));
    co_return answer;
}

QCoro::Task<QJsonValue> WebInspector::scrollTo(QString id)
{
    const QJsonValue answer = co_await call(QStringLiteral("scrollTo"), one(QStringLiteral("id"), id));
    co_return answer;
}

// Returns true only if the answer is an object whose "ok" is a JSON true, so a failed call reads
// as false. Revision rises in either case.
QCoro::Task<bool> WebInspector::move(QString id, QString targetId, DropPlace place)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    const QJsonObject args{{QStringLiteral("id"), id},
                           {QStringLiteral("target"), targetId},
                           {QStringLiteral("where"), QString::fromLatin1(placeName(place))}};
    const QJsonValue answer = co_await call(QStringLiteral("move"), args);
    revision.set(revision.value() + 1);
    // A move can change the selected element's place and the rules that apply to it, so its
    // details are read again. They are left as they are when another element was moved.
    if (selectedId.value() == id) {
        co_await refresh();
    }
    co_return answer.isObject() && answer.toObject().value(QLatin1String("ok")).toBool(false);
}

QCoro::Task<> WebInspector::remove(QString id)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    co_await send(QStringLiteral("remove"), one(QStringLiteral("id"), id));
    revision.set(revision.value() + 1);
    // Compared after the await, so a selection made in the meantime survives. Clearing replaces
    // the refresh that edit would do, which would ask for an element that is gone.
    if (selectedId.value() == id) {
        const std::optional<ElementDetails> ignored = co_await select(std::nullopt);
        Q_UNUSED(ignored);
    }
}

QCoro::Task<> WebInspector::setHidden(QString id, bool on)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    QJsonObject args = one(QStringLiteral("id"), id);
    args.insert(QStringLiteral("on"), on);
    co_await edit(QStringLiteral("hide"), args);
}

// The selection stays on the original; the id of the copy goes to the caller, or none if the page
// named no id.
QCoro::Task<std::optional<QString>> WebInspector::duplicate(QString id)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    const QJsonValue answer = co_await call(QStringLiteral("duplicate"), one(QStringLiteral("id"), id));
    revision.set(revision.value() + 1);
    std::optional<QString> out = idOfAnswer(answer);
    co_return out;
}

// Goes through edit and so raises revision: a node's label is built from its id and class
// attributes, so the tree may have to be read again.
QCoro::Task<> WebInspector::setAttribute(QString id, QString name, QString value)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    const QJsonObject args{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
    co_await edit(QStringLiteral("setAttr"), args);
}

QCoro::Task<> WebInspector::removeAttribute(QString id, QString name)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    const QJsonObject args{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    co_await edit(QStringLiteral("removeAttr"), args);
}

QCoro::Task<> WebInspector::setText(QString id, QString text)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    const QJsonObject args{{QStringLiteral("id"), id}, {QStringLiteral("text"), text}};
    co_await edit(QStringLiteral("setText"), args);
}

// The old id may no longer fit once the markup is replaced, so the selection moves to the id the
// page answers instead of being refreshed. Without an id in the answer, select receives none and
// clears the selection.
QCoro::Task<> WebInspector::setOuterHtml(QString id, QString html)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    const QJsonObject args{{QStringLiteral("id"), id}, {QStringLiteral("html"), html}};
    const QJsonValue answer = co_await call(QStringLiteral("setOuterHtml"), args);
    revision.set(revision.value() + 1);
    const std::optional<QString> next = idOfAnswer(answer);
    const std::optional<ElementDetails> ignored = co_await select(next);
    Q_UNUSED(ignored);
}

// An empty text is a result and differs from none, which stands for an answer that was not a text,
// as after a failed call.
QCoro::Task<std::optional<QString>> WebInspector::textOf(QString command, QString id)
{
    const QJsonValue answer = co_await call(std::move(command), one(QStringLiteral("id"), id));
    std::optional<QString> out;
    if (answer.isString()) {
        out = answer.toString();
    }
    co_return out;
}

// Not a coroutine itself: it hands on the task of textOf, whose own frame holds the moved id, so
// nothing here has to outlive the return.
QCoro::Task<std::optional<QString>> WebInspector::fullHtml(QString id)
{
    return textOf(QStringLiteral("fullHtml"), std::move(id));
}

QCoro::Task<std::optional<QString>> WebInspector::fullText(QString id)
{
    return textOf(QStringLiteral("fullText"), std::move(id));
}

// Does not raise revision, unlike edit, since a state such as hover affects styles and not the
// tree. The refresh reads the selected element, which need not be the one with this id.
QCoro::Task<> WebInspector::setPseudo(QString id, QString state, bool on)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    const QJsonObject args{{QStringLiteral("id"), id}, {QStringLiteral("state"), state}, {QStringLiteral("on"), on}};
    co_await send(QStringLiteral("pseudo"), args);
    co_await refresh();
}

// Sends no "important" member; setRuleProperty is the way to set an inline declaration together
// with its priority.
QCoro::Task<> WebInspector::setInlineStyle(QString id, QString name, QString value)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    const QJsonObject args{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
    co_await send(QStringLiteral("setInline"), args);
    co_await refresh();
}

// An inline rule has no sheet to address, so it is reached through the selected element; without a
// selection nothing is sent. Other rules are addressed by sheet and path.
QCoro::Task<> WebInspector::setRuleProperty(CssRule rule, QString name, QString value, bool important)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    if (rule.inline_) {
        // Inline declarations keep their priority too, or editing one would change the cascade.
        if (const std::optional<QString> id = selectedId.value()) {
            const QJsonObject args{{QStringLiteral("id"), *id},
                                   {QStringLiteral("name"), name},
                                   {QStringLiteral("value"), value},
                                   {QStringLiteral("important"), important}};
            co_await send(QStringLiteral("setInline"), args);
        }
    } else {
        // The address comes first and the change is added to it: sheet 2 with path [4, 0] means
        // the first rule inside the group rule at index 4 of that sheet.
        QJsonObject args = ruleAddress(rule);
        args.insert(QStringLiteral("name"), name);
        args.insert(QStringLiteral("value"), value);
        args.insert(QStringLiteral("important"), important);
        co_await send(QStringLiteral("setRuleProp"), args);
    }
    co_await refresh();
}

// Picks the target as setRuleProperty does. Of the declaration only the name is sent, so its value
// and priority in the record have no effect here.
QCoro::Task<> WebInspector::toggleRuleProperty(CssRule rule, CssDeclaration declaration, bool on)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    if (rule.inline_) {
        if (const std::optional<QString> id = selectedId.value()) {
            const QJsonObject args{{QStringLiteral("id"), *id}, {QStringLiteral("name"), declaration.name}, {QStringLiteral("on"), on}};
            co_await send(QStringLiteral("toggleInline"), args);
        }
    } else {
        QJsonObject args = ruleAddress(rule);
        args.insert(QStringLiteral("name"), declaration.name);
        args.insert(QStringLiteral("on"), on);
        co_await send(QStringLiteral("toggleRuleProp"), args);
    }
    co_await refresh();
}

// Without an id a null is sent, leaving the choice of the scope to the agent. The refresh follows
// because the selected element's computed values may depend on the variable.
QCoro::Task<> WebInspector::setVariable(QString name, QString value, std::optional<QString> id)
{
    const auto keep = page_.shared_from_this(); // the tab may close meanwhile
    const QJsonObject args{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}, {QStringLiteral("id"), idValue(id)}};
    co_await send(QStringLiteral("setVar"), args);
    co_await refresh();
}

QCoro::Task<std::vector<CssVariable>> WebInspector::allVariables()
{
    const QJsonValue answer = co_await call(QStringLiteral("allVars"));
    std::vector<CssVariable> out = objectsOf<CssVariable>(answer);
    co_return out;
}

QCoro::Task<std::vector<FontInfo>> WebInspector::fonts()
{
    const QJsonValue answer = co_await call(QStringLiteral("fonts"));
    std::vector<FontInfo> out = objectsOf<FontInfo>(answer);
    co_return out;
}

QCoro::Task<std::vector<PageAnimation>> WebInspector::animations()
{
    const QJsonValue answer = co_await call(QStringLiteral("animations"));
    std::vector<PageAnimation> out;
    // Written out instead of using objectsOf, because this reader returns an optional that has to
    // be unwrapped; entries that are not objects are dropped either way.
    for (const QJsonValue& v : answer.toArray()) {
        if (std::optional<PageAnimation> a = PageAnimation::fromJson(v)) {
            out.push_back(std::move(*a));
        }
    }
    co_return out;
}

// "i" and "value" are always in the request, as null when not given, while "name" is added only
// when there is one.
QCoro::Task<QJsonValue> WebInspector::animationControl(QString action, std::optional<int> i, std::optional<double> value,
                                                       std::optional<QString> name)
{
    QJsonObject args{{QStringLiteral("action"), action},
                     {QStringLiteral("i"), i ? QJsonValue(*i) : QJsonValue(QJsonValue::Null)},
                     {QStringLiteral("value"), value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null)}};
    if (name) {
        args.insert(QStringLiteral("name"), *name);
    }
    const QJsonValue answer = co_await call(QStringLiteral("anim"), args);
    co_return answer;
}

// None when the call failed or the answer was not an object; a report with missing members comes
// back with zeros and empty maps.
QCoro::Task<std::optional<PerfReport>> WebInspector::performance()
{
    const QJsonValue answer = co_await call(QStringLiteral("perf"));
    std::optional<PerfReport> out = PerfReport::fromJson(answer);
    co_return out;
}

QCoro::Task<QMap<QString, qint64>> WebInspector::resourceSizes()
{
    const QJsonValue answer = co_await call(QStringLiteral("resourceSizes"));
    QMap<QString, qint64> out = integerMap(answer);
    co_return out;
}

// Asks twice, because IndexedDB reports its results asynchronously while a call returns at once:
// the first request gets the page started and its answer is ignored, and the second collects what
// is there after the pause. The page is held since the tab may close during the wait; the second
// call then gives an empty map.
QCoro::Task<QMap<QString, qint64>> WebInspector::indexedDatabases()
{
    auto page = page_.shared_from_this();
    co_await send(QStringLiteral("indexedDb"), {});
    co_await QCoro::sleepFor(std::chrono::milliseconds(indexedDbPauseMs));
    const QJsonValue answer = co_await call(QStringLiteral("indexedDb"));
    QMap<QString, qint64> out = integerMap(answer);
    co_return out;
}

QCoro::Task<QJsonValue> WebInspector::deleteIndexedDatabase(QString name)
{
    const QJsonValue answer = co_await call(QStringLiteral("deleteIndexedDb"), one(QStringLiteral("name"), name));
    co_return answer;
}

} // namespace qm
