/*
 * Carries one HTTP/1.1 request over a raw Qt socket and parses the answer as its bytes arrive,
 * with open connections kept per origin for reuse. start() checks the request, connectSocket()
 * takes a kept socket or opens a new one, and send() writes to it. Socket signals drive the rest:
 * onReadable() fills buffer_, parseHead() and parseBody() consume it from the front, and
 * complete() either emits finished or connects again for a redirect. Once finished_ is set, later
 * socket signals are ignored. A socket belongs to the pool while idle and to the exchange while in
 * use.
 */
#include "api/http_exchange.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <utility>

namespace qm {
namespace {

// Limits what may gather in the buffer while the blank line that ends a head is still missing.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr size_t kMaxIdlePerOrigin = 6;
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

bool isTls(const QUrl& url)
{
    return url.scheme() == QLatin1String("https");
}

// Fills in the scheme's default, so an https URL without a port and one with port 443 share an
// origin key.
int portOf(const QUrl& url)
{
    return url.port(isTls(url) ? 443 : 80);
}

bool holdsLineBreak(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

} // namespace

HttpConnectionPool::HttpConnectionPool(QNetworkProxy proxy) : proxy_(std::move(proxy)) {}

HttpConnectionPool::~HttpConnectionPool()
{
    for (auto& [origin, sockets] : idle_) {
        for (QTcpSocket* socket : sockets) {
            // Signals go first: abort() emits disconnected, and the drop handler set in keep()
            // would erase from the vector this loop is walking.
            socket->disconnect();
            socket->abort();
            delete socket;
        }
    }
}

QString HttpConnectionPool::originOf(const QUrl& url)
{
    return url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded) + QLatin1Char(':')
           + QString::number(portOf(url));
}

// Hands out the most recently kept socket first and discards unusable ones on the way until one
// passes or the list is empty.
QTcpSocket* HttpConnectionPool::take(const QString& origin)
{
    auto it = idle_.find(origin);
    while (it != idle_.end() && !it->second.empty()) {
        QTcpSocket* socket = it->second.back();
        it->second.pop_back();
        // Removes the drop handlers of keep(), which would otherwise destroy the socket at the
        // first bytes of its next answer.
        socket->disconnect();
        // Anything from the server between answers (or its end) makes the connection unusable.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
            return socket;
        }
        socket->abort();
        socket->deleteLater();
    }
    return nullptr;
}

// Takes ownership in either case: the socket is stored, or closed when six are already idle for
// this origin or it is no longer connected.
void HttpConnectionPool::keep(const QString& origin, QTcpSocket* socket)
{
    std::vector<QTcpSocket*>& sockets = idle_[origin];
    if (sockets.size() >= kMaxIdlePerOrigin || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    sockets.push_back(socket);
    // An idle connection should stay silent, so data, an error or a close takes it out of the list
    // and destroys it. Disconnecting before abort() keeps this handler from running a second time.
    const auto drop = [this, origin, socket] {
        auto found = idle_.find(origin);
        if (found != idle_.end()) {
            std::erase(found->second, socket);
        }
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, drop);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, drop);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, drop);
}

HttpExchange::HttpExchange(std::shared_ptr<HttpConnectionPool> pool, QByteArray method, QUrl url,
                           QList<QPair<QByteArray, QByteArray>> headers, QByteArray body)
    : pool_(std::move(pool)), method_(std::move(method)), url_(std::move(url)), headers_(std::move(headers)),
      requestBody_(std::move(body))
{
}

// An answer may be half read at this point, so the connection is closed and not given to the pool.
HttpExchange::~HttpExchange()
{
    releaseSocket(false);
}

