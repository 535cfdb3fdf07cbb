#pragma once

// A loopback HTTP server that answers each request the client makes with the next of the
// answers an input holds, as raw bytes: the client reads them through its own connections, as it
// reads the account server's. Answers are separated by kNextAnswer; within one, kNextPiece marks
// where one write ends and the next starts, a turn of the event loop later. After the last answer
// the server ends the connection, as it does when no request follows an answer within a few
// milliseconds; a request it has no answer for ends its connection at once. So no exchange waits
// for a time-out, which the client still has for what takes longer.

#include "api/account_state.h"
#include "api/api_client.h"
#include "fuzz_support.h"
#include "platform/secure_storage.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace qm::fuzz {

inline const QByteArray kNextAnswer = QByteArray("\0A\0", 3);
inline const QByteArray kNextPiece = QByteArray("\0P\0", 3);

class AnswerServer {
public:
    AnswerServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                open_.insert(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadable(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    requests_.erase(socket);
                    open_.erase(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

    // The answers for the next requests, in order, replacing any left over.
    void setAnswers(const QByteArray& input)
    {
        answers_.clear();
        for (const QByteArray& answer : split(input, kNextAnswer)) {
            answers_.push_back(split(answer, kNextPiece));
        }
        requests_.clear();
    }

    static std::deque<QByteArray> split(const QByteArray& bytes, const QByteArray& marker)
    {
        std::deque<QByteArray> parts;
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = bytes.indexOf(marker, from);
            if (at < 0) {
                parts.push_back(bytes.mid(from));
                return parts;
            }
            parts.push_back(bytes.mid(from, at - from));
            from = at + marker.size();
        }
    }

    // Ends every connection and lets the client drop its side, so that an input leaves nothing
    // behind for the next (libFuzzer takes memory an input keeps for a leak, and checks).
    void endAll()
    {
        const std::set<QTcpSocket*> open = open_;
        for (QTcpSocket* socket : open) {
            socket->abort();
            requests_.erase(socket);
            open_.erase(socket);
            socket->deleteLater();
        }
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }

private:
    void onReadable(QTcpSocket* socket)
    {
        requests_[socket] += socket->readAll();
        // A request is its head and as many bytes as its Content-Length says. An answer may end
        // the connection, and with it the socket's entry.
        for (auto found = requests_.find(socket); found != requests_.end(); found = requests_.find(socket)) {
            QByteArray& pending = found->second;
            const qsizetype headEnd = pending.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                return;
            }
            qsizetype length = 0;
            for (const QByteArray& line : pending.left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:")) {
                    length = line.mid(15).trimmed().toLongLong();
                }
            }
            if (pending.size() < headEnd + 4 + length) {
                return;
            }
            pending.remove(0, headEnd + 4 + length);
            answer(socket);
        }
    }

    void answer(QTcpSocket* socket)
    {
        if (answers_.empty()) {
            socket->disconnectFromHost();
            return;
        }
        ++served_;
        std::deque<QByteArray> pieces = std::move(answers_.front());
        answers_.pop_front();
        writePieces(socket, std::move(pieces), answers_.empty());
    }

    void writePieces(QPointer<QTcpSocket> socket, std::deque<QByteArray> pieces, bool last)
    {
        if (!socket) {
            return;
        }
        socket->write(pieces.front());
        socket->flush();
        pieces.pop_front();
        if (pieces.empty()) {
            if (last) {
                socket->disconnectFromHost();
                return;
            }
            // An answer the client takes as unfinished would otherwise wait for its time-out. The
            // timer goes with the socket, so that none outlives the input.
            auto* idle = new QTimer(socket.data());
            idle->setSingleShot(true);
            QObject::connect(idle, &QTimer::timeout, socket, [this, socket, served = served_] {
                if (socket && served_ == served) {
                    socket->disconnectFromHost();
                }
            });
            idle->start(kIdleMs);
            return;
        }
        QTimer::singleShot(0, socket, [this, socket, rest = std::move(pieces), last]() mutable {
            writePieces(socket, std::move(rest), last);
        });
    }

    static constexpr int kIdleMs = 10;

    QTcpServer server_;
    int served_ = 0;
    std::deque<std::deque<QByteArray>> answers_;
    std::map<QTcpSocket*, QByteArray> requests_;
    std::set<QTcpSocket*> open_;
};

// The keyring, in memory: an input's tokens, and nothing kept of the calls that read them.
class MemoryStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const auto found = entries_.find(key);
        co_return found == entries_.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        entries_[key] = std::move(value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        entries_.erase(key);
        co_return;
    }

private:
    std::map<QString, QString> entries_;
};

// An account client signed in to an answer server, with short time-outs: an answer that stops
// halfway costs a second, not twenty.
struct SignedInClient {
    AnswerServer server;
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<SecureAccountStateStore> store = std::make_shared<SecureAccountStateStore>(storage);
    std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>(
        server.baseUrl(), nullptr, QStringLiteral("en"), store,
        ApiTimeouts{std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)});

    // Signed in again before each input: a renewal the last one answered changed the tokens.
    QCoro::Task<> signIn()
    {
        AccountState state;
        state.deviceId = QStringLiteral("device-1");
        state.accessToken = QStringLiteral("access-1");
        state.refreshToken = QStringLiteral("refresh-1");
        co_await store->write(state);
    }
};

// Runs the event loop until `task` has ended, its failure dropped. The client's own time-outs end
// every exchange: a task still under way after `limit` is a finding.
template <typename T>
void runToEnd(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    bool done = false;
    auto settle = [](QCoro::Task<T> inner, bool& flag) -> QCoro::Task<> {
        try {
            co_await inner;
        } catch (const std::exception&) {
        }
        flag = true;
    };
    QCoro::Task<> settled = settle(std::move(task), done);
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    if (!done) {
        broken("a task waiting on the server did not end");
    }
    // What the exchange left behind (sockets given up, late deletes) goes before the next input.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace qm::fuzz
