#pragma once

// The rules behind the developer tools' views, kept free of widgets: the console's filters and
// command history, the network list's type classes and copy forms, the storage view's dates, the
// performance scale, the source view's cut, search and geometry, and the inspector tabs' filters,
// number formats, option tables and orders.

#include "web/inspector_records.h"
#include "web/web_page.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace qm {

// A page's text for a one-line label: bidirectional controls dropped, line breaks, tabs and
// other control characters as blanks, so that a page cannot turn or break the text around it.
QString oneLine(const QString& text);

// ---- Console

enum class ConsoleFilter { all, errors, warnings, info };

bool consoleShown(ConsoleFilter filter, ConsoleLevel level);
// "> ", "< ", "✕ ", "! " or two blanks.
QString consolePrefix(ConsoleLevel level);
// The entries that pass the level filter and contain the trimmed filter text in any case.
std::vector<ConsoleEntry> filteredConsole(const std::vector<ConsoleEntry>& entries, ConsoleFilter filter,
                                          const QString& text);
int countOfLevel(const std::vector<ConsoleEntry>& entries, ConsoleLevel level);

// Commands submitted in one console view, oldest first, walked with the arrow keys.
class ConsoleHistory {
public:
    static constexpr int limit = 100;

    // A command given again moves to the end.
    void add(const QString& command);
    // The text the field shows after Up or Down; none when the key is not the history's.
    std::optional<QString> up();
    std::optional<QString> down();
    void stopWalking() { index_ = -1; }

    const QStringList& items() const { return items_; }
    int index() const { return index_; }

private:
    QStringList items_;
    int index_ = -1;
};

// ---- Network

enum class NetType { all, doc, script, css, img, xhr, font, other };

// The class of a resource (never all): by its type first, then by the end of its address.
NetType netTypeOf(const ResourceEntry& resource);
std::vector<ResourceEntry> filteredResources(const std::vector<ResourceEntry>& resources, NetType type,
                                             const QString& text);
// A fetch() line for the console. The address sits in a single-quoted literal, escaped so that no
// address can end the literal early.
QString fetchCommandFor(const QString& url);
qint64 knownSizeTotal(const std::vector<ResourceEntry>& resources, const QMap<QString, qint64>& sizes);

// ---- Storage

// "2031-03-05 07:04", from the time's own fields.
QString cookieDateText(const QDateTime& time);

// ---- Performance

struct PerfRow {
    QString key;
    double value = 0;
};
inline const QStringList perfPhaseKeys{QStringLiteral("redirect"), QStringLiteral("dns"), QStringLiteral("connect"),
                                       QStringLiteral("tls"), QStringLiteral("ttfb"), QStringLiteral("response")};
inline const QStringList perfMilestoneKeys{QStringLiteral("domInteractive"), QStringLiteral("domContentLoaded"),
                                           QStringLiteral("load")};
inline const QStringList perfPaintKeys{QStringLiteral("first-paint"), QStringLiteral("first-contentful-paint"),
                                       QStringLiteral("largest-contentful-paint")};

// The largest of 1 and the milestone and paint times.
double perfScale(const PerfReport& report);
// The keys of `map` among `keys` whose value is above 0, in the order of `keys`.
std::vector<PerfRow> perfRowsAbove0(const QMap<QString, double>& map, const QStringList& keys);
double barFraction(double value, double whole);
// The resource types, most bytes first.
std::vector<std::pair<QString, std::pair<qint64, qint64>>> perfTypesByBytes(const PerfReport& report);
// A report that has something to show.
bool perfHasContent(const std::optional<PerfReport>& report);

// ---- Source

inline constexpr int sourceDisplayLimit = 300000;
inline constexpr int sourceRowHeight = 18;

// The source cut to the display limit (with a last line "…" when cut), split into lines.
QStringList sourceLines(const std::optional<QString>& source);
// Indexes of the lines holding the trimmed query in any case; empty for an empty query.
QList<int> sourceMatches(const QStringList& lines, const QString& query);
int sourceGutterWidth(int lineCount);
// Scroll offset that puts line `index` about three lines below the top.
int sourceJumpOffset(int index, int maxOffset);
// Steps `current` by `step` among `count` matches, wrapping both ways.
int wrapIndex(int current, int step, int count);

// ---- Computed styles and variables

// The properties with a value that contain the trimmed, lower-cased query in their name or their
// lower-cased value, by name.
QList<std::pair<QString, QString>> computedShown(const QMap<QString, QString>& computed, const QString& query);
std::vector<CssVariable> variablesShown(const std::vector<CssVariable>& variables, const QString& query);
// A custom property's name as typed, with "--" in front when it has none.
QString customPropertyName(const QString& typed);

// ---- Box model and layout

// "12", "0", "12.5": whole numbers without a point, others with one decimal.
QString boxNumber(double value);
// The number shown in the diagram: "-" for 0.
QString boxNumberText(double value);
// The width the size dialog starts from: the content width, or the border-box width when the
// element sizes its border box (so that saving it unchanged keeps the element's size).
double boxDialogWidth(const BoxModel& box, const QString& boxSizing);

struct LayoutProperty {
    QString name;
    QStringList values;
};
const QStringList& displayValues();
const QList<LayoutProperty>& layoutProperties(const QString& kind);
// The computed value of a layout property. The computed style lists longhands only: "gap" is
// read from its two halves when they agree.
QString layoutValueOf(const QMap<QString, QString>& computed, const QString& property);
// The offered values, with a current value that is not among them in front.
QStringList selectEntries(const QStringList& values, const QString& current);
inline const QStringList boxPositionKeys{QStringLiteral("position"), QStringLiteral("top"),     QStringLiteral("right"),
                                         QStringLiteral("bottom"),   QStringLiteral("left"),    QStringLiteral("z-index"),
                                         QStringLiteral("box-sizing"), QStringLiteral("display"), QStringLiteral("float"),
                                         QStringLiteral("overflow")};

// ---- Fonts, animations, accessibility

struct AnimationSpeed {
    double value;
    QString label;
};
const QList<AnimationSpeed>& animationSpeeds();
// 1.0, 0.25: at least one digit after the point.
QString rateText(double rate);
double animationProgress(const PageAnimation& animation);
// The element's font-size, weight, line height and letter spacing, two blanks apart.
QString fontMetricsLine(const QMap<QString, QString>& computed);
// role, name, focusable, tabindex, contrast, lang, then the rest by name; no warning, no empty.
QList<std::pair<QString, QString>> a11yLines(const QMap<QString, QString>& a11y);

} // namespace qm
