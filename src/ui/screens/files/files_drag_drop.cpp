/*
 * Follows two separate drags and lights the folder each would land in. Row drags come in through
 * the viewport's event filter: a press remembers a row, a long enough move starts a QDrag, and its
 * drop emits `rowsDropped`. Desktop drags are reported from outside with screen positions, through
 * `dragEntered`, `dragUpdated`, `dragExited` and `dropAt`, until `endDrop` answers the folder and
 * clears the state. Both kinds meet in `followHighlight`, which hands the lit folder over between
 * two fades that `folderHighlight` reads back, while the desktop drag alone also drives the drop
 * hint.
 */
#include "ui/screens/files/files_drag_drop.h"

#include "ui/kit/file_kind_icons.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/files/files_folder.h"
#include "ui/screens/files/files_pane.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace qm {

// Reads back what `startRowDrag` wrote: UTF-8 paths joined by newlines. An empty payload gives an
// empty list, which both accept tests refuse.
QStringList filesDraggedPaths(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(filesDragMimeType))) {
        return {};
    }
    return QString::fromUtf8(data->data(QString::fromLatin1(filesDragMimeType))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

FilesDragDrop::FilesDragDrop(QWidget& pane, const FilesFolder& folder, QmDenseList<PaneSftpEntry>* list,
                             QStackedLayout* area, QWidget* areaHost, std::shared_ptr<bool> alive)
    : QObject(&pane), pane_(pane), folder_(folder), list_(list), viewport_(list->viewport()), area_(area), areaHost_(areaHost), alive_(std::move(alive))
{
    // The filter sees the viewport's events before the viewport does, and Qt delivers drag events
    // only to widgets that accept drops, so both calls are needed.
    viewport_->installEventFilter(this);
    viewport_->setAcceptDrops(true);
    for (FolderFade* fade : {&fadeIn_, &fadeOut_}) {
        fade->animation = new QVariantAnimation(this);
        fade->animation->setEasingCurve(QEasingCurve::OutCubic);
        // A fade step changes no row by itself; it asks for a repaint, and the new strength is
        // read through `folderHighlight`. With the viewport as context, the connection ends when
        // the viewport goes.
        connect(fade->animation, &QVariantAnimation::valueChanged, viewport_, [viewport = viewport_] { viewport->update(); });
    }
    fadeIn_.animation->setObjectName(QStringLiteral("files-folder-fade-in"));
    fadeOut_.animation->setObjectName(QStringLiteral("files-folder-fade-out"));
    areaHost_->installEventFilter(this);

    // Laid over the listing while desktop files are dragged over free space; clicks go through.
    dropHint_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.body(); }, areaHost_);
    dropHint_->setObjectName(QStringLiteral("files-drop-hint"));
    dropHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    static_cast<QLabel*>(dropHint_)->setAlignment(Qt::AlignCenter);
    dropHint_->hide();
}

FilesDragDrop::~FilesDragDrop()
{
    // Both widgets must still exist here, which is why this object has to be deleted before them.
    viewport_->removeEventFilter(this);
    areaHost_->removeEventFilter(this);
}

// Dragging /a/b onto /a/b/c is refused, since a folder can't move into itself, and so is dropping
// /a/b on its own row. One refused path refuses the whole drag.
bool FilesDragDrop::folderAccepts(const QString& folder, const QStringList& paths)
{
    if (paths.isEmpty() || paths.contains(folder)) {
        return false;
    }
    return std::none_of(paths.begin(), paths.end(), [&](const QString& p) { return SftpPaths::isWithin(folder, p); });
}

// Unlike `folderAccepts`, this has no test of its own for a crumb that is itself among the paths;
// `isWithin` alone decides that case.
bool FilesDragDrop::crumbAccepts(const QString& crumb, const QStringList& paths)
{
    return !paths.isEmpty() &&
           std::none_of(paths.begin(), paths.end(), [&](const QString& p) { return SftpPaths::isWithin(crumb, p); });
}

// The first item row holding the point decides, so a file row answers none. The entry is returned
// by value and stays usable if the listing changes afterwards.
std::optional<PaneSftpEntry> FilesDragDrop::folderRowAt(QPoint viewportPosition) const
{
    const auto& rows = list_->entries();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[i].isGroup || !list_->entryRect(i).contains(viewportPosition)) {
            continue;
        }
        const PaneSftpEntry& e = list_->itemOf(rows[i]);
        return e.isDirectory ? std::optional<PaneSftpEntry>(e) : std::nullopt;
    }
    return std::nullopt;
}

