/*
 * Watches a widget's drag events through an event filter and reports them as signals with global
 * positions. An enter event carrying local files starts a drag; the move, leave and drop events
 * are consumed only while that flag is set, and otherwise go on to the widget. Leave and drop both
 * clear it.
 */
#include "ui/kit/platform/widget_file_drop.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

namespace qm {
namespace {

QList<DroppedFile> localFiles(const QMimeData* mime)
{
    QList<DroppedFile> files;
    if (!mime || !mime->hasUrls()) {
        return files;
    }
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        DroppedFile file{url.toLocalFile(), std::nullopt, std::nullopt};
        const QFileInfo info(file.path);
        // A folder is kept in the list as well, but without a size.
        if (info.isFile()) {
            file.size = info.size();
        }
        files.append(std::move(file));
    }
    return files;
}

} // namespace

WidgetFileDropSource::WidgetFileDropSource(QWidget* target, QObject* parent) : FileDropSource(parent), target_(target)
{
    target_->setAcceptDrops(true);
    target_->installEventFilter(this);
}

bool WidgetFileDropSource::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target_) {
        return FileDropSource::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // Returning false without accepting leaves the event to the widget, and the flag stays as
        // it was, so a text drag isn't claimed here.
        if (localFiles(drag->mimeData()).isEmpty()) {
            return false;
        }
        drag->acceptProposedAction();
        dragging_ = true;
        Q_EMIT dragEntered(target_->mapToGlobal(drag->position()));
        return true;
    }
    case QEvent::DragMove: {
        if (!dragging_) {
            return false;
        }
        auto* drag = static_cast<QDragMoveEvent*>(event);
        drag->acceptProposedAction();
        Q_EMIT dragMoved(target_->mapToGlobal(drag->position()));
        return true;
    }
    case QEvent::DragLeave:
        if (!dragging_) {
            return false;
        }
        dragging_ = false;
        Q_EMIT dragExited();
        return true;
    case QEvent::Drop: {
        if (!dragging_) {
            return false;
        }
        // Cleared before the signal goes out, so a handler that runs a nested event loop doesn't
        // leave the drag marked as active.
        dragging_ = false;
        auto* drop = static_cast<QDropEvent*>(event);
        drop->acceptProposedAction();
        Q_EMIT dropped(localFiles(drop->mimeData()), target_->mapToGlobal(drop->position()));
        return true;
    }
    default:
        return false;
    }
}

} // namespace qm
