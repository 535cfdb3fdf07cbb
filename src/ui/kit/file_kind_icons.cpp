/*
 * Draws a small glyph for a kind of file and picks its colour. FileKindIcon classifies its entry
 * when the entry is set and keeps the result; painting turns that kind into a path, parsed once
 * and then cached for the whole process, and fills or strokes it in the widget's rectangle. The
 * cache is shared by all icons and has no lock, so the drawing functions belong on one thread.
 */
#include "ui/kit/file_kind_icons.h"

#include "ui/kit/accessible_image.h"
#include "ui/kit/qm.h"
#include "ui/kit/svg_path_data.h"

#include <QHash>
#include <QPainter>

namespace qm {
namespace {

// Glyphs on a 24 x 24 grid, drawn as 1.6-unit round strokes unless marked as filled.
constexpr const char* folderOutline =
    "M3 6.5a1.5 1.5 0 0 1 1.5-1.5H9.5L11.5 7H19.5A1.5 1.5 0 0 1 21 8.5V17.5A1.5 1.5 0 0 1 19.5 "
    "19H4.5A1.5 1.5 0 0 1 3 17.5Z";
constexpr const char* folderOpenOutline =
    "M3 17.5V6.5a1.5 1.5 0 0 1 1.5-1.5H9.5L11.5 7H18a1.5 1.5 0 0 1 1.5 1.5V10M3 17.5L5.6 11a1.5 "
    "1.5 0 0 1 1.4-1H21a1 1 0 0 1 .95 1.3L19.6 18a1.5 1.5 0 0 1-1.4 1H4.5A1.5 1.5 0 0 1 3 17.5Z";
constexpr const char* folderOpenFilled =
    "M3 6.5a1.5 1.5 0 0 1 1.5-1.5H9.5L11.5 7H18a1.5 1.5 0 0 1 1.5 1.5V9.5H7a1.5 1.5 0 0 0-1.4 "
    "1L3 17.5ZM5.6 11.6A1 1 0 0 1 6.5 11H21.3a.7.7 0 0 1 .65.95L19.6 18a1.5 1.5 0 0 1-1.4 1H4a.7.7 "
    "0 0 1-.65-.95Z";
constexpr const char* fileOutline = "M6 3H14L19 8V20a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1ZM14 3V8H19";

// SVG path data and how to draw it: filled when `fill` is set, else stroked.
struct Glyph {
    QString data;
    bool fill = false;
};

// `open` and `filled` change the folder glyph alone; the other kinds ignore both and are always
// stroked.
Glyph glyphFor(FileKind kind, bool open, bool filled)
{
    // Joins the pieces with nothing between them, so each piece has to begin with a command
    // letter; one that began with a digit would run into the last number of the piece before it.
    const auto s = [](std::initializer_list<const char*> parts) {
        QString out;
        for (const char* p : parts) {
            out += QString::fromLatin1(p);
        }
        return out;
    };
    switch (kind) {
    case FileKind::folder:
        if (filled) {
            // The closed folder uses one outline for both looks, while the open one has separate
            // data for filling.
            return {open ? s({folderOpenFilled}) : s({folderOutline}), true};
        }
        return {open ? s({folderOpenOutline}) : s({folderOutline})};
    case FileKind::symlink:
        return {s({"M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1.5 1.5",
                   "M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1.5-1.5"})};
    case FileKind::code:
        return {s({"M8 7L3 12L8 17M16 7L21 12L16 17"})};
    case FileKind::script:
        return {s({"M4 7L9 12L4 17M12 18H20"})};
    case FileKind::data:
        return {s({"M8 4H7a2 2 0 0 0-2 2V10a2 2 0 0 1-2 2a2 2 0 0 1 2 2V18a2 2 0 0 0 2 2H8",
                   "M16 4H17a2 2 0 0 1 2 2V10a2 2 0 0 0 2 2a2 2 0 0 0-2 2V18a2 2 0 0 1-2 2H16"})};
    case FileKind::markup:
        return {s({"M5 4a1 1 0 0 1 1-1H18a1 1 0 0 1 1 1V20a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1Z",
                   "M8 8H16M8 12H16M8 16H13"})};
    case FileKind::style:
        // The last piece starts with a relative curve and continues the subpath of the piece
        // before it, so the order of these pieces matters.
        return {s({"M19.5 4.5L12.5 11.5L14 13",
                   "M7.5 14a3 3 0 0 1 4.5-2l1 1a3 3 0 0 1-2 4.5c-1.5.5-2 2-2 3.5c-3 0-5-1.5-5-3.5",
                   "c1.5 0 3-1 3.5-3.5Z"})};
    case FileKind::image:
        return {s({"M4 5H20V19H4ZM4 16L9 11L13 15L16 12L20 16",
                   "M17 8.5a1.5 1.5 0 1 1-3 0a1.5 1.5 0 1 1 3 0Z"})};
    case FileKind::audio:
        return {s({"M9 17V5L19 3V15M9 17a2.5 2.5 0 1 1-5 0a2.5 2.5 0 1 1 5 0Z",
                   "M19 15a2.5 2.5 0 1 1-5 0a2.5 2.5 0 1 1 5 0Z"})};
    case FileKind::video:
        return {s({"M4 4H20V20H4ZM8 4V20M16 4V20M4 8H8M4 12H8M4 16H8M16 8H20M16 12H20M16 16H20"})};
    case FileKind::archive:
        return {s({folderOutline, "M12 7V9M12 11V12.5M11 12.5H13V16H11Z"})};
    case FileKind::document:
        return {s({fileOutline, "M8 12H16M8 15H16M8 18H12"})};
    case FileKind::executable:
        return {s({"M7 7H17V17H7ZM10 10H14V14H10ZM9 7V4M12 7V4M15 7V4M9 17V20M12 17V20M15 17V20",
                   "M7 9H4M7 12H4M7 15H4M17 9H20M17 12H20M17 15H20"})};
    case FileKind::text:
        return {s({"M5 6H19M5 10H19M5 14H19M5 18H13"})};
    case FileKind::other:
        return {s({fileOutline})};
    }
    return {s({fileOutline})};
}

// The reference points into the hash, and a later insertion may move its values. Use it before
// calling this function again.
const QPainterPath& glyphPath(FileKind kind, bool open, bool filled, bool* fill)
{
    static QHash<int, std::pair<QPainterPath, bool>> cache;
    // The two flags take the values 0 to 3 below a multiple of 4, so no two combinations share a
    // key: kind 3, open and not filled, gives 3 * 4 + 2 + 0 = 14.
    const int key = static_cast<int>(kind) * 4 + (open ? 2 : 0) + (filled ? 1 : 0);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const Glyph g = glyphFor(kind, open, filled);
        QPainterPath path = SvgPathData::parse(g.data);
        // Under this rule an area enclosed twice stays empty, so the parts of a filled glyph
        // should not overlap. Stroked glyphs are not affected.
        path.setFillRule(Qt::OddEvenFill);
        it = cache.insert(key, {path, g.fill});
    }
    *fill = it->second;
    return it->first;
}

} // namespace

