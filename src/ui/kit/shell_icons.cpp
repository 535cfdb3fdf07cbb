/*
 * Builds the shell's icons from SVG path data on the 24 grid. Plain icons are a stroked outline;
 * the ones with a `filled` argument also have a solid variant, which withFill makes by painting an
 * area under the same outline. Every icon is a function-local static, made on the first call and
 * copied out afterwards. The two-variant functions make both on that first call, whichever was
 * asked for.
 */
#include "ui/kit/shell_icons.h"

#include "ui/kit/svg_path_data.h"

#include <QPainter>

namespace qm::ShellIcons {

namespace {

// The outline stroked, with the closed `fillData` shapes filled in the same colour.
QmIcon withFill(const QString& pathData, const QString& fillData)
{
    const QmIcon outline = QmIcon::stroked(pathData);
    // Parsed once here and captured by value, so a paint only has to map the path from the 24 grid
    // to the target rectangle.
    const QPainterPath fill = SvgPathData::parse(fillData);
    return QmIcon([outline, fill](QPainter& p, const QRectF& rect, const QColor& color) {
        // The render hint is undone before the outline paints, so the outline starts from the
        // painter state the caller passed in.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(viewBox24Transform(rect).map(fill), color);
        p.restore();
        outline.paint(p, rect, color);
    });
}

} // namespace

QmIcon bell()
{
    static const QmIcon icon = QmIcon::stroked(
        QStringLiteral("M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9M10.3 21a1.94 1.94 0 0 0 3.4 0"));
    return icon;
}

QmIcon errorOutline()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 8v4M12 16h.01"));
    return icon;
}

QmIcon warningTriangle()
{
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M10.3 3.9L1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0M12 9v4M12 17h.01"));
    return icon;
}

QmIcon infoOutline()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 16v-4M12 8h.01"));
    return icon;
}

QmIcon update()
{
    static const QmIcon icon = QmIcon::stroked(
        QStringLiteral("M21 12a9 9 0 1 1-3-6.7L21 8M21 3v5h-5M12 8v5l3 2"));
    return icon;
}

QmIcon terminal(bool filled)
{
    static const QString outline = QStringLiteral("M4 4h16a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2M7 9l3 3l-3 3M12 15h5");
    static const QmIcon plain = QmIcon::stroked(outline);
    // Only the title strip is filled, from y 4 down to y 8, so the prompt drawn below it stays
    // visible.
    static const QmIcon solid = withFill(outline, QStringLiteral("M4 4h16a2 2 0 0 1 2 2v2H2V6a2 2 0 0 1 2-2Z"));
    return filled ? solid : plain;
}

QmIcon grid(bool filled)
{
    static const QString outline = QStringLiteral("M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z");
    static const QmIcon plain = QmIcon::stroked(outline);
    // The outline is four closed squares, so it serves as its own fill.
    static const QmIcon solid = withFill(outline, outline);
    return filled ? solid : plain;
}

QmIcon lock(bool filled)
{
    static const QString outline = QStringLiteral("M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2M7 11V7a5 5 0 0 1 10 0v4");
    static const QmIcon plain = QmIcon::stroked(outline);
    // The body alone is filled. Filling the whole outline would also close the shackle's open path
    // and paint its inside.
    static const QmIcon solid = withFill(outline, QStringLiteral("M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2Z"));
    return filled ? solid : plain;
}

QmIcon tune(bool filled)
{
    static const QString outline = QStringLiteral("M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1M15 4v4M9 10v4M17 16v4");
    static const QmIcon plain = QmIcon::stroked(outline);
    // Three 4 by 4 knobs sit exactly in the gaps of the slider lines: the first covers x 13 to 17,
    // where the top line breaks off and resumes.
    static const QmIcon solid = withFill(outline, QStringLiteral("M13 4h4v4h-4zM7 10h4v4H7zM15 16h4v4h-4z"));
    return filled ? solid : plain;
}

} // namespace qm::ShellIcons