// A refused scheme or header emits finished before start() returns, so slots must be connected
// before the call.
void HttpExchange::start()
{
    if (url_.scheme() != QLatin1String("http") && url_.scheme() != QLatin1String("https")) {
        fail(QStringLiteral("unsupported scheme"));
        return;
    }
    for (const auto& [name, value] : std::as_const(headers_)) {
        // A value with a line break in it would add headers of its own.
        if (holdsLineBreak(name) || holdsLineBreak(value)) {
            fail(QStringLiteral("invalid header"));
            return;
        }
    }
    connectSocket();
}

// Emits no signal, unlike fail(). An exchange that has already finished keeps its result and
// error.
void HttpExchange::abort()
{
    if (!finished_) {
        finished_ = true;
        error_ = QStringLiteral("cancelled");
    }
    releaseSocket(false);
}

// Expects the stored names in lower case, as parseHead() leaves them. The first of several equal
// names wins, and a missing one gives an empty value.
QByteArray HttpExchange::header(const QByteArray& name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto& [key, value] : responseHeaders_) {
        if (key == wanted) {
            return value;
        }
    }
    return {};
}

void HttpExchange::connectSocket()
{
    const QString origin = HttpConnectionPool::originOf(url_);
    // After a failed reuse the pool is bypassed, since its other sockets may have been closed by
    // the server too.
    QTcpSocket* socket = retried_ ? nullptr : pool_->take(origin);
    reused_ = socket != nullptr;
    if (!socket) {
        socket = isTls(url_) ? new QSslSocket() : new QTcpSocket();
        socket->setProxy(pool_->proxy());
    }
    socket_ = socket;
    connect(socket, &QTcpSocket::readyRead, this, &HttpExchange::onReadable);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpExchange::onSocketError);
    // A kept socket is already connected and encrypted, so the signals that start send() below
    // would not come again.
    if (reused_) {
        send();
        return;
    }
    // The option needs an open connection. This slot is connected before send() and Qt calls slots
    // in that order, so it is set before the request is written; with TLS, connected comes ahead
    // of encrypted.
    connect(socket, &QTcpSocket::connected, this,
            [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        connect(tls, &QSslSocket::encrypted, this, &HttpExchange::send);
        tls->connectToHostEncrypted(url_.host(), static_cast<quint16>(portOf(url_)));
    } else {
        connect(socket, &QTcpSocket::connected, this, &HttpExchange::send);
        socket->connectToHost(url_.host(), static_cast<quint16>(portOf(url_)));
    }
}

void HttpExchange::send()
{
    if (!socket_) {
        return;
    }
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url_.hasQuery()) {
        target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 host contains colons itself and needs brackets to set it apart from the port.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (url_.port() != -1 && url_.port() != (isTls(url_) ? 443 : 80)) {
        host += ':' + QByteArray::number(url_.port());
    }
    QByteArray request;
    request.reserve(512 + requestBody_.size());
    request += method_ + ' ' + target + " HTTP/1.1\r\nHost: " + host + kCrLf;
    for (const auto& [name, value] : std::as_const(headers_)) {
        request += name + ": " + value + kCrLf;
    }
    // A POST without a body still sends "Content-Length: 0", so the server does not have to guess
    // whether one follows; a GET without a body sends no length.
    if (!requestBody_.isEmpty() || (method_ != "GET" && method_ != "HEAD")) {
        request += "Content-Length: " + QByteArray::number(requestBody_.size()) + kCrLf;
    }
    request += kCrLf;
    request += requestBody_;
    socket_->write(request);
}

void HttpExchange::onReadable()
{
    if (!socket_ || finished_) {
        return;
    }
    buffer_ += socket_->readAll();
    if (!headDone_ && !parseHead()) {
        return;
    }
    // When parsing fails, parseBody() returns false with finished_ already set, so complete() is
    // not reached.
    if (parseBody()) {
        complete();
    }
}

