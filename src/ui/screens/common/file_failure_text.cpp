/*
 * Answers the text that whatOf reads from the error, unchanged.
 */
#include "ui/screens/common/file_failure_text.h"

#include "core/held_error.h"

namespace qm {

QString fileFailureText(const std::exception_ptr& error)
{
    return whatOf(error);
}

} // namespace qm
