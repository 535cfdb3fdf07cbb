#pragma once

#include "platform/secure_storage.h"

#include <chrono>
#include <memory>

namespace qm {

// Secure storage as the start of the program sees it: a keyring that is locked or hung may keep a
// call open for as long as its own dialog waits, and the first window must not wait with it. Until
// `endStart`, a call the store has not answered within the limit fails with
// `SecureStorageException` "unavailable" (the store goes on with it; a late answer is wiped and
// dropped). After `endStart` every call waits as long as the store takes.
class StartBoundSecureStorage final : public SecureStorage {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{3000};

    StartBoundSecureStorage(std::shared_ptr<SecureStorage> inner, std::chrono::milliseconds limit = kDefaultLimit);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void endStart() { starting_ = false; }
    bool starting() const { return starting_; }

private:
    std::shared_ptr<SecureStorage> inner_;
    std::chrono::milliseconds limit_;
    bool starting_ = true;
};

} // namespace qm
