#pragma once

// Reading files named from outside (picked by the user, opened by the desktop, or the vault's
// own file): a FIFO or a device under such a name would block the reader for ever or hand it
// endless bytes, and a huge file would fill the memory.

#include "core/coded_exception.h"
#include "core/error_codes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace qm {

// Codes: "not_a_file" (a FIFO, device, socket or folder, after following links), "too_large"
// (more than the limit given), "unreadable" (the system's error is in the message).
QM_TYPED_CODED_EXCEPTION(FileReadException, FileReadError);

// The whole content of the regular file at `path` (links followed), at most `maxBytes` bytes.
// Nothing but a regular file is ever opened, and the opening never blocks; a file found larger
// than `maxBytes`, before or while reading, is refused. Throws FileReadException.
QByteArray readRegularFile(const QString& path, qint64 maxBytes);

// The same on a worker thread, for callers on the interface's thread (a slow disk or a network
// folder must not freeze the window).
QCoro::Task<QByteArray> readRegularFileInBackground(QString path, qint64 maxBytes);

} // namespace qm
