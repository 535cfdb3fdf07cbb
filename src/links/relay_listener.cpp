#include "links/relay_listener.h"

#include "core/async_wait.h"
#include "core/contracts/exceptions.h"
#include "core/json.h"
#include "core/relay_errors.h"
#include "links/relay_ticket.h"
#include "ssh/relay_socket.h"

#include <QCoro/QCoroAbstractSocket>
#include <QHostAddress>
#include <QTcpSocket>
#include <QWebSocket>

#include <stdexcept>

namespace qm {

namespace {

constexpr std::chrono::milliseconds kCloseWait{3000};

bool reListenAtOnce(std::optional<int> code)
{
    return code == 4409 || code == 4410;
}

// The session id of an {"type":"incoming","session":"<text>"} message, else none.
std::optional<QString> incomingSession(const QString& text)
{
    const std::optional<Json> message = tryParseJson(text.toUtf8());
    if (!message || !message->is_object()) {
        return std::nullopt;
    }
    const auto type = message->find("type");
    const auto session = message->find("session");
    if (type == message->end() || !type->is_string() || type->get_ref<const std::string&>() != "incoming"
        || session == message->end() || !session->is_string()) {
        return std::nullopt;
    }
    return jsonString(*session);
}

} // namespace

QString toString(RelayListenState state)
{
    switch (state) {
    case RelayListenState::off: return QStringLiteral("RelayListenState.off");
    case RelayListenState::connecting: return QStringLiteral("RelayListenState.connecting");
    case RelayListenState::listening: return QStringLiteral("RelayListenState.listening");
    case RelayListenState::totpRequired: return QStringLiteral("RelayListenState.totpRequired");
    case RelayListenState::unavailable: return QStringLiteral("RelayListenState.unavailable");
    case RelayListenState::retrying: return QStringLiteral("RelayListenState.retrying");
    }
    return {};
}

RemoteAccessState remoteAccessStateOf(RelayListenState state)
{
    switch (state) {
    case RelayListenState::off: return RemoteAccessState::off;
    case RelayListenState::connecting: return RemoteAccessState::connecting;
    case RelayListenState::listening: return RemoteAccessState::listening;
    case RelayListenState::totpRequired: return RemoteAccessState::totpRequired;
    case RelayListenState::unavailable: return RemoteAccessState::unavailable;
    case RelayListenState::retrying: return RemoteAccessState::retrying;
    }
    return RemoteAccessState::off;
}

QCoro::Task<std::unique_ptr<QTcpSocket>> connectLocalSshd(int port, std::chrono::milliseconds timeout)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    const bool connected = co_await qCoro(*socket).waitForConnected(timeout);
    if (!connected) {
        throw std::runtime_error("local ssh server not reachable");
    }
    co_return socket;
}

// One relayed session: the accept WebSocket and the TCP connection to the local SSH server,
// each chunk forwarded as it comes.
class RelayListener::Splice {
public:
    Splice(std::unique_ptr<QWebSocket> relay, std::unique_ptr<QTcpSocket> local, std::function<void(Splice*)> onDone)
        : relay_(relay.release()), local_(local.release()), onDone_(std::move(onDone))
    {
        QObject::connect(relay_, &QWebSocket::binaryMessageReceived, &context_,
                         [this](const QByteArray& bytes) { local_->write(bytes); });
        // What the dialling side sent while this splice was being made (its SSH greeting first).
        for (const RelayEarlyMessage& early : takeEarlyRelayMessages(*relay_)) {
            if (early.binary) {
                local_->write(early.bytes);
            }
        }
        // Text frames are not part of the SSH stream: nothing listens for them.
        QObject::connect(relay_, &QWebSocket::disconnected, &context_, [this] { close(); });
        QObject::connect(local_, &QTcpSocket::readyRead, &context_, [this] {
            const QByteArray bytes = local_->readAll();
            if (relay_->state() == QAbstractSocket::ConnectedState && !bytes.isEmpty()) {
                relay_->sendBinaryMessage(bytes);
            }
        });
        QObject::connect(local_, &QTcpSocket::disconnected, &context_, [this] { close(); });
        QObject::connect(local_, &QTcpSocket::errorOccurred, &context_, [this] { close(); });
        if (relay_->state() != QAbstractSocket::ConnectedState || local_->state() != QAbstractSocket::ConnectedState) {
            QTimer::singleShot(0, &context_, [this] { close(); });
        }
    }
    ~Splice()
    {
        // Their signals may be running this very moment: they go on a later turn.
        relay_->disconnect(&context_);
        local_->disconnect(&context_);
        relay_->deleteLater();
        local_->deleteLater();
    }
    Splice(const Splice&) = delete;
    Splice& operator=(const Splice&) = delete;

