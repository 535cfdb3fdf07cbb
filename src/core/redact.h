#pragma once

#include <QString>

namespace qm {

inline constexpr auto kSecretMarker = u"[secret]";

// Replaces passwords, tokens and keys (command-line options, environment assignments, HTTP
// headers, URL credentials, well-known token shapes, private-key blocks) by "[secret]".
QString redactSecrets(const QString& text);

// One line, redacted, at most `max` UTF-16 code units followed by "…" when cut.
QString redactAndTruncate(const QString& text, int max = 120);

} // namespace qm
