/*
 * Turns pane splits, drags and device choices into pixel sizes and size texts by plain arithmetic,
 * holding no state between calls. A split is the page's share of the area, so the docked tools get
 * the rest less the handle. Pane sizes go through clampLowWins, while dragged splits use
 * std::clamp with fixed bounds.
 */
#include "ui/screens/browser/browser_geometry.h"

#include <algorithm>
#include <cmath>

namespace qm {

const QString mobileUserAgent = QStringLiteral(
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.0 Mobile/15E148 Safari/604.1");

double clampLowWins(double v, double lo, double hi)
{
    // std::clamp requires lo not above hi; here crossed bounds are allowed and give lo.
    return std::max(lo, std::min(v, hi));
}

int bottomPaneHeight(int height, double split)
{
    // Height 800 at split 0.6 gives 320 - 7 = 313; height 150 has an upper bound of 90, so the
    // result is 120.
    return static_cast<int>(std::lround(clampLowWins((1.0 - split) * height - browserHandleThickness, 120, height - 60)));
}

int sidePaneWidth(int width, double split)
{
    return static_cast<int>(std::lround(clampLowWins((1.0 - split) * width - browserHandleThickness, 320, width - 200)));
}

double draggedBottomSplit(double split, double dy, int height)
{
    return height <= 0 ? split : std::clamp(split + dy / height, 0.15, 0.85);
}

double draggedSideSplit(double split, double dx, int width, bool dockedLeft)
{
    if (width <= 0) {
        return split;
    }
    // With the tools on the left, a drag to the right widens them and so lowers the page's split.
    return std::clamp(dockedLeft ? split - dx / width : split + dx / width, 0.2, 0.8);
}

QSizeF devicePresetSize(DevicePreset preset)
{
    switch (preset) {
    case DevicePreset::phone: return {390, 844};
    case DevicePreset::tablet: return {820, 1180};
    case DevicePreset::laptop: return {1366, 768};
    case DevicePreset::custom: return {1024, 768};
    }
    return {1024, 768};
}

namespace {
double numberOr(const QString& text, double fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : fallback;
}
} // namespace

QSizeF effectiveDeviceSize(DevicePreset preset, bool rotated, const QString& customWidth, const QString& customHeight)
{
    QSizeF size = devicePresetSize(preset);
    if (preset == DevicePreset::custom) {
        size = {numberOr(customWidth, 1024), numberOr(customHeight, 768)};
    }
    return rotated ? size.transposed() : size;
}

QString deviceSizeText(QSizeF size)
{
    // Typed sizes are not bounded: what is no finite number reads as typed.
    const auto whole = [](double v) { return std::isfinite(v) ? QString::number(std::llround(v)) : QString::number(v); };
    return whole(size.width()) + QStringLiteral(" \u00D7 ") + whole(size.height());
}

bool deviceFrameCentred(QSizeF device, QSizeF area)
{
    return device.width() <= area.width() - 16 && device.height() <= area.height() - 16;
}

} // namespace qm
