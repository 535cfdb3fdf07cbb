#pragma once

// The program's logging categories, one per engine folder that writes to one. Each is silent by
// default (only critical messages pass) and speaks once the rules turn it on, for example
// QT_LOGGING_RULES="quillmere.ssh.warning=true" or "quillmere.*=true".

#include <QLoggingCategory>

namespace qm {

Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcSsh)
Q_DECLARE_LOGGING_CATEGORY(lcLinks)
Q_DECLARE_LOGGING_CATEGORY(lcRelay)
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

// Inside a catch block: writes one warning line to `category` saying that `step` failed and how.
// A coded error shows its class and code only, a JSON error its kind only (its text may quote the
// document, which can be decrypted), another standard error its what(); never a message.
void logCaughtFailure(const QLoggingCategory& category, const char* step);

} // namespace qm
