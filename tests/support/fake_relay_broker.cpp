/*
 * Issues relay tickets over HTTP and uses them to admit WebSockets, then joins a dialling socket
 * to an accepting one. A listen socket is registered by device id; a dial parks in the pending
 * table and is announced there; an accept naming that session takes it out and becomes its
 * partner. Closes started here are marked on the socket, so that the recorded close codes are the
 * client's own.
 */
#include "support/fake_relay_broker.h"

#include <QUrlQuery>

namespace qm::test {

namespace {

const char* kServerClosed = "qmServerClosed";

void closeFromServer(QWebSocket* socket, int code)
{
    // Callers pass guarded pointers that may have gone null. The mark has to be set before
    // close(), because the disconnected handlers read it to tell who ended the connection.
    if (socket) {
        socket->setProperty(kServerClosed, true);
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
    }
}

bool closedByClient(const QWebSocket* socket)
{
    return !socket->property(kServerClosed).toBool();
}

} // namespace

FakeRelayBroker::FakeRelayBroker(FakeAccountServer& server, QObject* parent)
    : QObject(parent), server_(server), ws_(QStringLiteral("fake-relay"), QWebSocketServer::NonSecureMode)
{
    // The handler captures this broker, which is why the destructor takes it out of the account
    // server again.
    server_.relayTickets = [this](const FakeAccountRequest& request, const QString& deviceId) {
        return answer(request, deviceId);
    };
    connect(&ws_, &QWebSocketServer::newConnection, this, &FakeRelayBroker::onConnection);
}

FakeRelayBroker::~FakeRelayBroker()
{
    server_.relayTickets = nullptr;
    ws_.close();
}

bool FakeRelayBroker::start()
{
    // Port 0 lets the system choose a free port, so url() has a usable port only once this has
    // succeeded.
    return ws_.listen(QHostAddress::LocalHost, 0);
}

QString FakeRelayBroker::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1/v1/relay/").arg(ws_.serverPort());
}

bool FakeRelayBroker::listening(const QString& deviceId) const
{
    // Entries stay in the map after a socket is gone; the guarded pointer and the socket state
    // decide, not the presence of the key.
    const auto it = listeners_.find(deviceId);
    return it != listeners_.end() && it->second && it->second->state() == QAbstractSocket::ConnectedState;
}

Json FakeRelayBroker::issue(const QString& kind, const QString& deviceId)
{
    // Tickets and sessions draw on one counter, so a run may yield "listen-ticket-1",
    // "dial-ticket-2" and "session-3".
    const QString ticket = kind + QStringLiteral("-ticket-") + QString::number(nextId_++);
    // The lifetime is read at issue; changing ticketLifetime later does not affect tickets already
    // handed out.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(ticketLifetime.count());
    tickets_[ticket] = Ticket{kind, deviceId, expires};
    Json body = Json{{"ticket", ticket.toStdString()}, {"url", url().toStdString()}};
    if (!omitExpiry) {
        body["expires_at"] = expires.toString(Qt::ISODateWithMs).toStdString();
    }
    return body;
}

std::optional<std::pair<int, Json>> FakeRelayBroker::answer(const FakeAccountRequest& request, const QString& deviceId)
{
    // A listen ticket is bound to the device id passed in, a dial ticket to the "device_id" in the
    // body, which names the device to reach.
    if (request.path == QLatin1String("/relay/listen") && request.method == "POST") {
        ++listenTickets_;
        return std::make_pair(200, issue(QStringLiteral("listen"), deviceId));
    }
    if (request.path == QLatin1String("/relay/listen") && request.method == "DELETE") {
        // A release is just counted: issued tickets stay valid and an open listen socket stays
        // open.
        ++listenReleases_;
        return std::make_pair(200, Json::object());
    }
    if (request.path == QLatin1String("/relay/connect") && request.method == "POST") {
        const Json body = request.json();
        if (!body.is_object() || !body.contains("device_id") || !body["device_id"].is_string()) {
            return std::make_pair(422, Json{{"error", {{"code", "validation_failed"}}}});
        }
        ++dialTickets_;
        return std::make_pair(200, issue(QStringLiteral("dial"), QString::fromStdString(body["device_id"].get<std::string>())));
    }
    return std::nullopt;
}

void FakeRelayBroker::onConnection()
{
    while (QWebSocket* socket = ws_.nextPendingConnection()) {
        socket->setParent(this);
        const QUrl url = socket->requestUrl();
        const QUrlQuery query(url);
        // The last path segment selects the role: "/v1/relay/listen" gives "listen".
        const QString kind = url.path().section(QLatin1Char('/'), -1);
        const auto ticket = tickets_.find(query.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded));
        // A ticket is not used up by a connection, and accepting depends on that: the listen
        // ticket that opened the listener also admits its accept sockets until it expires.
        const bool known = ticket != tickets_.end() && ticket->second.expiresAt > QDateTime::currentDateTimeUtc();
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // Has to precede the role checks, which dereference the ticket iterator.
        if (!known) {
            closeFromServer(socket, 4401);
            continue;
        }
        if (kind == QLatin1String("listen") && ticket->second.kind == QLatin1String("listen")) {
            onListen(socket, ticket->second);
        } else if (kind == QLatin1String("accept") && ticket->second.kind == QLatin1String("listen")) {
            onAccept(socket, ticket->second, query.queryItemValue(QStringLiteral("s"), QUrl::FullyDecoded));
        } else if (kind == QLatin1String("dial") && ticket->second.kind == QLatin1String("dial")) {
            onDial(socket, ticket->second);
        } else {
            closeFromServer(socket, 4400);
        }
    }
}

