/*
 * Drives HttpExchange over real loopback sockets and checks the status, body and error it ends
 * with. ScriptedServer plays back raw bytes, so framing, malformed answers and connection reuse
 * can be set to the byte, while RecordingHttpServer serves the redirect and TLS cases, where what
 * matters is which requests arrive and with which headers. Each request goes through run(), which
 * spins the event loop until the exchange finishes; client and servers share that loop. The
 * connection pool is passed in: a fresh one isolates a case, a shared one lets later requests
 * reuse connections.
 */
#include "api/http_exchange.h"
#include "support/recording_http_server.h"
#include "support/test_certificates.h"
#include "support/wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

namespace qm {
namespace {

using test::FakeResponse;
using test::RecordedRequest;
using test::RecordingHttpServer;

// A loopback server that answers each request with the next of its raw answers, sent in two
// pieces (split at `splitAt`) so that the client meets answers that arrive in parts.
class ScriptedServer {
public:
    // With splitAt at 0 the whole answer goes out in the first write. Unless closeAfter is set the
    // connection stays open, so the client has to find the end of the answer from its framing.
    struct Answer {
        QByteArray raw;
        qsizetype splitAt = 0;
        bool closeAfter = false;
    };

    ScriptedServer()
    {
        // Port 0 lets the system pick a free port; url() reads back the one chosen.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequest(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // Holds the newest connection only. Being a QPointer, it turns null once the
                // socket deletes itself after disconnecting, so closeOpen() then does nothing.
                open_ = socket;
            }
        });
    }
    QUrl url(const QString& path = QStringLiteral("/x")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    void push(Answer answer) { answers_.push_back(std::move(answer)); }
    // Closes the connection kept open between requests.
    void closeOpen()
    {
        if (open_) {
            open_->disconnectFromHost();
        }
    }

    // Counts every connection accepted and never goes down, so a test can tell a reused connection
    // from a new one.
    int connections = 0;
    QList<QByteArray> requests;

private:
    void onRequest(QTcpSocket* socket)
    {
        // A request may arrive over several readyRead signals, so bytes gather per socket until
        // the head and the announced body are complete.
        QByteArray& pending = buffers_[socket];
        pending += socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const qsizetype lengthAt = pending.toLower().indexOf("content-length: ");
        // The length counts only if its header lies before the blank line; the same text inside a
        // body is ignored. 16 is the length of "content-length: ". For the body {"a":1} this gives
        // 7, so the request is complete at end + 4 + 7 bytes, the 4 being the blank line's
        // "\r\n\r\n".
        const qint64 length = lengthAt >= 0 && lengthAt < end
                                  ? pending.mid(lengthAt + 16, pending.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong()
                                  : 0;
        if (pending.size() < end + 4 + length) {
            return;
        }
        requests.append(pending.left(end + 4 + length));
        pending.remove(0, end + 4 + length);
        // With the script used up, the request is still recorded but gets no answer.
        if (answers_.empty()) {
            return;
        }
        const Answer answer = answers_.front();
        answers_.pop_front();
        const qsizetype split = answer.splitAt > 0 ? answer.splitAt : answer.raw.size();
        socket->write(answer.raw.left(split));
        socket->flush();
        // The flush and the 20 ms pause make the client likely to read the first piece by itself.
        // The socket is the timer's context, so the second piece is dropped if the socket is gone
        // by then. The answer is captured by value because it has already left the queue.
        QTimer::singleShot(20, socket, [socket, answer, split] {
            socket->write(answer.raw.mid(split));
            if (answer.closeAfter) {
                socket->disconnectFromHost();
            }
        });
    }

    QTcpServer server_;
    std::deque<Answer> answers_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    QPointer<QTcpSocket> open_;
};

// What an exchange ended with; an empty error means it succeeded, whatever the HTTP status.
struct Done {
    int status = 0;
    QByteArray body;
    std::optional<QString> error;
};

Done run(const std::shared_ptr<HttpConnectionPool>& pool, QByteArray method, const QUrl& url,
         QList<QPair<QByteArray, QByteArray>> headers = {}, QByteArray body = {})
{
    HttpExchange exchange(pool, std::move(method), url, std::move(headers), std::move(body));
    exchange.start();
    // A timeout of 10 seconds is recorded as a test failure, but the function still returns
    // whatever the exchange holds at that moment.
    EXPECT_TRUE(test::waitUntil([&] { return exchange.isFinished(); }, 10000));
    return {exchange.status(), exchange.body(), exchange.error()};
}

TEST(HttpExchange, AnswersInEveryFramingArriveWhole)
{
    struct Case {
        const char* name;
        QByteArray raw;
        qsizetype splitAt;
        int status;
        QByteArray body;
    };
    // The split points fall at awkward places: 10 cuts the status code after its first digit, 41
    // leaves "he" of the body in the first piece, 52 and 48 separate a chunk size from its line
    // end, and 30 stops after "HTTP/" of the final answer that follows the interim one. Chunk
    // sizes are hexadecimal, so "a" announces ten bytes.
    const std::vector<Case> cases = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 10, 200, "hello"},
        {"length split in the body", "HTTP/1.1 200 OK\r\ncontent-length: 11\r\n\r\nhello world", 41, 200, "hello world"},
        {"chunked, extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n", 52, 200,
         "hello world"},
        {"chunked, split in a size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\n\r\n",
         48, 200, "0123456789"},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", 30, 201,
         "ok"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 5, 204, ""},
        {"error status with a body", "HTTP/1.1 422 Unprocessable\r\nContent-Length: 2\r\n\r\n{}", 0, 422, "{}"},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.push({c.raw, c.splitAt});
        const Done done = run(std::make_shared<HttpConnectionPool>(), "GET", server.url());
        EXPECT_FALSE(done.error) << c.name << ": " << done.error.value_or(QString()).toStdString();
        EXPECT_EQ(done.status, c.status) << c.name;
        EXPECT_EQ(done.body, c.body) << c.name;
    }

    // Without a length the body runs to the end of the connection.
    ScriptedServer closing;
    // The head takes 19 bytes, so the split at 21 sends "al" first. Closing after the rest is the
    // only sign that the body is complete.
    closing.push({"HTTP/1.1 200 OK\r\n\r\nall of it", 21, true});
    const Done done = run(std::make_shared<HttpConnectionPool>(), "GET", closing.url());
    EXPECT_FALSE(done.error);
    EXPECT_EQ(done.body, "all of it");
}

