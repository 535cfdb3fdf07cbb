/*
 * Rebuilds the indentation of a document line by line, without a full parse of the language.
 * reindent picks a strategy from the language id, splits the text at line feeds and hands the
 * lines to one of four passes, which read brackets, block keywords, tags or the widths the lines
 * already have. Each pass trims a line, works out its depth from state carried down from the lines
 * above, and appends exactly one output line per input line, so the join gives back the same line
 * count. The bracket and keyword passes judge a line by what codeOf leaves of it, but print its
 * whole content.
 */
#include "editor/code_format.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <string_view>
#include <vector>

namespace qm {

namespace {

enum class Strategy { none, keywords, tags, relative, brackets };

// The id must equal a set entry exactly, case included, so "Python" gives none. No id is in two
// sets, so the order of the tests does not matter.
Strategy strategyOf(const QString& id)
{
    static const QSet<QString> keywords{QStringLiteral("bash"), QStringLiteral("ruby"), QStringLiteral("lua"),
                                        QStringLiteral("elixir")};
    static const QSet<QString> tags{QStringLiteral("xml"), QStringLiteral("vue")};
    // In python or yaml the indentation is itself the structure, so the levels can only be read
    // from the widths already there.
    static const QSet<QString> relative{QStringLiteral("python"),     QStringLiteral("yaml"),   QStringLiteral("makefile"),
                                        QStringLiteral("markdown"),   QStringLiteral("plaintext"), QStringLiteral("ini"),
                                        QStringLiteral("properties"), QStringLiteral("dockerfile"), QStringLiteral("sql"),
                                        QStringLiteral("pgsql")};
    static const QSet<QString> brackets{
        QStringLiteral("c"),      QStringLiteral("cpp"),        QStringLiteral("csharp"), QStringLiteral("css"),
        QStringLiteral("dart"),   QStringLiteral("go"),         QStringLiteral("java"),   QStringLiteral("javascript"),
        QStringLiteral("json"),   QStringLiteral("kotlin"),     QStringLiteral("less"),   QStringLiteral("objectivec"),
        QStringLiteral("php"),    QStringLiteral("rust"),       QStringLiteral("scala"),  QStringLiteral("scss"),
        QStringLiteral("swift"),  QStringLiteral("typescript"), QStringLiteral("groovy"), QStringLiteral("gradle"),
        QStringLiteral("nginx"),  QStringLiteral("apache")};
    if (keywords.contains(id)) {
        return Strategy::keywords;
    }
    if (tags.contains(id)) {
        return Strategy::tags;
    }
    if (relative.contains(id)) {
        return Strategy::relative;
    }
    if (brackets.contains(id)) {
        return Strategy::brackets;
    }
    return Strategy::none;
}

// Only space and tab count as blank; a lone carriage return, for example, stays part of the
// content.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The line without leading and trailing spaces and tabs.
QString contentOf(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line.at(start))) {
        ++start;
    }
    while (end > start && isBlank(line.at(end - 1))) {
        --end;
    }
    return line.mid(start, end - start);
}

// Callers may pass a negative depth, as brackets does for a line with more leading closers than
// open levels; that gives no indentation.
QString repeat(const QString& unit, qsizetype times)
{
    return unit.repeated(std::max<qsizetype>(0, times));
}

// The part of a line that is code: quoted runs and comments left out.
QString codeOf(const QString& content, const QString& language)
{
    const bool hashComments = language == QLatin1String("php") || language == QLatin1String("nginx")
                              || language == QLatin1String("apache") || language == QLatin1String("bash")
                              || language == QLatin1String("ruby");
    const bool lua = language == QLatin1String("lua");
    QString code;
    const qsizetype n = content.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = content.at(i);
        // A quoted run is skipped together with its quotes, so a bracket inside a string is not
        // counted: foo("a{") { becomes foo() {. A backslash also skips the character after it, and
        // a quote left open drops the rest of the line.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            ++i;
            while (i < n && content.at(i) != c) {
                if (content.at(i) == QLatin1Char('\\')) {
                    ++i;
                }
                ++i;
            }
            continue;
        }
        const QChar next = i + 1 < n ? content.at(i + 1) : QChar();
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            break;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            // The search starts after both opening characters, so the star of the opener cannot be
            // taken for the start of the closer.
            const qsizetype close = content.indexOf(QLatin1String("*/"), i + 2);
            if (close < 0) {
                break;
            }
            // This is the index of the closing slash; the loop's own increment then steps past it.
            i = close + 1;
            continue;
        }
        if ((hashComments && c == QLatin1Char('#')) || (lua && c == QLatin1Char('-') && next == QLatin1Char('-'))) {
            break;
        }
        code += c;
    }
    return code;
}

