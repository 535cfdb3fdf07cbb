#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace qm {

enum class Brightness { light, dark };

// Opaque sRGB colour from a 24-bit RGB number.
QColor hexColor(quint32 rgb);
// The colour with its alpha channel set to `alpha` (0..1).
QColor withAlpha(const QColor& color, double alpha);
// Per-channel linear interpolation (alpha included) at fraction `t`.
QColor lerpColor(const QColor& a, const QColor& b, double t);
// Source-over compositing of `top` onto `bottom`; opaque when `bottom` is.
QColor over(const QColor& top, const QColor& bottom);

// The colour set of one application theme, with the colours controls derive from it.
struct QmColors {
    QString id;
    Brightness brightness = Brightness::dark;
    QColor background;
    QColor surface;
    QColor raised;
    QColor line;
    QColor ink;
    QColor inkMuted;
    QColor accent;
    QColor onAccent;
    QColor success;
    QColor warning;
    QColor danger;

    bool isDark() const { return brightness == Brightness::dark; }

    QColor hover() const { return withAlpha(ink, 0.05); }
    QColor pressed() const { return withAlpha(ink, 0.12); }
    QColor selection() const { return withAlpha(ink, 0.08); }
    QColor inkDisabled() const { return withAlpha(inkMuted, 0.55); }
    QColor lineStrong() const { return lerpColor(line, ink, isDark() ? 0.18 : 0.22); }
    QColor remote() const { return over(withAlpha(ink, isDark() ? 0.06 : 0.05), surface); }
    QColor remoteLine() const { return over(withAlpha(ink, 0.16), line); }

    // `id` and `brightness` switch at t = 0.5; the eleven colours blend.
    QmColors lerp(const std::optional<QmColors>& other, double t) const;

    bool operator==(const QmColors&) const = default;
};

// The 15 themes in picker order.
const QList<QmColors>& appThemes();

// "system" follows the platform between graphite (dark) and papier (light); an unknown id gives
// graphite.
const QmColors& colorsForThemeId(const QString& id, Brightness platformBrightness);

} // namespace qm
