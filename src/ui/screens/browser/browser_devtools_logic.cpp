/*
 * Turns the records a page reports into the texts, filtered lists and numbers that the developer
 * tool views show. Apart from ConsoleHistory, which remembers commands and a walking position,
 * these are functions of their arguments that keep nothing between calls beyond fixed tables and
 * patterns. Several are meant to be chained: perfScale gives a whole that barFraction can divide
 * by, sourceLines gives the list that sourceMatches indexes, and layoutValueOf gives a current
 * value that selectEntries can put before the offered ones. Text filters trim and lower-case the
 * query first, and an empty query lets everything through, except in the source search, where it
 * finds nothing.
 */
#include "ui/screens/browser/browser_devtools_logic.h"

#include "ui/kit/outside_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qm {

QString oneLine(const QString& text)
{
    return outsideLine(text);
}

// ---- Console

bool consoleShown(ConsoleFilter filter, ConsoleLevel level)
{
    // Entries of level input and result match none of the narrower filters, so they appear only
    // under all.
    switch (filter) {
    case ConsoleFilter::all: return true;
    case ConsoleFilter::errors: return level == ConsoleLevel::error;
    case ConsoleFilter::warnings: return level == ConsoleLevel::warn;
    case ConsoleFilter::info:
        return level == ConsoleLevel::info || level == ConsoleLevel::log || level == ConsoleLevel::debug;
    }
    // Reached only if the filter holds a value outside the enumerators; the entry is then shown
    // rather than lost.
    return true;
}

// Each prefix is two characters long, the default one included, so that in a fixed-width font the
// texts start in the same column. Info, log and debug take the default.
QString consolePrefix(ConsoleLevel level)
{
    switch (level) {
    case ConsoleLevel::input: return QStringLiteral("> ");
    case ConsoleLevel::result: return QStringLiteral("< ");
    case ConsoleLevel::error: return QStringLiteral("\u2715 ");
    case ConsoleLevel::warn: return QStringLiteral("! ");
    default: return QStringLiteral("  ");
    }
}

std::vector<ConsoleEntry> filteredConsole(const std::vector<ConsoleEntry>& entries, ConsoleFilter filter,
                                          const QString& text)
{
    const QString q = text.trimmed().toLower();
    std::vector<ConsoleEntry> out;
    for (const ConsoleEntry& e : entries) {
        // The level test comes first, so the text of an entry that its level already rules out is
        // not lower-cased.
        if (consoleShown(filter, e.level) && (q.isEmpty() || e.text.toLower().contains(q))) {
            out.push_back(e);
        }
    }
    return out;
}

int countOfLevel(const std::vector<ConsoleEntry>& entries, ConsoleLevel level)
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const ConsoleEntry& e) { return e.level == level; }));
}

// Keeps the list free of duplicates: with a, b, c stored, adding a gives b, c, a. A call adds at
// most one item, so dropping a single oldest one is enough to get back to the limit.
void ConsoleHistory::add(const QString& command)
{
    const qsizetype at = items_.indexOf(command);
    if (at >= 0) {
        items_.removeAt(at);
    }
    items_.append(command);
    if (items_.size() > limit) {
        items_.removeFirst();
    }
    // The positions have just shifted, so an old index could point at another command. Resetting
    // it makes the next up() start at the newest one.
    index_ = -1;
}

std::optional<QString> ConsoleHistory::up()
{
    if (items_.isEmpty()) {
        return std::nullopt;
    }
    // An index of -1 means no walk is under way, so the first step lands on the newest command.
    // With three commands, repeated calls give indexes 2, 1, 0 and then stay at 0, the oldest.
    index_ = index_ < 0 ? static_cast<int>(items_.size()) - 1 : std::max(0, index_ - 1);
    return items_[index_];
}

// No value and an empty string mean different things here: no value says there is no walk to
// continue, while an empty string says the walk has gone past the newest command and the field
// becomes blank.
std::optional<QString> ConsoleHistory::down()
{
    if (items_.isEmpty() || index_ < 0) {
        return std::nullopt;
    }
    ++index_;
    if (index_ >= items_.size()) {
        // Ends the walk, so a further down() returns no value and an up() begins at the newest
        // command again.
        index_ = -1;
        return QString();
    }
    return items_[index_];
}

// ---- Network