void HttpExchange::onSocketError()
{
    if (!socket_ || finished_) {
        return;
    }
    const QAbstractSocket::SocketError code = socket_->error();
    if (code == QAbstractSocket::RemoteHostClosedError) {
        onReadable(); // what came with the close
        if (finished_) {
            return;
        }
        // Without a length or chunks, the close itself marks the end of the body, so here it means
        // success.
        if (headDone_ && untilClose_) {
            complete();
            return;
        }
        // A kept connection the server had closed meanwhile: once more on a new one.
        if (reused_ && !retried_ && !headDone_ && buffer_.isEmpty()) {
            retried_ = true;
            releaseSocket(false);
            connectSocket();
            return;
        }
    }
    switch (code) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        fail(QStringLiteral("tls"));
        return;
    default:
        fail(socket_->errorString());
        return;
    }
}

// Loops because several heads may sit in the buffer. Returns false both when more bytes are needed
// and after fail(); finished_ tells the two apart.
bool HttpExchange::parseHead()
{
    for (;;) {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer_.size() > kMaxHead) {
                fail(QStringLiteral("invalid answer"));
            }
            return false;
        }
        // Splitting at the line feed leaves a carriage return on the lines, which the trimming
        // below removes. "HTTP/1.1 200 OK" gives 200 as its second part.
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        buffer_.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail(QStringLiteral("invalid answer"));
            return false;
        }
        responseHeaders_.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                responseHeaders_.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
        }
        if (status < 200) {
            continue; // an interim answer (100 Continue): the real one follows
        }
        status_ = status;
        // An HTTP/1.0 answer is treated as closing, whatever its Connection header says.
        keepAlive_ = statusLine.value(0) == "HTTP/1.1" && header("connection").toLower() != "close";
        chunked_ = header("transfer-encoding").toLower().contains("chunked");
        untilClose_ = false;
        inChunkData_ = false;
        remaining_ = 0;
        // These answers have no body even if their headers announce one: a HEAD answer with length
        // 500 keeps remaining_ at 0, and parseBody() is done at once.
        if (method_ == "HEAD" || status == 204 || status == 304) {
            chunked_ = false;
        } else if (!chunked_) {
            const QByteArray length = header("content-length");
            if (length.isEmpty()) {
                untilClose_ = true;
                keepAlive_ = false;
            } else {
                remaining_ = length.toLongLong(&ok);
                if (!ok || remaining_ < 0) {
                    fail(QStringLiteral("invalid answer"));
                    return false;
                }
            }
        }
        headDone_ = true;
        body_.clear();
        // Listeners do not hear of a redirect that will be followed, just of the head of the
        // answer they will get. status_ and the headers must be set by now, as the test reads
        // them.
        if (!isFollowedRedirect()) {
            Q_EMIT headArrived();
        }
        return true;
    }
}

// Moves body bytes from buffer_ to body_ and keeps its place in remaining_ and inChunkData_, so a
// chunk may be split across reads at any byte. For "5\r\nhello\r\n0\r\n\r\n" it reads size 5,
// copies "hello", drops the line break and ends at size 0.
bool HttpExchange::parseBody()
{
    if (untilClose_) {
        body_ += std::exchange(buffer_, {});
        return false;
    }
    if (!chunked_) {
        const qsizetype take = static_cast<qsizetype>(std::min<qint64>(remaining_, buffer_.size()));
        body_ += buffer_.left(take);
        buffer_.remove(0, take);
        remaining_ -= take;
        return remaining_ == 0;
    }
    for (;;) {
        if (inChunkData_) {
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(remaining_, buffer_.size()));
            body_ += buffer_.left(take);
            buffer_.remove(0, take);
            remaining_ -= take;
            // If the chunk is complete but its line break is not, inChunkData_ stays true with
            // remaining_ at 0, and the next call copies nothing and resumes here.
            if (remaining_ > 0 || buffer_.size() < 2) {
                return false;
            }
            if (!buffer_.startsWith(kCrLf)) {
                fail(QStringLiteral("invalid answer"));
                return false;
            }
            buffer_.remove(0, 2);
            inChunkData_ = false;
        }
        const qsizetype lineEnd = buffer_.indexOf(kCrLf);
        if (lineEnd < 0) {
            return false;
        }
        bool ok = false;
        // Sizes are hexadecimal and anything after ";" is ignored: "1a;x=1" gives 26.
        const qint64 size = buffer_.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            fail(QStringLiteral("invalid answer"));
            return false;
        }
        if (size == 0) {
            // The last chunk, then trailers up to an empty line.
            const qsizetype trailersEnd = buffer_.indexOf("\r\n\r\n", lineEnd);
            if (trailersEnd < 0) {
                return false;
            }
            buffer_.remove(0, trailersEnd + 4);
            return true;
        }
        buffer_.remove(0, lineEnd + 2);
        remaining_ = size;
        inChunkData_ = true;
    }
}

