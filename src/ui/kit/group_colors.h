#pragma once

#include "core/enum_names.h"
#include "ui/kit/app_themes.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace qm {

// One named group colour: a lighter variant for dark themes, a deeper one for light themes, and
// the catalogue key of its name. Indexed in the member order of the group colour enumeration.
struct GroupColorSwatch {
    std::string_view name;
    QRgb onDark;
    QRgb onLight;
    std::string_view labelKey;
};

inline constexpr std::array<GroupColorSwatch, 8> groupColorSwatches = {{
    {"slate", 0xFF94A3B8, 0xFF64748B, "groupColorSlate"},
    {"blue", 0xFF7FA6D6, 0xFF4F7CAC, "groupColorBlue"},
    {"teal", 0xFF6FBFB9, 0xFF3F8F8A, "groupColorTeal"},
    {"violet", 0xFFA794D9, 0xFF7D6BB0, "groupColorViolet"},
    {"rose", 0xFFD69AB3, 0xFFB0708A, "groupColorRose"},
    {"orange", 0xFFE0A97F, 0xFFC08457, "groupColorOrange"},
    {"brown", 0xFFB39478, 0xFF8C6E54, "groupColorBrown"},
    {"graphite", 0xFF9E9E9E, 0xFF6B6B6B, "groupColorGraphite"},
}};
inline constexpr std::string_view groupColorNoneKey = "groupColorNone";

// The swatch of a member name ("teal"), or none for an unknown name.
const GroupColorSwatch* groupColorSwatch(std::string_view name);

QColor groupColorOf(const GroupColorSwatch& swatch, const QmColors& colors);

// For the group colour enumeration (or any enumeration named by the same members).
template <typename E>
    requires std::is_enum_v<E>
QColor groupColorOf(E color, const QmColors& colors)
{
    const GroupColorSwatch* swatch = groupColorSwatch(enumName(color));
    return swatch != nullptr ? groupColorOf(*swatch, colors) : colors.inkMuted;
}

// The catalogue text of a colour's name; `groupColorNone` for no colour. `L` is the catalogue,
// with one getter per key.
template <typename L, typename E>
QString groupColorLabel(const L& l10n, std::optional<E> color)
{
    if (!color) {
        return l10n.groupColorNone();
    }
    const std::string_view name = enumName(*color);
    if (name == "slate") return l10n.groupColorSlate();
    if (name == "blue") return l10n.groupColorBlue();
    if (name == "teal") return l10n.groupColorTeal();
    if (name == "violet") return l10n.groupColorViolet();
    if (name == "rose") return l10n.groupColorRose();
    if (name == "orange") return l10n.groupColorOrange();
    if (name == "brown") return l10n.groupColorBrown();
    if (name == "graphite") return l10n.groupColorGraphite();
    return l10n.groupColorNone();
}

// A filled circle in a group's colour; takes no space and announces nothing without a colour.
class GroupDot : public QWidget {
    Q_OBJECT
public:
    explicit GroupDot(int size = 6, QWidget* parent = nullptr);

    // `label` is the colour's catalogue name (groupColorLabel), announced to assistive technology.
    void setColor(const GroupColorSwatch* swatch, const QString& label = {});
    template <typename E>
    void setColor(std::optional<E> color, const QString& label = {})
    {
        setColor(color ? groupColorSwatch(enumName(*color)) : nullptr, label);
    }
    const GroupColorSwatch* swatch() const { return swatch_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    const GroupColorSwatch* swatch_ = nullptr;
};

} // namespace qm
