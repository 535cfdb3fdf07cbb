/*
 * Checks the ticket of each incoming WebSocket, then either closes it with a chosen code or
 * bridges it to a local TCP port. Each bridge is a socket pair tied together by signals, and the
 * end of one side ends the other.
 */
#include "support/fake_relay_server.h"

#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

namespace qm::test {

FakeRelayServer::FakeRelayServer(quint16 targetPort, QObject* parent)
    : QObject(parent), server_(QStringLiteral("fake-relay"), QWebSocketServer::NonSecureMode), targetPort_(targetPort)
{
    connect(&server_, &QWebSocketServer::newConnection, this, &FakeRelayServer::onConnection);
}

bool FakeRelayServer::start()
{
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString FakeRelayServer::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1/v1/relay/").arg(server_.serverPort());
}

void FakeRelayServer::onConnection()
{
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        // Counted before the checks, so connections refused for a bad ticket count too, and their
        // URL is remembered.
        ++accepted_;
        lastRequestUrl_ = socket->requestUrl();
        const QUrlQuery query(lastRequestUrl_);
        if (!lastRequestUrl_.path().endsWith(QStringLiteral("/relay/dial"))
            || query.queryItemValue(QStringLiteral("t")) != ticket()) {
            socket->close(QWebSocketProtocol::CloseCode(4401), QStringLiteral("bad ticket"));
            continue;
        }
        // Read as a connection arrives: setting a code leaves bridges already running untouched.
        if (closeCode_) {
            socket->close(QWebSocketProtocol::CloseCode(*closeCode_), QStringLiteral("closed by test"));
            continue;
        }
        // A child of the WebSocket, so deleting that deletes the TCP socket as well.
        auto* target = new QTcpSocket(socket);
        auto* early = new QByteArray(); // what arrives before the TCP side is connected
        // Two lambdas share the buffer, both living no longer than the TCP socket, so its
        // destruction is the point to free it.
        connect(target, &QObject::destroyed, [early] { delete early; });
        connect(socket, &QWebSocket::binaryMessageReceived, target, [target, early](const QByteArray& bytes) {
            if (target->state() == QAbstractSocket::ConnectedState) {
                target->write(bytes);
            } else {
                early->append(bytes);
            }
        });
        // Flushes what was buffered while connecting; later messages are written directly, so the
        // byte order holds.
        connect(target, &QTcpSocket::connected, target, [target, early] { target->write(*early); });
        connect(target, &QTcpSocket::readyRead, socket, [this, socket, target] {
            // Checked per chunk, so the setting also affects open bridges.
            if (textNoise_) {
                socket->sendTextMessage(QStringLiteral("noise"));
            }
            socket->sendBinaryMessage(target->readAll());
        });
        connect(target, &QTcpSocket::disconnected, socket, [socket] { socket->close(); });
        connect(socket, &QWebSocket::disconnected, target, [target, socket] {
            target->disconnectFromHost();
            socket->deleteLater();
        });
        target->connectToHost(QStringLiteral("127.0.0.1"), targetPort_);
    }
}

} // namespace qm::test
