#pragma once

// The release check against the account server, and how this build installs updates.

#include "core/contracts/update_records.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace qm::selfupdate {

class ReleaseFetcher {
public:
    virtual ~ReleaseFetcher() = default;
    // Fails with a CodedException on any problem (network, status, body).
    virtual QCoro::Task<ReleaseCheck> fetch(AppBuildInfo build) = 0;
};

class HttpReleaseFetcher final : public ReleaseFetcher {
public:
    // `apiBase` is the versioned API root ("…/v1").
    HttpReleaseFetcher(std::shared_ptr<QNetworkAccessManager> http, QString apiBase,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15));
    QCoro::Task<ReleaseCheck> fetch(AppBuildInfo build) override;

private:
    std::shared_ptr<QNetworkAccessManager> http_;
    QString apiBase_;
    std::chrono::milliseconds timeout_;
};

// The build-time update signing key: Base64 of a 32-byte Ed25519 public key.
const QString& updatePublicKey();
bool isUsablePublicKey(const QString& base64);
UpdateInstallMode updateInstallModeFor(const AppBuildInfo& build, bool platformUpdaterActive, const QString& publicKey);

} // namespace qm::selfupdate