TEST(HttpExchange, MalformedAnswersAndHeadersFail)
{
    struct Case {
        const char* name;
        QByteArray raw;
    };
    // The connection stays open after each of these, so the error has to come from parsing the
    // bytes and not from a disconnect. In "chunk not ended", XY stands where the line end after
    // the two announced bytes belongs.
    const std::vector<Case> cases = {
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n"},
        {"no status", "HTTP/1.1 OK\r\n\r\n"},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
        {"chunk not ended", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY"},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.push({c.raw});
        const Done done = run(std::make_shared<HttpConnectionPool>(), "GET", server.url());
        EXPECT_EQ(done.error, QStringLiteral("invalid answer")) << c.name;
    }

    // A header value with a line break would be a header of its own: nothing is sent.
    ScriptedServer server;
    const Done injected = run(std::make_shared<HttpConnectionPool>(), "GET", server.url(),
                              {{"Authorization", "Bearer x\r\nX-Admin: 1"}});
    EXPECT_EQ(injected.error, QStringLiteral("invalid header"));
    // Stronger than finding no request: the header is refused before a connection is even opened.
    EXPECT_EQ(server.connections, 0);
}

TEST(HttpExchange, ConnectionsAreKeptAndAClosedOneIsReplaced)
{
    ScriptedServer server;
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // One answer for each of the three requests below.
    server.push({ok});
    server.push({ok});
    server.push({ok});
    auto pool = std::make_shared<HttpConnectionPool>();
    EXPECT_EQ(run(pool, "POST", server.url(), {}, "{\"a\":1}").body, "ok");
    EXPECT_EQ(run(pool, "GET", server.url()).body, "ok");
    // Both requests went over one connection, which works only if the first answer was read
    // exactly to its end.
    EXPECT_EQ(server.connections, 1);
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests[0].startsWith("POST /x HTTP/1.1\r\nHost: 127.0.0.1:"));
    EXPECT_TRUE(server.requests[0].contains("\r\nContent-Length: 7\r\n\r\n{\"a\":1}"));

    // The server ends the kept connection before the client has heard of it: the request that
    // finds it closed goes again on a new one.
    server.closeOpen();
    const Done third = run(pool, "GET", server.url());
    EXPECT_FALSE(third.error) << third.error.value_or(QString()).toStdString();
    EXPECT_EQ(third.body, "ok");
    EXPECT_EQ(server.connections, 2);
}

