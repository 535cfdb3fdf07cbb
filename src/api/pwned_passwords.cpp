/*
 * Looks up how often a password occurs in known breaches without sending the password or its full
 * hash. breachCount() splits the SHA-1 digest with pwnedHashParts(), asks the server for the lines
 * under the prefix and lets pwnedCountInRange() find the suffix among them.
 */
#include "api/pwned_passwords.h"

#include "core/api_base.h"

#include "net/http_get.h"
#include "core/secret_bytes.h"

#include <QNetworkRequest>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <stdexcept>

namespace qm {

ApiPwnedPasswordChecker::ApiPwnedPasswordChecker(QString apiBase, std::shared_ptr<QNetworkAccessManager> client,
                                                 std::chrono::milliseconds timeout)
    : apiBase_(std::move(apiBase)), client_(std::move(client)), timeout_(timeout)
{
}

QUrl ApiPwnedPasswordChecker::rangeUri(const QString& prefix) const
{
    return QUrl(apiV1Base(apiBase_) + QStringLiteral("/security/pwned-passwords/") + prefix);
}

// An empty result means the count is unknown, as after a network error or a status other than 200;
// 0 means the answer held no usable match.
QCoro::Task<std::optional<qint64>> ApiPwnedPasswordChecker::breachCount(QString password)
{
    if (password.isEmpty()) {
        co_return std::nullopt;
    }
    auto [prefix, suffix] = pwnedHashParts(password);
    // Done before the request is awaited, since the parameter lives as long as the coroutine.
    wipe(password);
    QNetworkRequest request(rangeUri(prefix));
    request.setRawHeader("accept", "text/plain");
    try {
        const HttpGetResult response = co_await httpGet(*client_, request, timeout_);
        if (response.error || response.status != 200) {
            co_return std::nullopt;
        }
        co_return qMax<qint64>(0, pwnedCountInRange(QString::fromUtf8(response.body), suffix));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

std::pair<QString, QString> pwnedHashParts(const QString& password)
{
    QByteArray utf8 = password.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const int ok = EVP_Digest(utf8.constData(), static_cast<size_t>(utf8.size()), digest, &length, EVP_sha1(), nullptr);
    wipe(utf8);
    if (ok != 1) {
        throw std::runtime_error("SHA-1 unavailable");
    }
    // toHex() gives lower case; the comparison in pwnedCountInRange() needs the suffix in upper
    // case.
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex()).toUpper();
    return {hex.left(5), hex.mid(5)};
}

qint64 pwnedCountInRange(const QString& body, const QString& suffix)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|\r|\n"));
    for (const QString& raw : body.split(lineBreaks)) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skips blank lines, lines without a colon and lines with nothing before it.
        if (colon < 1) {
            continue;
        }
        // The first match decides: for suffix "ABC", the line "abc:12" gives 12.
        if (line.left(colon).toUpper() == suffix) {
            bool ok = false;
            const qint64 count = line.mid(colon + 1).trimmed().toLongLong(&ok);
            return ok ? count : 0;
        }
    }
    return 0;
}

} // namespace qm
