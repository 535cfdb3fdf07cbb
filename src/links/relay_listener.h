#pragma once

// Remote access through the account server's relay: while it is on, one "listen" WebSocket stays
// open; every session the relay announces on it gets its own "accept" WebSocket, spliced byte for
// byte to the local SSH server on 127.0.0.1. SSH runs end to end; this only carries bytes.

#include "core/contracts/relay_records.h"
#include "core/contracts/session_records.h"
#include "core/observable.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QTcpSocket;
class QWebSocket;

namespace qm {

class RemoteRelayClient;

enum class RelayListenState { off, connecting, listening, totpRequired, unavailable, retrying };

// "RelayListenState.<member>".
QString toString(RelayListenState state);

// Opens a TCP connection to 127.0.0.1:port; std::runtime_error when it is not open in time.
QCoro::Task<std::unique_ptr<QTcpSocket>> connectLocalSshd(int port, std::chrono::milliseconds timeout);

class RelayListener : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The listen ticket and its release; normally those of a RemoteRelayClient.
        std::function<QCoro::Task<RelayTicket>()> listen;
        std::function<QCoro::Task<>()> stopListening;
        // The port of this computer's SSH server, asked at each accepted session: the publisher
        // finds it again on every refresh.
        std::function<int()> localPort = [] { return 22; };
        std::chrono::milliseconds listenOpenTimeout{15000};
        std::chrono::milliseconds localConnectTimeout{5000};
        std::chrono::milliseconds acceptOpenTimeout{10000};
        // The first retry wait; each next one doubles, up to 60 times this.
        std::chrono::milliseconds retryBase{5000};
    };

    // The requests of that client, which the options keep alive, and the local SSH port source.
    static Options optionsFor(std::shared_ptr<RemoteRelayClient> client, std::function<int()> localPort);

    explicit RelayListener(Options options, QObject* parent = nullptr);
    ~RelayListener() override;

    // On: starts the listen loop and returns at once. Off: closes the listen socket and every
    // splice with 1000 and releases the listen ticket. The current value does nothing.
    QCoro::Task<> setEnabled(bool on);

    Observable<RelayListenState>& state() { return state_; }
    Observable<int>& activeSessions() { return active_; }
    std::optional<int> lastCloseCode() const { return lastCloseCode_; }
    bool enabled() const { return enabled_; }
    // The wait before the next attempt; zero after a socket opened.
    std::chrono::milliseconds retryDelay() const { return retryDelay_; }
    // 5, 10, 20, 40, 80, 160, 300, 300 … (in units of `base`/5).
    static std::chrono::milliseconds nextRetryDelay(std::chrono::milliseconds current, std::chrono::milliseconds base);

private:
    class Splice;

    QCoro::Task<> run(int generation);
    void scheduleRetry(int generation);
    QCoro::Task<> accept(RelayTicket ticket, QString session, int generation);
    void onListenMessage(const QString& text, const RelayTicket& ticket, int generation);
    void closeSplices();

    Options options_;
    Observable<RelayListenState> state_{RelayListenState::off};
    Observable<int> active_{0};
    bool enabled_ = false;
    int generation_ = 0;
    QWebSocket* listenSocket_ = nullptr;
    std::unique_ptr<QTimer> retryTimer_;
    std::chrono::milliseconds retryDelay_{0};
    std::optional<int> lastCloseCode_;
    std::set<std::shared_ptr<Splice>> splices_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The remote-access actions of the interface over the listener and the publisher's flag.
RemoteAccessState remoteAccessStateOf(RelayListenState state);

} // namespace qm
