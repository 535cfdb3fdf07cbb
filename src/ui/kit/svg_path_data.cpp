/*
 * Turns SVG path text into a QPainterPath in a single pass. `parse` takes a command letter, or
 * repeats the one in force, and pulls its operands from a `Reader`, which owns the position in the
 * text and throws on the first thing it can't read. Between commands the loop carries the pen
 * position, the start of the subpath and the last control point, since relative, smooth and
 * closing commands depend on them. Arcs have no direct counterpart for SVG's endpoint form, so
 * they are first converted to cubic curves.
 */
#include "ui/kit/svg_path_data.h"

#include <QPointF>

#include <cmath>
#include <numbers>

namespace qm {
namespace {

bool isSeparator(QChar c)
{
    return c == u' ' || c == u',' || c == u'\n' || c == u'\t' || c == u'\r';
}

bool isCommandLetter(QChar c)
{
    // 'e' is no command letter, so an exponent can't be mistaken for the start of the next
    // command.
    static const QString letters = QStringLiteral("MmLlHhVvCcSsQqTtAaZz");
    return letters.contains(c);
}

// A cursor over the text. It keeps a reference, so the string must outlive it; a thrown error
// carries its own copy. `peek` doesn't check the end, so `atEnd` has to be asked first.
class Reader {
public:
    explicit Reader(const QString& source) : source_(source) {}

    [[noreturn]] void fail(const QString& message, std::optional<qsizetype> offset) const
    {
        throw SvgPathFormatError(message, source_, offset);
    }

    void skipSeparators()
    {
        while (pos_ < source_.size() && isSeparator(source_[pos_])) {
            ++pos_;
        }
    }
    bool atEnd() const { return pos_ >= source_.size(); }
    QChar peek() const { return source_[pos_]; }
    void advance() { ++pos_; }

    // Reads the longest run that can be one number and leaves the rest for the next call, so
    // "10-5" gives 10 then -5, and "1.5.5" gives 1.5 then .5. The position moves only on success,
    // and errors point at the number's first character.
    double number()
    {
        skipSeparators();
        const qsizetype start = pos_;
        const qsizetype n = source_.size();
        qsizetype p = pos_;
        if (p < n && (source_[p] == u'-' || source_[p] == u'+')) {
            ++p;
        }
        bool seenDot = false;
        while (p < n) {
            const QChar c = source_[p];
            // `isDigit` also accepts digits of other scripts; the bound of 128 keeps to ASCII 0-9.
            if (c.isDigit() && c.unicode() < 128) {
                ++p;
            } else if (c == u'.' && !seenDot) {
                seenDot = true;
                ++p;
            } else {
                break;
            }
        }
        if (p < n && (source_[p] == u'e' || source_[p] == u'E') && p + 1 < n) {
            ++p;
            if (source_[p] == u'-' || source_[p] == u'+') {
                ++p;
            }
            while (p < n && source_[p].isDigit() && source_[p].unicode() < 128) {
                ++p;
            }
        }
        if (p == start) {
            fail(QStringLiteral("number expected"), start);
        }
        bool ok = false;
        const double value = QStringView(source_).mid(start, p - start).toDouble(&ok);
        // Far beyond any drawing's coordinates; bounding them keeps every sum and square finite.
        constexpr double kLimit = 1e9;
        if (!ok || !std::isfinite(value) || std::fabs(value) > kLimit) {
            fail(QStringLiteral("invalid number"), start);
        }
        pos_ = p;
        return value;
    }

