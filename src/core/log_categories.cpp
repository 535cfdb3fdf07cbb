#include "core/log_categories.h"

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
    if (!failure) {
        return QStringLiteral("unknown");
    }
    try {
        std::rethrow_exception(failure);
    } catch (const Json::exception& e) {
        return QStringLiteral("json error ") + QString::number(e.id);
    } catch (const std::exception& e) {
        // CodedException::what() is already "Class(code)", without the message.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown");
    }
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
