#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

#include "wait.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <utility>

namespace qm::test {

// Whole contents of a file, empty when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString readText(const QString& path)
{
    return QString::fromUtf8(readAll(path));
}

// Replaces a file's contents, failing the test when it cannot be written.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every entry under `folder` by its path relative to it, with the bytes of each file (an empty text
// for a folder or a link): what a byte-for-byte comparison of a folder tree takes.
inline QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool file = it.fileInfo().isFile() && !it.fileInfo().isSymLink();
        files.insert(QDir(folder).relativeFilePath(path), file ? readAll(path) : QByteArray());
    }
    return files;
}

// That tree once it has stopped changing: two looks `quietMs` apart agree. Fails the test when it
// still changes after `timeoutMs`.
inline QMap<QString, QByteArray> settledFilesUnder(const QString& folder, int quietMs = 300, int timeoutMs = 10000)
{
    QMap<QString, QByteArray> last = filesUnder(folder);
    const bool settled = waitUntil(
        [&] {
            const QDeadlineTimer pause(quietMs);
            waitUntil([&] { return pause.hasExpired(); }, quietMs * 2);
            QMap<QString, QByteArray> next = filesUnder(folder);
            const bool same = next == last;
            last = std::move(next);
            return same;
        },
        timeoutMs);
    EXPECT_TRUE(settled) << "still changing: " << folder.toStdString();
    return last;
}

} // namespace qm::test
