/*
 * Holds the table of application themes and the colour arithmetic used to blend and layer them.
 * The table is built on first use and then stays unchanged, and a lookup by id hands out
 * references into it. Blending two themes mixes their colours one by one, while layering computes
 * what a translucent colour looks like on top of another.
 */
#include "ui/kit/app_themes.h"

#include <algorithm>
#include <cmath>

namespace qm {

QColor hexColor(quint32 rgb)
{
    // For 0x1A1B1A the shifts give red 26, green 27 and blue 26; bits above the lowest 24 are
    // ignored.
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QColor withAlpha(const QColor& color, double alpha)
{
    QColor c = color;
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    const auto mix = [t](float x, float y) {
        // The result is clamped, not t: a fraction outside 0..1 runs past the end colour until a
        // channel reaches its bound. From 0.2 to 0.6 at t = 0.25 a channel becomes 0.3.
        return static_cast<float>(std::clamp(x + (y - x) * t, 0.0, 1.0));
    };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                            mix(a.blueF(), b.blueF()), mix(a.alphaF(), b.alphaF()));
}

QColor over(const QColor& top, const QColor& bottom)
{
    const double ta = top.alphaF();
    const double ba = bottom.alphaF();
    const double outA = ta + ba * (1 - ta);
    // Two fully transparent colours have no colour to weigh, and the division below would be by
    // zero.
    if (outA <= 0) {
        return QColor::fromRgbF(0, 0, 0, 0);
    }
    const auto channel = [&](double t, double b) {
        // QColor's channels are not multiplied by alpha, so each is weighted by its layer's share
        // and divided by the total. White at alpha 0.06 over an opaque channel of 0.5 gives 0.06 +
        // 0.5 * 0.94 = 0.53, with a total alpha of 1.
        return static_cast<float>((t * ta + b * ba * (1 - ta)) / outA);
    };
    return QColor::fromRgbF(channel(top.redF(), bottom.redF()),
                            channel(top.greenF(), bottom.greenF()),
                            channel(top.blueF(), bottom.blueF()), static_cast<float>(outA));
}

QmColors QmColors::lerp(const std::optional<QmColors>& other, double t) const
{
    // With nothing to blend towards, the theme stays as it is, whatever t says.
    if (!other) {
        return *this;
    }
    // This copy supplies the id and the brightness; at exactly 0.5 they are already the other
    // theme's. A colour field added to the struct needs its own line below, or it would jump at
    // the midpoint instead of blending.
    QmColors out = t < 0.5 ? *this : *other;
    out.background = lerpColor(background, other->background, t);
    out.surface = lerpColor(surface, other->surface, t);
    out.raised = lerpColor(raised, other->raised, t);
    out.line = lerpColor(line, other->line, t);
    out.ink = lerpColor(ink, other->ink, t);
    out.inkMuted = lerpColor(inkMuted, other->inkMuted, t);
    out.accent = lerpColor(accent, other->accent, t);
    out.onAccent = lerpColor(onAccent, other->onAccent, t);
    out.success = lerpColor(success, other->success, t);
    out.warning = lerpColor(warning, other->warning, t);
    out.danger = lerpColor(danger, other->danger, t);
    return out;
}

namespace {

QmColors theme(const char* id, Brightness brightness, quint32 background, quint32 surface,
               quint32 raised, quint32 line, quint32 ink, quint32 inkMuted, quint32 accent,
               quint32 onAccent, quint32 success, quint32 warning, quint32 danger)
{
    // Filled by position, in the order of the struct's fields. The colours are all plain numbers,
    // so two swapped arguments in the table would compile without complaint.
    return QmColors{QString::fromLatin1(id), brightness,          hexColor(background),
                    hexColor(surface),       hexColor(raised),    hexColor(line),
                    hexColor(ink),           hexColor(inkMuted),  hexColor(accent),
                    hexColor(onAccent),      hexColor(success),   hexColor(warning),
                    hexColor(danger)};
}

constexpr auto dark = Brightness::dark;
constexpr auto light = Brightness::light;

} // namespace

const QList<QmColors>& appThemes()
{
    // The first two places have a meaning: colorsForThemeId takes entry 0 as the dark system theme
    // and as the fallback, and entry 1 as the light system theme. Other themes can be added or
    // moved after them. Being static, the list outlives the calls, which lets the lookup return
    // references.
    static const QList<QmColors> themes = {
        // id, brightness, background, surface, raised, line, ink, inkMuted, accent, onAccent,
        // success, warning, danger
        theme("graphite", dark, 0x131413, 0x1A1B1A, 0x222422, 0x2C2E2C, 0xECEEEC, 0x9A9E9A,
              0xECEEEC, 0x131413, 0x3DD68C, 0xFFB224, 0xFF6369),
        theme("papier", light, 0xF6F7F7, 0xFFFFFF, 0xFFFFFF, 0xE1E4E3, 0x121413, 0x5C625F,
              0x121413, 0xFFFFFF, 0x18794E, 0xAD5700, 0xCD2B31),
        theme("minuit", dark, 0x000000, 0x0B0B0B, 0x141414, 0x1F1F1F, 0xF2F2F2, 0x8E8E8E,
              0xF2F2F2, 0x000000, 0x3DD68C, 0xFFB224, 0xFF6369),
        theme("fjord", dark, 0x10161C, 0x161E26, 0x1D2732, 0x263341, 0xE6EDF3, 0x8FA1B3,
              0x9CC4FF, 0x0B1118, 0x3DD68C, 0xFFB224, 0xFF6369),
        theme("orchidee", dark, 0x17131A, 0x1F1A23, 0x28212D, 0x33293A, 0xF0E9F2, 0xA596AB,
              0xE879C6, 0x1A0F17, 0x3DD68C, 0xFFB224, 0xFF6369),
        theme("sable", light, 0xF5F0E6, 0xFBF8F1, 0xFFFFFF, 0xE4DCCB, 0x1E1A14, 0x5F5747,
              0x1E1A14, 0xFFFFFF, 0x1B7A4C, 0x9E4E00, 0xC4262E),
        theme("brume", light, 0xEEF1F4, 0xF7F9FB, 0xFFFFFF, 0xD9DFE6, 0x141A20, 0x56636F,
              0x2E5C8A, 0xFFFFFF, 0x187A4E, 0xA05000, 0xC42A31),
        theme("sepia", light, 0xF1E9DA, 0xF8F2E6, 0xFDF9F0, 0xDCD1BC, 0x2A2117, 0x645544,
              0x6B4A2B, 0xFFFFFF, 0x1A7448, 0x964900, 0xBB2A2E),
        theme("polaire", light, 0xFFFFFF, 0xFFFFFF, 0xF7F8F9, 0xD0D4D8, 0x000000, 0x4A5056,
              0x000000, 0xFFFFFF, 0x117A45, 0x9A4A00, 0xC21F27),
        theme("lagune", light, 0xEAF3F2, 0xF4FAF9, 0xFFFFFF, 0xD2E2E0, 0x10201E, 0x4E6663,
              0x0F6E68, 0xFFFFFF, 0x157548, 0xA04E00, 0xC22A31),
        theme("ardoise", dark, 0x171C21, 0x1D2329, 0x242B32, 0x2F3841, 0xF0F3F6, 0xA1AEBB,
              0xB8C7D6, 0x141A20, 0x3DD68C, 0xFFB224, 0xFF6369),
        theme("foret", dark, 0x121814, 0x171E19, 0x1E2620, 0x28322B, 0xEBF1EB, 0x9AAA9E,
              0xB7D1B9, 0x111713, 0x4FD98F, 0xFFB224, 0xFF6B70),
        theme("basalte", dark, 0x181513, 0x1F1B18, 0x272220, 0x332C27, 0xF3EDE7, 0xACA196,
              0xD6B58F, 0x1B1613, 0x45D690, 0xFFB224, 0xFF6C6F),
        theme("encre", dark, 0x0A0F1E, 0x10162A, 0x171E36, 0x222B48, 0xEEF1FA, 0x98A3C2,
              0x8FB4FF, 0x070B18, 0x3DD68C, 0xFFB224, 0xFF6369),
        theme("aurore", dark, 0x161421, 0x1D1A2B, 0x252137, 0x31294A, 0xEEEAF6, 0xA79FBE,
              0xB9A6FF, 0x130F1F, 0x3DD68C, 0xFFB224, 0xFF6369),
    };
    return themes;
}

const QmColors& colorsForThemeId(const QString& id, Brightness platformBrightness)
{
    const QList<QmColors>& themes = appThemes();
    // Tested before the search, so a theme in the table with this id could never be chosen.
    if (id == u"system") {
        return platformBrightness == Brightness::dark ? themes[0] : themes[1];
    }
    for (const QmColors& t : themes) {
        // The comparison is case-sensitive, so "Graphite" matches no entry; if two entries shared
        // an id, the earlier one would win.
        if (t.id == id) {
            return t;
        }
    }
    return themes[0];
}

} // namespace qm
