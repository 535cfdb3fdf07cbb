#pragma once

// The browser screen's sizes: when a window is narrow, how large the docked developer tools are,
// how a drag moves their split, and the device sizes of responsive mode.

#include <QSizeF>
#include <QString>

#include <optional>

namespace qm {

inline constexpr int browserNarrowWidth = 720;
inline constexpr int browserHandleThickness = 7;
inline constexpr double browserSheetShare = 0.75;

inline bool isBrowserNarrow(int windowWidth)
{
    return windowWidth < browserNarrowWidth;
}

// max(lo, min(v, hi)): the lower bound wins when a small area makes the bounds cross.
double clampLowWins(double v, double lo, double hi);

// Height of the pane docked at the bottom of an area `height` tall, the page taking `split`.
int bottomPaneHeight(int height, double split);
// Width of the pane docked at a side of an area `width` wide.
int sidePaneWidth(int width, double split);
// The splits after a drag of the handle by `delta` pixels along its axis.
double draggedBottomSplit(double split, double dy, int height);
double draggedSideSplit(double split, double dx, int width, bool dockedLeft);

enum class DevicePreset { phone, tablet, laptop, custom };
inline constexpr DevicePreset allDevicePresets[] = {DevicePreset::phone, DevicePreset::tablet, DevicePreset::laptop,
                                                    DevicePreset::custom};
QSizeF devicePresetSize(DevicePreset preset);

// The device's size: the preset's, or for custom the two typed numbers (1024 and 768 standing in
// for a text that is no number); swapped when rotated.
QSizeF effectiveDeviceSize(DevicePreset preset, bool rotated, const QString& customWidth, const QString& customHeight);
// "390 × 844".
QString deviceSizeText(QSizeF size);
// The device box is centred when it fits with 8 pixels to spare on each side, else it scrolls.
bool deviceFrameCentred(QSizeF device, QSizeF area);

// What responsive mode sends as the mobile browser.
extern const QString mobileUserAgent;

} // namespace qm
