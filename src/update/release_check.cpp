/*
 * Asks the account server about releases and decides how the running build may install one. The
 * fetch turns the build's data into a query and the JSON answer into a ReleaseCheck, with
 * transport, status and format trouble told apart by the code of the exception. The install mode
 * is worked out separately, without the network, from the store channel, the platform and the form
 * of the public key.
 */
#include "update/release_check.h"

#include "core/coded_exception.h"
#include "net/http_get.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

namespace qm::selfupdate {

HttpReleaseFetcher::HttpReleaseFetcher(std::shared_ptr<QNetworkAccessManager> http, QString apiBase,
                                       std::chrono::milliseconds timeout)
    : http_(std::move(http)), apiBase_(std::move(apiBase)), timeout_(timeout)
{
}

QCoro::Task<ReleaseCheck> HttpReleaseFetcher::fetch(AppBuildInfo build)
{
    QUrl url(apiBase_ + QStringLiteral("/app/releases"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), build.platform);
    query.addQueryItem(QStringLiteral("channel"), enumNameQ(build.storeChannel));
    query.addQueryItem(QStringLiteral("version"), build.version);
    query.addQueryItem(QStringLiteral("release_channel"), build.releaseChannel);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // The coroutine's own reference keeps the network manager alive over the wait, even when the
    // fetcher is destroyed meanwhile.
    const auto client = http_;
    const HttpGetResult result = co_await httpGet(*client, request, timeout_);
    if (result.error) {
        throw CodedException(QStringLiteral("network"), *result.error);
    }
    if (result.status != 200) {
        throw CodedException(QStringLiteral("status"), QStringLiteral("HTTP %1").arg(result.status));
    }
    // UTF-8 whatever the answer's character set says: the JSON reader takes the bytes as UTF-8.
    const auto json = tryParseJson(result.body);
    if (!json) {
        throw CodedException(QStringLiteral("format"), QStringLiteral("not JSON"));
    }
    if (!json->is_object()) {
        throw CodedException(QStringLiteral("format"), QStringLiteral("not an object"));
    }
    co_return ReleaseCheck::fromJson(*json, build.version);
}

const QString& updatePublicKey()
{
    static const QString key = QStringLiteral(QM_UPDATE_PUBLIC_KEY);
    return key;
}

// Judges the form only: 43 Base64 characters and one "=" decode to 32 bytes and pass. Decoding is
// strict because Qt would otherwise skip foreign characters and accept a damaged key.
bool isUsablePublicKey(const QString& base64)
{
    const QByteArray text = base64.trimmed().toLatin1();
    if (text.isEmpty()) {
        return false;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 32;
}

// The store test comes first, so a store build gets none even with a usable key. macOS depends on
// its platform updater and ignores the key, while Windows and Linux need the key, as their
// packages are checked against it.
UpdateInstallMode updateInstallModeFor(const AppBuildInfo& build, bool platformUpdaterActive, const QString& publicKey)
{
    if (StoreChannels::isPlatformStore(build.storeChannel)) {
        return UpdateInstallMode::none;
    }
    if (build.platform == QLatin1String("macos")) {
        return platformUpdaterActive ? UpdateInstallMode::sparkle : UpdateInstallMode::none;
    }
    if (build.platform == QLatin1String("windows")) {
        return isUsablePublicKey(publicKey) ? UpdateInstallMode::windowsInstaller : UpdateInstallMode::none;
    }
    if (build.platform == QLatin1String("linux")) {
        return isUsablePublicKey(publicKey) ? UpdateInstallMode::linuxArchive : UpdateInstallMode::none;
    }
    return UpdateInstallMode::none;
}

} // namespace qm::selfupdate
