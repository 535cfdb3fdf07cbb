#pragma once

// The web toolkit's log: off unless QT_LOGGING_RULES turns "quillmere.web" on. Lines name what
// failed, never what a page sent.

#include <QLoggingCategory>

namespace qm {

Q_DECLARE_LOGGING_CATEGORY(lcWeb)

} // namespace qm
