#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocketServer>

#include <optional>

namespace qm::test {

// The account server's relay, reduced to the dial side: a WebSocket server on 127.0.0.1 that
// accepts ".../dial?t=<ticket>" and bridges binary messages to a TCP port on 127.0.0.1 (an sshd),
// so that an SSH login runs through a real WebSocket.
class FakeRelayServer : public QObject {
    Q_OBJECT
public:
    explicit FakeRelayServer(quint16 targetPort, QObject* parent = nullptr);

    bool start();
    // Base URL for tickets, ending with "/".
    QString url() const;
    QString ticket() const { return QStringLiteral("ticket-7f3a"); }

    // Close every accepted socket at once with this code instead of bridging.
    void setCloseCode(std::optional<int> code) { closeCode_ = code; }
    // Send a text message before every binary one (the client must ignore text).
    void setTextNoise(bool noise) { textNoise_ = noise; }

    int accepted() const { return accepted_; }
    QUrl lastRequestUrl() const { return lastRequestUrl_; }

private:
    void onConnection();

    QWebSocketServer server_;
    quint16 targetPort_;
    std::optional<int> closeCode_;
    bool textNoise_ = false;
    int accepted_ = 0;
    QUrl lastRequestUrl_;
};

} // namespace qm::test
