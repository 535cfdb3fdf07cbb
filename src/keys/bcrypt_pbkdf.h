#pragma once

// The key derivation that OpenSSH uses for passphrase-protected private key files
// ("bcrypt" in the file's kdf field): PBKDF2-like rounds over a bcrypt hash of SHA-512 digests,
// with the output bytes spread across the blocks.

#include "core/secret_bytes.h"

#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace qm {

// `length` bytes of key material; none when the arguments are out of range (an empty passphrase
// or salt, no rounds, more than 1024 bytes asked for).
std::optional<SecretBytes> bcryptPbkdf(QByteArrayView passphrase, QByteArrayView salt, std::uint32_t rounds,
                                       std::size_t length);

} // namespace qm
