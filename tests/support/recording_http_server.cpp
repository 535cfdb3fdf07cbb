/*
 * Records each request, then asks the handler for an answer and sends it in the same call. Both
 * constructors listen before they return, so baseUrl() is ready at once. Requests are served by
 * the event loop of the server's thread, so a test must keep that loop running while it waits.
 */
#include "support/recording_http_server.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QMetaEnum>

#include <stdexcept>

namespace qm::test {

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

RecordingHttpServer::RecordingHttpServer(Handler handler) : handler_(std::move(handler))
{
    listenOnLoopback(QStringLiteral("http"));
}

RecordingHttpServer::RecordingHttpServer(Handler handler, const QSslConfiguration& tls) : handler_(std::move(handler))
{
    // Has to come before listening, so that the first connection already speaks TLS.
    sslSetup(tls);
    listenOnLoopback(QStringLiteral("https"));
}

void RecordingHttpServer::listenOnLoopback(const QString& scheme)
{
    // Port 0 lets the system pick a free one; a result of 0 means failure.
    const quint16 port = listen(QHostAddress::LocalHost, 0);
    if (port == 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    baseUrl_ = QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port));
}

bool RecordingHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RecordedRequest recorded;
    // Turns the enum's key into the usual spelling: Get becomes GET.
    recorded.method = QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                                     static_cast<int>(request.method())))
                          .toUpper();
    recorded.path = request.url().path(QUrl::FullyEncoded);
    recorded.query = request.query();
    recorded.headers = request.headers();
    // Recorded before the handler runs, so a request that gets no answer is still counted.
    requests_.push_back(recorded);

    const std::optional<FakeResponse> answer =
        handler_ ? handler_(recorded) : std::optional<FakeResponse>(FakeResponse{404, "{}"});
    // Returning false instead would make the base class call missingHandler(), which answers 404.
    if (!answer) {
        return true; // keep the connection open without a word
    }
    // The cast lets a test send a status the enum does not name.
    QHttpServerResponse response(answer->contentType, answer->body,
                                 static_cast<QHttpServerResponse::StatusCode>(answer->status));
    for (const auto& [name, value] : answer->headers) {
        response.addHeader(name, value);
    }
    response.write(makeResponder(request, socket));
    return true;
}

void RecordingHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound).write(makeResponder(request, socket));
}

} // namespace qm::test
