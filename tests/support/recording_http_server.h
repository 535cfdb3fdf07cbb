#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace qm::test {

// One request as the server saw it.
struct RecordedRequest {
    QByteArray method;
    QString path;          // as sent, percent-encoding kept
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
};

// A small HTTP server on 127.0.0.1 (a free port) that records every request and answers through
// a handler; a handler that returns none never answers (for time-out tests).
class RecordingHttpServer : public QAbstractHttpServer {
public:
    using Handler = std::function<std::optional<FakeResponse>(const RecordedRequest&)>;

    explicit RecordingHttpServer(Handler handler = {});
    // The same over HTTPS with this server configuration (its certificate and key).
    RecordingHttpServer(Handler handler, const QSslConfiguration& tls);

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // "http://127.0.0.1:<port>" ("https://" with TLS).
    QUrl baseUrl() const { return baseUrl_; }
    const QList<RecordedRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void listenOnLoopback(const QString& scheme);

    Handler handler_;
    QUrl baseUrl_;
    QList<RecordedRequest> requests_;
};

} // namespace qm::test
