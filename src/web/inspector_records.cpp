/*
 * Turns JSON values into the typed records declared in the header. The helpers in the anonymous
 * namespace read one member or value and put a default in place of a missing or mistyped one, so
 * the fromJson readers are mostly lists of member names. Readers that return an optional yield
 * none when the value as a whole is unusable, whereas those taking a QJsonObject always produce a
 * record. Nested lists go through objectsOf, which calls the element type's own fromJson:
 * ElementDetails reads its rules that way, and CssRule its declarations.
 */
#include "web/inspector_records.h"

#include "core/whole_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace qm {

namespace {

// Only null and a missing member give the fallback. Other types are converted, so a weight sent as
// the number 700 reads as "700".
QString textAt(const QJsonObject& o, const char* key, const QString& fallback = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isNull() || v.isUndefined() ? fallback : jsonValueText(v);
}

// Only a JSON true counts; 1 and "true" both read as false.
bool flag(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

// No conversion from text: "12" gives the fallback, just as a missing member does.
double real(const QJsonObject& o, const char* key, double fallback = 0)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() && std::isfinite(v.toDouble()) ? v.toDouble() : fallback;
}

// A count or index from the page; one that no integer can hold reads as absent (0).
template <typename T>
T whole(const QJsonObject& o, const char* key)
{
    // A missing member is already 0 when it leaves real, so a result of 0 does not tell absent
    // from zero.
    return truncatedWhole<T>(real(o, key)).value_or(0);
}

template <typename T>
T whole(const QJsonValue& v)
{
    return v.isDouble() ? truncatedWhole<T>(v.toDouble()).value_or(0) : 0;
}

// All or nothing: [1, 2, "x", 4] gives four zeros, not the two numbers already copied, so a caller
// never sees a half-filled quad.
Quad quad(const QJsonValue& v)
{
    Quad out{};
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() != 4) {
        return out;
    }
    for (int i = 0; i < 4; ++i) {
        if (!a.at(i).isDouble()) {
            return Quad{};
        }
        out[static_cast<size_t>(i)] = a.at(i).toDouble();
    }
    return out;
}

// A value that is not an object gives an empty map. A null entry keeps its key, with empty text.
QMap<QString, QString> textMap(const QJsonValue& v)
{
    QMap<QString, QString> out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        out.insert(it.key(), jsonValueText(it.value()));
    }
    return out;
}

// Entries that are not numbers are left out, unlike in textMap, so a key in the result always has
// a measured value behind it.
QMap<QString, double> numberMap(const QJsonValue& v)
{
    QMap<QString, double> out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isDouble()) {
            out.insert(it.key(), it.value().toDouble());
        }
    }
    return out;
}

// Each list entry gives one text, a null an empty one, so positions match those in the list.
QStringList texts(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        out << jsonValueText(e);
    }
    return out;
}

} // namespace

QString jsonValueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    // Fifteen significant digits hide binary rounding, so 0.1 reads "0.1". From 1e15 on the
    // exponent form appears: 1000000000000000 gives "1e+15".
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default: return {};
    }
}

// None means there was no box object at all. An object with unusable sides still gives a box, with
// zeros for those sides.
std::optional<BoxModel> BoxModel::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    BoxModel b;
    b.margin = quad(o.value(QLatin1String("margin")));
    b.border = quad(o.value(QLatin1String("border")));
    b.padding = quad(o.value(QLatin1String("padding")));
    b.width = real(o, "width");
    b.height = real(o, "height");
    return b;
}

CssDeclaration CssDeclaration::fromJson(const QJsonObject& o)
{
    return {textAt(o, "name"), textAt(o, "value"), flag(o, "important"), flag(o, "overridden"), flag(o, "disabled")};
}

CssRule CssRule::fromJson(const QJsonObject& o)
{
    CssRule r;
    r.selector = textAt(o, "selector");
    r.source = textAt(o, "source");
    // Left empty unless a number came, because 0 is a valid sheet index and must stay distinct
    // from "no sheet".
    if (o.value(QLatin1String("sheet")).isDouble()) {
        r.sheet = o.value(QLatin1String("sheet")).toInt();
    }
    // The order is kept because these indexes are sent back to the page as the rule's address when
    // one of its properties is edited.
    for (const QJsonValue& v : o.value(QLatin1String("path")).toArray()) {
        if (v.isDouble()) {
            r.path << v.toInt();
        }
    }
    r.media = textAt(o, "media");
    r.props = objectsOf<CssDeclaration>(o.value(QLatin1String("props")));
    r.inline_ = flag(o, "inline");
    r.inherited = textAt(o, "inherited");
    return r;
}

// "css/site.css?v=3" becomes "site.css?v=3" after the last slash and then "site.css". A source
// without a slash comes back whole, and an inline rule never looks at its source.
QString CssRule::shortSource() const
{
    if (inline_) {
        return QStringLiteral("element.style");
    }
    const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return source;
    }
    QString tail = source.mid(slash + 1);
    const qsizetype query = tail.indexOf(QLatin1Char('?'));
    return query < 0 ? tail : tail.left(query);
}

CssVariable CssVariable::fromJson(const QJsonObject& o)
{
    return {textAt(o, "name"), textAt(o, "value"), textAt(o, "scope", QStringLiteral(":root"))};
}

EventListenerInfo EventListenerInfo::fromJson(const QJsonObject& o)
{
    return {textAt(o, "type"), textAt(o, "source")};
}

