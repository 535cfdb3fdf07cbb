/*
 * Finds out whether a key exists by reading its value, then wipes that copy before answering.
 */
#include "platform/secure_storage.h"

#include "core/secret_bytes.h"

namespace qm {

QCoro::Task<bool> SecureStorage::containsKey(QString key)
{
    auto value = co_await read(std::move(key));
    if (!value) {
        co_return false;
    }
    wipe(*value);
    co_return true;
}

} // namespace qm
