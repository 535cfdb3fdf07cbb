#pragma once

#include "platform/secure_storage.h"

namespace qm {

// Secure storage over the desktop keyring (Secret Service, KWallet) through QtKeychain. Where no
// keyring runs every call fails with `SecureStorageException` "unavailable": secrets are never
// written in the clear, and the callers fall back the way they choose (the account state store
// keeps its state in memory; quick unlock reports automatic opening unavailable).
class KeychainSecureStorage : public SecureStorage {
public:
    // `service` groups the entries in the keyring.
    explicit KeychainSecureStorage(QString service = QStringLiteral("quillmere"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString service_;
};

} // namespace qm