    // Ends both sides once: the local connection dropped, the relay socket closed with 1000.
    void close()
    {
        if (closed_) {
            return;
        }
        closed_ = true;
        local_->abort();
        relay_->close(QWebSocketProtocol::CloseCodeNormal);
        // Last: it may destroy this splice.
        if (const auto done = std::exchange(onDone_, {})) {
            done(this);
        }
    }

private:
    QObject context_;
    QWebSocket* relay_;
    QTcpSocket* local_;
    std::function<void(Splice*)> onDone_;
    bool closed_ = false;
};

RelayListener::Options RelayListener::optionsFor(std::shared_ptr<RemoteRelayClient> client,
                                                std::function<int()> localPort)
{
    Options options;
    if (localPort) {
        options.localPort = std::move(localPort);
    }
    options.listen = [client] { return client->listen(); };
    options.stopListening = [client] { return client->stopListening(); };
    return options;
}

RelayListener::RelayListener(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

RelayListener::~RelayListener()
{
    *alive_ = false;
    retryTimer_.reset();
    ++generation_;
    closeSplices();
    if (listenSocket_) {
        listenSocket_->abort();
    }
}

std::chrono::milliseconds RelayListener::nextRetryDelay(std::chrono::milliseconds current, std::chrono::milliseconds base)
{
    const std::chrono::milliseconds cap = base * 60;
    if (current.count() <= 0) {
        return base;
    }
    return current * 2 <= cap ? current * 2 : cap;
}

QCoro::Task<> RelayListener::setEnabled(bool on)
{
    if (on == enabled_) {
        co_return;
    }
    enabled_ = on;
    ++generation_;
    retryTimer_.reset();
    retryDelay_ = std::chrono::milliseconds(0);
    if (on) {
        run(generation_);
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    if (QWebSocket* socket = std::exchange(listenSocket_, nullptr)) {
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            co_await waitForSignal(socket, &QWebSocket::disconnected, kCloseWait);
        }
        if (!*alive) {
            co_return;
        }
    }
    closeSplices();
    state_.set(RelayListenState::off);
    if (options_.stopListening) {
        try {
            co_await options_.stopListening();
        } catch (const std::exception&) {
            // The relay drops the listener on its own.
        }
    }
}

void RelayListener::closeSplices()
{
    // Closing a splice removes it from the set.
    const auto running = splices_;
    for (const auto& splice : running) {
        splice->close();
    }
}

void RelayListener::scheduleRetry(int generation)
{
    retryDelay_ = nextRetryDelay(retryDelay_, options_.retryBase);
    retryTimer_ = std::make_unique<QTimer>();
    retryTimer_->setSingleShot(true);
    connect(retryTimer_.get(), &QTimer::timeout, this, [this, generation] { run(generation); });
    retryTimer_->start(retryDelay_);
}

QCoro::Task<> RelayListener::run(int generation)
{
    const std::shared_ptr<bool> alive = alive_;
    while (true) {
        if (generation != generation_ || !enabled_) {
            co_return;
        }
        state_.set(RelayListenState::connecting);
        RelayTicket ticket;
        try {
            ticket = co_await options_.listen();
        } catch (const AccountException& e) {
            if (!*alive || generation != generation_) {
                co_return;
            }
            if (e.is(AccountError::totpSetupRequired)) {
                state_.set(RelayListenState::totpRequired);
                co_return;
            }
            state_.set(codeAs<RelayError>(e) == RelayError::unavailable ? RelayListenState::unavailable
                                                                         : RelayListenState::retrying);
            scheduleRetry(generation);
            co_return;
        } catch (const std::exception&) {
            if (!*alive || generation != generation_) {
                co_return;
            }
            state_.set(RelayListenState::retrying);
            scheduleRetry(generation);
            co_return;
        }
        if (!*alive || generation != generation_) {
            co_return;
        }
        std::unique_ptr<QWebSocket> socket;
        try {
            socket = co_await openRelayWebSocket(relayUri(ticket, QStringLiteral("listen")), options_.listenOpenTimeout);
        } catch (const std::exception&) {
            if (*alive && generation == generation_) {
                state_.set(RelayListenState::retrying);
                scheduleRetry(generation);
            }
            co_return;
        }
        if (!*alive) {
            co_return;
        }
        if (generation != generation_) {
            // Switched off (or off and on) while it opened: not ours any more.
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            co_await waitForSignal(socket.get(), &QWebSocket::disconnected, kCloseWait);
            co_return;
        }
        listenSocket_ = socket.get();
        retryDelay_ = std::chrono::milliseconds(0);
        lastCloseCode_.reset();
        state_.set(RelayListenState::listening);
        connect(socket.get(), &QWebSocket::textMessageReceived, this,
                [this, ticket, generation](const QString& text) { onListenMessage(text, ticket, generation); });
        // Sessions announced while the socket was opening.
        for (const RelayEarlyMessage& early : takeEarlyRelayMessages(*socket)) {
            if (!early.binary) {
                onListenMessage(early.text, ticket, generation);
            }
        }
        if (socket->state() == QAbstractSocket::ConnectedState) {
            co_await waitForSignal(socket.get(), &QWebSocket::disconnected, std::chrono::milliseconds(-1));
        }
        if (!*alive) {
            co_return;
        }
        socket->disconnect(this);
        if (listenSocket_ == socket.get()) {
            listenSocket_ = nullptr;
        }
        if (generation != generation_) {
            co_return;
        }
        const std::optional<int> code =
            socket->closeCode() != 0 ? std::optional<int>(static_cast<int>(socket->closeCode())) : std::nullopt;
        lastCloseCode_ = code;
        if (reListenAtOnce(code)) {
            continue;
        }
        state_.set(RelayListenState::retrying);
        scheduleRetry(generation);
        co_return;
    }
}

void RelayListener::onListenMessage(const QString& text, const RelayTicket& ticket, int generation)
{
    if (generation != generation_) {
        return;
    }
    if (const auto session = incomingSession(text)) {
        accept(ticket, *session, generation);
    }
}

QCoro::Task<> RelayListener::accept(RelayTicket ticket, QString session, int generation)
{
    const std::shared_ptr<bool> alive = alive_;
    std::unique_ptr<QTcpSocket> local;
    std::unique_ptr<QWebSocket> relay;
    try {
        local = co_await connectLocalSshd(options_.localPort(), options_.localConnectTimeout);
        relay = co_await openRelayWebSocket(relayUri(ticket, QStringLiteral("accept"), session), options_.acceptOpenTimeout);
    } catch (const std::exception&) {
        co_return; // that session is dropped; listening goes on
    }
    if (!*alive || generation != generation_) {
        local->abort();
        relay->abort();
        co_return;
    }
    auto splice = std::make_shared<Splice>(std::move(relay), std::move(local), [this, alive](Splice* done) {
        if (!*alive) {
            return;
        }
        for (auto it = splices_.begin(); it != splices_.end(); ++it) {
            if (it->get() == done) {
                // Destroyed on a later turn: its own signal is running now.
                std::shared_ptr<Splice> held = *it;
                splices_.erase(it);
                QTimer::singleShot(0, [held] {});
                break;
            }
        }
        active_.set(static_cast<int>(splices_.size()));
    });
    splices_.insert(splice);
    active_.set(static_cast<int>(splices_.size()));
}

} // namespace qm