// Answers none while another page of the stacked area is shown. The viewport test keeps a row
// rectangle that reaches past the visible part from matching a point outside it.
std::optional<QString> FilesDragDrop::folderUnder(QPointF globalPosition) const
{
    if (area_->currentWidget() != list_ || !list_->isVisible()) {
        return std::nullopt;
    }
    const QPoint local = viewport_->mapFromGlobal(globalPosition.toPoint());
    if (!viewport_->rect().contains(local)) {
        return std::nullopt;
    }
    const std::optional<PaneSftpEntry> row = folderRowAt(local);
    return row ? std::optional<QString>(row->path) : std::nullopt;
}

bool FilesDragDrop::overArea(QPointF globalPosition) const
{
    // Hidden too while the pane shows its trash.
    if (!areaHost_->isVisible()) {
        return false;
    }
    return QRect(areaHost_->mapToGlobal(QPoint(0, 0)), areaHost_->size()).contains(globalPosition.toPoint());
}

// Called on each step of a desktop drag and on each resize of the area. Text, place and colours
// are renewed whenever the hint should show, but a fade starts only when showing turns on or off.
void FilesDragDrop::placeDropHint()
{
    // Over a folder row the row itself is lit, so the hint gives way to it.
    const bool show = dragging_ && !dropFolder_;
    if (show) {
        static_cast<QLabel*>(dropHint_)->setText(kitL10n(&pane_).filesDropHere(folder_.path()));
        dropHint_->setGeometry(areaHost_->rect().adjusted(8, 8, -8, -8));
        const Qm t = qm(&pane_);
        QColor fill = t.colors.background;
        fill.setAlphaF(0.85);
        dropHint_->setStyleSheet(QStringLiteral("QLabel#files-drop-hint { background: %1; border: 1.5px solid %2; "
                                                "border-radius: 6px; color: %3; }")
                                     .arg(fill.name(QColor::HexArgb), t.colors.ink.name(), t.colors.ink.name()));
        dropHint_->raise();
    }
    // Without this return each drag move would restart the fade.
    if (show == hintShown_) {
        return;
    }
    hintShown_ = show;
    // Fades in and out (at once under reduced motion).
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(dropHint_->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(dropHint_);
        dropHint_->setGraphicsEffect(effect);
    }
    const int ms = qm(&pane_).motion.duration(160);
    // An old fade-out left running would hide a hint that has just been asked for again, because
    // its finished handler captured `show` as false.
    if (hintFade_ != nullptr) {
        hintFade_->stop();
        delete hintFade_;
        hintFade_ = nullptr;
    }
    // Opacity goes back to 1 here, as an earlier fade may have left the effect partly transparent.
    if (ms <= 0) {
        effect->setOpacity(1.0);
        dropHint_->setVisible(show);
        return;
    }
    const bool wasVisible = dropHint_->isVisible();
    dropHint_->show();
    hintFade_ = new QPropertyAnimation(effect, "opacity", this);
    hintFade_->setDuration(ms);
    hintFade_->setEasingCurve(QEasingCurve::OutCubic);
    // A fade that turns round midway goes on from the opacity reached: a hint fading out at 0.4
    // comes back from 0.4 to 1. A hidden hint starts from 0.
    hintFade_->setStartValue(wasVisible ? effect->opacity() : 0.0);
    hintFade_->setEndValue(show ? 1.0 : 0.0);
    connect(hintFade_, &QPropertyAnimation::finished, dropHint_, [hint = dropHint_, show] {
        if (!show) {
            hint->hide();
        }
    });
    hintFade_->start();
}

// An empty fade path means no folder, so it never matches a row. A folder in neither fade gets 0.
qreal FilesDragDrop::folderHighlight(const QString& path) const
{
    qreal lit = 0;
    for (const FolderFade* fade : {&fadeIn_, &fadeOut_}) {
        if (fade->animation != nullptr && !fade->path.isEmpty() && fade->path == path) {
            lit = std::max(lit, fade->animation->currentValue().toReal());
        }
    }
    return lit;
}

