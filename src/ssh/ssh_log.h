#pragma once

// The SSH layer's log: off unless QT_LOGGING_RULES turns "quillmere.ssh" on. Lines name what
// failed, never a key, password or the bytes of a request.

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace qm {

Q_DECLARE_LOGGING_CATEGORY(lcSsh)

// What an error says of itself that is safe to log: a coded error's class and code, else only
// that it was some other error (outside texts may quote what they were handed).
QString loggableFailure(const std::exception_ptr& error);

} // namespace qm
