#include "net/http_get.h"

#include <memory>

#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>


namespace qm {

QByteArray HttpGetResult::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QCoro::Task<HttpGetResult> httpGet(QNetworkAccessManager& client, QNetworkRequest request, std::chrono::milliseconds timeout,
                                   qint64 maxBodyBytes)
{
    // The manager owns its replies and may delete them first; the guard only cleans up what is left.
    const QPointer<QNetworkReply> reply = client.get(request);
    const auto cleanup = qScopeGuard([reply] {
        if (reply) {
            reply->deleteLater();
        }
    });
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply* raw = reply.data();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge, maxBodyBytes](qint64 received, qint64) {
        if (received > maxBodyBytes && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    HttpGetResult result;
    const bool finished = co_await qCoro(reply.data()).waitForFinished(timeout);
    if (*tooLarge) {
        result.error = QStringLiteral("ResponseTooLarge");
        co_return result;
    }
    if (!reply) {
        result.error = QStringLiteral("OperationCanceledError");
        co_return result;
    }
    if (!finished) {
        reply->abort();
        result.error = QStringLiteral("TimeoutError");
        co_return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // Errors below 200 are of the connection (refused, reset, name lookup, TLS, proxy), not of the
    // HTTP status: with them there is no whole response.
    const bool connectionError = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    if (!status.isValid() || connectionError) {
        result.error = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
        co_return result;
    }
    result.status = status.toInt();
    result.headers = reply->rawHeaderPairs();
    result.body = reply->readAll();
    co_return result;
}

} // namespace qm
