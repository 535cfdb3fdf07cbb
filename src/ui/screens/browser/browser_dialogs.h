#pragma once

// The small dialogs of the developer tools (a name and a value, a longer text, a colour) and the
// reading and writing of CSS colour texts behind them.

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace qm {

// Hue in degrees (0 to 360), saturation, lightness and alpha from 0 to 1. A grey has hue 0 and
// saturation 0.
struct HslColor {
    double alpha = 1;
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
    bool operator==(const HslColor&) const = default;
};

HslColor hslOf(const QColor& color);
QColor colorOf(const HslColor& hsl);

// A CSS colour text: one of a few names, #rgb[a], #rrggbb[aa], rgb[a](…) or hsl[a](…); none for
// anything else (var(--x), currentcolor, other names).
std::optional<QColor> parseCssColor(const QString& text);
// "#1e88e5" when opaque, else "rgba(30, 136, 229, 0.5)" (alpha to two decimals).
QString cssOf(const QColor& color);

struct NameValue {
    QString name;
    QString value;
    bool operator==(const NameValue&) const = default;
};

struct NameValueRequest {
    QString keyPrefix = QStringLiteral("devtools-entry");
    // Given: the name is shown read-only and only the value can change.
    std::optional<QString> name;
    std::optional<QString> nameLabel;
    std::optional<QString> value;
    std::optional<QString> valueLabel;
};

// The trimmed name with the value as typed; none when cancelled. A blank name cannot be saved.
QCoro::Task<std::optional<NameValue>> showNameValueDialog(QWidget* context, NameValueRequest request = {});

// The text exactly as typed (also empty); none when cancelled.
QCoro::Task<std::optional<QString>> showTextDialog(QWidget* context, QString keyPrefix, QString initial, QString title,
                                                   bool mono = true);

// Reports every change to `onChanged` while open; gives the field's trimmed text, which need not
// read as a colour, or none when cancelled. Undoing what it reported is the caller's business.
QCoro::Task<std::optional<QString>> showColorDialog(QWidget* context, QString initial,
                                                    std::function<void(const QString&)> onChanged);

} // namespace qm
