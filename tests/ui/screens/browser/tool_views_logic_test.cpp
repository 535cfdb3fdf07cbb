// The rules behind the developer tools' views, without widgets.

#include "ui/screens/browser/browser_devtools_logic.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Up stops at the oldest command and repeats it; Down past the newest first gives an empty text,
// then nothing.
TEST(ConsoleViewLogic, HistoryWalksAndMovesResubmittedCommands)
{
    ConsoleHistory h;
    EXPECT_FALSE(h.up()) << "Up with an empty history is the field's";
    EXPECT_FALSE(h.down());
    for (const char* c : {"a", "b", "c"}) {
        h.add(QString::fromLatin1(c));
    }
    // Up, Up, Up, Up, Down, Down, Down, Down over [a, b, c].
    const struct {
        // No value in `shown` means the history leaves the key to the field, while an empty string
        // is a real answer that empties it. Over [a, b, c] the fourth Up still gives "a", and the
        // third Down steps past "c" to the empty line.
        bool up;
        std::optional<QString> shown;
    } steps[] = {
        {true, QStringLiteral("c")}, {true, QStringLiteral("b")},  {true, QStringLiteral("a")}, {true, QStringLiteral("a")},
        {false, QStringLiteral("b")}, {false, QStringLiteral("c")}, {false, QString()},          {false, std::nullopt},
    };
    int i = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(s.up ? h.up() : h.down(), s.shown) << "step " << i++;
    }

    // Adding a command that is already there moves it to the end instead of storing it twice: [a,
    // b, c] plus "b" becomes [a, c, b]. The index goes back to -1, so the next walk starts from
    // the newest.
    h.add(QStringLiteral("b"));
    EXPECT_EQ(h.items(), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(h.index(), -1);

    ConsoleHistory full;
    // Adds 0 to 100, one more than the limit holds, so "0" drops off the front and 100 entries
    // stay.
    for (int n = 0; n < 101; ++n) {
        full.add(QString::number(n));
    }
    EXPECT_EQ(full.items().size(), ConsoleHistory::limit);
    EXPECT_EQ(full.items().front(), QStringLiteral("1"));
    EXPECT_EQ(full.items().back(), QStringLiteral("100"));
}

TEST(ConsoleViewLogic, LevelAndTextFiltersCombine)
{
    // The info entry has "error" in its text on purpose: the level filters must go by level, not
    // by wording.
    const std::vector<ConsoleEntry> entries{
        {ConsoleLevel::input, QStringLiteral("1+1")},   {ConsoleLevel::result, QStringLiteral("2")},
        {ConsoleLevel::log, QStringLiteral("plain")},   {ConsoleLevel::info, QStringLiteral("an error told")},
        {ConsoleLevel::debug, QStringLiteral("dbg")},   {ConsoleLevel::warn, QStringLiteral("careful")},
        {ConsoleLevel::error, QStringLiteral("Error!")}, {ConsoleLevel::error, QStringLiteral("boom")},
    };
    const auto texts = [](const std::vector<ConsoleEntry>& list) {
        QStringList out;
        for (const auto& e : list) {
            out << e.text;
        }
        return out;
    };
    EXPECT_EQ(texts(filteredConsole(entries, ConsoleFilter::all, {})).size(), 8);
    // The info filter covers log, info and debug together. Input and result lines pass none of the
    // three narrower filters and show only under `all`.
    EXPECT_EQ(texts(filteredConsole(entries, ConsoleFilter::info, {})), (QStringList{"plain", "an error told", "dbg"}));
    EXPECT_EQ(texts(filteredConsole(entries, ConsoleFilter::errors, {})), (QStringList{"Error!", "boom"}));
    EXPECT_EQ(texts(filteredConsole(entries, ConsoleFilter::warnings, {})), (QStringList{"careful"}));
    // The search text is trimmed and ignores case, so " ERR " finds "an error told" and "Error!"
    // in their original order, but not "boom", which has the error level without the word.
    EXPECT_EQ(texts(filteredConsole(entries, ConsoleFilter::all, QStringLiteral(" ERR "))),
              (QStringList{"an error told", "Error!"}));
    // Level and text must both match, which drops the info entry that the text alone would find.
    EXPECT_EQ(texts(filteredConsole(entries, ConsoleFilter::errors, QStringLiteral("err"))), (QStringList{"Error!"}));
    EXPECT_EQ(countOfLevel(entries, ConsoleLevel::error), 2);

    // The prefixes checked here are two characters long, and debug gets two spaces in place of a
    // mark.
    EXPECT_EQ(consolePrefix(ConsoleLevel::input), QStringLiteral("> "));
    EXPECT_EQ(consolePrefix(ConsoleLevel::result), QStringLiteral("< "));
    EXPECT_EQ(consolePrefix(ConsoleLevel::error), QStringLiteral("\u2715 "));
    EXPECT_EQ(consolePrefix(ConsoleLevel::warn), QStringLiteral("! "));
    EXPECT_EQ(consolePrefix(ConsoleLevel::debug), QStringLiteral("  "));
}

