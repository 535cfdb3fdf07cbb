#include "ssh/ssh_io_worker.h"

#include "core/log_categories.h"

#include <libssh/server.h>

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChunk = 64 * 1024;
// Stream output handed to the UI thread in one piece once a pass has collected this much.
constexpr qint64 kBatch = 512 * 1024;
// How long the output of a busy stream waits for more before it is handed on anyway.
constexpr std::chrono::milliseconds kBatchHold{1};

QString libError(ssh_session session)
{
    return QString::fromUtf8(ssh_get_error(session));
}

[[noreturn]] void fail(SshConnectFailure failure, std::optional<QString> detail = std::nullopt)
{
    throw SshConnectException(failure, std::move(detail));
}

// Connects a TCP socket within the timeout; the socket is blocking again on return.
int tcpConnect(const QString& address, int port, std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled)
{
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(address.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (rc != 0) {
        fail(SshConnectFailure::unreachable, QString::fromUtf8(gai_strerror(rc)));
    }
    QString lastError = QStringLiteral("no address");
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            lastError = QString::fromLocal8Bit(strerror(errno));
            continue;
        }
        int result = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0 || cancelled) {
                    ::close(fd);
                    freeaddrinfo(found);
                    fail(SshConnectFailure::timeout, QStringLiteral("tcp connect"));
                }
                pollfd p{fd, POLLOUT, 0};
                const int n = ::poll(&p, 1, static_cast<int>(std::min<qint64>(left.count(), 100)));
                if (n > 0) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    result = error == 0 ? 0 : -1;
                    errno = error;
                    break;
                }
            }
        }
        if (result == 0) {
            freeaddrinfo(found);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        lastError = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
    }
    freeaddrinfo(found);
    fail(SshConnectFailure::unreachable, lastError);
}

// Runs `fn` with the session in non-blocking mode: libssh then handles what has already arrived
// and returns instead of waiting for the host.
template <typename F>
auto nonBlocking(ssh_session session, F fn)
{
    ssh_set_blocking(session, 0);
    struct Restore {
        ssh_session session;
        ~Restore() { ssh_set_blocking(session, 1); }
    } restore{session};
    return fn();
}

QString fingerprintOf(ssh_key key)
{
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
        return {};
    }
    const QByteArray digest(reinterpret_cast<const char*>(hash), static_cast<qsizetype>(length));
    ssh_clean_pubkey_hash(&hash);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

} // namespace

SshIoWorker::SshIoWorker() = default;

SshIoWorker::~SshIoWorker()
{
    disconnectSession();
}

void SshIoWorker::post(const char* step, std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        this,
        [this, step, fn = std::move(fn)] {
            try {
                fn();
            } catch (...) {
                logCaughtFailure(lcSsh(), step);
            }
            schedulePump();
        },
        Qt::QueuedConnection);
}