// A row drag's target wins over the desktop drop folder, and an empty string stands for neither.
// Moving from /a, lit to 0.6, to /b fades /a from 0.6 to 0 and /b from 0 to 1.
void FilesDragDrop::followHighlight()
{
    const QString now = dragTarget_.value_or(dropFolder_.value_or(QString()));
    if (now != fadeIn_.path) {
        const int ms = qm(&pane_).motion.duration(160);
        // The lit row fades out from where it is; the new one fades in from where it was.
        const qreal from = folderHighlight(now);
        // `from` had to be read before this point, because the fade-out slot may hold the very
        // folder now entered and is overwritten here. Back on a row that had faded to 0.3, the
        // light rises from 0.3. With two slots, a third folder's remaining glow is dropped at
        // once.
        fadeOut_.animation->stop();
        fadeOut_.path = fadeIn_.path;
        fadeOut_.animation->setDuration(ms);
        fadeOut_.animation->setStartValue(fadeIn_.animation->currentValue().toReal());
        fadeOut_.animation->setEndValue(0.0);
        fadeIn_.animation->stop();
        fadeIn_.path = now;
        fadeIn_.animation->setDuration(ms);
        fadeIn_.animation->setStartValue(from);
        fadeIn_.animation->setEndValue(1.0);
        for (FolderFade* fade : {&fadeOut_, &fadeIn_}) {
            // Without motion the fades never start. Making the start value equal to the end value
            // puts `currentValue` in its final state at once.
            if (ms <= 0) {
                fade->animation->setCurrentTime(0);
                fade->animation->setStartValue(fade->animation->endValue());
            } else {
                fade->animation->start();
            }
        }
    }
    // Runs even when the lit folder is unchanged: `startRowDrag` relies on it to repaint after
    // clearing `draggedPaths_`.
    viewport_->update();
}

void FilesDragDrop::dragEntered(QPointF globalPosition)
{
    if (!overArea(globalPosition)) {
        return;
    }
    // Set before `dragUpdated`, which then sees no change of state and goes straight to looking up
    // the folder row.
    dragging_ = true;
    dragUpdated(globalPosition);
    placeDropHint();
}

// Follows a drag that crosses the edge of the listing in either direction, so `dragging_` can turn
// true here without a new `dragEntered`.
void FilesDragDrop::dragUpdated(QPointF globalPosition)
{
    const bool over = overArea(globalPosition);
    if (over != dragging_) {
        // The window's drag left the listing (or came back to it).
        dragging_ = over;
        if (!over) {
            dropFolder_.reset();
        }
        followHighlight();
    }
    if (dragging_) {
        const std::optional<QString> f = folderUnder(globalPosition);
        if (f != dropFolder_) {
            dropFolder_ = f;
            followHighlight();
        }
    }
    placeDropHint();
}

void FilesDragDrop::dragExited()
{
    dragging_ = false;
    dropFolder_.reset();
    followHighlight();
    placeDropHint();
}

// The target is read before the state is cleared. Over free space, or with no folder row known, it
// is the folder shown; a `dropAt` called just before settles which row counts.
QString FilesDragDrop::endDrop()
{
    const QString target = dropFolder_.value_or(folder_.path());
    dragging_ = false;
    dropFolder_.reset();
    followHighlight();
    placeDropHint();
    return target;
}

