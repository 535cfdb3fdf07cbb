#pragma once

#include <QByteArray>
#include <QString>

namespace qm {

// A file read by the program: its name without folder and its whole content.
struct PickedTextFile {
    QString name;
    QByteArray bytes;
    // The content as UTF-8, malformed sequences replaced.
    QString text() const { return QString::fromUtf8(bytes); }
};

} // namespace qm
