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
    channels_.forwardAgent(params.agentForwarding);

    if (ssh_connect(session_) != SSH_OK) {
        const QString message = sessionError(session_);
        if (Clock::now() >= deadline || cancelled) {
            fail(SshConnectFailure::timeout, QStringLiteral("handshake"));
        }
        fail(message.contains(QStringLiteral("timeout"), Qt::CaseInsensitive) ? SshConnectFailure::timeout
                                                                                 : SshConnectFailure::other,
             message);
    }

    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session_, &serverKey) != SSH_OK) {
        fail(SshConnectFailure::other, sessionError(session_));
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
            const QString message = sessionError(session_);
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

void SshIoWorker::ackStream(int id, qint64 bytes)
{
    if (channels_.ackStream(id, bytes)) {
        pump(); // at once: the host may be waiting on the window this reopens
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
    for (int pass = 0; pass < kMaxPasses && moving; ++pass) {
        const uint64_t readBefore = socketCounter_.in_bytes;
        const SshChannels::Pass done = channels_.pass();
        if (done.sessionLost) {
            endLostSession();
            return;
        }
        moving = done.delivered || socketCounter_.in_bytes != readBefore;
        // A stream that reached its backlog lets the queued work in first: its reader's
        // acknowledgements are likely among it, and without them the passes would only move
        // the host's output into libssh's buffers, to be copied out again later.
        if (moving && (done.backlogReached || Clock::now() - started >= kPumpBudget)) {
            break;
        }
    }
    if (moving) {
        // Out of budget with data still coming: what libssh already holds is not announced by
        // the socket again, so the pump goes on after the queued work.
        schedulePump();
    }
    const uint64_t readByPasses = socketCounter_.in_bytes;
    channels_.flushHeld();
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
    const std::optional<Clock::time_point> due = channels_.nextDue();
    if (!due) {
        dueTimer_->stop();
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    dueTimer_->start(std::max(left, std::chrono::milliseconds(0)));
}

bool SshIoWorker::sessionLost() const
{
    return !ssh_is_connected(session_) || (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

void SshIoWorker::endLostSession()
{
    // The host ending the connection in order (its disconnect message, or closing the socket
    // after the last byte) is an end without error; anything else is the link failing.
    const QString message = sessionError(session_);
    const bool orderly = message.contains(QStringLiteral("SSH_MSG_DISCONNECT"))
                         || message == QStringLiteral("Socket error: disconnected");
    if (orderly) {
        channels_.endAll(message);
        endSession(QString());
        return;
    }
    endSession(message.isEmpty() ? QStringLiteral("connection closed") : message);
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
    channels_.endAll(error.isEmpty() ? QStringLiteral("connection closed") : error);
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