void FilesDragDrop::startRowDrag(const PaneSftpEntry& entry)
{
    const QStringList paths = folder_.dragPathsFor(entry);
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(filesDragMimeType), paths.join(QLatin1Char('\n')).toUtf8());
    // The chip under the pointer: the kind's icon and the name, in a rounded bordered box.
    const Qm t = qm(&pane_);
    QFont mono = t.type.mono().font;
    mono.setPixelSize(t.touch() ? 13 : 12);
    const QFontMetrics fm(mono);
    const QString name = fm.elidedText(entry.name, Qt::ElideMiddle, 240);
    // Left margin 10, icon 13, gap 8, text, right margin 12: a name 100 wide gives a chip of 143
    // by 28. The text is drawn from 31, which is 10 + 13 + 8, so these numbers must change
    // together.
    const QSize size(10 + 13 + 8 + fm.horizontalAdvance(name) + 12, 28);
    const qreal dpr = pane_.devicePixelRatioF();
    // The pixmap is sized in device pixels and drawn in logical ones: at a ratio of 2, a chip of
    // 143 by 28 holds 286 by 56 pixels.
    QPixmap chip(size * dpr);
    chip.setDevicePixelRatio(dpr);
    chip.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // drag takes it.
        QPainter p(&chip);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.colors.line, 1));
        p.setBrush(t.colors.raised);
        // The half-pixel inset centres the one-pixel border on whole pixels, so it stays sharp and
        // isn't cut at the edge.
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
        const FileKindInfo info = FileKinds::classify(entry.isDirectory, entry.isLink, entry.modeText, entry.name);
        paintFileKindGlyph(p, QRectF(10, (size.height() - 13) / 2.0, 13, 13), info.kind, false, false,
                           fileKindColor(info, t.colors));
        p.setFont(mono);
        p.setPen(t.colors.ink);
        p.drawText(QRectF(31, 0, size.width() - 31, size.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    auto* drag = new QDrag(viewport_);
    drag->setMimeData(data);
    drag->setPixmap(chip);
    drag->setHotSpot(QPoint(0, 0));
    // The drag runs a nested event loop, in which the session workspace may delete this pane.
    const std::shared_ptr<bool> alive = alive_;
    // Filled before `exec`, so that `isBeingDragged` answers true for these rows throughout the
    // drag.
    draggedPaths_ = QSet<QString>(paths.begin(), paths.end());
    viewport_->update();
    drag->exec(Qt::MoveAction);
    // Once the pane is gone this object is gone too, so only the local copy of the flag may be
    // read here, not a member.
    if (!*alive) {
        return;
    }
    draggedPaths_.clear();
    // The drag may have ended anywhere, so the target is cleared here whatever events came before.
    dragTarget_.reset();
    followHighlight();
}

bool FilesDragDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == areaHost_ && event->type() == QEvent::Resize) {
        placeDropHint();
        return false;
    }
    if (watched == viewport_) {
        return viewportEvent(event);
    }
    return false;
}

// Presses, releases and short moves return false and still reach the list, so clicks keep working.
// Drag events return true and stop here.
bool FilesDragDrop::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        pressed_.reset();
        // On touch no press is remembered, so no row drag can start.
        if (mouse->button() == Qt::LeftButton && !qm(&pane_).touch()) {
            const auto& rows = list_->entries();
            for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
                if (!rows[i].isGroup && list_->entryRect(i).contains(mouse->position().toPoint())) {
                    // A copy of the entry rather than its index, so a listing that changes before
                    // the move can't swap the dragged row.
                    pressed_ = list_->itemOf(rows[i]);
                    pressAt_ = mouse->position().toPoint();
                    break;
                }
            }
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 4
        // down begins the drag.
        if (pressed_ && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            // Copied and cleared first, because `startRowDrag` runs an event loop that can
            // re-enter this method or delete this object. Nothing after the call touches a member.
            const PaneSftpEntry entry = *pressed_;
            pressed_.reset();
            startRowDrag(entry);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: pressed_.reset(); return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const QStringList paths = filesDraggedPaths(drag->mimeData());
        const std::optional<PaneSftpEntry> row = folderRowAt(drag->position().toPoint());
        std::optional<QString> target;
        if (row && folderAccepts(row->path, paths)) {
            target = row->path;
        }
        if (target != dragTarget_) {
            dragTarget_ = target;
            followHighlight();
        }
        // Qt sends no further moves to a widget that refused the enter, so rows are accepted here
        // even over a file. Drags without row paths fall through and are ignored.
        if (event->type() == QEvent::DragEnter && !paths.isEmpty()) {
            drag->acceptProposedAction(); // moves within the list are followed row by row
        } else if (target) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        dragTarget_.reset();
        followHighlight();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = filesDraggedPaths(drop->mimeData());
        // Looked up again from the drop point rather than taken from `dragTarget_`. As a copy,
        // `row` stays valid whatever the receivers of `rowsDropped` do to the listing.
        const std::optional<PaneSftpEntry> row = folderRowAt(drop->position().toPoint());
        dragTarget_.reset();
        followHighlight();
        if (row && folderAccepts(row->path, paths)) {
            drop->acceptProposedAction();
            Q_EMIT rowsDropped(paths, row->path);
        } else {
            drop->ignore();
        }
        return true;
    }
    default: return false;
    }
}

} // namespace qm