const GroupColorSwatch* fileKindMarker(FileKind kind)
{
    switch (kind) {
    case FileKind::folder:
        return groupColorSwatch("blue");
    case FileKind::code:
        return groupColorSwatch("violet");
    case FileKind::script:
        return groupColorSwatch("teal");
    case FileKind::data:
        return groupColorSwatch("slate");
    case FileKind::markup:
    case FileKind::document:
        return groupColorSwatch("brown");
    case FileKind::style:
        return groupColorSwatch("rose");
    case FileKind::image:
    case FileKind::audio:
    case FileKind::video:
        return groupColorSwatch("orange");
    case FileKind::archive:
    case FileKind::executable:
        return groupColorSwatch("graphite");
    case FileKind::symlink:
    case FileKind::text:
    case FileKind::other:
        return nullptr;
    }
    return nullptr;
}

QColor fileKindColor(const FileKindInfo& info, const QmColors& colors)
{
    const GroupColorSwatch* marker = fileKindMarker(info.kind);
    // The null test also guards the dereference below. A hidden folder has the blue marker but
    // still comes out muted.
    if (marker == nullptr || info.hidden) {
        return colors.inkMuted;
    }
    return groupColorOf(*marker, colors);
}

void paintFileKindGlyph(QPainter& painter, const QRectF& rect, FileKind kind, bool open,
                        bool filled, const QColor& color)
{
    bool fill = false;
    const QPainterPath& path = glyphPath(kind, open, filled, &fill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // `true` combines the grid's transform with the one already set, so the glyph keeps any offset
    // or scale of the caller; save() and restore() keep these changes from leaking back.
    painter.setTransform(viewBox24Transform(rect), true);
    if (fill) {
        painter.fillPath(path, color);
    } else {
        // The width is in grid units and scales with the glyph: in a 14-pixel square it is 1.6 *
        // 14 / 24, about 0.93 pixels.
        QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    painter.restore();
}

FileKindIcon::FileKindIcon(Entry entry, int size, bool open, bool filled, QWidget* parent)
    : QWidget(parent), size_(size), open_(open), filled_(filled)
{
    markAsAccessibleImage(this);
    setFixedSize(size, size);
    // Goes through setEntry so that the kind and the accessible name are set before the first
    // paint.
    setEntry(std::move(entry));
}

void FileKindIcon::setEntry(Entry entry)
{
    entry_ = std::move(entry);
    // Reads the member because the parameter has just been moved from. The kind is worked out here
    // rather than in paintEvent, so each change of entry has to come through this method.
    info_ = FileKinds::classify(entry_.isDirectory, entry_.isLink, entry_.permissions, entry_.name);
    setAccessibleName(enumNameQ(info_.kind));
    update();
}

void FileKindIcon::setOpen(bool open)
{
    // Repaints only on a real change. The state is kept for any kind, so it applies once a folder
    // is set later.
    if (open != open_) {
        open_ = open;
        update();
    }
}

void FileKindIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The theme's colours are looked up at each paint and not stored, so a repaint is enough to
    // pick up new ones.
    paintFileKindGlyph(painter, QRectF(rect()), info_.kind, open_, filled_,
                       fileKindColor(info_, qm(this).colors));
}

} // namespace qm