int count(const QString& code, std::u16string_view characters)
{
    int n = 0;
    for (const QChar c : code) {
        if (characters.find(c.unicode()) != std::u16string_view::npos) {
            ++n;
        }
    }
    return n;
}

// Depth is the number of brackets still open, so a line that opens two indents the next by two.
// Case labels add a step of their own. With "switch (x) {" at depth 0, "case 1:" prints at 1 and
// sets caseLevel to 1, its body prints at 2, "case 2:" falls back to 1, and the final "}" first
// returns to 1 and then prints at 0.
QStringList brackets(const QStringList& lines, const QString& language, const QString& unit)
{
    // The colon must end the code of the line, so "case 1: return x;" is an ordinary line and does
    // not indent what follows.
    static const QRegularExpression caseLabel(QStringLiteral("^(case\\b.*|default\\s*):\\s*(//.*|/\\*.*)?$"));
    const bool styleSheet = language == QLatin1String("css") || language == QLatin1String("scss")
                            || language == QLatin1String("less");
    QStringList out;
    qsizetype depth = 0;
    // The depth at which the labels of the current switch print, or -1 outside one.
    qsizetype caseLevel = -1;
    bool comment = false;
    for (const QString& line : lines) {
        const QString content = contentOf(line);
        if (content.isEmpty()) {
            out.append(QString());
            continue;
        }
        // Lines inside a block comment get one extra space, which puts a leading star under the
        // star of the opening line. They are not searched for brackets, so depth stays as it was
        // until the comment ends.
        if (comment) {
            out.append(repeat(unit, depth) + QLatin1Char(' ') + content);
            if (content.contains(QLatin1String("*/"))) {
                comment = false;
            }
            continue;
        }
        const QString code = codeOf(content, language);
        qsizetype closersAtStart = 0;
        // Only closers ahead of any other code pull the line itself back. "} else {" has one,
        // prints one level up and leaves depth unchanged, while the closer in "foo(a)" does not
        // move its line.
        for (const QChar c : code) {
            if (c == QLatin1Char('}') || c == QLatin1Char(']') || c == QLatin1Char(')')) {
                ++closersAtStart;
            } else if (!isBlank(c)) {
                break;
            }
        }
        const bool isCase = !styleSheet && caseLabel.match(code).hasMatch();
        // The body step of a label has no bracket to end it, so the next label or a leading closer
        // ends it here. The test for exactly caseLevel + 1 leaves the closer of a deeper block in
        // the body alone: at depth 3 with caseLevel 1, nothing is taken off.
        if (caseLevel >= 0 && depth == caseLevel + 1 && (isCase || closersAtStart > 0)) {
            depth = caseLevel;
            if (!isCase) {
                caseLevel = -1;
            }
        }
        if (isCase && caseLevel == -1) {
            caseLevel = depth;
        }
        out.append(repeat(unit, depth - closersAtStart) + content);
        const int openers = count(code, u"{[(");
        const int closers = count(code, u"}])");
        depth += openers - closers;
        // A label with balanced brackets, such as "case f(1):", adds the step for its body.
        if (isCase && openers == closers) {
            depth += 1;
        }
        // Depth below the labels means the switch has been left, so a later label starts afresh.
        if (caseLevel >= 0 && depth < caseLevel) {
            caseLevel = -1;
        }
        // Surplus closers must not leave a negative depth, or the lines after them would need
        // extra openers to get back to the right level.
        depth = std::max<qsizetype>(0, depth);
        // This looks at content because codeOf has already cut the comment out of code.
        if (content.contains(QLatin1String("/*")) && !content.contains(QLatin1String("*/"))) {
            comment = true;
        }
    }
    return out;
}

// Patterns for one language, matched against a line's code. A closer ends a block, an opener
// starts one, and a middle, such as else, does both for the same block.
struct KeywordRules {
    QRegularExpression opener;
    QRegularExpression closer;
    QRegularExpression middle;
};

