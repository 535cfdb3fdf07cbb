#include "ssh/ssh_log.h"

#include "core/coded_exception.h"

namespace qm {

Q_LOGGING_CATEGORY(lcSsh, "quillmere.ssh", QtCriticalMsg)

QString loggableFailure(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const CodedException& e) {
        return e.toString();
    } catch (const std::exception&) {
        return QStringLiteral("an error without a code");
    } catch (...) {
        return QStringLiteral("an exception of no standard type");
    }
    return QStringLiteral("no error");
}

} // namespace qm
