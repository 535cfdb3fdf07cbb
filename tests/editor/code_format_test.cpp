/*
 * Checks that CodeFormat::reindent rebuilds leading whitespace for a given language and indent
 * unit. Most checks are data: each Case carries an input, a language id, a unit and the expected
 * text, and the single Reindent body runs it. The four instantiations follow four ways of finding
 * the depth: brackets, block keywords, tags, and the widths already in the text. The plain tests
 * at the end cover what the case tables leave out, namely line endings and languages that reindent
 * must return unchanged.
 */
#include "editor/code_format.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace qm {
namespace {

const IndentStyle kFour{false, 4};
const IndentStyle kTwo{false, 2};
// With the first member true one level is a single tab and the 4 adds no spaces: the rust case
// expects "\tlet x = 1;" at depth one.
const IndentStyle kTabs{true, 4};

// Joins with a line feed between the parts and none after the last, so the table cases do not end
// in a line break; KeepsWindowsLineEndingsOnEveryLine covers texts that do.
QString lines(std::initializer_list<const char*> parts)
{
    QStringList out;
    for (const char* part : parts) {
        out.append(QString::fromUtf8(part));
    }
    return out.join(QLatin1Char('\n'));
}

struct Case {
    const char* label;
    const char* language;
    IndentStyle indent;
    QString input;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as the raw bytes of the struct instead of its label.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.label;
}

class Reindent : public ::testing::TestWithParam<Case> {};

TEST_P(Reindent, GivesTheExpectedText)
{
    // Both sides are compared as std::string so that a failure prints readable text and a
    // line-by-line difference.
    const Case& c = GetParam();
    EXPECT_EQ(CodeFormat::reindent(c.input, QString::fromUtf8(c.language), c.indent).toStdString(),
              c.expected.toStdString());
}

// Each bracket counts on its own: "stop([" at 8 spaces opens two, so "1," lands at 16, and "]);"
// closes two and returns to 8. A leading closer is applied before its own line is placed, which
// puts "} else {" level with its if. Inside a switch the labels sit at 2 and the bodies at 4, and
// the final brace drops both steps. In the escaped quote case, ending the string too early would
// count the "{" and push "t();" in. Star lines of a block comment get the depth plus one space, 2
// + 1 = 3.
INSTANTIATE_TEST_SUITE_P(
    Brackets, Reindent,
    ::testing::Values(
        Case{"two spaces become four, else stays at its if", "javascript", kFour,
             lines({"function f(a) {", "  if (a) {", "    go();", "  } else {", "    stop([", "      1,", "    ]);",
                    "  }", "}"}),
             lines({"function f(a) {", "    if (a) {", "        go();", "    } else {", "        stop([",
                    "                1,", "        ]);", "    }", "}"})},
        Case{"switch: labels one level in, bodies one further, the brace back", "c", kTwo,
             lines({"switch (x) {", "case 1:", "foo();", "break;", "case 2: // two", "if (y) {", "bar();", "}",
                    "default:", "baz();", "}", "done();"}),
             lines({"switch (x) {", "  case 1:", "    foo();", "    break;", "  case 2: // two", "    if (y) {",
                    "      bar();", "    }", "  default:", "    baz();", "}", "done();"})},
        Case{"brackets in strings and comments do not count", "javascript", kTwo,
             lines({"a = \"{\"; // }", "b = '(' + `[`;", "if (x) { /* } */", "y();", "}"}),
             lines({"a = \"{\"; // }", "b = '(' + `[`;", "if (x) { /* } */", "  y();", "}"})},
        Case{"an escaped quote stays inside its string", "javascript", kTwo,
             lines({"s = \"\\\"{\";", "t();"}), lines({"s = \"\\\"{\";", "t();"})},
        Case{"a block comment keeps the depth and one extra space", "java", kTwo,
             lines({"class A {", "/**", "* doc {", "*/", "int x;", "}"}),
             lines({"class A {", "  /**", "   * doc {", "   */", "  int x;", "}"})},
        Case{"hash comments in php, not in css", "php", kTwo, lines({"if ($a) { # }", "b();", "}"}),
             lines({"if ($a) { # }", "  b();", "}"})},
        Case{"a stray closer never goes below the margin", "go", kTwo, lines({"}", "}", "x := 1"}),
             lines({"}", "}", "x := 1"})},
        Case{"case-looking lines in style sheets are plain", "css", kTwo,
             lines({"a {", "default: none;", "}"}), lines({"a {", "  default: none;", "}"})},
        Case{"tabs as the unit, blank lines emptied", "rust", kTabs, lines({"fn main() {", "   ", "let x = 1;", "}"}),
             lines({"fn main() {", "", "\tlet x = 1;", "}"})}));

// Keywords count as whole words: "file=" must not close like fi, nor "done_at" like done. An else
// or elsif steps back for its own line and opens again for the next. Ruby's if opens a level at
// the start of a line, but not as a modifier in "return 1 if z", nor when a second modifier such
// as unless follows on the line. Shell functions still use braces, so "main() {" indents as well.
INSTANTIATE_TEST_SUITE_P(
    KeywordBlocks, Reindent,
    ::testing::Values(
        Case{"bash if, else, fi", "bash", kTwo,
             lines({"if [ -f x ]; then", "echo yes", "else", "echo no", "fi", "done_at=1"}),
             lines({"if [ -f x ]; then", "  echo yes", "else", "  echo no", "fi", "done_at=1"})},
        Case{"a bash one-liner opens no level", "bash", kTwo, lines({"if true; then echo; fi", "echo after"}),
             lines({"if true; then echo; fi", "echo after"})},
        Case{"a bash word that starts like a closer closes nothing", "bash", kTwo,
             lines({"for f in *; do", "file=\"$f\"", "echo \"$file\"", "done"}),
             lines({"for f in *; do", "  file=\"$f\"", "  echo \"$file\"", "done"})},
        Case{"bash comments and functions", "bash", kTwo, lines({"main() {", "# if this", "run", "}"}),
             lines({"main() {", "  # if this", "  run", "}"})},
        Case{"ruby def, if, elsif, end and a modifier if", "ruby", kTwo,
             lines({"def f(x)", "if x", "a", "elsif y", "b", "end", "return 1 if z", "items.each do |i|", "p i", "end",
                    "end"}),
             lines({"def f(x)", "  if x", "    a", "  elsif y", "    b", "  end", "  return 1 if z",
                    "  items.each do |i|", "    p i", "  end", "end"})},
        Case{"ruby: if with a second modifier keyword is a one-liner", "ruby", kTwo,
             lines({"if a then b end", "if ok x = 1 unless y", "z"}), lines({"if a then b end", "if ok x = 1 unless y", "z"})},
        Case{"lua function, comment with a keyword, end", "lua", kTwo,
             lines({"local function f()", "-- if not counted", "if a then", "b()", "end", "end"}),
             lines({"local function f()", "  -- if not counted", "  if a then", "    b()", "  end", "end"})},
        Case{"elixir do and end", "elixir", kTwo, lines({"defmodule A do", "def f do", ":ok", "end", "end"}),
             lines({"defmodule A do", "  def f do", "    :ok", "  end", "end"})}));

// The text inside the div sits at 6 spaces: html, body and div are three levels of 2. Void tags
// such as br and img have no closing tag, so counting them would push every later line in. Braces
// inside script do not count, which is why "b()" stays level with its if.
INSTANTIATE_TEST_SUITE_P(
    Tags, Reindent,
    ::testing::Values(
        Case{"elements open levels, one-line elements and void tags do not", "xml", kTwo,
             lines({"<!DOCTYPE html>", "<html>", "<body>", "<p>one</p>", "<br>", "<img src=\"a\">", "<hr/>", "<div>",
                    "text", "</div>", "</body>", "</html>"}),
             lines({"<!DOCTYPE html>", "<html>", "  <body>", "    <p>one</p>", "    <br>", "    <img src=\"a\">",
                    "    <hr/>", "    <div>", "      text", "    </div>", "  </body>", "</html>"})},
        Case{"script content keeps the element's inner level", "vue", kTwo,
             lines({"<template>", "<div/>", "</template>", "<script>", "if (a) {", "b()", "}", "</script>"}),
             lines({"<template>", "  <div/>", "</template>", "<script>", "  if (a) {", "  b()", "  }", "</script>"})}));

// Here the old indentation is the only sign of structure, so widths are mapped to levels. In the
// yaml case widths 0, 4 and 8 become levels 0, 1 and 2; width 6 leaves the level of 8, is still
// deeper than 4, and so becomes level 2 again, 4 spaces. A makefile line led by a tab keeps
// exactly one tab whatever the unit, because make requires it before a recipe.
INSTANTIATE_TEST_SUITE_P(
    Relative, Reindent,
    ::testing::Values(
        Case{"python tabs become the unit, levels kept", "python", kFour,
             lines({"def f():", "\tif x:", "\t\treturn 1", "\treturn 2"}),
             lines({"def f():", "    if x:", "        return 1", "    return 2"})},
        Case{"a dedent between two levels opens a level at that width", "yaml", kTwo,
             lines({"a:", "    b:", "        c: 1", "      d: 2", "e: 3"}),
             lines({"a:", "  b:", "    c: 1", "    d: 2", "e: 3"})},
        Case{"makefile recipes keep one tab", "makefile", kFour,
             lines({"all: x", "\t\tcc -o x x.c", "  VAR = 1"}), lines({"all: x", "\tcc -o x x.c", "    VAR = 1"})}));

TEST(CodeFormat, KeepsWindowsLineEndingsOnEveryLine)
{
    const QString text = QStringLiteral("if (a) {\r\nb();\r\n}\r\n");
    EXPECT_EQ(CodeFormat::reindent(text, QStringLiteral("c"), kTwo), QStringLiteral("if (a) {\r\n  b();\r\n}\r\n"));
    // Text with bare line feeds keeps them, and "b" moves to the margin because no bracket is
    // open.
    EXPECT_EQ(CodeFormat::reindent(QStringLiteral("a\n  b\n"), QStringLiteral("c"), kTwo), QStringLiteral("a\nb\n"));
}

TEST(CodeFormat, SupportedLanguages)
{
    for (const char* id : {"bash", "vue", "sql", "pgsql", "apache", "gradle", "plaintext"}) {
        EXPECT_TRUE(CodeFormat::supports(QString::fromUtf8(id))) << id;
    }
    // Leading and trailing blanks that a reindent would alter, so an equal result shows the text
    // was passed through untouched. In a diff the first column carries meaning.
    const QString text = QStringLiteral("  +a\n-b  \n");
    for (const char* id : {"diff", "haskell", "", "erb"}) {
        EXPECT_FALSE(CodeFormat::supports(QString::fromUtf8(id))) << id;
        EXPECT_EQ(CodeFormat::reindent(text, QString::fromUtf8(id), kTwo), text) << id;
    }
}

} // namespace
} // namespace qm
