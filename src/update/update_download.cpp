/*
 * Takes an announced release through signature check, download, a second file check and the
 * platform's applier. The signature covers a text rebuilt from the release's own fields, so its
 * hash and size can then judge the bytes as they stream to disk. VerifiedUpdateInstaller runs the
 * steps in that order, publishes each phase through its state and turns failures into a reason
 * there. Its work spans several waits, so a shared flag is tested after them before the
 * installer's members are used again.
 */
#include "update/update_download.h"

#include "core/async_wait.h"
#include "core/log_categories.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <sodium.h>

#include <cstdlib>

namespace qm::selfupdate {

// With the detail "HTTP 404" the text ends in ": HTTP 404)"; without a detail the colon is left
// out as well.
QString UpdateInstallException::describe() const
{
    QString text = QStringLiteral("UpdateInstallException(") + code();
    if (!detail().isEmpty()) {
        text += QStringLiteral(": ") + detail();
    }
    return text + QLatin1Char(')');
}

// The signature covers exactly these bytes, so a change to the order, a label or a line break
// makes existing signatures fail. A missing build is written as "build=0", and the hash is lowered
// so that its case in the release does not matter. All values go into one arg() call, which does
// not expand a "%1" found inside a value.
QString updateManifest(const QString& platform, std::optional<qint64> build, const QString& sha256, qint64 size,
                       const QString& version)
{
    return QStringLiteral("quillmere-update-v1\nplatform=%1\nversion=%2\nbuild=%3\nsha256=%4\nsize=%5\n")
        .arg(platform, version, QString::number(build.value_or(0)), sha256.toLower(), QString::number(size));
}

bool verifyEd25519(const QByteArray& message, const QString& publicKeyBase64, const QString& signatureBase64)
{
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) {
        return false;
    }
    const auto key = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    const auto signature = QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    // The library takes bare pointers without lengths for the key and the signature, so a short
    // buffer would be read past its end. They must be 32 and 64 bytes.
    if (!key || !signature || key.decoded.size() != crypto_sign_PUBLICKEYBYTES ||
        signature.decoded.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.decoded.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(key.decoded.constData())) == 0;
}

// Uses the last segment of the decoded path, without the query: "/files/app%20one.tar.gz?x=1"
// gives "app_one.tar.gz". A path that ends in a slash has an empty last segment and gets the fixed
// name.
QString updateFileName(const QString& url)
{
    const QString path = QUrl(url).path();
    const QString last = path.section(QLatin1Char('/'), -1);
    QString name = last.isEmpty() ? QStringLiteral("quillmere-update") : last;
    for (QChar& c : name) {
        const bool safe = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                          c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!safe) {
            c = QLatin1Char('_');
        }
    }
    // "." and ".." would name the folder itself or its parent.
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        name = QStringLiteral("quillmere-update");
    }
    return name;
}

// The size is compared first, which spares hashing a file of the wrong length. The hash reads from
// the open file, so a large package is not loaded into memory as a whole.
bool fileMatches(const QString& path, qint64 size, const QString& sha256)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != size) {
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return false;
    }
    return QString::fromLatin1(hash.result().toHex()) == sha256.toLower();
}

namespace {

// Wakes on new bytes or the end of the reply.
QCoro::Task<bool> waitForData(QNetworkReply* reply, std::chrono::milliseconds stall)
{
    // A reply may end without further bytes and so without readyRead; finished is joined in, or
    // such an end would look like a stall. The caller tests the reply's state with no wait before
    // these connections, so no signal is missed in between.
    WaitWake relay;
    QObject::connect(reply, &QNetworkReply::readyRead, &relay, &WaitWake::woke);
    QObject::connect(reply, &QNetworkReply::finished, &relay, &WaitWake::woke);
    const bool woke = co_await waitForSignal(&relay, &WaitWake::woke, stall);
    co_return woke;
}

} // namespace

// The missing-field test must come first, as the optional values are dereferenced below it. The
// platform comes from the options and not from the release, so a signature made for another
// platform does not match here.
void checkSignedManifest(const UpdateDownloadOptions& options, const ReleaseInfo& release)
{
    if (!release.url || QUrl(*release.url).scheme() != QLatin1String("https") || !release.sha256 || !release.size ||
        !release.edSignature) {
        throw UpdateInstallException(UpdateFailure::incomplete);
    }
    const QString manifest = updateManifest(options.platform, release.build, *release.sha256, *release.size, release.version);
    if (!verifyEd25519(manifest.toUtf8(), options.publicKey, *release.edSignature)) {
        throw UpdateInstallException(UpdateFailure::signature);
    }
}