TEST(NetworkViewLogic, TypeClassesInRuleOrder)
{
    // The rows pin which rule wins. A navigation is a document even at a.css; next the extension
    // beats the kind, so an "img" at x.js is a script; the kind decides last. The extension
    // ignores case and a query is cut off first, but a fragment is not, so a.js#top falls through
    // to `other`.
    const struct {
        const char* kind;
        const char* url;
        NetType type;
    } cases[] = {
        {"img", "http://h/x.js", NetType::script},
        {"link", "http://h/site.css?v=3", NetType::css},
        {"other", "http://h/font.woff2", NetType::font},
        {"fetch", "http://h/api/data.json", NetType::xhr},
        {"beacon", "http://h/b", NetType::xhr},
        {"something", "http://h/page.html", NetType::other},
        {"link", "http://h/a.JS", NetType::script},
        {"link", "http://h/a.js#top", NetType::other},
        {"navigation", "http://h/a.css", NetType::doc},
        {"Image", "http://h/pic", NetType::img},
        {"link", "http://h/pic.JPEG?x=1", NetType::img},
        {"link", "http://h/x.mjs", NetType::script},
    };
    for (const auto& c : cases) {
        // ResourceEntry takes the address before the kind, the reverse of the table's columns.
        EXPECT_EQ(netTypeOf({QString::fromLatin1(c.url), QString::fromLatin1(c.kind), {}, {}}), c.type) << c.kind << " " << c.url;
    }
}

TEST(NetworkViewLogic, FilterSummaryAndCopyForms)
{
    const std::vector<ResourceEntry> list{
        {QStringLiteral("http://h/API/users"), QStringLiteral("fetch"), {}, {}},
        {QStringLiteral("http://h/app.js"), QStringLiteral("script"), {}, {}},
        {QStringLiteral("http://h/logo.png"), QStringLiteral("img"), {}, {}},
    };
    EXPECT_EQ(filteredResources(list, NetType::all, QStringLiteral("api")).size(), 1u) << "the address test ignores case";
    // No address in the list contains "scr"; the hit comes from the type name "script".
    EXPECT_EQ(filteredResources(list, NetType::all, QStringLiteral("scr")).size(), 1u) << "the type matches too";
    EXPECT_EQ(filteredResources(list, NetType::img, {}).size(), 1u);
    // "app" does match app.js, but that is a script, and type and text must both fit.
    EXPECT_EQ(filteredResources(list, NetType::img, QStringLiteral("app")).size(), 0u);

    // Only app.js is both listed and measured: the size of an address outside the list is not
    // added, and entries without a size add nothing, which leaves 1200.
    QMap<QString, qint64> sizes{{QStringLiteral("http://h/app.js"), 1200}, {QStringLiteral("http://other/x"), 99}};
    EXPECT_EQ(knownSizeTotal(list, sizes), 1200);

    EXPECT_EQ(fetchCommandFor(QStringLiteral("it's.js")),
              QStringLiteral("fetch('it\\'s.js').then(r => r.text()).then(console.log)"));
    // A backslash before a quote cannot end the literal: both are escaped.
    EXPECT_EQ(fetchCommandFor(QStringLiteral("a\\'b")), QStringLiteral("fetch('a\\\\\\'b').then(r => r.text()).then(console.log)"));
    // A raw line break would end the quoted script string early, so it is written as an escape;
    // U+2028 and U+2029 are line separators too and get the same treatment.
    EXPECT_EQ(fetchCommandFor(QStringLiteral("a\nb\rc\u2028d\u2029e")),
              QStringLiteral("fetch('a\\nb\\rc\\u2028d\\u2029e').then(r => r.text()).then(console.log)"));
}

