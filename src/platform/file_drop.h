#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <optional>

namespace qm {

// A file dragged from the desktop and dropped on the window.
struct DroppedFile {
    QString path;
    std::optional<qint64> size;
    std::optional<QByteArray> bytes;
};

// Files dragged from the operating system onto the window. Positions are in screen coordinates.
class FileDropSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void dragEntered(QPointF position);
    void dragMoved(QPointF position);
    void dragExited();
    void dropped(const QList<qm::DroppedFile>& files, QPointF position);
};

// Drop source of tests: the helpers send what a desktop drag would.
class FakeFileDropSource : public FileDropSource {
    Q_OBJECT
public:
    using FileDropSource::FileDropSource;

    void enter(QPointF position) { Q_EMIT dragEntered(position); }
    void move(QPointF position) { Q_EMIT dragMoved(position); }
    void exit() { Q_EMIT dragExited(); }
    void drop(const QList<DroppedFile>& files, QPointF position) { Q_EMIT dropped(files, position); }
};

} // namespace qm

Q_DECLARE_METATYPE(qm::DroppedFile)
