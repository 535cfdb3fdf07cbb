#pragma once

// The database client's own glyphs.

#include "ui/kit/qm.h"
#include "ui/kit/qm_icons.h"

#include <QPainter>
#include <QWidget>

namespace qm {

// A grid: one table.
inline QmIcon dbTableIcon()
{
    return QmIcon::stroked(QStringLiteral("M3 5h18v14H3z M3 10h18 M3 14.5h18 M9 10v9"));
}

// A stack of disks: one database.
inline QmIcon dbStorageIcon()
{
    return QmIcon::stroked(QStringLiteral(
        "M4 6c0-1.7 3.6-3 8-3s8 1.3 8 3-3.6 3-8 3-8-1.3-8-3z M4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6 M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3"));
}

} // namespace qm

namespace qm {

inline QmIcon dbFilterIcon()
{
    return QmIcon::stroked(QStringLiteral("M3 5h18l-7 8v6l-4 2v-8z"));
}

inline QmIcon dbRefreshIcon()
{
    return QmIcon::stroked(QStringLiteral("M20 12a8 8 0 1 1-2.3-5.7 M20 4v5h-5"));
}

inline QmIcon dbChevronLeftIcon()
{
    return QmIcon::stroked(QStringLiteral("M15 6l-6 6 6 6"));
}

inline QmIcon dbChevronRightIcon()
{
    return QmIcon::stroked(QStringLiteral("M9 6l6 6-6 6"));
}

inline QmIcon dbLockIcon()
{
    return QmIcon::stroked(QStringLiteral("M6 11h12v9H6z M8 11V8a4 4 0 0 1 8 0v3"));
}

} // namespace qm

namespace qm {

// A glyph in the muted ink, 16 px square, before a name or inside a field.
class DbGlyph : public QWidget {
public:
    DbGlyph(QmIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        icon_.paint(painter, QRectF(rect()), qm(this).colors.inkMuted);
    }

private:
    QmIcon icon_;
};

} // namespace qm