    // Takes exactly one character, because arc flags may be written without separators: in "0110
    // 0" the flags are 0 and 1 and the end point is (10, 0). `number` would swallow "0110" whole.
    bool flag()
    {
        skipSeparators();
        if (atEnd()) {
            fail(QStringLiteral("invalid arc flag"), pos_);
        }
        const QChar c = source_[pos_];
        if (c != u'0' && c != u'1') {
            fail(QStringLiteral("invalid arc flag"), pos_);
        }
        ++pos_;
        return c == u'1';
    }

private:
    const QString& source_;
    qsizetype pos_ = 0;
};

// First control point of a smooth curve: the previous one mirrored through the pen. With the pen
// at (10, 10) and a control at (8, 6) it gives (12, 14); with no previous curve of that kind it is
// the pen itself.
QPointF reflect(const std::optional<QPointF>& control, const QPointF& current)
{
    return control ? 2 * current - *control : current;
}

// Elliptical arc from `from` to `to`, as cubic Béziers (endpoint to centre conversion).
void arcTo(QPainterPath& path, const QPointF& from, double rx, double ry, double rotationDeg,
           bool largeArc, bool sweep, const QPointF& to)
{
    // Coinciding ends fix no ellipse, so nothing is drawn.
    if (from == to) {
        return;
    }
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = rotationDeg * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    const double dx2 = (from.x() - to.x()) / 2;
    const double dy2 = (from.y() - to.y()) / 2;
    const double x1p = cosPhi * dx2 + sinPhi * dy2;
    const double y1p = -sinPhi * dx2 + cosPhi * dy2;
    // Above 1 the radii are too short to span the two ends, and both grow by the same factor until
    // they just do. From (0, 0) to (10, 0) with radii 2, lambda is 25 / 4 = 6.25, the factor 2.5
    // and the radii 5, half the chord.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    const double denom = rx2 * y1p * y1p + ry2 * x1p * x1p;
    // After such scaling the numerator should be zero, but rounding can push it slightly negative;
    // the clamp keeps the square root from giving NaN.
    double coef = denom == 0 ? 0 : std::sqrt(std::max(0.0, (rx2 * ry2 - denom) / denom));
    // Two ellipses of these radii pass through both ends; the sign picks the centre that suits the
    // flags.
    if (largeArc == sweep) {
        coef = -coef;
    }
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (from.y() + to.y()) / 2;

    const auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // `atan2` gives the turn within half a circle either way. A sweep must run through positive
    // angles and its opposite through negative ones, so -90 degrees with `sweep` set becomes 270.
    if (!sweep && delta > 0) {
        delta -= 2 * std::numbers::pi;
    } else if (sweep && delta < 0) {
        delta += 2 * std::numbers::pi;
    }

    // Radii too small to square (or centres too far to compute) leave no arc to draw.
    if (!std::isfinite(theta1) || !std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)
        || !std::isfinite(rx) || !std::isfinite(ry)) {
        path.lineTo(to);
        return;
    }
    // One cubic covers at most a quarter turn. The small subtraction stops rounding from adding a
    // piece: a half turn a hair above 2 quarters still makes 2. The finite checks must come first,
    // since converting NaN or infinity to int is undefined.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = delta / segments;
    // Handle length for a cubic that follows the arc, as a factor on the derivative; about 0.552
    // for a quarter turn.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](double t) {
        return QPointF(cx + rx * cosPhi * std::cos(t) - ry * sinPhi * std::sin(t),
                       cy + rx * sinPhi * std::cos(t) + ry * cosPhi * std::sin(t));
    };
    const auto derivative = [&](double t) {
        return QPointF(-rx * cosPhi * std::sin(t) - ry * sinPhi * std::cos(t),
                       -rx * sinPhi * std::sin(t) + ry * cosPhi * std::cos(t));
    };
    double t = theta1;
    for (int i = 0; i < segments; ++i) {
        const double next = t + step;
        const QPointF p0 = point(t);
        // The last piece ends on `to` itself, so rounding leaves no gap before the next command,
        // which starts from that point.
        const QPointF p3 = i == segments - 1 ? to : point(next);
        path.cubicTo(p0 + k * derivative(t), point(next) - k * derivative(next), p3);
        t = next;
    }
}

} // namespace

QTransform viewBox24Transform(const QRectF& rect)
{
    // The factor comes from the smaller side and the spare room is halved: a 48 x 24 rect at the
    // origin gives k = 1 and a shift of 12 to the right. Points are scaled first and then moved,
    // so the shift is in the rect's own units.
    const double k = std::min(rect.width(), rect.height()) / 24.0;
    QTransform t;
    t.translate(rect.left() + (rect.width() - 24 * k) / 2, rect.top() + (rect.height() - 24 * k) / 2);
    t.scale(k, k);
    return t;
}

