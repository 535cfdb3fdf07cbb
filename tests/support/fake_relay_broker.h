#pragma once

// The account server's relay, as a server of ours: it answers the ticket endpoints through the
// fake account server ("/relay/listen", "/relay/connect") and runs the relay's WebSockets on
// 127.0.0.1 (".../listen?t=", ".../accept?t=&s=", ".../dial?t="). A dial for device X announces
// a session on X's listen socket; the accept socket for that session is then piped to the dial
// socket, binary frames both ways. A listener replaced by a newer one is closed with 4409, one
// whose ticket expired with 4410.

#include "support/fake_account_server.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <map>
#include <optional>
#include <vector>

namespace qm::test {

class FakeRelayBroker : public QObject {
    Q_OBJECT
public:
    explicit FakeRelayBroker(FakeAccountServer& server, QObject* parent = nullptr);
    ~FakeRelayBroker() override;

    bool start();
    // The "url" of its tickets: "ws://127.0.0.1:<port>/v1/relay/".
    QString url() const;

    // Ticket answers leave out "expires_at" while this is set.
    bool omitExpiry = false;
    std::chrono::seconds ticketLifetime{60};

    // --- What happened
    int listenTickets() const { return listenTickets_; }
    int listenReleases() const { return listenReleases_; }
    int dialTickets() const { return dialTickets_; }
    // Open listen sockets by device id.
    bool listening(const QString& deviceId) const;
    int splices() const { return static_cast<int>(pairs_.size()); }
    // Close codes the client sent on listen and accept sockets, in order.
    const std::vector<int>& listenCloseCodes() const { return listenCloseCodes_; }
    const std::vector<int>& acceptCloseCodes() const { return acceptCloseCodes_; }

    // --- What the test makes happen
    // Sends a text frame on the device's listen socket.
    void sendToListener(const QString& deviceId, const QString& text);
    void sendBinaryToListener(const QString& deviceId, const QByteArray& bytes);
    // Closes the device's listen socket with this code (4410: the ticket expired).
    void closeListener(const QString& deviceId, int code);

private:
    struct Ticket {
        QString kind; // "listen" or "dial"
        QString deviceId;
        QDateTime expiresAt;
    };
    struct Pending {
        QPointer<QWebSocket> dial;
        QString deviceId;
        // What the dial side sent before the accept side came.
        std::shared_ptr<QList<QByteArray>> held;
        QMetaObject::Connection holding;
    };
    struct Pair {
        QPointer<QWebSocket> dial;
        QPointer<QWebSocket> accept;
    };

    std::optional<std::pair<int, Json>> answer(const FakeAccountRequest& request, const QString& deviceId);
    Json issue(const QString& kind, const QString& deviceId);
    void onConnection();
    void onListen(QWebSocket* socket, const Ticket& ticket);
    void onDial(QWebSocket* socket, const Ticket& ticket);
    void onAccept(QWebSocket* socket, const Ticket& ticket, const QString& session);

    FakeAccountServer& server_;
    QWebSocketServer ws_;
    std::map<QString, Ticket> tickets_;
    std::map<QString, QPointer<QWebSocket>> listeners_;
    std::map<QString, Pending> pending_;
    std::vector<Pair> pairs_;
    int listenTickets_ = 0;
    int listenReleases_ = 0;
    int dialTickets_ = 0;
    int nextId_ = 1;
    std::vector<int> listenCloseCodes_;
    std::vector<int> acceptCloseCodes_;
};

} // namespace qm::test
