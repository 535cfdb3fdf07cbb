/*
 * Builds the text styles of the interface from a size, colour, line height and weight, and blends
 * theme values during a change. The named getters go through `ui` or `monoStyle`, which share
 * `baseFont`; the monospaced path also registers its family and applies font features.
 */
#include "ui/kit/tokens.h"

#include "ui/kit/app_themes.h"
#include "ui/kit/fonts.h"

#include <QGuiApplication>

namespace qm {
namespace {

QFont::Weight qtWeight(int cssWeight)
{
    // Qt 6 weights are on the CSS 1..1000 scale.
    return static_cast<QFont::Weight>(cssWeight);
}

QFont baseFont(const QString& family, double size, int weight)
{
    QFont font;
    QStringList families{family};
    // The CJK families come after the main one, so they serve only the glyphs it lacks.
    families.append(cjkFallbackFamilies());
    font.setFamilies(families);
    // Pixel sizes are whole numbers, so a fraction is dropped: 12.8 becomes 12.
    font.setPixelSize(static_cast<int>(size));
    font.setWeight(qtWeight(weight));
    return font;
}

// The monospaced family is registered when a style first asks for it, or with the other shipped
// fonts once the first frame is out: the screens a start opens on show no monospaced text, and
// reading its files costs about as much as laying out the welcome screen.
void registerMonoFamily()
{
    static bool registered = false;
    // Without a QGuiApplication the flag stays false, so a later call tries again once one exists.
    if (!registered && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        registered = true;
        registerShippedFamilies({QmType::monoFamily()});
    }
}

} // namespace

QmTextStyle QmType::ui(double size, std::optional<QColor> color, std::optional<double> height,
                       std::optional<int> weight) const
{
    QmTextStyle style;
    style.font = baseFont(uiFamily, size, weight.value_or(400));
    // Large text is tracked tighter: -0.02 em from 22 px on.
    if (size >= 22) {
        // Qt takes the spacing in pixels here, so the em value is multiplied out: -0.44 at 22 px
        // and -0.56 at 28 px.
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.02 * size);
    }
    style.color = color.value_or(ink);
    style.height = height.value_or(1.35);
    return style;
}

QmTextStyle QmType::monoStyle(double size, std::optional<QColor> color,
                              std::optional<int> weight) const
{
    // Must precede building the font, or the family could be missing when the font is resolved.
    registerMonoFamily();
    QmTextStyle style;
    style.font = baseFont(monoFamily(), size, weight.value_or(400));
    style.font.setStyleHint(QFont::Monospace);
    style.color = color.value_or(ink);
    style.height = 1.35;
    // Figures of equal width keep columns of digits aligned.
    style.features.append({QByteArrayLiteral("tnum"), 1});
    // Only switching off is written down; with ligatures wanted, the font's own defaults apply.
    if (!monoLigatures) {
        style.features.append({QByteArrayLiteral("liga"), 0});
        style.features.append({QByteArrayLiteral("calt"), 0});
    }
    // Comes last because it reads both the finished font and the feature list. `ui` asks for no
    // features and skips it.
    style.font = fontWithFeatures(style);
    return style;
}

QmTextStyle QmType::body() const { return ui(sizeBase()); }
QmTextStyle QmType::bodyStrong() const { return ui(sizeBase(), std::nullopt, std::nullopt, 500); }
QmTextStyle QmType::bodyMuted() const { return ui(sizeBase(), inkMuted); }
QmTextStyle QmType::small() const { return ui(sizeSm()); }
QmTextStyle QmType::smallStrong() const { return ui(sizeSm(), std::nullopt, std::nullopt, 500); }
QmTextStyle QmType::smallMuted() const { return ui(sizeSm(), inkMuted); }
QmTextStyle QmType::label() const { return ui(sizeSm(), inkMuted, std::nullopt, 500); }
QmTextStyle QmType::caption() const { return ui(11, inkMuted); }
// Line height tightens as the size grows: 1.25 at 17 px, 1.2 at 22 and 1.15 at 28.
QmTextStyle QmType::title() const { return ui(17, std::nullopt, 1.25, 600); }
QmTextStyle QmType::heading() const { return ui(22, std::nullopt, 1.2, 600); }
QmTextStyle QmType::display() const { return ui(28, std::nullopt, 1.15, 600); }
QmTextStyle QmType::mono() const { return monoStyle(sizeBase()); }
QmTextStyle QmType::monoSmall() const { return monoStyle(sizeSm()); }
QmTextStyle QmType::monoStrong() const { return monoStyle(sizeBase(), std::nullopt, 500); }

QmType QmType::lerp(const std::optional<QmType>& other, double t) const
{
    if (!other) {
        return *this;
    }
    // What can't be blended is taken whole from one side, and exactly 0.5 already gives the
    // other's. The two inks are then overwritten with their mixtures.
    QmType out = t < 0.5 ? *this : *other;
    out.ink = lerpColor(ink, other->ink, t);
    out.inkMuted = lerpColor(inkMuted, other->inkMuted, t);
    return out;
}

QmSpace QmSpace::lerp(const std::optional<QmSpace>& other, double t) const
{
    return (t < 0.5 || !other) ? *this : *other;
}

QmMotion QmMotion::lerp(const std::optional<QmMotion>& other, double t) const
{
    return (t < 0.5 || !other) ? *this : *other;
}

QFont fontWithFeatures(const QmTextStyle& style)
{
    QFont font = style.font;
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    for (const auto& [tag, value] : style.features) {
        // `value()` throws when the text is no valid tag, so tags must keep to the four-character
        // OpenType form, as "tnum", "liga" and "calt" do.
        font.setFeature(QFont::Tag::fromString(QString::fromLatin1(tag)).value(),
                        static_cast<quint32>(value));
    }
#else
    for (const auto& [tag, value] : style.features) {
        if ((tag == "liga" || tag == "calt") && value == 0) {
            font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
        }
    }
#endif
    return font;
}

} // namespace qm