QCoro::Task<QString> downloadVerifiedUpdate(std::shared_ptr<QNetworkAccessManager> http, QString folder,
                                            UpdateProgress progress, UpdateDownloadOptions options,
                                            ReleaseInfo release)
{
    // Repeated here although install() has checked already, so that no caller can download without
    // it. The dereferences of size, hash and URL below depend on it.
    checkSignedManifest(options, release);
    const qint64 size = *release.size;
    if (!QDir().mkpath(folder)) {
        throw std::runtime_error("cannot create the download folder");
    }
    const QString path = QDir(folder).filePath(updateFileName(*release.url));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile file(path);
    qint64 total = 0;
    // The pointer turns null when the reply is deleted elsewhere, for example along with its
    // manager; the loop tests it again after each wait.
    const QPointer<QNetworkReply> reply = http->get(QNetworkRequest(QUrl(*release.url)));
    try {
        for (;;) {
            if (!reply) {
                throw UpdateInstallException(UpdateFailure::download, QStringLiteral("cancelled"));
            }
            // The end of the reply counts only once no bytes are left, so a tail that is still
            // buffered gets read before the loop ends.
            if (reply->bytesAvailable() == 0) {
                if (reply->isFinished()) {
                    break;
                }
                const bool woke = co_await waitForData(reply.data(), options.stall);
                if (!woke) {
                    throw UpdateInstallException(UpdateFailure::download, QStringLiteral("stalled"));
                }
                continue;
            }
            // The file is opened at the first bytes, when the status is known, so the body of an
            // error answer is not written to disk.
            if (!file.isOpen()) {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status != 200) {
                    throw UpdateInstallException(UpdateFailure::download, QStringLiteral("HTTP %1").arg(status));
                }
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    throw UpdateInstallException(UpdateFailure::download, file.errorString());
                }
                progress(0, size);
            }
            const QByteArray chunk = reply->read(64 * 1024);
            total += chunk.size();
            // Tested before the write, so an oversized answer stops early: with a signed size of
            // 100000, chunks of 65536 and 40000 bytes add up to 105536 and the second one is
            // refused.
            if (total > size) {
                throw UpdateInstallException(UpdateFailure::checksum, QStringLiteral("larger than announced"));
            }
            hash.addData(chunk);
            if (file.write(chunk) != chunk.size()) {
                throw UpdateInstallException(UpdateFailure::download, file.errorString());
            }
            progress(total, size);
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 means that no HTTP answer came, so the network's own text is reported. With an
        // answer the status goes first, because Qt also sets an error for a 404. The last of the
        // three tests catches a 200 answer that broke off midway.
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            throw UpdateInstallException(UpdateFailure::download, reply->errorString());
        }
        if (status != 200) {
            throw UpdateInstallException(UpdateFailure::download, QStringLiteral("HTTP %1").arg(status));
        }
        if (reply->error() != QNetworkReply::NoError) {
            throw UpdateInstallException(UpdateFailure::download, reply->errorString());
        }
        // An empty body never reaches the chunk branch, so its file is created here; the final
        // check then compares the total of 0 with the signed size.
        if (!file.isOpen()) {
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                throw UpdateInstallException(UpdateFailure::download, file.errorString());
            }
            progress(0, size);
        }
        // Written bytes may still sit in a buffer, so a full disk can show up only now; close()
        // would not report it.
        if (!file.flush()) {
            throw UpdateInstallException(UpdateFailure::download, file.errorString());
        }
        file.close();
    } catch (...) {
        // Stops a transfer that is still running and removes the partial file, so a failed
        // download leaves no package behind.
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
        file.close();
        QFile::remove(path);
        // Throwing again sorts the exception by type: an UpdateInstallException keeps its reason,
        // while other standard ones become a download failure with their text.
        try {
            throw;
        } catch (const UpdateInstallException&) {
            throw;
        } catch (const std::exception& error) {
            throw UpdateInstallException(UpdateFailure::download, QString::fromUtf8(error.what()));
        }
    }
    reply->deleteLater();
    // Catches an answer that ended short as well as one of the right length with other content.
    if (total != size || QString::fromLatin1(hash.result().toHex()) != release.sha256->toLower()) {
        QFile::remove(path);
        throw UpdateInstallException(UpdateFailure::checksum);
    }
    co_return path;
}

QString makePrivateDownloadFolder()
{
    // mkdtemp() writes the chosen name over the six X characters in place, so the pattern has to
    // be a modifiable byte array, which is then decoded as the result.
    QByteArray pattern = QFile::encodeName(QDir(QDir::tempPath()).filePath(QStringLiteral("quillmere-update-XXXXXX")));
    // mkdtemp makes the folder 0700 under a name no other user can have prepared.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a private download folder");
    }
    return QFile::decodeName(pattern);
}