// The rules are built once and live as long as the program, so the returned pointer stays valid.
// Any language other than the first three gets the elixir rules; strategyOf sends only these four
// here.
const KeywordRules* keywordRules(const QString& language)
{
    const auto rx = [](const char* pattern) { return QRegularExpression(QString::fromUtf8(pattern)); };
    // A bash closer is a whole word: "file=…" or "done_at" do not close a block.
    static const KeywordRules bash{
        rx(R"(^(if|for|while|until|case|select)\b|\b(then|do)\s*$|\{\s*$|\(\s*$)"),
        rx(R"(^(fi|done|esac|\}|\))(?![\w]))"),
        rx(R"(^(else|elif|;;)\b)")};
    static const KeywordRules ruby{
        rx(R"(^(if|unless|while|until|for|case|def|class|module|begin)\b|\bdo(\s*\|[^|]*\|)?\s*$|\{\s*$|\[\s*$|\(\s*$)"),
        rx(R"(^(end|\}|\]|\))(?![\w]))"),
        rx(R"(^(else|elsif|when|rescue|ensure)\b)")};
    static const KeywordRules lua{
        rx(R"(^(if|for|while|function|local function|repeat)\b|\b(do|then)\s*$|=\s*function\b|\{\s*$|\(\s*$)"),
        rx(R"(^(end|until|\}|\))(?![\w]))"),
        rx(R"(^(else|elseif)\b)")};
    static const KeywordRules elixir{
        rx(R"(\b(do|fn)\s*(->)?\s*$|\{\s*$|\[\s*$|\(\s*$)"),
        rx(R"(^(end|\}|\]|\))(?![\w]))"),
        rx(R"(^(else|rescue|catch|after)\b)")};
    if (language == QLatin1String("bash")) {
        return &bash;
    }
    if (language == QLatin1String("ruby")) {
        return &ruby;
    }
    if (language == QLatin1String("lua")) {
        return &lua;
    }
    return &elixir;
}

// An opener whose block also ends on the same line.
bool oneLiner(const QString& code, const QString& language)
{
    static const QRegularExpression shellEnd(QStringLiteral("\\b(fi|done|esac)\\s*;?\\s*$"));
    static const QRegularExpression endWord(QStringLiteral("\\bend\\s*$"));
    static const QRegularExpression conditional(QStringLiteral("^(if|unless|while|until)\\b"));
    static const QRegularExpression opensBlock(QStringLiteral("\\b(do|then)\\s*$"));
    static const QRegularExpression modifier(QStringLiteral("\\S\\s+(if|unless|while|until)\\s"));
    if (language == QLatin1String("bash")) {
        return shellEnd.match(code).hasMatch();
    }
    if (endWord.match(code).hasMatch()) {
        return true;
    }
    if (language == QLatin1String("elixir")) {
        return false;
    }
    return conditional.match(code).hasMatch() && !opensBlock.match(code).hasMatch()
           && modifier.match(QLatin1Char(' ') + code).hasMatch();
}

// A line changes depth by one step at most, however many words it holds. For "if x; then", "echo
// a", "else", "echo b", "fi" the lines print at 0, 1, 0, 1, 0, and depth is back to 0 at the end.
QStringList keywordBlocks(const QStringList& lines, const QString& language, const QString& unit)
{
    const KeywordRules& rules = *keywordRules(language);
    QStringList out;
    qsizetype depth = 0;
    for (const QString& line : lines) {
        const QString content = contentOf(line);
        if (content.isEmpty()) {
            out.append(QString());
            continue;
        }
        const QString code = codeOf(content, language).trimmed();
        const bool closer = rules.closer.match(code).hasMatch();
        const bool middle = rules.middle.match(code).hasMatch();
        const qsizetype lineDepth = std::max<qsizetype>(0, closer || middle ? depth - 1 : depth);
        out.append(repeat(unit, lineDepth) + content);
        // The closer is applied before the opener, so a line that does both, such as "end.map do
        // |x|", prints one level up and opens a new block from there.
        if (closer) {
            depth = lineDepth;
        }
        if (rules.opener.match(code).hasMatch() && !oneLiner(code, language)) {
            depth = lineDepth + 1;
        }
        // Depth is set from lineDepth, not increased. "elif y; then" is both opener and middle,
        // and still ends up only one level deeper than it prints.
        if (middle) {
            depth = lineDepth + 1;
        }
    }
    return out;
}