void SshIoWorker::abortSocket()
{
    cancelled = true;
    const int fd = fd_.load();
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

void SshIoWorker::connectSession(const ConnectParams& params, const HostKeyAsk& askHostKey, const StageReport& stage)
{
    const auto deadline = Clock::now() + 2 * params.timeout;
    int fd = params.socketFd;
    if (fd < 0) {
        fd = tcpConnect(params.address, params.port, params.timeout, cancelled);
        ownsFd_ = true;
    }
    fd_ = fd;
    if (cancelled) {
        abortSocket();
    }
    stage(ConnectStage::handshake);

    session_ = ssh_new();
    agentForwarding_ = params.agentForwarding;
    const QByteArray host = params.address.toUtf8();
    const QByteArray user = params.username.toUtf8();
    long seconds = std::max<long>(1, static_cast<long>((2 * params.timeout).count() / 1000));
    int verbosity = SSH_LOG_NOLOG;
    bool no = false;
    // libssh closes the socket it is given (after an error, and when freed): it gets a copy, and
    // the worker closes its own once, so the number is never closed twice (a second close could
    // hit another connection's socket that took the number meanwhile).
    socket_t socket = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (socket < 0) {
        fail(SshConnectFailure::other, QString::fromLocal8Bit(strerror(errno)));
    }
    libraryFd_ = socket;
    ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session_, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session_, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session_, SSH_OPTIONS_FD, &socket);
    callbacks_ = {};
    callbacks_.userdata = this;
    callbacks_.channel_open_request_auth_agent_function = &SshIoWorker::onAgentChannel;
    ssh_callbacks_init(&callbacks_);
    ssh_set_callbacks(session_, &callbacks_);

    if (ssh_connect(session_) != SSH_OK) {
        const QString message = libError(session_);
        if (Clock::now() >= deadline || cancelled) {
            fail(SshConnectFailure::timeout, QStringLiteral("handshake"));
        }
        fail(message.contains(QStringLiteral("timeout"), Qt::CaseInsensitive) ? SshConnectFailure::timeout
                                                                                 : SshConnectFailure::other,
             message);
    }

    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session_, &serverKey) != SSH_OK) {
        fail(SshConnectFailure::other, libError(session_));
    }
    const QString keyType = QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(serverKey)));
    const QString fingerprint = fingerprintOf(serverKey);
    ssh_key_free(serverKey);
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    askHostKey(keyType, fingerprint, answer);
    while (answered.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (cancelled || Clock::now() >= deadline) {
            fail(SshConnectFailure::timeout, QStringLiteral("handshake"));
        }
    }
    if (!answered.get()) {
        fail(SshConnectFailure::hostKeyRejected);
    }
    stage(ConnectStage::authenticating);
    authenticate(params);

    // Counts what libssh reads from the socket: the pump goes on while reads find bytes. (The
    // second counter counts only whole packets: with 4 KiB reads most reads would look idle.)
    ssh_set_counters(session_, &socketCounter_, nullptr);
    // The thread sleeps until the socket has something, libssh has output to send and the
    // socket can take it, or a wait runs out: an idle connection costs no wake-ups.
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SshIoWorker::pump);
    writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] {
        writeNotifier_->setEnabled(false);
        if (session_ && !ended_) {
            nonBlocking(session_, [this] { return ssh_blocking_flush(session_, 0); });
        }
        pump();
    });
    dueTimer_ = new QTimer(this);
    dueTimer_->setSingleShot(true);
    connect(dueTimer_, &QTimer::timeout, this, &SshIoWorker::pump);
}

void SshIoWorker::authenticate(const ConnectParams& params)
{
    const auto check = [this](int rc) {
        if (rc == SSH_AUTH_ERROR) {
            const QString message = libError(session_);
            fail(message.contains(QStringLiteral("timeout"), Qt::CaseInsensitive) ? SshConnectFailure::timeout
                                                                                     : SshConnectFailure::unreachable,
                 message);
        }
        return rc == SSH_AUTH_SUCCESS;
    };
    if (check(ssh_userauth_none(session_, nullptr))) {
        return;
    }
    const int methods = ssh_userauth_list(session_, nullptr);
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        for (const SshCredentialKey& credential : params.credentials.keys) {
            ssh_key key = nullptr;
            QByteArray text = credential.privateKey.toUtf8();
            QByteArray passphrase = credential.passphrase.value_or(QString()).toUtf8();
            const int imported = ssh_pki_import_privkey_base64(
                text.constData(), credential.passphrase ? passphrase.constData() : nullptr, nullptr, nullptr, &key);
            text.fill('\0');
            passphrase.fill('\0');
            if (imported != SSH_OK || !key) {
                continue; // unreadable or wrongly unlocked keys are skipped
            }
            const int rc = ssh_userauth_publickey(session_, nullptr, key);
            ssh_key_free(key);
            if (check(rc)) {
                return;
            }
        }
    }
    const int remaining = ssh_userauth_list(session_, nullptr);
    if (params.credentials.password && (remaining & SSH_AUTH_METHOD_PASSWORD)) {
        QByteArray password = params.credentials.password->toUtf8();
        const int rc = ssh_userauth_password(session_, nullptr, password.constData());
        password.fill('\0');
        if (check(rc)) {
            return;
        }
    }
    if (params.credentials.password && (ssh_userauth_list(session_, nullptr) & SSH_AUTH_METHOD_INTERACTIVE)) {
        // The stored password answers every prompt of every round (a host may ask for a code and
        // then the password, or the password twice). The host ends a login that goes on failing;
        // the bound only keeps a host that asks forever from holding the connect.
        constexpr int kMaxRounds = 16;
        int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
        for (int round = 0; rc == SSH_AUTH_INFO && round < kMaxRounds; ++round) {
            const int prompts = ssh_userauth_kbdint_getnprompts(session_);
            QByteArray password = params.credentials.password->toUtf8();
            for (int i = 0; i < prompts; ++i) {
                ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned int>(i), password.constData());
            }
            password.fill('\0');
            rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
        }
        if (check(rc)) {
            return;
        }
    }
    fail(SshConnectFailure::authFailed);
}

