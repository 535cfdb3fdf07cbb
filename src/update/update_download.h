#pragma once

// The signed-manifest check, the streamed download with its size and SHA-256 checks, and the
// installer that hands a verified package to the platform's applier.

#include "core/coded_exception.h"
#include "core/contracts/update_records.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace qm::selfupdate {

class UpdateInstallException : public CodedException {
public:
    UpdateInstallException(UpdateFailure failure, QString detail = {})
        : CodedException(enumNameQ(failure), detail), failure_(failure)
    {
    }
    UpdateFailure failure() const { return failure_; }
    const QString& detail() const { return message(); }
    const char* className() const noexcept override { return "UpdateInstallException"; }
    // "UpdateInstallException(failure: detail)".
    QString describe() const;

private:
    UpdateFailure failure_;
};

// The text the release signature covers.
QString updateManifest(const QString& platform, std::optional<qint64> build, const QString& sha256, qint64 size,
                       const QString& version);
// Ed25519 over `message`; false on any error (bad Base64, wrong lengths).
bool verifyEd25519(const QByteArray& message, const QString& publicKeyBase64, const QString& signatureBase64);
// The file name a download is saved under: the URL's last path segment made safe.
QString updateFileName(const QString& url);

using UpdateProgress = std::function<void(qint64 received, qint64 expected)>;

struct UpdateDownloadOptions {
    QString platform;
    QString publicKey;
    // A transfer that receives nothing for this long fails.
    std::chrono::milliseconds stall = std::chrono::seconds(30);
    // Only a release newer than this one is installed.
    QString runningVersion = AppBuildInfo::compiled().version;
};

// Throws UpdateInstallException (incomplete, signature) unless the release carries every install
// field and the manifest it announces is signed by the update key.
void checkSignedManifest(const UpdateDownloadOptions& options, const ReleaseInfo& release);

// Verifies the manifest signature before any request, then streams the package into `folder`
// while hashing it. Fails with UpdateInstallException; leaves no partial file behind.
QCoro::Task<QString> downloadVerifiedUpdate(std::shared_ptr<QNetworkAccessManager> http, QString folder,
                                            UpdateProgress progress, UpdateDownloadOptions options,
                                            ReleaseInfo release);
// The file's size and lower-case SHA-256 match.
bool fileMatches(const QString& path, qint64 size, const QString& sha256);

// A platform's installer of a verified package.
class UpdateApplier {
public:
    virtual ~UpdateApplier() = default;
    virtual QCoro::Task<bool> canApply() = 0;
    // Starts the installation that completes after this program exits; fails with
    // UpdateInstallException.
    virtual QCoro::Task<> apply(QString packagePath, ReleaseInfo release) = 0;
};

// A new private folder (0700) for one download, under the system's temporary folder.
QString makePrivateDownloadFolder();

class VerifiedUpdateInstaller final : public UpdateInstaller {
public:
    using FolderFor = std::function<QString(const ReleaseInfo&)>;

    VerifiedUpdateInstaller(UpdateInstallMode mode, std::shared_ptr<UpdateApplier> applier,
                            std::shared_ptr<QNetworkAccessManager> http, UpdateDownloadOptions options,
                            FolderFor folderFor = {});
    ~VerifiedUpdateInstaller() override { *alive_ = false; }

    Observable<UpdateInstallState>& state() override { return state_; }
    bool installable(const ReleaseInfo& release) const override;
    QCoro::Task<bool> install(ReleaseInfo release) override;
    void reset() override;

private:
    bool fail(UpdateFailure failure, const QString& version);

    UpdateInstallMode mode_;
    std::shared_ptr<UpdateApplier> applier_;
    std::shared_ptr<QNetworkAccessManager> http_;
    UpdateDownloadOptions options_;
    FolderFor folderFor_;
    Observable<UpdateInstallState> state_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm::selfupdate