// The id is required because later commands address the element by it; a numeric id is accepted
// and kept as text. The other members may be missing and then keep their defaults.
std::optional<ElementDetails> ElementDetails::fromJson(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    if (!json.isObject() || o.value(QLatin1String("id")).isNull() || o.value(QLatin1String("id")).isUndefined()) {
        return std::nullopt;
    }
    ElementDetails d;
    d.id = textAt(o, "id");
    d.selector = textAt(o, "selector");
    d.xpath = textAt(o, "xpath");
    d.rect = quad(o.value(QLatin1String("rect")));
    d.box = BoxModel::fromJson(o.value(QLatin1String("box")));
    d.computed = textMap(o.value(QLatin1String("computed")));
    d.rules = objectsOf<CssRule>(o.value(QLatin1String("rules")));
    d.vars = objectsOf<CssVariable>(o.value(QLatin1String("vars")));
    d.listeners = objectsOf<EventListenerInfo>(o.value(QLatin1String("listeners")));
    d.a11y = textMap(o.value(QLatin1String("a11y")));
    d.fonts = texts(o.value(QLatin1String("fonts")));
    const QStringList pseudo = texts(o.value(QLatin1String("pseudo")));
    // The set drops duplicates and the order. The list is a named local so that both iterators
    // come from the same object.
    d.pseudo = QSet<QString>(pseudo.begin(), pseudo.end());
    d.layout = textAt(o, "layout");
    d.html = textAt(o, "html");
    return d;
}

std::optional<ElementDetails> ElementDetails::fromJson(const QString& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    // Wrapping the object in a QJsonValue picks the other overload, so both ways in share one set
    // of rules. A top-level array has been turned away above.
    return fromJson(QJsonValue(doc.object()));
}

std::optional<DomNode> DomNode::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    DomNode n;
    n.id = textAt(o, "id");
    n.tag = textAt(o, "tag");
    n.type = textAt(o, "type", QStringLiteral("element"));
    for (const QJsonValue& pair : o.value(QLatin1String("attrs")).toArray()) {
        const QJsonArray a = pair.toArray();
        // Attributes come as [name, value] pairs in a list, which keeps their order; an entry of
        // any other shape is skipped.
        if (pair.isArray() && a.size() == 2) {
            n.attrs.append({jsonValueText(a.at(0)), jsonValueText(a.at(1))});
        }
    }
    // The number of children, not the nodes themselves, which WebInspector::children fetches
    // separately.
    n.children = whole<int>(o, "children");
    n.text = textAt(o, "text");
    n.hidden = flag(o, "hidden");
    return n;
}

// The name must match in case, and the first match wins. An absent attribute and one with an empty
// value both test as empty, which is all label needs.
QString DomNode::attr(const QString& name) const
{
    for (const auto& [k, v] : attrs) {
        if (k == name) {
            return v;
        }
    }
    return {};
}

QString DomNode::label() const
{
    if (!isElement()) {
        return tag;
    }
    QString out = tag;
    const QString id = attr(QStringLiteral("id"));
    if (!id.isEmpty()) {
        out += QLatin1Char('#') + id;
    }
    // Trimmed before the split, or a leading blank would yield an empty first class and a doubled
    // dot. At most three classes are shown: "a  b c d" on a div gives "div.a.b.c".
    const QString cls = attr(QStringLiteral("class")).trimmed();
    if (!cls.isEmpty()) {
        out += QLatin1Char('.') + cls.split(QRegularExpression(QStringLiteral("\\s+"))).mid(0, 3).join(QLatin1Char('.'));
    }
    return out;
}

std::optional<PerfReport> PerfReport::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    PerfReport p;
    p.timing = numberMap(o.value(QLatin1String("timing")));
    p.paints = numberMap(o.value(QLatin1String("paints")));
    const QJsonObject byType = o.value(QLatin1String("byType")).toObject();
    for (auto it = byType.begin(); it != byType.end(); ++it) {
        const QJsonArray a = it.value().toArray();
        // Both numbers are needed: [3, 2048] is stored as count 3 and 2048 bytes, while [3] or [3,
        // "x"] leaves the type out instead of storing zeros.
        if (it.value().isArray() && a.size() == 2 && a.at(0).isDouble() && a.at(1).isDouble()) {
            p.byType.insert(it.key(), {whole<qint64>(a.at(0)), whole<qint64>(a.at(1))});
        }
    }
    p.count = whole<qint64>(o, "count");
    p.bytes = whole<qint64>(o, "bytes");
    p.dom = whole<qint64>(o, "dom");
    // Unlike the counts above, a missing memory figure stays none, so it can be told from a
    // reported 0.
    if (const QJsonValue memory = o.value(QLatin1String("memory")); memory.isDouble()) {
        p.memory = truncatedWhole<qint64>(memory.toDouble());
    }
    return p;
}

std::optional<PageAnimation> PageAnimation::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    PageAnimation a;
    a.i = whole<int>(o, "i");
    a.target = textAt(o, "target");
    a.name = textAt(o, "name");
    a.duration = real(o, "duration");
    a.currentTime = real(o, "currentTime");
    a.playState = textAt(o, "playState");
    // Without a rate the animation counts as running at normal speed, hence 1 and not the 0 used
    // for the times.
    a.rate = real(o, "rate", 1);
    return a;
}

FontInfo FontInfo::fromJson(const QJsonObject& o)
{
    return {textAt(o, "family"), textAt(o, "style"), textAt(o, "weight"), textAt(o, "status"), whole<int>(o, "uses")};
}

// An object without an id still becomes a hit, with an empty id.
SearchHit SearchHit::fromJson(const QJsonObject& o)
{
    return {textAt(o, "id")};
}

} // namespace qm