ssh_channel SshIoWorker::onAgentChannel(ssh_session session, void* userdata)
{
    auto* self = static_cast<SshIoWorker*>(userdata);
    if (!self->agentForwarding_) {
        return nullptr;
    }
    ssh_channel channel = ssh_channel_new(session);
    Channel c;
    c.kind = Kind::agent;
    c.channel = channel;
    self->addChannel(std::move(c));
    return channel;
}

int SshIoWorker::addChannel(Channel c)
{
    const int id = nextChannelId_++;
    channels_.emplace(id, std::move(c));
    schedulePump();
    return id;
}

int SshIoWorker::addSocketChannel(ssh_channel channel, const QByteArray& input)
{
    Channel c;
    c.kind = Kind::socket;
    c.channel = channel;
    c.pending = input;
    const int id = addChannel(std::move(c));
    watchChannel(channels_[id], id);
    return id;
}

std::optional<qint64> SshIoWorker::inputQueued(int id) const
{
    const auto it = channels_.find(id);
    if (it == channels_.end() || it->second.closeStdinWhenFlushed) {
        return std::nullopt;
    }
    return it->second.pending.size();
}

void SshIoWorker::watchSocket()
{
    notifier_->setEnabled(true);
}

void SshIoWorker::schedulePump()
{
    if (pumpScheduled_ || !notifier_) {
        return;
    }
    pumpScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        pumpScheduled_ = false;
        pump();
    });
}

void SshIoWorker::requireSession() const
{
    if (!session_ || ended_) {
        throw SshChannelException(ChannelError::connectionClosed);
    }
}

ssh_channel SshIoWorker::openSessionChannel(bool pty, int columns, int rows)
{
    requireSession();
    ssh_channel channel = ssh_channel_new(session_);
    if (!channel || ssh_channel_open_session(channel) != SSH_OK) {
        const QString message = libError(session_);
        if (channel) {
            ssh_channel_free(channel);
        }
        throw SshChannelException(ChannelError::channelFailed, message);
    }
    if (agentForwarding_) {
        ssh_channel_request_auth_agent(channel); // a refusal only means no agent on the host
    }
    if (pty && ssh_channel_request_pty_size(channel, "xterm-256color", columns, rows) != SSH_OK) {
        const QString message = libError(session_);
        ssh_channel_close(channel);
        ssh_channel_free(channel);
        throw SshChannelException(ChannelError::channelFailed, message);
    }
    return channel;
}

void SshIoWorker::startExec(int id, const QString& command, const std::optional<QByteArray>& input,
                            std::shared_ptr<QPromise<SshExecResult>> promise)
{
    ssh_channel channel = openSessionChannel(false, 0, 0);
    Channel c;
    c.channel = channel;
    watchChannel(c, id);
    if (ssh_channel_request_exec(channel, command.toUtf8().constData()) != SSH_OK) {
        const QString message = libError(session_);
        ssh_remove_channel_callbacks(channel, &c.exit->callbacks);
        ssh_channel_close(channel);
        ssh_channel_free(channel);
        throw SshChannelException(ChannelError::channelFailed, message);
    }
    c.kind = Kind::exec;
    c.exec = std::move(promise);
    c.pending = input.value_or(QByteArray());
    c.closeStdinWhenFlushed = input.has_value();
    channels_.emplace(id, std::move(c));
}

void SshIoWorker::openStream(int id, const std::optional<QString>& command, bool pty, int columns, int rows)
{
    ssh_channel channel = openSessionChannel(pty, columns, rows);
    Channel c;
    c.channel = channel;
    watchChannel(c, id);
    const int rc = command ? ssh_channel_request_exec(channel, command->toUtf8().constData())
                           : ssh_channel_request_shell(channel);
    if (rc != SSH_OK) {
        const QString message = libError(session_);
        ssh_remove_channel_callbacks(channel, &c.exit->callbacks);
        ssh_channel_close(channel);
        ssh_channel_free(channel);
        throw SshChannelException(ChannelError::channelFailed, message);
    }
    c.kind = Kind::stream;
    channels_.emplace(id, std::move(c));
}