NetType netTypeOf(const ResourceEntry& resource)
{
    const QString t = resource.kind.toLower();
    QString p = resource.url.toLower();
    // The query part is cut off before the endings are tested, so "app.js?v=3" still ends in
    // ".js".
    if (const qsizetype q = p.indexOf(QLatin1Char('?')); q >= 0) {
        p.truncate(q);
    }
    // Compiled once and kept for later calls. The patterns need no case option because the address
    // was lower-cased above.
    static const QRegularExpression image(QStringLiteral("\\.(png|jpe?g|gif|webp|svg|avif|ico)$"));
    static const QRegularExpression font(QStringLiteral("\\.(woff2?|ttf|otf|eot)$"));
    // The order of the tests decides: the script, css and img tests accept a matching address
    // ending whatever the kind is, and they run before the fetch test. A fetch of "theme.css" is
    // therefore css, not xhr.
    if (t == QLatin1String("document") || t == QLatin1String("navigation")) {
        return NetType::doc;
    }
    if (t == QLatin1String("script") || p.endsWith(QLatin1String(".js")) || p.endsWith(QLatin1String(".mjs"))) {
        return NetType::script;
    }
    if (t == QLatin1String("css") || p.endsWith(QLatin1String(".css"))) {
        return NetType::css;
    }
    if (t == QLatin1String("img") || t == QLatin1String("image") || image.match(p).hasMatch()) {
        return NetType::img;
    }
    if (t == QLatin1String("fetch") || t == QLatin1String("xmlhttprequest") || t == QLatin1String("beacon")) {
        return NetType::xhr;
    }
    if (t == QLatin1String("font") || font.match(p).hasMatch()) {
        return NetType::font;
    }
    return NetType::other;
}

std::vector<ResourceEntry> filteredResources(const std::vector<ResourceEntry>& resources, NetType type,
                                             const QString& text)
{
    const QString q = text.trimmed().toLower();
    std::vector<ResourceEntry> out;
    for (const ResourceEntry& r : resources) {
        // netTypeOf never returns all, so without the first condition that choice would match no
        // resource. It also spares the classification when no type was picked.
        if (type != NetType::all && netTypeOf(r) != type) {
            continue;
        }
        if (!q.isEmpty() && !r.url.toLower().contains(q) && !r.kind.contains(q)) {
            continue;
        }
        out.push_back(r);
    }
    return out;
}

