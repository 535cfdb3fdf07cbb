/*
 * Defines the logging categories and turns the exception being handled into one short warning
 * line, worded by the type of that exception.
 */
#include "core/log_categories.h"

#include "core/held_error.h"
#include "core/json.h"

#include <exception>

namespace qm {

Q_LOGGING_CATEGORY(lcCore, "quillmere.core", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcSsh, "quillmere.ssh", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcLinks, "quillmere.links", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcRelay, "quillmere.relay", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcWeb, "quillmere.web", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcUpdate, "quillmere.update", QtCriticalMsg)

namespace {

QString failureText(const std::exception_ptr& failure)
{
    // When no standard error is held, the cast of the null pointer stays null and the text becomes
    // "unknown". The library's numeric id is enough to tell JSON errors apart: nesting too deep
    // gives "json error 406".
    if (const auto* json = dynamic_cast<const Json::exception*>(heldError(failure))) {
        return QStringLiteral("json error ") + QString::number(json->id);
    }
    // CodedException::what() is already "Class(code)", without the message.
    return whatOf(failure, QStringLiteral("unknown"));
}

} // namespace

void logCaughtFailure(const QLoggingCategory& category, const char* step)
{
    if (!category.isWarningEnabled()) {
        return;
    }
    const QString text = failureText(std::current_exception());
    qCWarning(category).noquote() << step << "failed:" << text;
}

} // namespace qm
