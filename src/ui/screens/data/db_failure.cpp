/*
 * Picks the wording for a failed call, preferring the database exception's own over the general
 * text.
 */
#include "ui/screens/data/db_failure.h"

#include "core/held_error.h"
#include "core/contracts/db_session.h"

namespace qm {

QString dbFailureWords(const Failure& failure)
{
    if (const auto* db = failure.as<DbException>()) {
        return db->shown();
    }
    return whatOf(failure.error());
}

} // namespace qm