// Escapes in a single pass, so the backslashes it inserts are not escaped again. An address
// holding a'b is written as a\'b inside the literal.
QString fetchCommandFor(const QString& url)
{
    QString escaped;
    escaped.reserve(url.size() + 8);
    for (const QChar c : url) {
        switch (c.unicode()) {
        // Without this a backslash in the address would combine with the character after it, and
        // one standing before a quote would undo that quote's escape.
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\'': escaped += QLatin1String("\\'"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        // The line and paragraph separators count as line ends in older JavaScript, where they may
        // not stand raw inside a quoted string.
        case 0x2028: escaped += QLatin1String("\\u2028"); break;
        case 0x2029: escaped += QLatin1String("\\u2029"); break;
        default: escaped += c;
        }
    }
    return QStringLiteral("fetch('") + escaped + QStringLiteral("').then(r => r.text()).then(console.log)");
}

qint64 knownSizeTotal(const std::vector<ResourceEntry>& resources, const QMap<QString, qint64>& sizes)
{
    qint64 sum = 0;
    for (const ResourceEntry& r : resources) {
        // An address without a known size adds 0, so the sum covers known sizes only. An address
        // listed twice is counted twice.
        sum += sizes.value(r.url, 0);
    }
    return sum;
}

// ---- Storage

QString cookieDateText(const QDateTime& time)
{
    // Both parts are read as the time holds them, with no conversion to local time; a UTC time
    // therefore shows its UTC hour.
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// ---- Performance

double perfScale(const PerfReport& report)
{
    // Starting at 1 keeps the result above zero even for an empty report, so it can be used as a
    // divisor. With a load of 820 and a largest paint of 1200 the scale is 1200, and the load bar
    // fills about 0.68 of it.
    double scale = 1;
    for (const QString& key : perfMilestoneKeys) {
        scale = std::max(scale, report.timing.value(key, 0));
    }
    for (const QString& key : perfPaintKeys) {
        scale = std::max(scale, report.paints.value(key, 0));
    }
    return scale;
}

std::vector<PerfRow> perfRowsAbove0(const QMap<QString, double>& map, const QStringList& keys)
{
    std::vector<PerfRow> out;
    for (const QString& key : keys) {
        // A key missing from the map reads as 0 and is dropped just like a stored 0.
        const double v = map.value(key, 0);
        if (v > 0) {
            out.push_back({key, v});
        }
    }
    return out;
}

double barFraction(double value, double whole)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative wholes; a
    // plain "whole <= 0" would let NaN through to the division.
    if (!(whole > 0)) {
        return 0;
    }
    return std::clamp(value / whole, 0.0, 1.0);
}

std::vector<std::pair<QString, std::pair<qint64, qint64>>> perfTypesByBytes(const PerfReport& report)
{
    std::vector<std::pair<QString, std::pair<qint64, qint64>>> out;
    for (auto it = report.byType.cbegin(); it != report.byType.cend(); ++it) {
        out.emplace_back(it.key(), it.value());
    }
    // Orders by the second number of each pair, largest first. The sort is stable, so types with
    // equal bytes keep the order in which the map gave them.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
    return out;
}

bool perfHasContent(const std::optional<PerfReport>& report)
{
    // Paint times alone do not count as content: the report needs at least one timing entry or a
    // count other than 0.
    return report && !(report->timing.isEmpty() && report->count == 0);
}

// ---- Source

QStringList sourceLines(const std::optional<QString>& source)
{
    // A missing source becomes an empty string, and splitting that gives one empty line, so the
    // returned list is never empty.
    QString t = source.value_or(QString());
    // The limit counts UTF-16 units, not lines or bytes. The line added after the cut is not part
    // of the source, but it is in the list like the others, for counting and searching too.
    if (t.size() > sourceDisplayLimit) {
        t = t.left(sourceDisplayLimit) + QStringLiteral("\n\u2026");
    }
    return t.split(QLatin1Char('\n'));
}

QList<int> sourceMatches(const QStringList& lines, const QString& query)
{
    const QString q = query.trimmed().toLower();
    QList<int> out;
    // An empty string is contained in every line, so without this return each line would be a
    // match.
    if (q.isEmpty()) {
        return out;
    }
    for (int i = 0; i < lines.size(); ++i) {
        // A line is listed once however often it holds the query; the indexes are zero-based and
        // ascending.
        if (lines[i].contains(q, Qt::CaseInsensitive)) {
            out.append(i);
        }
    }
    return out;
}

int sourceGutterWidth(int lineCount)
{
    // Allows 8 per digit of the highest line number plus 16 of fixed space: 120 lines give 3 * 8 +
    // 16 = 40. Zero lines are measured as one, giving 24.
    return static_cast<int>(QString::number(std::max(1, lineCount)).size()) * 8 + 16;
}

int sourceJumpOffset(int index, int maxOffset)
{
    return std::clamp(index * sourceRowHeight - 60, 0, std::max(0, maxOffset));
}

int wrapIndex(int current, int step, int count)
{
    // With no matches there is nothing to select, and a remainder by zero would be undefined.
    if (count <= 0) {
        return -1;
    }
    // In C++ the remainder keeps the sign of the dividend, so count is added before the second
    // remainder. Stepping back from 0 among 5 gives -1 % 5 = -1, then 4.
    return ((current + step) % count + count) % count;
}

// ---- Computed styles and variables

QList<std::pair<QString, QString>> computedShown(const QMap<QString, QString>& computed, const QString& query)
{
    const QString q = query.trimmed().toLower();
    QList<std::pair<QString, QString>> out;
    // A QMap already iterates in code-unit order of its keys.
    for (auto it = computed.cbegin(); it != computed.cend(); ++it) {
        // Empty values are left out even when the name matches the query.
        if (it.value().isEmpty()) {
            continue;
        }
        if (q.isEmpty() || it.key().contains(q) || it.value().toLower().contains(q)) {
            out.append({it.key(), it.value()});
        }
    }
    return out;
}

// Unlike computedShown, this keeps variables whose value is empty, and the result stays in the
// order given.
std::vector<CssVariable> variablesShown(const std::vector<CssVariable>& variables, const QString& query)
{
    const QString q = query.trimmed().toLower();
    std::vector<CssVariable> out;
    for (const CssVariable& v : variables) {
        if (q.isEmpty() || v.name.contains(q) || v.value.toLower().contains(q)) {
            out.push_back(v);
        }
    }
    return out;
}

// The letter case is left as typed, since custom property names are case-sensitive in CSS:
// "Accent" becomes "--Accent".
QString customPropertyName(const QString& typed)
{
    return typed.startsWith(QLatin1String("--")) ? typed : QStringLiteral("--") + typed;
}

// ---- Box model and layout

QString boxNumber(double value)
{
    // Layout works in fractions of a pixel: 299.99997 is shown as the 300 it stands for.
    const double tenths = std::round(value * 10) / 10;
    // The test runs on the value already rounded to tenths, so 12.04 prints as "12" and 12.46 as
    // "12.5".
    if (tenths == std::round(tenths)) {
        // Going through an integer also turns a negative zero, as -0.04 rounds to, into a plain
        // "0".
        return QString::number(static_cast<qint64>(std::round(tenths)));
    }
    return QString::number(tenths, 'f', 1);
}

QString boxNumberText(double value)
{
    // Tests the raw value, not the rounded one: 0.04 is shown as "0", and only an exact zero as
    // "-".
    return value == 0 ? QStringLiteral("-") : boxNumber(value);
}

// With a content width of 200, side paddings of 10 and side borders of 1, a border-box element
// gives 222 and any other sizing gives 200.
double boxDialogWidth(const BoxModel& box, const QString& boxSizing)
{
    if (boxSizing.trimmed() != QLatin1String("border-box")) {
        return box.width;
    }
    // The quads run top, right, bottom, left.
    return box.width + box.padding[1] + box.padding[3] + box.border[1] + box.border[3];
}

const QStringList& displayValues()
{
    static const QStringList values{QStringLiteral("block"),       QStringLiteral("inline"),
                                    QStringLiteral("inline-block"), QStringLiteral("flex"),
                                    QStringLiteral("inline-flex"),  QStringLiteral("grid"),
                                    QStringLiteral("inline-grid"),  QStringLiteral("none"),
                                    QStringLiteral("contents")};
    return values;
}

// The kind is compared exactly, so any text but "grid" or "flex" gives the empty list,
// "inline-flex" included. The tables are static because they are returned by reference; a local
// list would be gone when the caller reads it.
const QList<LayoutProperty>& layoutProperties(const QString& kind)
{
    // Shared by the grid and flex tables, so it has to be defined before both.
    static const QStringList gaps{QStringLiteral("0px"),  QStringLiteral("4px"),  QStringLiteral("8px"),
                                  QStringLiteral("12px"), QStringLiteral("16px"), QStringLiteral("24px"),
                                  QStringLiteral("32px")};
    static const QList<LayoutProperty> grid{
        {QStringLiteral("grid-template-columns"),
         {QStringLiteral("none"), QStringLiteral("repeat(2, 1fr)"), QStringLiteral("repeat(3, 1fr)"),
          QStringLiteral("repeat(4, 1fr)"), QStringLiteral("repeat(auto-fill, minmax(200px, 1fr))"),
          QStringLiteral("auto 1fr"), QStringLiteral("1fr auto")}},
        {QStringLiteral("grid-template-rows"),
         {QStringLiteral("none"), QStringLiteral("auto"), QStringLiteral("repeat(2, 1fr)"), QStringLiteral("auto 1fr auto")}},
        {QStringLiteral("grid-auto-flow"),
         {QStringLiteral("row"), QStringLiteral("column"), QStringLiteral("row dense"), QStringLiteral("column dense")}},
        {QStringLiteral("justify-items"),
         {QStringLiteral("stretch"), QStringLiteral("start"), QStringLiteral("center"), QStringLiteral("end")}},
        {QStringLiteral("align-items"),
         {QStringLiteral("stretch"), QStringLiteral("start"), QStringLiteral("center"), QStringLiteral("end")}},
        {QStringLiteral("gap"), gaps},
    };
    static const QList<LayoutProperty> flex{
        {QStringLiteral("flex-direction"),
         {QStringLiteral("row"), QStringLiteral("row-reverse"), QStringLiteral("column"), QStringLiteral("column-reverse")}},
        {QStringLiteral("flex-wrap"), {QStringLiteral("nowrap"), QStringLiteral("wrap"), QStringLiteral("wrap-reverse")}},
        {QStringLiteral("justify-content"),
         {QStringLiteral("flex-start"), QStringLiteral("center"), QStringLiteral("flex-end"),
          QStringLiteral("space-between"), QStringLiteral("space-around"), QStringLiteral("space-evenly")}},
        {QStringLiteral("align-items"),
         {QStringLiteral("stretch"), QStringLiteral("flex-start"), QStringLiteral("center"), QStringLiteral("flex-end"),
          QStringLiteral("baseline")}},
        {QStringLiteral("align-content"),
         {QStringLiteral("normal"), QStringLiteral("flex-start"), QStringLiteral("center"), QStringLiteral("flex-end"),
          QStringLiteral("space-between"), QStringLiteral("space-around"), QStringLiteral("stretch")}},
        {QStringLiteral("gap"), gaps},
    };
    static const QList<LayoutProperty> none;
    if (kind == QLatin1String("grid")) {
        return grid;
    }
    if (kind == QLatin1String("flex")) {
        return flex;
    }
    return none;
}

QString layoutValueOf(const QMap<QString, QString>& computed, const QString& property)
{
    // For a property other than gap the looked-up value is final, even when empty. Gap goes on to
    // its halves only when the map has no value for it.
    if (const QString v = computed.value(property); !v.isEmpty() || property != QLatin1String("gap")) {
        return v;
    }
    const QString row = computed.value(QStringLiteral("row-gap"));
    // Halves of 8px and 8px give "8px"; 8px and 16px give an empty string, as no single value
    // describes them.
    return row == computed.value(QStringLiteral("column-gap")) ? row : QString();
}

QStringList selectEntries(const QStringList& values, const QString& current)
{
    // An empty current value adds no entry. Otherwise a current "10px", which the gap list does
    // not offer, is put first so that a selector can still show it.
    if (current.isEmpty() || values.contains(current)) {
        return values;
    }
    return QStringList{current} + values;
}

// ---- Fonts, animations, accessibility

const QList<AnimationSpeed>& animationSpeeds()
{
    static const QList<AnimationSpeed> speeds{{0.1, QStringLiteral("10%")},
                                              {0.25, QStringLiteral("25%")},
                                              {0.5, QStringLiteral("50%")},
                                              {1.0, QStringLiteral("1\u00D7")},
                                              {2.0, QStringLiteral("2\u00D7")}};
    return speeds;
}

QString rateText(double rate)
{
    // Fifteen significant digits print 0.1 as "0.1" without the noise of its binary form, and this
    // format drops trailing zeros, so 2.0 comes out as "2" and gets its ".0" below.
    QString text = QString::number(rate, 'g', 15);
    // Text in exponent form, such as "1e-05", must not get ".0" appended, as it would no longer be
    // a number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QLatin1String(".0");
    }
    return text;
}