TEST(StorageViewLogic, PageTextOnOneLine)
{
    // U+202E turns the display order round, so "gpj.exe" would read as "exe.jpg". Such direction
    // marks are removed without a space in their place, which shows the text in its stored order.
    EXPECT_EQ(oneLine(QStringLiteral("\u202Egpj.exe\u202C id")), QStringLiteral("gpj.exe id"));
    // Line breaks, tabs and control characters become a space each, so the words around them do
    // not run together.
    EXPECT_EQ(oneLine(QStringLiteral("a\nb\tc\u2028d\u0007e")), QStringLiteral("a b c d e"));
    // Ordinary letters outside ASCII stay; the isolate marks around "x" go.
    EXPECT_EQ(oneLine(QStringLiteral("caf\u00E9 \u2066x\u2069")), QStringLiteral("caf\u00E9 x"));
}

TEST(StorageViewLogic, CookieDates)
{
    // Seconds are cut off, not rounded: 07:04:59 stays 07:04. Months, days and hours are padded to
    // two digits, but a year such as 999 is not padded to four.
    EXPECT_EQ(cookieDateText(QDateTime(QDate(2031, 3, 5), QTime(7, 4, 59), Qt::UTC)), QStringLiteral("2031-03-05 07:04"));
    // Written as the controller gives it: no conversion to another zone.
    EXPECT_EQ(cookieDateText(QDateTime(QDate(999, 12, 31), QTime(23, 0), Qt::OffsetFromUTC, 3600)),
              QStringLiteral("999-12-31 23:00"));
}

TEST(PerformanceViewLogic, ScaleRowsAndOrder)
{
    PerfReport r;
    r.timing = {{QStringLiteral("domInteractive"), 120}, {QStringLiteral("domContentLoaded"), 340},
                {QStringLiteral("load"), 900},           {QStringLiteral("redirect"), 0},
                {QStringLiteral("dns"), 0.4},            {QStringLiteral("ttfb"), 12}};
    r.paints = {{QStringLiteral("first-paint"), 200}, {QStringLiteral("first-contentful-paint"), 210},
                {QStringLiteral("largest-contentful-paint"), 1800}};
    // The scale is the largest time among timings and paints, here the 1800 of the largest paint
    // rather than the 900 of `load`.
    EXPECT_DOUBLE_EQ(perfScale(r), 1800);
    EXPECT_DOUBLE_EQ(barFraction(1800, perfScale(r)), 1);
    EXPECT_DOUBLE_EQ(barFraction(900, perfScale(r)), 0.5);
    // A scale of 0 gives an empty bar instead of a division by zero, and a negative time is held
    // at 0.
    EXPECT_DOUBLE_EQ(barFraction(5, 0), 0);
    EXPECT_DOUBLE_EQ(barFraction(-5, 10), 0);

    // Rows are made only for the phase keys, so `load` and the DOM times are left out. Of the
    // phases, `redirect` is 0 and drops out, while `dns` at 0.4 is above 0 and stays.
    const auto phases = perfRowsAbove0(r.timing, perfPhaseKeys);
    ASSERT_EQ(phases.size(), 2u) << "a phase of 0 ms has no row";
    EXPECT_EQ(phases[0].key, QStringLiteral("dns"));
    EXPECT_EQ(phases[1].key, QStringLiteral("ttfb"));

    PerfReport small;
    small.timing = {{QStringLiteral("load"), 0.5}};
    // The scale never falls below 1, so a page with only 0.5 ms on record draws half a bar and not
    // a full one.
    EXPECT_DOUBLE_EQ(perfScale(small), 1);

    PerfReport types;
    // The pairs hold count, then bytes. Sorting goes by bytes, giving img 900, script 300, css 10;
    // by count, css with 2 would come before script with 1.
    types.byType = {{QStringLiteral("css"), {2, 10}}, {QStringLiteral("img"), {5, 900}}, {QStringLiteral("script"), {1, 300}}};
    const auto sorted = perfTypesByBytes(types);
    EXPECT_EQ(sorted[0].first, QStringLiteral("img"));
    EXPECT_EQ(sorted[2].first, QStringLiteral("css"));

    EXPECT_FALSE(perfHasContent(std::nullopt));
    EXPECT_FALSE(perfHasContent(PerfReport{}));
    PerfReport onlyResources;
    // A resource count alone is enough to count as content, even with no timings or paints.
    onlyResources.count = 3;
    EXPECT_TRUE(perfHasContent(onlyResources));
}

