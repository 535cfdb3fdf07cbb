#include "ssh/relay_socket.h"

#include "core/contracts/exceptions.h"
#include "core/presence_confirmer.h"
#include "ssh/async_wait.h"

#include <QLocalSocket>
#include <QMetaEnum>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>

#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qm {

namespace RelayPaths {

bool isRelay(const QString& address)
{
    return isRelayAddress(address);
}

std::optional<QString> deviceIdOf(const QString& address)
{
    if (!isRelay(address) || address.size() == kPrefix.size()) {
        return std::nullopt;
    }
    return address.mid(kPrefix.size());
}

QString address(const QString& deviceId)
{
    return kPrefix + deviceId;
}

} // namespace RelayPaths

QUrl relayUri(const RelayTicket& ticket, const QString& kind, const std::optional<QString>& session)
{
    // The kind goes at the end of the path; a query of the ticket URL is dropped.
    QUrl uri(ticket.url);
    uri.setQuery(QString());
    QString path = uri.path();
    if (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    uri.setPath(path + QLatin1Char('/') + kind);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("t"), QString::fromLatin1(QUrl::toPercentEncoding(ticket.ticket)));
    if (session) {
        query.addQueryItem(QStringLiteral("s"), QString::fromLatin1(QUrl::toPercentEncoding(*session)));
    }
    uri.setQuery(query);
    return uri;
}

namespace {

const QString kEarlyHolderName = QStringLiteral("qm-relay-early-messages");

// Holds what a socket receives until its reader takes over: the opening wait resumes on a later
// turn of the event loop, and a message emitted meanwhile would reach no handler.
class EarlyMessages final : public QObject {
public:
    explicit EarlyMessages(QWebSocket* socket) : QObject(socket)
    {
        setObjectName(kEarlyHolderName);
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& bytes) { messages.push_back({true, bytes, {}}); });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) { messages.push_back({false, {}, text}); });
    }
    std::vector<RelayEarlyMessage> messages;
};

} // namespace

std::vector<RelayEarlyMessage> takeEarlyRelayMessages(QWebSocket& socket)
{
    auto* holder = static_cast<EarlyMessages*>(socket.findChild<QObject*>(kEarlyHolderName, Qt::FindDirectChildrenOnly));
    if (holder == nullptr) {
        return {};
    }
    std::vector<RelayEarlyMessage> out = std::move(holder->messages);
    delete holder; // later messages go to the reader's own handlers
    return out;
}

QCoro::Task<std::unique_ptr<QWebSocket>> openRelayWebSocket(QUrl uri, std::chrono::milliseconds timeout)
{
    auto socket = std::make_unique<QWebSocket>();
    new EarlyMessages(socket.get());
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool failed = false;
    bool opened = false;
    // Both connections end with the timer, which lives only for this wait.
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        timedOut = true;
        socket->abort();
    });
    QObject::connect(socket.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &timer, [&] { failed = true; });
    QObject::connect(socket.get(), &QWebSocket::connected, &timer, [&] { opened = true; });
    QObject::connect(socket.get(), &QWebSocket::disconnected, &timer, [&] { failed = true; });
    timer.start(timeout);
    socket->open(uri);
    while (!opened && !timedOut && !failed) {
        const std::chrono::milliseconds step(100);
        co_await waitForSignal(socket.get(), &QWebSocket::stateChanged, step);
    }
    // A socket that opened and closed at once is still returned: its close code tells why.
    if (opened) {
        co_return socket;
    }
    if (timedOut) {
        throw SshTimeoutException(QStringLiteral("timeout"), QStringLiteral("relay ws"));
    }
    const char* kind = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(socket->error());
    throw std::runtime_error((QString::fromLatin1(kind ? kind : "SocketError") + QStringLiteral(": ")
                              + socket->errorString()).toStdString());
}

WebSocketSshSocket::WebSocketSshSocket(std::unique_ptr<QWebSocket> socket) : socket_(std::move(socket))
{
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        sshFd_ = pair[1];
        local_ = new QLocalSocket(this);
        local_->setSocketDescriptor(pair[0]);
        connect(local_, &QLocalSocket::readyRead, this, [this] { add(local_->readAll()); });
        connect(local_, &QLocalSocket::disconnected, this, [this] {
            if (socket_->state() == QAbstractSocket::ConnectedState) {
                socket_->close(QWebSocketProtocol::CloseCodeNormal);
            }
        });
    }
    connect(socket_.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) {
        if (local_ && local_->state() == QLocalSocket::ConnectedState) {
            local_->write(bytes);
        }
    });
    // Text messages are not part of the SSH stream: nothing listens for them.
    for (const RelayEarlyMessage& early : takeEarlyRelayMessages(*socket_)) {
        if (early.binary && local_ && local_->state() == QLocalSocket::ConnectedState) {
            local_->write(early.bytes);
        }
    }
    connect(socket_.get(), &QWebSocket::disconnected, this, &WebSocketSshSocket::onClosed);
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        QTimer::singleShot(0, this, &WebSocketSshSocket::onClosed);
    }
}