void SshIoWorker::watchChannel(Channel& c, int id)
{
    c.exit = std::make_unique<ChannelWatch>();
    ChannelWatch* watch = c.exit.get();
    watch->worker = this;
    watch->id = id;
    watch->callbacks.userdata = watch;
    watch->callbacks.channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* userdata) {
        static_cast<ChannelWatch*>(userdata)->status = status;
    };
    // Data taken as it arrives keeps libssh's own window accounting: a read through the channel
    // would open the window again whatever libssh still buffers, and a slow reader would let
    // the host send without bound.
    watch->callbacks.channel_data_function = [](ssh_session, ssh_channel, void* data, uint32_t length, int isStderr,
                                                void* userdata) {
        auto* w = static_cast<ChannelWatch*>(userdata);
        return w->worker->takeData(w->id, static_cast<const char*>(data), length, isStderr != 0);
    };
    ssh_callbacks_init(&watch->callbacks);
    ssh_set_channel_callbacks(c.channel, &watch->callbacks);
}

void SshIoWorker::handleArrived(ssh_channel channel)
{
    // The only public call that handles packets whatever the channel's buffers hold; without
    // blocking it returns at once, and its result is not needed (the callback keeps the status).
    nonBlocking(session_, [channel] { return ssh_channel_get_exit_status(channel); });
}

bool SshIoWorker::drainBuffered(int id)
{
    for (const bool isStderr : {false, true}) {
        const auto it = channels_.find(id);
        if (it == channels_.end()) {
            return true;
        }
        // Handles what arrived (the data callback takes it) and says what libssh still holds.
        const int held = ssh_channel_poll(it->second.channel, isStderr);
        if (held == SSH_ERROR) {
            return false;
        }
        if (held <= 0 || readPaused(id, it->second)) {
            continue;
        }
        // All of it in one read: each read that finds the window low opens it to its full size
        // again, so reading piecemeal would let the host send more than is taken.
        QByteArray bytes(held, Qt::Uninitialized);
        const int n = ssh_channel_read_nonblocking(it->second.channel, bytes.data(), static_cast<uint32_t>(held), isStderr);
        if (n == SSH_ERROR) {
            return false;
        }
        if (n > 0) {
            deliver(id, it->second, bytes.constData(), n, isStderr);
        }
    }
    return true;
}

int SshIoWorker::takeData(int id, const char* data, uint32_t length, bool isStderr)
{
    const auto it = channels_.find(id);
    if (it == channels_.end() || (it->second.kind != Kind::stream && it->second.kind != Kind::socket)
        || readPaused(id, it->second)) {
        return 0; // stays in libssh's buffer, counted against the window
    }
    Channel& c = it->second;
    const qint64 room = c.kind == Kind::stream ? kStreamBacklog - c.unacked : SshPortForwards::kBacklog;
    const int taken = static_cast<int>(std::min<qint64>({qint64(length), std::max<qint64>(room, kChunk)}));
    deliver(id, c, data, taken, isStderr);
    return taken;
}

void SshIoWorker::ackStream(int id, qint64 bytes)
{
    const auto it = channels_.find(id);
    if (it != channels_.end()) {
        const bool wasPaused = readPaused(id, it->second);
        it->second.unacked = std::max<qint64>(0, it->second.unacked - bytes);
        if (wasPaused && !readPaused(id, it->second)) {
            pump(); // at once: the host may be waiting on the window this reopens
        }
    }
}

bool SshIoWorker::readPaused(int id, const Channel& c) const
{
    switch (c.kind) {
    case Kind::stream:
        return c.unacked >= kStreamBacklog;
    case Kind::socket:
        return forwards_.holdsBack(id);
    default:
        return false;
    }
}

void SshIoWorker::writeChannel(int id, const QByteArray& bytes)
{
    const auto it = channels_.find(id);
    if (it != channels_.end() && !it->second.closeStdinWhenFlushed) {
        it->second.pending.append(bytes);
        flushWrites(id, it->second);
    }
}

void SshIoWorker::closeStdin(int id)
{
    const auto it = channels_.find(id);
    if (it != channels_.end()) {
        it->second.closeStdinWhenFlushed = true;
        flushWrites(id, it->second);
    }
}