double animationProgress(const PageAnimation& animation)
{
    // A duration of 0 gives 0 instead of a division by zero. A time of 150 in 600 gives 0.25, and
    // times before the start or past the duration are held at 0 and 1.
    return animation.duration > 0 ? std::clamp(animation.currentTime / animation.duration, 0.0, 1.0) : 0.0;
}

QString fontMetricsLine(const QMap<QString, QString>& computed)
{
    // A missing value still takes its place in the join; the trim removes the blanks this leaves
    // at either end, but not those in the middle.
    return QStringList{computed.value(QStringLiteral("font-size")), computed.value(QStringLiteral("font-weight")),
                       computed.value(QStringLiteral("line-height")), computed.value(QStringLiteral("letter-spacing"))}
        .join(QStringLiteral("  "))
        .trimmed();
}

QList<std::pair<QString, QString>> a11yLines(const QMap<QString, QString>& a11y)
{
    static const QStringList first{QStringLiteral("role"),     QStringLiteral("name"),     QStringLiteral("focusable"),
                                   QStringLiteral("tabindex"), QStringLiteral("contrast"), QStringLiteral("lang")};
    QList<std::pair<QString, QString>> out;
    // The first pass follows the fixed order; the second skips these keys, so none is listed
    // twice.
    for (const QString& key : first) {
        if (const QString v = a11y.value(key); !v.isEmpty()) {
            out.append({key, v});
        }
    }
    // A QMap iterates its keys in code-unit order.
    for (auto it = a11y.cbegin(); it != a11y.cend(); ++it) {
        if (!first.contains(it.key()) && it.key() != QLatin1String("warning") && !it.value().isEmpty()) {
            out.append({it.key(), it.value()});
        }
    }
    return out;
}

} // namespace qm