void HttpExchange::complete()
{
    const int status = status_;
    if (!isFollowedRedirect()) {
        releaseSocket(keepAlive_ && buffer_.isEmpty());
        finished_ = true;
        Q_EMIT finished();
        return;
    }
    const QByteArray location = header("location");
    // Counts across the whole chain: the twentieth redirect is followed, the twenty-first fails.
    if (++redirects_ > kMaxRedirects) {
        fail(QStringLiteral("too many redirects"));
        return;
    }
    // Location may be relative, so it is resolved against the URL just asked.
    const QUrl next = url_.resolved(QUrl::fromEncoded(location));
    if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) {
        fail(QStringLiteral("unsupported redirect"));
        return;
    }
    if (isTls(url_) && !isTls(next)) {
        fail(QStringLiteral("insecure redirect"));
        return;
    }
    // Must come before url_ changes, because releaseSocket() files the socket under the origin of
    // url_. Bytes left over after the answer rule out reuse.
    releaseSocket(keepAlive_ && buffer_.isEmpty());
    // A POST answered with 302 becomes a GET without a body, while a PUT answered with 302, or any
    // method with 307 or 308, is sent again unchanged.
    if (status == 303 || ((status == 301 || status == 302) && method_ == "POST")) {
        if (method_ != "HEAD") {
            method_ = "GET";
        }
        requestBody_.clear();
        headers_.removeIf([](const QPair<QByteArray, QByteArray>& h) { return h.first.toLower() == "content-type"; });
    }
    // The credentials were meant for the server asked, not for wherever it points.
    if (HttpConnectionPool::originOf(next) != HttpConnectionPool::originOf(url_)) {
        // The origin includes scheme and port, so a move from http to https on the same host drops
        // the header too. Later hops do not get it back.
        headers_.removeIf([](const QPair<QByteArray, QByteArray>& h) { return h.first.toLower() == "authorization"; });
    }
    url_ = next;
    buffer_.clear();
    headDone_ = false;
    retried_ = false;
    responseHeaders_.clear();
    body_.clear();
    connectSocket();
}

bool HttpExchange::isFollowedRedirect() const
{
    const bool redirect = status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
    return redirect && !header("location").isEmpty();
}

// The first failure wins. State is settled and the socket released before the signal, so slots see
// the final result.
void HttpExchange::fail(QString message)
{
    if (finished_) {
        return;
    }
    error_ = std::move(message);
    finished_ = true;
    releaseSocket(false);
    Q_EMIT finished();
}

void HttpExchange::releaseSocket(bool reusable)
{
    QTcpSocket* socket = socket_.data();
    // Cleared before the socket is touched, so a slot that runs meanwhile finds no socket and
    // returns.
    socket_ = nullptr;
    if (!socket) {
        return;
    }
    socket->disconnect(this);
    if (reusable) {
        pool_->keep(HttpConnectionPool::originOf(url_), socket);
        return;
    }
    socket->abort();
    // Deferred deletion, because this often runs inside a slot called by that same socket.
    socket->deleteLater();
}

} // namespace qm
