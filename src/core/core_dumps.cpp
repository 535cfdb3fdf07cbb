/*
 * Applies two independent process-wide limits against core dumps, attempting the second even when
 * the first fails.
 */
#include "core/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace qm {

bool disableCoreDumps() noexcept
{
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

} // namespace qm
