#pragma once

#include "core/file_kinds.h"
#include "ui/kit/app_themes.h"
#include "ui/kit/group_colors.h"

#include <QWidget>

#include <optional>

class QPainter;

namespace qm {

// The group colour that marks a kind of file, or none (symlink, text, other).
const GroupColorSwatch* fileKindMarker(FileKind kind);
// `inkMuted` for unmarked kinds and hidden entries, else the marker's colour under `colors`.
QColor fileKindColor(const FileKindInfo& info, const QmColors& colors);

// Draws the glyph of a kind into `rect` (scaled from a 24 x 24 grid).
void paintFileKindGlyph(QPainter& painter, const QRectF& rect, FileKind kind, bool open,
                        bool filled, const QColor& color);

class FileKindIcon : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString name;
        bool isDirectory = false;
        bool isLink = false;
        std::optional<QString> permissions;
    };

    explicit FileKindIcon(Entry entry, int size = 14, bool open = false, bool filled = false,
                          QWidget* parent = nullptr);

    FileKindInfo info() const { return info_; }
    void setEntry(Entry entry);
    void setOpen(bool open);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Entry entry_;
    FileKindInfo info_;
    int size_;
    bool open_;
    bool filled_;
};

} // namespace qm
