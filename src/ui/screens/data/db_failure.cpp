#include "ui/screens/data/db_failure.h"

#include "core/contracts/db_session.h"

namespace qm {

QString dbFailureWords(const Failure& failure)
{
    if (const auto* db = failure.as<DbException>()) {
        return db->shown();
    }
    try {
        std::rethrow_exception(failure.error());
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QString();
}

} // namespace qm