void SshIoWorker::closeChannel(int id)
{
    if (channels_.count(id)) {
        finishChannel(id);
    }
}

void SshIoWorker::resizePty(int id, int columns, int rows)
{
    const auto it = channels_.find(id);
    if (it != channels_.end()) {
        ssh_channel_change_pty_size(it->second.channel, columns, rows);
    }
}

void SshIoWorker::flushWrites(int, Channel& c)
{
    while (!c.pending.isEmpty()) {
        const uint32_t window = ssh_channel_window_size(c.channel);
        if (window == 0) {
            return; // the rest goes once the server opens the window again
        }
        const int size = static_cast<int>(std::min<qint64>({window, c.pending.size(), kChunk}));
        const int written = ssh_channel_write(c.channel, c.pending.constData(), static_cast<uint32_t>(size));
        if (written <= 0) {
            return;
        }
        c.pending.remove(0, written);
    }
    if (c.closeStdinWhenFlushed && !c.eofSent) {
        ssh_channel_send_eof(c.channel);
        c.eofSent = true;
    }
}

void SshIoWorker::deliver(int id, Channel& c, const char* data, int size, bool isStderr)
{
    delivered_ += size;
    if (c.kind == Kind::stream) {
        // Collected for the pass: the UI thread gets one batch per pass, not one per packet.
        c.unacked += size;
        backlogReached_ = backlogReached_ || c.unacked >= kStreamBacklog;
        if (!c.batchSince) {
            c.batchSince = Clock::now();
        }
        QByteArray& batch = isStderr ? c.batchErr : c.batchOut;
        // A burst's batch grows once to the size it goes at, not by doubling up to it (each step
        // copies what it holds); a trickle keeps small buffers.
        if (batch.size() >= kChunk && batch.size() + size > batch.capacity()) {
            batch.reserve(std::max<qint64>(kBatch + kChunk, batch.size() + size));
        }
        batch.append(data, size);
        return;
    }
    switch (c.kind) {
    case Kind::exec:
        if (c.out.size() + c.err.size() + size > kExecOutputLimit) {
            finishChannel(id, QStringLiteral("output over %1 bytes").arg(kExecOutputLimit), ChannelError::outputTooLarge);
            return;
        }
        (isStderr ? c.err : c.out).append(data, size);
        break;
    case Kind::stream:
        break;
    case Kind::socket:
        forwards_.deliver(id, data, size, isStderr);
        break;
    case Kind::agent: {
        // Agent messages are framed with a 4-byte big-endian length.
        c.agentInput.append(data, size);
        while (c.agentInput.size() >= 4) {
            const auto* p = reinterpret_cast<const uchar*>(c.agentInput.constData());
            const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
            if (length == 0 || length > 256 * 1024) {
                finishChannel(id);
                return;
            }
            if (c.agentInput.size() < 4 + qsizetype(length)) {
                break;
            }
            Q_EMIT agentRequest(id, c.agentInput.mid(4, length));
            c.agentInput.remove(0, 4 + length);
        }
        break;
    }
    }
}

void SshIoWorker::sendAgentReply(int channelId, const QByteArray& reply)
{
    QByteArray framed(4, '\0');
    const quint32 length = static_cast<quint32>(reply.size());
    framed[0] = char(length >> 24);
    framed[1] = char(length >> 16);
    framed[2] = char(length >> 8);
    framed[3] = char(length);
    writeChannel(channelId, framed + reply);
}

void SshIoWorker::flushBatch(int id, Channel& c)
{
    if (c.batchSince) {
        c.flushedAt = Clock::now();
    }
    c.batchSince.reset();
    if (!c.batchOut.isEmpty()) {
        Q_EMIT streamData(id, std::exchange(c.batchOut, {}), false);
    }
    if (!c.batchErr.isEmpty()) {
        Q_EMIT streamData(id, std::exchange(c.batchErr, {}), true);
    }
}