TEST(SourceViewLogic, CutSearchGutterAndJumps)
{
    // Text of exactly the limit is kept whole. One character more cuts it back to the limit and
    // adds a line holding only an ellipsis.
    const QString exact(sourceDisplayLimit, QLatin1Char('x'));
    EXPECT_EQ(sourceLines(exact), QStringList{exact});
    const QStringList cut = sourceLines(exact + QLatin1Char('y'));
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut[0], exact);
    EXPECT_EQ(cut[1], QStringLiteral("\u2026"));
    // A missing source still gives one empty line, not an empty list.
    EXPECT_EQ(sourceLines(std::nullopt), QStringList{QString()});

    const QStringList lines{"<html>", "<DIV>", "<p>", "<div class=x>", "</Div>"};
    // Matches are zero-based line indexes; the query is trimmed and case is ignored, so " DIV "
    // finds opening and closing tags alike.
    EXPECT_EQ(sourceMatches(lines, QStringLiteral(" DIV ")), (QList<int>{1, 3, 4}));
    // A blank query finds nothing; taken literally after trimming, an empty text would match every
    // line.
    EXPECT_TRUE(sourceMatches(lines, QStringLiteral("  ")).isEmpty());

    // The width is 16 plus 8 for each digit of the line count, so it changes at 10 and 100: 24,
    // 32, 40.
    EXPECT_EQ(sourceGutterWidth(1), 24);
    EXPECT_EQ(sourceGutterWidth(9), 24);
    EXPECT_EQ(sourceGutterWidth(10), 32);
    EXPECT_EQ(sourceGutterWidth(99), 32);
    EXPECT_EQ(sourceGutterWidth(100), 40);

    EXPECT_EQ(sourceJumpOffset(2, 5000), 0);
    EXPECT_EQ(sourceJumpOffset(100, 5000), 1740);
    EXPECT_EQ(sourceJumpOffset(100, 1000), 1000);

    EXPECT_EQ(wrapIndex(2, 1, 3), 0);
    // In C++ -1 % 3 is -1, so stepping back from the first match needs more than a plain remainder
    // to reach 2.
    EXPECT_EQ(wrapIndex(0, -1, 3), 2);
    EXPECT_EQ(wrapIndex(0, 1, 1), 0);
    EXPECT_EQ(wrapIndex(0, -1, 1), 0);
}

TEST(DetailTabsLogic, ComputedAndVariableFilters)
{
    const QMap<QString, QString> computed{{QStringLiteral("color"), QStringLiteral("rgb(0, 0, 0)")},
                                          {QStringLiteral("background-color"), QStringLiteral("RED")},
                                          {QStringLiteral("width"), QStringLiteral("")},
                                          {QStringLiteral("display"), QStringLiteral("block")}};
    const auto names = [](const QList<std::pair<QString, QString>>& rows) {
        QStringList out;
        for (const auto& r : rows) {
            out << r.first;
        }
        return out;
    };
    EXPECT_EQ(names(computedShown(computed, {})), (QStringList{"background-color", "color", "display"}))
        << "empty values never show; the rest by name";
    EXPECT_EQ(names(computedShown(computed, QStringLiteral(" COLOR "))), (QStringList{"background-color", "color"}));
    // "red" is in no property name; it matches the value "RED", so the filter looks at both
    // columns and ignores case.
    EXPECT_EQ(names(computedShown(computed, QStringLiteral("red"))), (QStringList{"background-color"}));

    const std::vector<CssVariable> vars{{QStringLiteral("--brand"), QStringLiteral("#FF0000"), QStringLiteral(":root")},
                                        {QStringLiteral("--empty"), QString(), QStringLiteral(":root")},
                                        {QStringLiteral("--gap"), QStringLiteral("8px"), QStringLiteral(".card")}};
    // Unlike the computed list, where a property with an empty value is hidden.
    EXPECT_EQ(variablesShown(vars, {}).size(), 3u) << "an empty value still shows";
    ASSERT_EQ(variablesShown(vars, QStringLiteral("FF00")).size(), 1u);
    EXPECT_EQ(variablesShown(vars, QStringLiteral("ff00")).front().name, QStringLiteral("--brand"));
    EXPECT_EQ(variablesShown(vars, QStringLiteral("GAP")).size(), 1u);

    EXPECT_EQ(customPropertyName(QStringLiteral("accent")), QStringLiteral("--accent"));
    EXPECT_EQ(customPropertyName(QStringLiteral("--accent")), QStringLiteral("--accent"));
    // Only a leading double dash counts as the prefix, so "-x" still gets both dashes and ends up
    // with three.
    EXPECT_EQ(customPropertyName(QStringLiteral("-x")), QStringLiteral("---x"));
}

