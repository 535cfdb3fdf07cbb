#pragma once

#include "core/contracts/relay_records.h"
#include "core/utc_time.h"
#include "ssh/ssh_transport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalSocket;
class QWebSocket;

namespace qm {

// Access paths through the relay have the address "relay:" + the target device's id.
namespace RelayPaths {
inline const QString kPrefix = QStringLiteral("relay:");
bool isRelay(const QString& address);
std::optional<QString> deviceIdOf(const QString& address);
QString address(const QString& deviceId);
} // namespace RelayPaths

// ticket URL (without one trailing "/") + "/" + kind, with the query t=<ticket>[&s=<session>].
QUrl relayUri(const RelayTicket& ticket, const QString& kind, const std::optional<QString>& session = std::nullopt);

// Opens a WebSocket and waits until it is connected; fails with SshTimeoutException after the
// timeout, and with std::runtime_error("<error kind>: <text>") when the socket fails. What the
// peer sends before the caller's reader takes over is held (see takeEarlyRelayMessages).
QCoro::Task<std::unique_ptr<QWebSocket>> openRelayWebSocket(QUrl uri, std::chrono::milliseconds timeout);

// A message that arrived while the opening wait went on, before any reader was connected.
struct RelayEarlyMessage {
    bool binary = true;
    QByteArray bytes;
    QString text;
};
// The messages held for a socket from `openRelayWebSocket`, in arrival order; holding stops. A
// reader connects its own handlers first and then takes these, so nothing is lost or reordered.
std::vector<RelayEarlyMessage> takeEarlyRelayMessages(QWebSocket& socket);

// Carries the SSH byte stream over a WebSocket: one binary message per chunk in each direction;
// text messages are dropped. The SSH library reads and writes the other end of a local stream
// pair (`takeSshFd`).
class WebSocketSshSocket : public QObject {
    Q_OBJECT
public:
    explicit WebSocketSshSocket(std::unique_ptr<QWebSocket> socket);
    ~WebSocketSshSocket() override;

    // The descriptor for the SSH library; whoever takes it closes it.
    int takeSshFd();
    bool isDone() const { return done_; }
    std::optional<int> closeCode() const { return closeCode_; }
    // Completes when the WebSocket has closed or after `timeout`.
    QCoro::Task<void> waitDone(std::chrono::milliseconds timeout);
    // Sends bytes as one binary message while open; drops them otherwise.
    void add(const QByteArray& bytes);
    void close();   // close code 1000
    void destroy(); // close code 1001, without waiting

Q_SIGNALS:
    void done();

private:
    void onClosed();

    std::unique_ptr<QWebSocket> socket_;
    QLocalSocket* local_ = nullptr;
    int sshFd_ = -1;
    bool done_ = false;
    std::optional<int> closeCode_;
};

// Answer of the presence check before a relay dial: confirmed, declined, or failed with a code.
struct PresenceAnswer {
    bool confirmed = false;
    std::optional<QString> errorCode;
};

class PresenceConfirmer;

// Turns a relay path into a byte stream for the SSH client: presence, ticket, WebSocket.
class RelayDialer {
public:
    using PresenceCheck = std::function<QCoro::Task<PresenceAnswer>(QString key, QString name)>;
    // Throws AccountException for the server's refusals.
    using TicketRequest = std::function<QCoro::Task<RelayTicket>(QString deviceId)>;
    using SocketOpener = std::function<QCoro::Task<std::unique_ptr<QWebSocket>>(QUrl, std::chrono::milliseconds)>;
    using DeviceNameOf = std::function<QString(QString deviceId)>;

    // `presence` is required (std::invalid_argument without it): every dial is confirmed.
    RelayDialer(TicketRequest ticket, SocketOpener opener, PresenceCheck presence, DeviceNameOf nameOf);

    // Fails with SshConnectException (unreachable or timeout with a "relay …" detail).
    QCoro::Task<std::unique_ptr<WebSocketSshSocket>> dial(QString deviceId, std::chrono::milliseconds timeout);

private:
    TicketRequest ticket_;
    SocketOpener opener_;
    PresenceCheck presence_;
    DeviceNameOf nameOf_;
};

// The dialer's presence check through the presence confirmer: its PresenceException becomes the
// answer's error code; a confirmer that is gone answers no.
RelayDialer::PresenceCheck presenceCheckOf(std::weak_ptr<PresenceConfirmer> confirmer);

} // namespace qm