void SshIoWorker::pump()
{
    if (!session_ || ended_ || !notifier_) { // not (yet) authenticated, or over
        return;
    }
    // libssh takes at most 4 KiB from the socket per look: passes go on while they read or
    // hand on data, within a bound that lets queued work (writes, acknowledgements) in between.
    const auto started = Clock::now();
    bool moving = true;
    backlogReached_ = false;
    for (int pass = 0; pass < kMaxPasses && moving; ++pass) {
        const qint64 before = delivered_;
        const uint64_t readBefore = socketCounter_.in_bytes;
        if (!pumpPass()) {
            return;
        }
        moving = delivered_ != before || socketCounter_.in_bytes != readBefore;
        // A stream that reached its backlog lets the queued work in first: its reader's
        // acknowledgements are likely among it, and without them the passes would only move
        // the host's output into libssh's buffers, to be copied out again later.
        if (moving && (backlogReached_ || Clock::now() - started >= kPumpBudget)) {
            break;
        }
    }
    if (moving) {
        // Out of budget with data still coming: what libssh already holds is not announced by
        // the socket again, so the pump goes on after the queued work.
        schedulePump();
    }
    const uint64_t readByPasses = socketCounter_.in_bytes;
    // Output of a stream that was handed some a moment ago waits a moment for more, so that a
    // busy stream crosses to the UI thread in fewer, larger pieces; a trickle (typing, prompts)
    // goes at once.
    const auto now = Clock::now();
    for (auto& [id, c] : channels_) {
        const bool busy = c.flushedAt && now - *c.flushedAt < 2 * kBatchHold;
        if (c.batchSince && (!busy || now - *c.batchSince >= kBatchHold)) {
            flushBatch(id, c);
        }
    }
    pollKeepalive();
    const bool hasRemote = forwards_.hasRemote();
    if (hasRemote) {
        forwards_.acceptRemoteChannels();
    }
    // libssh asks to watch for a writable socket after every send, whether or not it still
    // holds output; what it holds (window adjustments, writes queued since) goes now, so the
    // write notifier is armed only for output the socket did not take, not after every send
    // (it would fire at once and cost the loop two more wake-ups per pump).
    bool writeHeld = false;
    if (!sessionLost() && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
        writeHeld = nonBlocking(session_, [this] { return ssh_blocking_flush(session_, 0); }) == SSH_AGAIN;
    }
    if (sessionLost()) {
        endLostSession();
        return;
    }
    // The keep-alive poll, the forward accept and the flush read packets too (channel data
    // among them), which the socket will not announce again: another pump hands them on.
    if (socketCounter_.in_bytes != readByPasses) {
        schedulePump();
    }
    notifier_->setEnabled(!channels_.empty() || hasRemote || keepaliveOutstanding_);
    writeNotifier_->setEnabled(writeHeld);
    armDueTimer();
}