TEST(DetailTabsLogic, BoxNumbersAndDialogWidth)
{
    // The two formatters differ at zero: boxNumberText() shows a dash, while boxNumber() keeps the
    // "0".
    EXPECT_EQ(boxNumberText(0), QStringLiteral("-"));
    EXPECT_EQ(boxNumberText(7.26), QStringLiteral("7.3"));
    EXPECT_EQ(boxNumberText(300), QStringLiteral("300"));
    EXPECT_EQ(boxNumber(0), QStringLiteral("0"));
    EXPECT_EQ(boxNumber(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(boxNumber(-4), QStringLiteral("-4"));
    EXPECT_EQ(boxNumber(299.99997), QStringLiteral("300")) << "a layout fraction is not a decimal";
    // Rounding to one decimal comes first and a trailing ".0" is dropped after it: 7.96 becomes
    // 8.0, then "8".
    EXPECT_EQ(boxNumber(7.96), QStringLiteral("8"));

    BoxModel box;
    box.width = 300;
    // Sides run top, right, bottom, left, with different numbers so that a mix-up shows. For
    // border-box the dialog adds the horizontal ones: 300 + 10 + 12 + 3 + 4 = 329. An unknown
    // box-sizing is treated like content-box and stays at 300.
    box.padding = {1, 10, 1, 12};
    box.border = {2, 3, 2, 4};
    EXPECT_DOUBLE_EQ(boxDialogWidth(box, QStringLiteral("content-box")), 300);
    EXPECT_DOUBLE_EQ(boxDialogWidth(box, QString()), 300);
    EXPECT_DOUBLE_EQ(boxDialogWidth(box, QStringLiteral("border-box")), 329);
}

TEST(DetailTabsLogic, LayoutTables)
{
    const auto names = [](const QString& kind) {
        QStringList out;
        for (const auto& p : layoutProperties(kind)) {
            out << p.name;
        }
        return out;
    };
    EXPECT_EQ(names(QStringLiteral("grid")), (QStringList{"grid-template-columns", "grid-template-rows", "grid-auto-flow",
                                                          "justify-items", "align-items", "gap"}));
    EXPECT_EQ(names(QStringLiteral("flex")),
              (QStringList{"flex-direction", "flex-wrap", "justify-content", "align-items", "align-content", "gap"}));
    EXPECT_TRUE(names(QString()).isEmpty());
    // These checks reach rows and values by position, so a reordered table fails here even if its
    // contents are the same.
    EXPECT_EQ(layoutProperties(QStringLiteral("grid"))[0].values[4], QStringLiteral("repeat(auto-fill, minmax(200px, 1fr))"));
    EXPECT_EQ(layoutProperties(QStringLiteral("flex"))[3].values,
              (QStringList{"stretch", "flex-start", "center", "flex-end", "baseline"}));
    EXPECT_EQ(layoutProperties(QStringLiteral("flex"))[4].values.front(), QStringLiteral("normal"));
    EXPECT_EQ(layoutProperties(QStringLiteral("grid"))[5].values,
              (QStringList{"0px", "4px", "8px", "12px", "16px", "24px", "32px"}));

    const QMap<QString, QString> gaps{{QStringLiteral("row-gap"), QStringLiteral("8px")},
                                      {QStringLiteral("column-gap"), QStringLiteral("8px")}};
    // With no "gap" entry, the value is put together from the row and column gaps when they agree.
    // With one of them missing the result is empty, and a "gap" entry is used as it stands.
    EXPECT_EQ(layoutValueOf(gaps, QStringLiteral("gap")), QStringLiteral("8px"));
    EXPECT_EQ(layoutValueOf({{QStringLiteral("row-gap"), QStringLiteral("8px")}}, QStringLiteral("gap")), QString());
    EXPECT_EQ(layoutValueOf({{QStringLiteral("gap"), QStringLiteral("1px")}}, QStringLiteral("gap")), QStringLiteral("1px"));
    // A current value that the list lacks, such as "table", is put in front so the select can show
    // it. A known or empty value leaves the list as it was.
    EXPECT_EQ(selectEntries(displayValues(), QStringLiteral("table")).front(), QStringLiteral("table"));
    EXPECT_EQ(selectEntries(displayValues(), QStringLiteral("table")).size(), displayValues().size() + 1);
    EXPECT_EQ(selectEntries(displayValues(), QStringLiteral("grid")), displayValues());
    EXPECT_EQ(selectEntries(displayValues(), QString()), displayValues());
}

TEST(DetailTabsLogic, AnimationsFontsAndAccessibility)
{
    QStringList labels;
    QList<double> values;
    for (const auto& s : animationSpeeds()) {
        labels << s.label;
        values << s.value;
    }
    EXPECT_EQ(values, (QList<double>{0.1, 0.25, 0.5, 1.0, 2.0}));
    // Speeds below 1 are labelled as percentages, those from 1 up as multiples.
    EXPECT_EQ(labels, (QStringList{"10%", "25%", "50%", "1\u00D7", "2\u00D7"}));
    // A rate keeps at least one decimal, so 1 reads "1.0", while 0.25 keeps both of its own.
    EXPECT_EQ(rateText(1), QStringLiteral("1.0"));
    EXPECT_EQ(rateText(0.25), QStringLiteral("0.25"));
    EXPECT_EQ(rateText(2), QStringLiteral("2.0"));

    PageAnimation a;
    // A duration of 0 gives no progress instead of a division by zero. With 200 the result is 50 /
    // 200 = 0.25, and a time of 900 is past the end and held at 1.
    a.duration = 0;
    a.currentTime = 50;
    EXPECT_DOUBLE_EQ(animationProgress(a), 0);
    a.duration = 200;
    EXPECT_DOUBLE_EQ(animationProgress(a), 0.25);
    a.currentTime = 900;
    EXPECT_DOUBLE_EQ(animationProgress(a), 1);

    // Values are joined by four spaces and shown as given, so the keyword "normal" is not turned
    // into a length.
    EXPECT_EQ(fontMetricsLine({{QStringLiteral("font-size"), QStringLiteral("16px")},
                               {QStringLiteral("line-height"), QStringLiteral("normal")}}),
              QStringLiteral("16px    normal"));

    const QMap<QString, QString> a11y{{QStringLiteral("warning"), QStringLiteral("img without alt")},
                                      {QStringLiteral("aria-label"), QStringLiteral("x")},
                                      {QStringLiteral("aria-busy"), QStringLiteral("true")},
                                      {QStringLiteral("lang"), QStringLiteral("en")},
                                      {QStringLiteral("name"), QStringLiteral("")},
                                      {QStringLiteral("role"), QStringLiteral("img")},
                                      {QStringLiteral("focusable"), QStringLiteral("false")}};
    QStringList keys;
    for (const auto& [k, v] : a11yLines(a11y)) {
        keys << k;
    }
    // Fixed keys come first in their own order, then the aria- attributes by name. The empty
    // `name` and the `warning` entry get no line here, but "false" is a value like any other, so
    // `focusable` stays.
    EXPECT_EQ(keys, (QStringList{"role", "focusable", "lang", "aria-busy", "aria-label"}));
}

} // namespace
} // namespace qm
