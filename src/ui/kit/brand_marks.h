#pragma once

#include "ui/kit/qm_icons.h"

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace qm {

// Logos of outside services, each SVG path data in a 24 x 24 view box.
enum class BrandMark { claude, claudeCode, codex, gemini, github, openai, zai };

struct BrandMarkData {
    Qt::FillRule fillType;
    const char* pathData;
};

BrandMarkData brandMarkData(BrandMark mark);
// The parsed path of a mark with its fill rule; parsed once per process.
const QPainterPath& brandMarkPath(BrandMark mark);

// Draws a mark centred in `rect`, scaled to the rect's smaller side, in one colour.
void paintBrandMark(QPainter& painter, const QRectF& rect, BrandMark mark, const QColor& color);
// A mark as an icon, tinted like the glyphs of the icon set.
QmIcon brandMarkGlyph(BrandMark mark);

class BrandMarkIcon : public QWidget {
    Q_OBJECT
public:
    BrandMarkIcon(BrandMark mark, int size, const QColor& color,
                  std::optional<QString> semanticLabel = std::nullopt, QWidget* parent = nullptr);

    BrandMark mark() const { return mark_; }
    QColor color() const { return color_; }
    void setMark(BrandMark mark);
    void setColor(const QColor& color);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandMark mark_;
    int size_;
    QColor color_;
};

} // namespace qm
