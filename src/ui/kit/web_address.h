#pragma once

// Whether typed text names a web page, and the address the browser opens for it.

#include <QString>

namespace qm {

// "http(s)://…" in any case, or a host part that is "localhost", a dotted quad or a dotted name
// whose last label has at least two letters; never text with blanks.
bool looksLikeWebAddress(const QString& text);

// Text with a scheme stays as it is; local hosts get "http://", other hosts "https://". Only
// meaningful for text that `looksLikeWebAddress` accepts.
QString normalizeUrlInput(const QString& text);

} // namespace qm
