#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace qm {

enum class QmDensity { desktop, touch };

// A text style: the font (family, fallbacks, size in pixels, weight, letter spacing), its colour,
// the line height as a multiple of the size, and the OpenType features it asks for, in order.
struct QmTextStyle {
    QFont font;
    QColor color;
    double height = 1.35;
    QList<QPair<QByteArray, int>> features;

    double size() const { return font.pixelSize(); }
    int weight() const { return font.weight(); }
    double letterSpacing() const { return font.letterSpacing(); }
    // Line height in pixels, with the extra leading split evenly above and below the glyphs.
    double lineHeightPx() const { return font.pixelSize() * height; }
};

// The type scale. Sizes follow the density; monospaced styles are always "JetBrains Mono".
struct QmType {
    QmDensity density = QmDensity::desktop;
    QColor ink;
    QColor inkMuted;
    QString uiFamily;
    bool monoLigatures = true;
    static QString monoFamily() { return QStringLiteral("JetBrains Mono"); }

    bool touch() const { return density == QmDensity::touch; }
    int sizeSm() const { return touch() ? 13 : 12; }
    int sizeBase() const { return touch() ? 15 : 13; }
    int sizeMd() const { return touch() ? 17 : 15; }

    QmTextStyle body() const;
    QmTextStyle bodyStrong() const;
    QmTextStyle bodyMuted() const;
    QmTextStyle small() const;
    QmTextStyle smallStrong() const;
    QmTextStyle smallMuted() const;
    QmTextStyle label() const;
    QmTextStyle caption() const;
    QmTextStyle title() const;
    QmTextStyle heading() const;
    QmTextStyle display() const;
    QmTextStyle mono() const;
    QmTextStyle monoSmall() const;
    QmTextStyle monoStrong() const;

    // The two builders behind the getters. Weight is the CSS weight (400, 500, 600, ...).
    QmTextStyle ui(double size, std::optional<QColor> color = std::nullopt,
                   std::optional<double> height = std::nullopt,
                   std::optional<int> weight = std::nullopt) const;
    QmTextStyle monoStyle(double size, std::optional<QColor> color = std::nullopt,
                          std::optional<int> weight = std::nullopt) const;

    // Colours blend; density, family and the ligature flag switch at t = 0.5.
    QmType lerp(const std::optional<QmType>& other, double t) const;

    bool operator==(const QmType&) const = default;
};

struct QmSpace {
    QmDensity density = QmDensity::desktop;

    bool touch() const { return density == QmDensity::touch; }
    int control() const { return touch() ? 44 : 30; }
    int controlSmall() const { return touch() ? 36 : 24; }
    int topBar() const { return touch() ? 52 : 44; }
    int sessionHeader() const { return touch() ? 48 : 36; }
    int railWidth() const { return 232; }
    int railCollapsed() const { return 56; }

    QmSpace lerp(const std::optional<QmSpace>& other, double t) const;
    bool operator==(const QmSpace&) const = default;
};

struct QmRadius {
    QmRadius lerp(const std::optional<QmRadius>&, double) const { return *this; }
    bool operator==(const QmRadius&) const = default;
};

struct QmMotion {
    bool reduced = false;  // the platform asks that animations be disabled

    // The duration an animated control uses: zero under reduced motion.
    int duration(int ms) const { return reduced ? 0 : ms; }

    QmMotion lerp(const std::optional<QmMotion>& other, double t) const;
    bool operator==(const QmMotion&) const = default;
};

// Applies a style's font features to a font. Qt before 6.7 has no usable per-font feature switches:
// there "tnum" is left to the monospaced family (whose figures are tabular already) and turning
// ligatures off disables text shaping, which is what drops the programming ligatures.
QFont fontWithFeatures(const QmTextStyle& style);

} // namespace qm
