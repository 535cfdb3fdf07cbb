#include "ui/kit/ui_log.h"

#include "core/coded_exception.h"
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
    try {
        std::rethrow_exception(failure);
    } catch (const CodedException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return errorTypeName(e);
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

void traceDropped(const char* where, const std::exception_ptr& failure)
{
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
    traceDropped(where, std::current_exception());
}

} // namespace qm
