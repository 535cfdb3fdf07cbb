/*
 * Builds the editor's colours and its style from the app's colours or a terminal palette.
 * editorStyle asks editorColorsFor for the colours, which takes the One themes for the id "app"
 * and a resolved terminal palette for other ids. Both ways fill a map from scope name to text
 * style, plus the plain colours around the text. Nothing is cached here, so a changed theme or
 * palette takes effect only through a new call.
 */
#include "ui/screens/editor/editor_colors.h"

#include "ui/screens/editor/editor_code_field.h"
#include "ui/kit/terminal_palettes.h"

#include <initializer_list>

namespace qm {

namespace {

// Works on its own copy, so the caller's colour keeps its alpha. The new alpha (0 to 1) replaces
// the old one and is not multiplied with it.
QColor withAlphaOf(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Assigns, so a scope that is already in the map is overwritten: when two calls name the same
// scope, the later one wins.
void put(EditorHighlightMap& map, std::initializer_list<const char*> scopes, const EditorTextStyle& style)
{
    for (const char* scope : scopes) {
        map[QString::fromLatin1(scope)] = style;
    }
}

// The published One Dark and One Light highlight themes: the same scopes, two sets of colours.
EditorHighlightMap oneTheme(bool dark)
{
    // Filled by position below, so the order of these fields must match both colour lists; a
    // swapped pair would still compile.
    struct Set {
        const char *root, *rootBg, *comment, *keyword, *red, *literal, *green, *orange, *blue, *yellow;
    };
    const Set d{"#abb2bf", "#282c34", "#5c6370", "#c678dd", "#e06c75", "#56b6c2", "#98c379", "#d19a66", "#61aeee", "#e6c07b"};
    const Set l{"#383a42", "#fafafa", "#a0a1a7", "#a626a4", "#e45649", "#0184bb", "#50a14f", "#986801", "#4078f2", "#c18401"};
    const Set& s = dark ? d : l;
    EditorHighlightMap map;
    auto c = [](const char* hex) { return QColor(QString::fromLatin1(hex)); };
    // The braces follow EditorTextStyle's field order: colour, background, italic, weight. {c,
    // std::nullopt, true} is thus italic text with no background and the regular weight 0.
    map[QStringLiteral("root")] = {c(s.root), c(s.rootBg)};
    put(map, {"comment", "quote"}, {c(s.comment), std::nullopt, true});
    put(map, {"doctag", "keyword", "formula"}, {c(s.keyword)});
    put(map, {"section", "name", "selector-tag", "deletion", "subst"}, {c(s.red)});
    put(map, {"literal"}, {c(s.literal)});
    put(map, {"string", "regexp", "addition", "attribute", "meta string"}, {c(s.green)});
    put(map, {"attr", "variable", "template-variable", "type", "selector-class", "selector-attr", "selector-pseudo",
              "number"},
        {c(s.orange)});
    put(map, {"symbol", "bullet", "link", "meta", "selector-id", "title"}, {c(s.blue)});
    put(map, {"built_in", "title.class", "class title"}, {c(s.yellow)});
    // A default QColor is invalid, so this entry names no colour of its own and adds only the
    // slant.
    map[QStringLiteral("emphasis")] = {QColor(), std::nullopt, true};
    map[QStringLiteral("strong")] = {QColor(), std::nullopt, false, 700};
    return map;
}

} // namespace

EditorHighlightMap paletteHighlight(const QmTerminalPalette& palette)
{
    const TerminalColorTheme& t = palette.theme;
    // Indexes follow the usual ANSI order: 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
    // and 8 for bright black, the grey used for comments.
    const auto& a = t.ansi;
    EditorHighlightMap map;
    map[QStringLiteral("root")] = {t.foreground, t.background};
    put(map, {"comment", "quote"}, {a[8], std::nullopt, true});
    put(map, {"meta"}, {a[8]});
    put(map, {"keyword", "selector-tag", "literal", "meta keyword"}, {a[5]});
    put(map, {"built_in", "type", "class", "attr", "attribute", "selector-class"}, {a[3]});
    put(map, {"title", "function", "selector-id"}, {a[4]});
    map[QStringLiteral("section")] = {a[4], std::nullopt, false, 600};
    map[QStringLiteral("link")] = {a[4], std::nullopt, true};
    put(map, {"number", "symbol", "selector-attr", "selector-pseudo", "bullet"}, {a[6]});
    put(map, {"string", "regexp", "meta string", "addition"}, {a[2]});
    put(map, {"variable", "template-variable", "name", "tag", "deletion"}, {a[1]});
    map[QStringLiteral("emphasis")] = {QColor(), std::nullopt, true};
    map[QStringLiteral("strong")] = {QColor(), std::nullopt, false, 700};
    put(map, {"subst", "params", "punctuation", "operator"}, {t.foreground});
    return map;
}

EditorColors editorColorsFor(const QmColors& colors, const QString& themeId)
{
    EditorColors out;
    if (themeId == QLatin1String("app")) {
        out.highlight = oneTheme(colors.isDark());
        // The editor sits on the app's surface, not on the published theme's own background.
        out.highlight[QStringLiteral("root")] = {colors.ink, colors.surface};
        out.foreground = colors.ink;
        out.cursor = colors.ink;
        out.background = colors.surface;
        out.muted = colors.inkMuted;
        out.selection = withAlphaOf(colors.ink, 0.08);
    } else {
        const QmTerminalPalette& palette = resolveTerminalPalette(themeId, colors);
        out.highlight = paletteHighlight(palette);
        out.foreground = palette.theme.foreground;
        out.background = palette.theme.background;
        out.cursor = palette.theme.cursor;
        out.selection = palette.theme.selection;
        out.muted = palette.theme.ansi[8];
    }
    // Stays after both branches because it derives from the foreground they set. At 0.05 it is
    // fainter than the 0.08 selection of the app theme.
    out.currentLine = withAlphaOf(out.foreground, 0.05);
    return out;
}

EditorStyle editorStyle(const QmColors& colors, const QString& languageId, double fontSize, const QString& themeId)
{
    const EditorColors c = editorColorsFor(colors, themeId);
    EditorStyle style;
    style.fontSize = fontSize;
    style.fontFamily = QStringLiteral("JetBrains Mono");
    style.lineHeight = 1.45;
    style.text = c.foreground;
    style.background = c.background;
    style.selection = c.selection;
    style.cursor = c.cursor;
    style.currentLine = c.currentLine;
    style.blockIndicator = c.muted;
    // A language without highlighting falls back to plaintext; the highlight map is still handed
    // over in full.
    style.languageMode = codeViewHighlights(languageId) ? languageId : QStringLiteral("plaintext");
    style.highlight = c.highlight;
    return style;
}

} // namespace qm
