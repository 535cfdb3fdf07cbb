/*
 * Defines the lcWeb category with critical as its default threshold.
 */
#include "web/web_log.h"

namespace qm {

Q_LOGGING_CATEGORY(lcWeb, "quillmere.web", QtCriticalMsg)

} // namespace qm
