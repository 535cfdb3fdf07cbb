#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace qm {

// The operating system's store for small secrets (the account state, the quick-unlock key),
// one text value per key. Every call fails with `SecureStorageException` when the store cannot be
// reached; callers choose their own fallback. Values are secrets: callers wipe their copies.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    // The value under `key`, or none when there is no entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores `value` under `key`, replacing an earlier value.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removes the entry; removing a missing entry is not an error.
    virtual QCoro::Task<void> remove(QString key) = 0;
    // Whether an entry exists under `key`.
    virtual QCoro::Task<bool> containsKey(QString key);
};

} // namespace qm