// Without a folder function, each install gets a new private folder.
VerifiedUpdateInstaller::VerifiedUpdateInstaller(UpdateInstallMode mode, std::shared_ptr<UpdateApplier> applier,
                                                 std::shared_ptr<QNetworkAccessManager> http,
                                                 UpdateDownloadOptions options, FolderFor folderFor)
    : mode_(mode), applier_(std::move(applier)), http_(std::move(http)), options_(std::move(options)),
      folderFor_(folderFor ? std::move(folderFor) : FolderFor([](const ReleaseInfo&) { return makePrivateDownloadFolder(); }))
{
}

// The install fields are tested here because install() dereferences the size soon afterwards,
// before the signature check runs.
bool VerifiedUpdateInstaller::installable(const ReleaseInfo& release) const
{
    // A signed older release would replace this one: releases are only ever installed forward.
    return (mode_ == UpdateInstallMode::windowsInstaller || mode_ == UpdateInstallMode::linuxArchive) &&
           release.hasInstallFields() && applier_ != nullptr && SemVer::isOlder(options_.runningVersion, release.version);
}

// Returns false so that install() can pass the result on. The version stays in the state to show
// which release failed.
bool VerifiedUpdateInstaller::fail(UpdateFailure failure, const QString& version)
{
    state_.set(UpdateInstallState{UpdateInstallPhase::failed, 0, 0, failure, version});
    return false;
}

// A false result has several causes: a call during a download or verification leaves the state
// alone, while a failed step records its reason there.
QCoro::Task<bool> VerifiedUpdateInstaller::install(ReleaseInfo release)
{
    const auto phase = state_.value().phase;
    if (phase == UpdateInstallPhase::downloading || phase == UpdateInstallPhase::verifying) {
        co_return false;
    }
    if (!installable(release)) {
        const bool failed = fail(UpdateFailure::incomplete, release.version);
        co_return failed;
    }
    // Copied before the first wait, since members must not be read once the installer is gone. The
    // applier's copy also keeps it alive until its own task ends.
    const auto alive = alive_;
    const auto applier = applier_;
    const bool can = co_await applier->canApply();
    if (!*alive) {
        co_return false;
    }
    if (!can) {
        const bool failed = fail(UpdateFailure::notWritable, release.version);
        co_return failed;
    }
    const qint64 size = *release.size;
    state_.set(UpdateInstallState{UpdateInstallPhase::downloading, 0, size, std::nullopt, release.version});
    // The reason is only stored in the handlers and published after the flag is tested, because
    // the installer may have been destroyed while the try block waited.
    std::optional<UpdateFailure> failure;
    try {
        // The folder is made only for a release whose signature holds.
        checkSignedManifest(options_, release);
        const QString folder = folderFor_(release);
        // Starts at -1 so that the first report of 0 percent passes. It is shared because copies
        // of the callback must see the same value. Of 1000 bytes, 10 and 19 both give 1 percent,
        // so the second report changes nothing.
        auto lastPercent = std::make_shared<int>(-1);
        UpdateProgress progress = [this, alive, lastPercent, version = release.version](qint64 received, qint64 expected) {
            if (!*alive) {
                return;
            }
            const int percent = expected > 0 ? static_cast<int>(received * 100 / expected) : 0;
            if (percent == *lastPercent) {
                return;
            }
            *lastPercent = percent;
            state_.set(UpdateInstallState{UpdateInstallPhase::downloading, received, expected, std::nullopt, version});
        };
        const QString file = co_await downloadVerifiedUpdate(http_, folder, progress, options_, release);
        if (!*alive) {
            co_return false;
        }
        state_.set(UpdateInstallState{UpdateInstallPhase::verifying, size, size, std::nullopt, release.version});
        // Checked again just before it is applied: the file waited on disk meanwhile.
        if (!fileMatches(file, size, *release.sha256)) {
            QFile::remove(file);
            throw UpdateInstallException(UpdateFailure::checksum);
        }
        co_await applier->apply(file, release);
    } catch (const UpdateInstallException& error) {
        // The exception's own reason is kept. Anything else, such as a download folder that cannot
        // be made, is logged and shown as a launch failure.
        failure = error.failure();
    } catch (...) {
        logCaughtFailure(lcUpdate(), "applying an update");
        failure = UpdateFailure::launch;
    }
    if (!*alive) {
        co_return false;
    }
    if (failure) {
        const bool failed = fail(*failure, release.version);
        co_return failed;
    }
    // Reached only after the applier has returned without an exception; the byte counts go back to
    // 0.
    state_.set(UpdateInstallState{UpdateInstallPhase::ready, 0, 0, std::nullopt, release.version});
    co_return true;
}

// Ignored during a download or verification, because clearing the phase would let install() start
// a second run beside the first.
void VerifiedUpdateInstaller::reset()
{
    const auto phase = state_.value().phase;
    if (phase == UpdateInstallPhase::downloading || phase == UpdateInstallPhase::verifying) {
        return;
    }
    state_.set(UpdateInstallState{});
}

} // namespace qm::selfupdate
