#pragma once

#include <QFile>
#include <QList>
#include <QByteArray>

namespace qm::test {

// Resident memory of this process, from /proc (0 when it cannot be read).
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

} // namespace qm::test
