#pragma once

// The interface's logging category: off by default, turned on with
// QT_LOGGING_RULES="quillmere.ui.warning=true". A failure the interface drops on purpose (a
// best-effort call, an outcome nobody waits for any more) leaves one line there, so that a fault
// behind a silent screen can still be found.

#include <QLoggingCategory>

#include <exception>

namespace qm {

class Failure;

Q_DECLARE_LOGGING_CATEGORY(lcUi)

// Writes "<where>: <failure>" to the category. The failure is named by its class and code only
// (a coded failure's `what()`), or by its type: messages may carry outside text or secrets.
void traceDropped(const char* where, const std::exception_ptr& failure);
void traceDropped(const char* where, const Failure& failure);

// The same for the failure being handled (inside a `catch`).
void traceDropped(const char* where);

} // namespace qm