void SshIoWorker::armDueTimer()
{
    // The waits that run out without the host sending anything: output held back for more, and
    // an exit status that does not follow the end of a command's output.
    std::optional<Clock::time_point> due;
    for (const auto& [id, c] : channels_) {
        if (c.batchSince) {
            const Clock::time_point at = *c.batchSince + kBatchHold;
            due = due ? std::min(*due, at) : at;
        }
        if (c.eofAt && !(c.exit && c.exit->status)) {
            const Clock::time_point at = *c.eofAt + kExitStatusWait;
            due = due ? std::min(*due, at) : at;
        }
    }
    if (!due) {
        dueTimer_->stop();
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    dueTimer_->start(std::max(left, std::chrono::milliseconds(0)));
}

bool SshIoWorker::pumpPass()
{
    char buffer[kChunk];
    std::vector<int> ids;
    for (const auto& [id, c] : channels_) {
        ids.push_back(id);
    }
    for (const int id : ids) {
        auto it = channels_.find(id);
        if (it == channels_.end()) {
            continue;
        }
        flushWrites(id, it->second);
        if (it->second.kind == Kind::socket) {
            forwards_.pullSocket(id);
            it = channels_.find(id);
            if (it == channels_.end()) {
                continue;
            }
        }
        bool failed = false;
        if (readPaused(id, it->second)) {
            // Not read, so the window is not opened again; what else arrived is still handled.
            handleArrived(it->second.channel);
        } else if (it->second.kind == Kind::stream || it->second.kind == Kind::socket) {
            failed = !drainBuffered(id);
        } else {
            for (const bool isStderr : {false, true}) {
                for (;;) {
                    it = channels_.find(id);
                    if (it == channels_.end()) {
                        break;
                    }
                    const int n = ssh_channel_read_nonblocking(it->second.channel, buffer, sizeof buffer, isStderr);
                    if (n > 0) {
                        deliver(id, it->second, buffer, n, isStderr);
                        continue;
                    }
                    failed = failed || n == SSH_ERROR;
                    break;
                }
            }
        }
        if (failed && sessionLost()) {
            // A read that failed because the connection went away fails every command on it;
            // finishing this one alone would report it as having run to its end.
            endLostSession();
            return false;
        }
        it = channels_.find(id);
        if (it == channels_.end()) {
            continue;
        }
        Channel& c = it->second;
        // A command is done once its output ended and its exit status came (or the channel
        // closed); a status that does not come within the wait is given up on.
        bool commandDone = false;
        if ((c.kind == Kind::exec || c.kind == Kind::stream) && ssh_channel_is_eof(c.channel)) {
            if (!c.eofAt) {
                c.eofAt = Clock::now();
            }
            if (!(c.exit && c.exit->status)) {
                handleArrived(c.channel);
            }
            commandDone = (c.exit && c.exit->status) || Clock::now() - *c.eofAt >= kExitStatusWait;
        }
        if (c.kind == Kind::socket && ssh_channel_is_eof(c.channel)) {
            forwards_.outputEnded(id);
            it = channels_.find(id);
            if (it == channels_.end()) {
                continue;
            }
        }
        Channel& still = it->second;
        if (failed || commandDone || ssh_channel_is_closed(still.channel)) {
            finishChannel(id);
        }
    }
    // A batch goes once it is worth a hop to the UI thread, which then works on it while this
    // thread reads on; the rest goes when the pump is done.
    for (auto& [id, c] : channels_) {
        if (c.batchOut.size() + c.batchErr.size() >= kBatch) {
            flushBatch(id, c);
        }
    }
    return true;
}

bool SshIoWorker::sessionLost() const
{
    return !ssh_is_connected(session_) || (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

void SshIoWorker::endLostSession()
{
    // The host ending the connection in order (its disconnect message, or closing the socket
    // after the last byte) is an end without error; anything else is the link failing.
    const QString message = libError(session_);
    const bool orderly = message.contains(QStringLiteral("SSH_MSG_DISCONNECT"))
                         || message == QStringLiteral("Socket error: disconnected");
    if (orderly) {
        endChannels(message);
        endSession(QString());
        return;
    }
    endSession(message.isEmpty() ? QStringLiteral("connection closed") : message);
}

void SshIoWorker::endChannels(const QString& error)
{
    std::vector<int> ids;
    for (const auto& [id, c] : channels_) {
        ids.push_back(id);
    }
    for (const int id : ids) {
        finishChannel(id, error);
    }
}

void SshIoWorker::finishChannel(int id, const QString& error, ChannelError code)
{
    const auto it = channels_.find(id);
    if (it == channels_.end()) {
        return;
    }
    Channel c = std::move(it->second);
    channels_.erase(it);
    const int status = error.isEmpty() && c.exit && c.exit->status ? *c.exit->status : -1;
    if (c.channel) {
        // Closing sends and never waits: a link that went silent must not hold this thread.
        nonBlocking(session_, [&] {
            // libssh keeps a freed channel until the host closes it too: its callbacks must not
            // point at the watch that goes with this record.
            if (c.exit) {
                ssh_remove_channel_callbacks(c.channel, &c.exit->callbacks);
            }
            if (!ended_ && ssh_channel_is_open(c.channel)) {
                ssh_channel_close(c.channel);
            }
            ssh_channel_free(c.channel);
            return 0;
        });
        // Closing flushes, and flushing reads what the host sent meanwhile (a forwarded
        // connection's open among it), which the socket will not announce again.
        schedulePump();
    }
    switch (c.kind) {
    case Kind::exec:
        if (c.exec) {
            if (!error.isEmpty()) {
                c.exec->setException(std::make_exception_ptr(SshChannelException(code, error)));
            } else {
                SshExecResult result;
                result.stdoutText = QString::fromUtf8(c.out);
                result.stderrText = QString::fromUtf8(c.err);
                if (status >= 0) {
                    result.exitCode = status;
                }
                c.exec->addResult(result);
            }
            c.exec->finish();
        }
        break;
    case Kind::stream:
        flushBatch(id, c); // what came before the end goes first
        Q_EMIT streamClosed(id, status);
        break;
    case Kind::socket:
        forwards_.channelEnded(id);
        break;
    case Kind::agent:
        break;
    }
}

void SshIoWorker::endSession(const QString& error)
{
    if (ended_) {
        return;
    }
    ended_ = true;
    // Unfinished transfers remove their temporary files now, before anyone hears of the end: a
    // caller told the link is gone must find no partial download left beside the target.
    sftp_.endTransfers();
    endChannels(error.isEmpty() ? QStringLiteral("connection closed") : error);
    forwards_.closeAll();
    if (notifier_) {
        notifier_->setEnabled(false);
    }
    if (writeNotifier_) {
        writeNotifier_->setEnabled(false);
    }
    if (dueTimer_) {
        dueTimer_->stop();
    }
    keepaliveOutstanding_ = false;
    for (const auto& waiter : std::exchange(pingWaiters_, {})) {
        waiter->setException(std::make_exception_ptr(
            SshChannelException(ChannelError::connectionClosed, error.isEmpty() ? QStringLiteral("closed") : error)));
        waiter->finish();
    }
    Q_EMIT sessionEnded(error);
}

void SshIoWorker::keepalive(std::shared_ptr<QPromise<void>> answered)
{
    requireSession();
    pingWaiters_.push_back(std::move(answered));
    if (!keepaliveOutstanding_) {
        // libssh's keep-alive waits for the answer; without blocking it sends the request and
        // leaves it pending, and pollKeepalive collects the answer as it arrives.
        nonBlocking(session_, [this] { return ssh_send_keepalive(session_); });
        keepaliveOutstanding_ = true;
    }
    notifier_->setEnabled(true);
    pollKeepalive();
    if (sessionLost()) {
        endLostSession();
    }
}

void SshIoWorker::settleKeepalive()
{
    // libssh keeps one global request at a time: a forward request made while a keep-alive is
    // pending would take the keep-alive's answer for its own. It waits for that answer first,
    // as long as the forward request itself would wait.
    if (keepaliveOutstanding_ && session_ && !ended_) {
        ssh_channel_cancel_forward(session_, "", 0);
        keepaliveOutstanding_ = false;
        for (const auto& waiter : std::exchange(pingWaiters_, {})) {
            waiter->finish();
        }
    }
}

void SshIoWorker::pollKeepalive()
{
    if (!keepaliveOutstanding_ || !session_ || ended_) {
        return;
    }
    // With a global request pending, this call sends nothing: it only reads the pending
    // request's answer (SSH_AGAIN while there is none) and clears it.
    const int rc = nonBlocking(session_, [this] { return ssh_channel_cancel_forward(session_, "", 0); });
    if (rc == SSH_AGAIN || sessionLost()) {
        return;
    }
    keepaliveOutstanding_ = false;
    for (const auto& waiter : std::exchange(pingWaiters_, {})) {
        waiter->finish();
    }
}

void SshIoWorker::disconnectSession()
{
    sftp_.closeAll();
    if (session_) {
        // Nothing here waits for the host: a close must not hang on a link that went silent.
        ssh_set_blocking(session_, 0);
        if (!ended_ && ssh_is_connected(session_) && !keepaliveOutstanding_) {
            forwards_.cancelFirstRemote();
        }
        endSession(QString());
        if (ssh_is_connected(session_)) {
            ssh_disconnect(session_);
        }
        ssh_free(session_);
        session_ = nullptr;
    }
    const int fd = fd_.exchange(-1);
    closeLibraryCopy(fd);
    if (fd >= 0) {
        ::close(fd);
    }
}

void SshIoWorker::closeLibraryCopy(int fd)
{
    const int copy = std::exchange(libraryFd_, -1);
    if (copy < 0 || fd < 0) {
        return;
    }
    // libssh leaves its copy open after a disconnect, and so the TCP connection with it. The
    // number is ours to close only while it still names the same socket as our own descriptor:
    // closed by libssh, it may since name another connection's socket.
    struct stat ours {};
    struct stat theirs {};
    if (::fstat(fd, &ours) == 0 && ::fstat(copy, &theirs) == 0 && ours.st_dev == theirs.st_dev
        && ours.st_ino == theirs.st_ino) {
        ::close(copy);
    }
}

} // namespace qm