void FakeRelayBroker::onListen(QWebSocket* socket, const Ticket& ticket)
{
    QPointer<QWebSocket>& slot = listeners_[ticket.deviceId];
    // The older listener is closed before the slot is overwritten. Its disconnected handler leaves
    // the slot alone, so its late end cannot remove the newer socket.
    if (slot) {
        closeFromServer(slot, 4409);
    }
    slot = socket;
    // The socket's own deleteLater is connected earlier, but deletion waits for the event loop, so
    // the pointer is still valid in this handler.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (closedByClient(socket)) {
            listenCloseCodes_.push_back(static_cast<int>(socket->closeCode()));
        }
    });
}

void FakeRelayBroker::onDial(QWebSocket* socket, const Ticket& ticket)
{
    const auto listener = listeners_.find(ticket.deviceId);
    if (listener == listeners_.end() || !listener->second) {
        closeFromServer(socket, 4404);
        return;
    }
    const QString session = QStringLiteral("session-") + QString::number(nextId_++);
    // Shared by the lambda and the pending entry, so frames the dial side sends before the accept
    // are kept for onAccept().
    auto held = std::make_shared<QList<QByteArray>>();
    const QMetaObject::Connection holding =
        connect(socket, &QWebSocket::binaryMessageReceived, this, [held](const QByteArray& bytes) { held->append(bytes); });
    pending_[session] = Pending{socket, ticket.deviceId, held, holding};
    // A dial that leaves early can no longer be accepted. After an accept the entry is already
    // gone and the erase does nothing.
    connect(socket, &QWebSocket::disconnected, this, [this, session] { pending_.erase(session); });
    listener->second->sendTextMessage(QStringLiteral("{\"type\":\"incoming\",\"session\":\"%1\"}").arg(session));
}

void FakeRelayBroker::onAccept(QWebSocket* socket, const Ticket& ticket, const QString& session)
{
    const auto pending = pending_.find(session);
    // Refuses an unknown or already accepted session, one meant for another device, and one whose
    // dial socket is gone.
    if (pending == pending_.end() || pending->second.deviceId != ticket.deviceId || !pending->second.dial) {
        closeFromServer(socket, 4404);
        return;
    }
    // Copied out because erasing the entry destroys it.
    QPointer<QWebSocket> dial = pending->second.dial;
    disconnect(pending->second.holding);
    const QList<QByteArray> held = *pending->second.held;
    pending_.erase(pending);
    QPointer<QWebSocket> accept = socket;
    // Held frames go out before live forwarding is connected, which keeps the dial side's order:
    // frames held as A, B arrive ahead of a later C.
    for (const QByteArray& bytes : held) {
        accept->sendBinaryMessage(bytes);
    }
    // Pairs are added here and not removed when they end, so splices() counts splices made, not
    // those still open.
    pairs_.push_back(Pair{dial, accept});
    connect(dial, &QWebSocket::binaryMessageReceived, accept, [accept](const QByteArray& bytes) {
        if (accept) {
            accept->sendBinaryMessage(bytes);
        }
    });
    connect(accept, &QWebSocket::binaryMessageReceived, dial, [dial](const QByteArray& bytes) {
        if (dial) {
            dial->sendBinaryMessage(bytes);
        }
    });
    connect(dial, &QWebSocket::disconnected, this, [accept] { closeFromServer(accept, 1000); });
    // The accept side's code is read before the dial is closed, since the dial's end calls
    // closeFromServer() on the accept socket and would mark it. If the dial ends first, that mark
    // is already there and no code is recorded.
    connect(accept, &QWebSocket::disconnected, this, [this, dial, accept] {
        if (accept && closedByClient(accept)) {
            acceptCloseCodes_.push_back(static_cast<int>(accept->closeCode()));
        }
        closeFromServer(dial, 1000);
    });
}

void FakeRelayBroker::sendToListener(const QString& deviceId, const QString& text)
{
    // Without a live listener the text is dropped silently.
    if (const auto it = listeners_.find(deviceId); it != listeners_.end() && it->second) {
        it->second->sendTextMessage(text);
    }
}

void FakeRelayBroker::sendBinaryToListener(const QString& deviceId, const QByteArray& bytes)
{
    if (const auto it = listeners_.find(deviceId); it != listeners_.end() && it->second) {
        it->second->sendBinaryMessage(bytes);
    }
}

void FakeRelayBroker::closeListener(const QString& deviceId, int code)
{
    if (const auto it = listeners_.find(deviceId); it != listeners_.end() && it->second) {
        // Goes through the marking helper, so this code does not show up in listenCloseCodes().
        closeFromServer(it->second, code);
    }
}

} // namespace qm::test