QPainterPath SvgPathData::parse(const QString& data)
{
    Reader r(data);
    QPainterPath path;
    QPointF current(0, 0);
    QPointF subpathStart(0, 0);
    std::optional<QPointF> lastCubic;
    std::optional<QPointF> lastQuad;
    QChar command;  // null: none current

    while (true) {
        r.skipSeparators();
        if (r.atEnd()) {
            break;
        }
        // Without a letter the previous command repeats with new operands. A stray character also
        // lands there and fails as a missing number: "M0 0 x" reports offset 5.
        if (isCommandLetter(r.peek())) {
            command = r.peek();
            r.advance();
        } else if (command.isNull()) {
            r.fail(QStringLiteral("path data starts without a command"), std::nullopt);
        }
        const bool relative = command.isLower();
        // Fixed before any operand is read, so all points of one relative curve count from where
        // the pen stood at its start.
        const QPointF base = relative ? current : QPointF(0, 0);
        const auto readPoint = [&] {
            // Two statements, because the order in which call arguments are evaluated isn't fixed
            // and x must be read before y.
            const double x = r.number();
            const double y = r.number();
            return base + QPointF(x, y);
        };
        // Empty on each pass, so a command that isn't a curve of the same kind clears the
        // remembered control point, and a later S or T starts from the pen.
        std::optional<QPointF> nextCubic;
        std::optional<QPointF> nextQuad;
        switch (command.toUpper().unicode()) {
        case u'M': {
            current = readPoint();
            subpathStart = current;
            path.moveTo(current);
            // Further coordinate pairs are line-tos of the same kind.
            command = relative ? QChar(u'l') : QChar(u'L');
            break;
        }
        case u'L':
            current = readPoint();
            path.lineTo(current);
            break;
        case u'H': {
            const double x = r.number();
            current.setX(relative ? current.x() + x : x);
            path.lineTo(current);
            break;
        }
        case u'V': {
            const double y = r.number();
            current.setY(relative ? current.y() + y : y);
            path.lineTo(current);
            break;
        }
        case u'C': {
            const QPointF c1 = readPoint();
            const QPointF c2 = readPoint();
            const QPointF end = readPoint();
            path.cubicTo(c1, c2, end);
            nextCubic = c2;
            current = end;
            break;
        }
        case u'S': {
            const QPointF c1 = reflect(lastCubic, current);
            const QPointF c2 = readPoint();
            const QPointF end = readPoint();
            path.cubicTo(c1, c2, end);
            nextCubic = c2;
            current = end;
            break;
        }
        case u'Q': {
            const QPointF c = readPoint();
            const QPointF end = readPoint();
            path.quadTo(c, end);
            nextQuad = c;
            current = end;
            break;
        }
        case u'T': {
            const QPointF c = reflect(lastQuad, current);
            const QPointF end = readPoint();
            path.quadTo(c, end);
            // The mirrored point is remembered too, so a run of T commands keeps reflecting from
            // one to the next.
            nextQuad = c;
            current = end;
            break;
        }
        case u'A': {
            const double rx = r.number();
            const double ry = r.number();
            const double rotation = r.number();
            const bool largeArc = r.flag();
            const bool sweep = r.flag();
            const QPointF end = readPoint();
            arcTo(path, current, rx, ry, rotation, largeArc, sweep, end);
            current = end;
            break;
        }
        case u'Z':
            path.closeSubpath();
            // The pen returns to the subpath's start, from which a following relative command
            // counts. Clearing the command makes a letter compulsory next, as Z has no operands to
            // repeat.
            current = subpathStart;
            command = QChar();
            break;
        default:
            r.fail(QStringLiteral("unsupported path command ") + command, std::nullopt);
        }
        lastCubic = nextCubic;
        lastQuad = nextQuad;
    }
    return path;
}

} // namespace qm
