/*
 * Logs failures that are deliberately dropped, each overload passing its failure on to the one
 * that takes an exception pointer.
 */
#include "ui/kit/ui_log.h"

#include "core/coded_exception.h"
#include "core/held_error.h"
#include "core/error_type_name.h"
#include "ui/kit/error_text.h"

namespace qm {

Q_LOGGING_CATEGORY(lcUi, "quillmere.ui", QtCriticalMsg)

namespace {

QString failureName(const std::exception_ptr& failure)
{
    if (!failure) {
        return QStringLiteral("no failure");
    }
    const std::exception* error = heldError(failure);
    if (error == nullptr) {
        return QStringLiteral("unknown failure");
    }
    // Other exceptions give only their type name, so their message text never reaches the log.
    const auto* coded = dynamic_cast<const CodedException*>(error);
    return coded ? coded->toString() : errorTypeName(*error);
}

} // namespace

void traceDropped(const char* where, const std::exception_ptr& failure)
{
    // Checked first, so the failure isn't inspected while the category is off.
    if (lcUi().isWarningEnabled()) {
        qCWarning(lcUi).noquote() << QString::fromUtf8(where) + QStringLiteral(": ") + failureName(failure);
    }
}

void traceDropped(const char* where, const Failure& failure)
{
    traceDropped(where, failure.error());
}

void traceDropped(const char* where)
{
    // Outside a `catch` the pointer is null and the line reads "no failure".
    traceDropped(where, std::current_exception());
}

} // namespace qm
