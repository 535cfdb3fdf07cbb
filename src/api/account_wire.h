#pragma once

// Small pieces of the account service's requests shared by its source files.

#include "core/crypto/kdf.h"
#include "core/json.h"
#include "core/secret_bytes.h"

#include <QByteArray>
#include <QString>

#include <utility>

namespace qm::account_wire {

// The bytes as base64 text; the temporary copy is wiped.
QString base64Of(const SecretBytes& bytes);
// The KDF parameters and salt of a prelogin answer; an unreadable answer is a protocol failure.
std::pair<KdfParams, QByteArray> preloginParameters(const Json& answer);
// Parameters below the master minimum are refused as "validation_failed".
void requireMasterMinimum(const KdfParams& params);

// `text` as one path segment, percent-encoded; an empty text, "." or ".." (which would name
// another path) is refused as "validation_failed".
QString pathSegment(const QString& text);

} // namespace qm::account_wire
