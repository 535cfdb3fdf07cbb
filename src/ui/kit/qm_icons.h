#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <functional>
#include <memory>

class QPainter;

namespace qm {

// A monochrome glyph that controls tint with the colour of their state, the way a text colour
// applies to a font glyph. A null icon draws nothing.
class QmIcon {
public:
    using Painter = std::function<void(QPainter&, const QRectF&, const QColor&)>;

    QmIcon() = default;
    explicit QmIcon(Painter painter);

    // A line glyph on a 24 x 24 grid given as SVG path data, stroked 2 units wide.
    static QmIcon stroked(const QString& pathData);
    // A dot filling the icon's square: the coloured marks of menus (group colours).
    static QmIcon dot();
    // Any Qt icon, drawn as a mask in the given colour.
    static QmIcon fromQIcon(const QIcon& icon);

    bool isNull() const { return !painter_; }
    void paint(QPainter& painter, const QRectF& rect, const QColor& color) const;

private:
    std::shared_ptr<const Painter> painter_;
};

// The glyphs the kit itself needs.
namespace QmIcons {
QmIcon eye();
QmIcon eyeOff();
QmIcon copy();
QmIcon paste();
QmIcon close();
QmIcon chevronUpDown();
QmIcon chevronRight();
QmIcon chevronDown();
QmIcon arrowUp();
QmIcon arrowDown();
QmIcon check();
QmIcon alert();
QmIcon info();
QmIcon bolt();
QmIcon route();
QmIcon plusBox();
QmIcon linkPlus();
QmIcon pencil();
QmIcon sheets();
QmIcon folderArrow();
QmIcon prompt();
QmIcon bin();
QmIcon plus();
} // namespace QmIcons

} // namespace qm
