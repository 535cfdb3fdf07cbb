#pragma once

// Byte helpers shared by every routine that handles keys.

#include "core/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <initializer_list>

namespace qm {

// Initialises libsodium once per process; safe to call from any thread.
void ensureSodium();

// `n` bytes from the operating system's secure random source.
SecretBytes randomBytes(std::size_t n);

// False when the lengths differ; otherwise compares every byte without an early exit.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);
bool constantTimeEquals(const SecretBytes& a, const SecretBytes& b);

// Sets every byte to 0 and keeps the length; does nothing for none.
void zeroBytes(QByteArray* bytes);
void zeroBytes(SecretBytes* bytes);

// All parts in list order, in one array.
QByteArray concatBytes(std::initializer_list<QByteArrayView> parts);

// A read-only view of secret bytes, for APIs that take views. It must not outlive `bytes`.
inline QByteArrayView byteView(const SecretBytes& bytes)
{
    return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace qm