WebSocketSshSocket::~WebSocketSshSocket()
{
    if (sshFd_ >= 0) {
        ::close(sshFd_);
    }
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

int WebSocketSshSocket::takeSshFd()
{
    return std::exchange(sshFd_, -1);
}

void WebSocketSshSocket::onClosed()
{
    if (done_) {
        return;
    }
    done_ = true;
    closeCode_ = static_cast<int>(socket_->closeCode());
    if (local_) {
        local_->flush();
        local_->disconnectFromServer();
    }
    Q_EMIT done();
}

QCoro::Task<void> WebSocketSshSocket::waitDone(std::chrono::milliseconds timeout)
{
    if (!done_) {
        co_await waitForSignal(this, &WebSocketSshSocket::done, timeout);
    }
}

void WebSocketSshSocket::add(const QByteArray& bytes)
{
    if (!bytes.isEmpty() && socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->sendBinaryMessage(bytes);
    }
}

void WebSocketSshSocket::close()
{
    socket_->close(QWebSocketProtocol::CloseCodeNormal);
}

void WebSocketSshSocket::destroy()
{
    socket_->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket_->abort();
}

RelayDialer::RelayDialer(TicketRequest ticket, SocketOpener opener, PresenceCheck presence, DeviceNameOf nameOf)
    : ticket_(std::move(ticket)), opener_(std::move(opener)), presence_(std::move(presence)), nameOf_(std::move(nameOf))
{
    // No dial goes out without the other device's confirmation.
    if (!presence_) {
        throw std::invalid_argument("presence: a relay dialer needs the presence check");
    }
}

QCoro::Task<std::unique_ptr<WebSocketSshSocket>> RelayDialer::dial(QString deviceId, std::chrono::milliseconds timeout)
{
    const QString name = nameOf_ ? nameOf_(deviceId) : deviceId;
    const PresenceAnswer presence = co_await presence_(deviceId, name);
    if (presence.errorCode) {
        throw SshConnectException(SshConnectFailure::unreachable, QStringLiteral("relay presence_error ") + *presence.errorCode);
    }
    if (!presence.confirmed) {
        throw SshConnectException(SshConnectFailure::unreachable, QStringLiteral("relay not_confirmed"));
    }
    RelayTicket ticket;
    try {
        QCoro::Task<RelayTicket> request = ticket_(deviceId);
        ticket = co_await withTimeout(std::move(request), timeout, QStringLiteral("relay ticket"));
    } catch (const SshTimeoutException&) {
        throw SshConnectException(SshConnectFailure::timeout, QStringLiteral("relay ticket timeout"));
    } catch (const AccountException& e) {
        throw SshConnectException(SshConnectFailure::unreachable,
                                  QStringLiteral("relay ") + e.code()
                                      + (e.message().isEmpty() ? QString() : QStringLiteral(": ") + e.message()));
    }
    std::unique_ptr<QWebSocket> socket;
    try {
        const QUrl uri = relayUri(ticket, QStringLiteral("dial"));
        socket = co_await opener_(uri, timeout);
    } catch (const SshTimeoutException&) {
        throw SshConnectException(SshConnectFailure::timeout, QStringLiteral("relay ws timeout"));
    } catch (const std::exception& e) {
        QString text = QString::fromUtf8(e.what());
        text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        throw SshConnectException(SshConnectFailure::unreachable, QStringLiteral("relay ws ") + text);
    }
    co_return std::make_unique<WebSocketSshSocket>(std::move(socket));
}

RelayDialer::PresenceCheck presenceCheckOf(std::weak_ptr<PresenceConfirmer> confirmer)
{
    return [confirmer](QString key, QString name) -> QCoro::Task<PresenceAnswer> {
        const auto held = confirmer.lock();
        if (!held) {
            co_return PresenceAnswer{};
        }
        try {
            const bool confirmed = co_await held->confirmRemoteTerminal(std::move(key), std::move(name));
            co_return PresenceAnswer{confirmed, std::nullopt};
        } catch (const PresenceException& e) {
            co_return PresenceAnswer{false, e.code()};
        }
    };
}

} // namespace qm