QStringList tags(const QStringList& lines, const QString& unit)
{
    // Needed because raw mode ignores tags: only a line that starts with the end tag of script or
    // style gets out of it.
    static const QRegularExpression rawEnd(QStringLiteral("^</(script|style)"));
    // The middle part matches as little as possible, so that the slash of a self-closing tag is
    // left for the third group.
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z!?][\\w:.-]*)[^<>]*?(/?)>"));
    // Names that never have an end tag; counting them as open would push all later lines to the
    // right. They are compared in lower case.
    static const QSet<QString> empty{QStringLiteral("area"),  QStringLiteral("base"),     QStringLiteral("br"),
                                     QStringLiteral("col"),   QStringLiteral("embed"),    QStringLiteral("hr"),
                                     QStringLiteral("img"),   QStringLiteral("input"),    QStringLiteral("link"),
                                     QStringLiteral("meta"),  QStringLiteral("param"),    QStringLiteral("source"),
                                     QStringLiteral("track"), QStringLiteral("wbr"),      QStringLiteral("!doctype"),
                                     QStringLiteral("?xml")};
    constexpr qsizetype kMaxDepth = 1048576;
    QStringList out;
    qsizetype depth = 0;
    bool raw = false;
    for (const QString& line : lines) {
        const QString content = contentOf(line);
        if (content.isEmpty()) {
            out.append(QString());
            continue;
        }
        // Script and style text all goes to the same depth and is not searched for tags, since in
        // "a<b && c>d" the middle would be read as a tag named b.
        if (raw && !rawEnd.match(content).hasMatch()) {
            out.append(repeat(unit, depth) + content);
            continue;
        }
        raw = false;
        // Only the net sum of a line reaches depth, so an element opened and closed on one line
        // changes nothing.
        qsizetype sum = 0;
        bool outdent = false;
        bool first = true;
        auto it = tag.globalMatch(content);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const QString name = match.captured(2).toLower();
            if (!match.captured(1).isEmpty()) {
                sum -= 1;
                // The line moves back only if it begins with an end tag, and then by one level
                // even when it closes several. An end tag of li followed by a new li prints one
                // level up and leaves depth as it was.
                if (first && content.startsWith(QLatin1String("</"))) {
                    outdent = true;
                }
            } else if (!match.captured(3).isEmpty() || empty.contains(name) || name.startsWith(QLatin1Char('!'))) {
                // counts nothing
            } else {
                sum += 1;
                if ((name == QLatin1String("script") || name == QLatin1String("style"))
                    && !content.contains(QLatin1String("</") + name, Qt::CaseInsensitive)) {
                    raw = true;
                }
            }
            first = false;
        }
        out.append(repeat(unit, std::clamp<qsizetype>(outdent ? depth - 1 : depth, 0, kMaxDepth)) + content);
        depth = std::clamp<qsizetype>(depth + sum, 0, kMaxDepth);
    }
    return out;
}

// Keeps the nesting the lines already show and changes only the size of a step. The stack holds
// the widths of the enclosing levels in rising order, and a line's level is the stack size minus
// one. Widths 0, 4, 8, 4 give levels 0, 1, 2, 1; a width of 2 after 0 and 4 drops the 4, pushes 2
// and gives level 1.
QStringList relative(const QStringList& lines, const QString& language, const QString& unit)
{
    const bool makefile = language == QLatin1String("makefile");
    // The 0 at the bottom is never popped, so back() is always valid.
    std::vector<qsizetype> stack{0};
    QStringList out;
    for (const QString& line : lines) {
        const QString content = contentOf(line);
        if (content.isEmpty()) {
            out.append(QString());
            continue;
        }
        // Make needs a real tab before a recipe line, so it is kept whatever the unit is. These
        // lines leave the stack untouched.
        if (makefile && line.startsWith(QLatin1Char('\t'))) {
            out.append(QLatin1Char('\t') + content);
            continue;
        }
        qsizetype width = 0;
        for (const QChar c : line) {
            if (c == QLatin1Char(' ')) {
                ++width;
            } else if (c == QLatin1Char('\t')) {
                // A tab goes on to the next multiple of 4, whatever indent.width says: from width
                // 2 it reaches 4, from 4 it reaches 8.
                width = (width / 4 + 1) * 4;
            } else {
                break;
            }
        }
        while (stack.size() >= 2 && width < stack.back()) {
            stack.pop_back();
        }
        if (stack.back() < width) {
            stack.push_back(width);
        }
        out.append(repeat(unit, static_cast<qsizetype>(stack.size()) - 1) + content);
    }
    return out;
}

} // namespace

namespace CodeFormat {

// Reads the same table as reindent, so false here means that reindent returns its input as it is.
bool supports(const QString& languageId)
{
    return strategyOf(languageId) != Strategy::none;
}

QString reindent(const QString& text, const QString& languageId, const IndentStyle& indent)
{
    const Strategy strategy = strategyOf(languageId);
    if (strategy == Strategy::none) {
        return text;
    }
    // One CRLF anywhere is enough for every line break in the result to be CRLF.
    const bool crlf = text.contains(QLatin1String("\r\n"));
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Empty parts are kept, so a final line break gives a last empty line and comes back in the
    // join.
    const QStringList lines = normal.split(QLatin1Char('\n'));
    // A width of zero or less gives an empty unit, which removes all indentation.
    const QString unit = indent.tabs ? QStringLiteral("\t") : QString(std::max(0, indent.width), QLatin1Char(' '));
    QStringList out;
    switch (strategy) {
    case Strategy::keywords:
        out = keywordBlocks(lines, languageId, unit);
        break;
    case Strategy::tags:
        out = tags(lines, unit);
        break;
    case Strategy::relative:
        out = relative(lines, languageId, unit);
        break;
    case Strategy::brackets:
        out = brackets(lines, languageId, unit);
        break;
    case Strategy::none:
        break;
    }
    return out.join(crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
}

} // namespace CodeFormat

} // namespace qm
