#pragma once

// The code editor's look: colours of the text and of the highlight scopes, following the app
// theme ("app") or one of the terminal palettes, and the style handed to the editor view.

#include "ui/kit/app_themes.h"

#include <QColor>
#include <QString>

#include <map>
#include <optional>

namespace qm {

struct QmTerminalPalette;

struct EditorTextStyle {
    QColor color;
    // Drawn on this background (only the root scope has one).
    std::optional<QColor> background;
    bool italic = false;
    // 0: the regular weight.
    int weight = 0;

    bool operator==(const EditorTextStyle&) const = default;
};

using EditorHighlightMap = std::map<QString, EditorTextStyle>;

struct EditorColors {
    EditorHighlightMap highlight;
    QColor background;
    QColor foreground;
    // Line numbers and block indicators.
    QColor muted;
    QColor cursor;
    QColor selection;
    QColor currentLine;
};

struct EditorStyle {
    double fontSize = 13;
    QString fontFamily;
    double lineHeight = 1.45;
    QColor text;
    QColor background;
    QColor selection;
    QColor cursor;
    QColor currentLine;
    QColor blockIndicator;
    // The language mode the view highlights with; "plaintext" for a language it has no mode for.
    QString languageMode;
    EditorHighlightMap highlight;
};

// The scopes coloured from a palette's terminal colours.
EditorHighlightMap paletteHighlight(const QmTerminalPalette& palette);
EditorColors editorColorsFor(const QmColors& colors, const QString& themeId);
EditorStyle editorStyle(const QmColors& colors, const QString& languageId, double fontSize,
                        const QString& themeId = QStringLiteral("app"));

} // namespace qm
