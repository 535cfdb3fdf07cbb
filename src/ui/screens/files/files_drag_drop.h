#pragma once

// Dragging in a files pane: rows dragged onto folder rows (or crumbs) move there, and files
// dragged from the desktop over the listing go into the folder row under them or the shown
// folder. Follows both drags, lights the folder a drop would land in, and shows the drop hint.

#include "core/contracts/pane_sftp_browser.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

class QMimeData;
class QPropertyAnimation;
class QStackedLayout;
class QVariantAnimation;

namespace qm {

class FilesFolder;
template <typename T>
class QmDenseList;

// The paths of rows dragged inside a pane; none for any other drag.
QStringList filesDraggedPaths(const QMimeData* data);

class FilesDragDrop : public QObject {
    Q_OBJECT
public:
    // Follows the drags over `list` (shown in `area`, laid out on `areaHost`) of `folder`;
    // `alive` turns false when the pane goes. A child of the pane (its animations are found
    // there), deleted by the pane before its widgets.
    FilesDragDrop(QWidget& pane, const FilesFolder& folder, QmDenseList<PaneSftpEntry>* list, QStackedLayout* area,
                  QWidget* areaHost, std::shared_ptr<bool> alive);
    ~FilesDragDrop() override;

    // A folder row takes dragged paths that hold neither the folder nor anything it lies in.
    static bool folderAccepts(const QString& folder, const QStringList& paths);
    // A crumb takes dragged paths unless the crumb lies in one of them.
    static bool crumbAccepts(const QString& crumb, const QStringList& paths);

    // The folder row under a drag of rows, or none.
    std::optional<QString> dragTarget() const { return dragTarget_; }
    bool isBeingDragged(const QString& path) const { return draggedPaths_.contains(path); }
    // How lit a folder row is under a drag, from 0 to 1: the row a drag is over fades in, the one
    // it left fades out.
    qreal folderHighlight(const QString& path) const;

    // Files dragged from the desktop.
    bool dragging() const { return dragging_; }
    std::optional<QString> dropFolder() const { return dropFolder_; }
    QWidget* dropHint() const { return dropHint_; }
    // The folder row (drawn and laid out) that holds a point of the screen, or none.
    std::optional<QString> folderUnder(QPointF globalPosition) const;
    // Whether a point of the screen lies over the listing while it shows.
    bool overArea(QPointF globalPosition) const;
    void dragEntered(QPointF globalPosition);
    void dragUpdated(QPointF globalPosition);
    void dragExited();
    // A desktop drop at a point: the folder row under it when the drop lands on the listing.
    void dropAt(QPointF globalPosition) { dropFolder_ = folderUnder(globalPosition); }
    // The drag ended in a drop: answers the folder it goes into and forgets the drag.
    QString endDrop();
    // Lays the hint over the listing (shown while desktop files are over free space).
    void placeDropHint();

Q_SIGNALS:
    // Rows dragged inside the pane were dropped on a folder row that takes them.
    void rowsDropped(QStringList paths, QString folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FolderFade {
        QString path;
        QVariantAnimation* animation = nullptr;
    };

    // The lit folder follows the drag target (or the desktop drop folder); repaints the list.
    void followHighlight();
    void startRowDrag(const PaneSftpEntry& entry);
    std::optional<PaneSftpEntry> folderRowAt(QPoint viewportPosition) const;
    bool viewportEvent(QEvent* event);

    QWidget& pane_;
    const FilesFolder& folder_;
    QmDenseList<PaneSftpEntry>* list_;
    QWidget* viewport_;
    QStackedLayout* area_;
    QWidget* areaHost_;
    std::shared_ptr<bool> alive_;
    QWidget* dropHint_ = nullptr;
    bool hintShown_ = false;
    QPropertyAnimation* hintFade_ = nullptr;
    bool dragging_ = false;
    std::optional<QString> dropFolder_;
    std::optional<QString> dragTarget_;
    FolderFade fadeIn_;
    FolderFade fadeOut_;
    QSet<QString> draggedPaths_; // rows of a drag started here, while it runs
    QPoint pressAt_;
    std::optional<PaneSftpEntry> pressed_;
};

} // namespace qm
