#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace qm {

// Connections kept open between exchanges, per scheme, host and port.
class HttpConnectionPool {
public:
    explicit HttpConnectionPool(QNetworkProxy proxy = QNetworkProxy(QNetworkProxy::DefaultProxy));
    ~HttpConnectionPool();
    HttpConnectionPool(const HttpConnectionPool&) = delete;
    HttpConnectionPool& operator=(const HttpConnectionPool&) = delete;

    static QString originOf(const QUrl& url);
    // A kept connection to `origin` that is still open, else nullptr; the caller owns it.
    QTcpSocket* take(const QString& origin);
    // A connection whose last answer was read to its end, for the next exchange.
    void keep(const QString& origin, QTcpSocket* socket);
    const QNetworkProxy& proxy() const { return proxy_; }

private:
    QNetworkProxy proxy_;
    std::map<QString, std::vector<QTcpSocket*>> idle_;
};

// One HTTP/1.1 request and its answer. The request goes out in one write on a socket with
// Nagle's algorithm off: written in pieces, its last piece would wait for the acknowledgement of
// the first, which the server holds back for tens of milliseconds. Redirects to the same or a
// safer scheme are followed.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    HttpExchange(std::shared_ptr<HttpConnectionPool> pool, QByteArray method, QUrl url,
                 QList<QPair<QByteArray, QByteArray>> headers, QByteArray body);
    ~HttpExchange() override;

    void start();
    void abort();

    bool isFinished() const { return finished_; }
    // Set when the exchange failed below HTTP (connection, TLS, framing).
    const std::optional<QString>& error() const { return error_; }
    int status() const { return status_; }
    QByteArray header(const QByteArray& name) const;
    const QByteArray& body() const { return body_; }

    static constexpr int kMaxRedirects = 20;

Q_SIGNALS:
    void headArrived();
    void finished();

private:
    void connectSocket();
    void send();
    void onReadable();
    void onSocketError();
    // Reads what the buffer holds; false while more is needed.
    bool parseHead();
    bool parseBody();
    void complete();
    bool isFollowedRedirect() const;
    void fail(QString message);
    void releaseSocket(bool reusable);

    std::shared_ptr<HttpConnectionPool> pool_;
    QByteArray method_;
    QUrl url_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QByteArray requestBody_;
    QPointer<QTcpSocket> socket_;
    bool reused_ = false;
    bool retried_ = false;
    int redirects_ = 0;
    QByteArray buffer_;
    bool headDone_ = false;
    bool chunked_ = false;
    bool untilClose_ = false;
    bool keepAlive_ = true;
    qint64 remaining_ = 0; // body bytes (or bytes of the current chunk) still to come
    bool inChunkData_ = false;
    int status_ = 0;
    std::vector<std::pair<QByteArray, QByteArray>> responseHeaders_;
    QByteArray body_;
    std::optional<QString> error_;
    bool finished_ = false;
};

} // namespace qm