TEST(HttpExchange, RedirectsAreFollowedTheWayBrowsersDo)
{
    // Declared before the server whose handler refers to it, so that it outlives that handler.
    RecordingHttpServer other([](const RecordedRequest&) { return FakeResponse{200, "{\"there\":true}"}; });
    RecordingHttpServer server([&](const RecordedRequest& r) -> std::optional<FakeResponse> {
        const auto to = [](const QString& where, int status) {
            return FakeResponse{status, {}, "text/plain", {{"Location", where.toUtf8()}}};
        };
        if (r.path == QLatin1String("/see-other")) {
            return to(QStringLiteral("/landed"), 303);
        }
        if (r.path == QLatin1String("/temporary")) {
            // Without a leading slash, "landed" resolves against /temporary and gives /landed.
            return to(QStringLiteral("landed"), 307);
        }
        if (r.path == QLatin1String("/away")) {
            return to(other.baseUrl().toString() + QStringLiteral("/far"), 302);
        }
        if (r.path == QLatin1String("/loop")) {
            return to(QStringLiteral("/loop"), 302);
        }
        return FakeResponse{200, "{\"here\":true}"};
    });
    auto pool = std::make_shared<HttpConnectionPool>();
    const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer secret"},
                                                       {"Content-Type", "application/json"}};
    const auto url = [&](const char* path) { return QUrl(server.baseUrl().toString() + QLatin1String(path)); };

    // 303: the next request is a GET without the body.
    Done done = run(pool, "POST", url("/see-other"), headers, "{\"a\":1}");
    EXPECT_EQ(done.body, "{\"here\":true}");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].method, "GET");
    EXPECT_EQ(server.requests()[1].path, QStringLiteral("/landed"));
    // The content type described the dropped body, so it goes too, while the credentials stay
    // because the target is the same server.
    EXPECT_TRUE(server.requests()[1].header("Content-Type").isEmpty());
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer secret");

    // 307: the same method and body again, at an address relative to the first.
    server.clearRequests();
    done = run(pool, "POST", url("/temporary"), headers, "{\"a\":1}");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].method, "POST");
    EXPECT_EQ(server.requests()[1].path, QStringLiteral("/landed"));
    EXPECT_EQ(server.requests()[1].header("Content-Length"), "7");

    // Elsewhere: the credentials stay behind.
    done = run(pool, "GET", url("/away"), headers);
    EXPECT_EQ(done.body, "{\"there\":true}");
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_TRUE(other.requests()[0].header("Authorization").isEmpty());

    // The handler always points /loop back to itself, so only the client's own limit ends this
    // exchange.
    done = run(pool, "GET", url("/loop"));
    EXPECT_EQ(done.error, QStringLiteral("too many redirects"));
}

TEST(HttpExchange, TlsIsVerifiedAndNeverLeftForPlainText)
{
    test::TestCertificates certificates;
    test::TrustedTestCa trust(certificates);
    RecordingHttpServer plain([](const RecordedRequest&) { return FakeResponse{200, "{}"}; });
    RecordingHttpServer tls(
        [&](const RecordedRequest& r) -> std::optional<FakeResponse> {
            if (r.path == QLatin1String("/down")) {
                // Sends the client from an encrypted address to a plain one.
                return FakeResponse{302, {}, "text/plain", {{"Location", plain.baseUrl().toString().toUtf8() + "/x"}}};
            }
            return FakeResponse{200, "{\"secure\":true}"};
        },
        certificates.server(true));
    RecordingHttpServer untrusted([](const RecordedRequest&) { return FakeResponse{200, "{}"}; },
                                  certificates.server(false));
    auto pool = std::make_shared<HttpConnectionPool>();

    Done done = run(pool, "GET", QUrl(tls.baseUrl().toString() + QStringLiteral("/up")));
    EXPECT_FALSE(done.error) << done.error.value_or(QString()).toStdString();
    EXPECT_EQ(done.body, "{\"secure\":true}");
    // Repeats the request through the same pool, so a connection kept from the first one has to
    // work as well.
    done = run(pool, "GET", QUrl(tls.baseUrl().toString() + QStringLiteral("/up")));
    EXPECT_EQ(done.status, 200);

    done = run(pool, "GET", QUrl(untrusted.baseUrl().toString() + QStringLiteral("/x")));
    EXPECT_EQ(done.error, QStringLiteral("tls"));
    // The certificate is refused during the handshake, before any request, with whatever headers
    // it carries, is written.
    EXPECT_TRUE(untrusted.requests().isEmpty());

    done = run(pool, "GET", QUrl(tls.baseUrl().toString() + QStringLiteral("/down")));
    EXPECT_EQ(done.error, QStringLiteral("insecure redirect"));
    // The redirect is refused before anything is sent in plain text, not after the answer comes
    // back.
    EXPECT_TRUE(plain.requests().isEmpty());
}

} // namespace
} // namespace qm
