#include "ssh/ssh_channels.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChunk = 64 * 1024;
// Stream output handed to the UI thread in one piece once a pass has collected this much.
constexpr qint64 kBatch = 512 * 1024;
// How long the output of a busy stream waits for more before it is handed on anyway.
constexpr std::chrono::milliseconds kBatchHold{1};

// An opened channel the host refused a request on: its callbacks (when watched) removed, closed,
// freed, and the session's reason raised.
[[noreturn]] void dropRefused(ssh_session session, ssh_channel channel, ssh_channel_callbacks watched)
{
    const QString message = sessionError(session);
    if (watched) {
        ssh_remove_channel_callbacks(channel, watched);
    }
    ssh_channel_close(channel);
    ssh_channel_free(channel);
    throw SshChannelException(ChannelError::channelFailed, message);
}

} // namespace

SshChannels::SshChannels(SshConnectionLink& connection, SshPortForwards& forwards, QObject* parent)
    : QObject(parent), connection_(connection), forwards_(forwards)
{
}

void SshChannels::forwardAgent(bool enabled)
{
    agentForwarding_ = enabled;
    sessionCallbacks_ = {};
    sessionCallbacks_.userdata = this;
    sessionCallbacks_.channel_open_request_auth_agent_function = &SshChannels::onAgentChannel;
    ssh_callbacks_init(&sessionCallbacks_);
    ssh_set_callbacks(connection_.session(), &sessionCallbacks_);
}

ssh_channel SshChannels::onAgentChannel(ssh_session session, void* userdata)
{
    auto* self = static_cast<SshChannels*>(userdata);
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

int SshChannels::addChannel(Channel c)
{
    const int id = nextChannelId_++;
    channels_.emplace(id, std::move(c));
    connection_.schedulePump();
    return id;
}

int SshChannels::addSocketChannel(ssh_channel channel, const QByteArray& input)
{
    Channel c;
    c.kind = Kind::socket;
    c.channel = channel;
    c.pending = input;
    const int id = addChannel(std::move(c));
    watchChannel(channels_[id], id);
    return id;
}

std::optional<qint64> SshChannels::inputQueued(int id) const
{
    const auto it = channels_.find(id);
    if (it == channels_.end() || it->second.closeStdinWhenFlushed) {
        return std::nullopt;
    }
    return it->second.pending.size();
}

ssh_channel SshChannels::openSessionChannel(bool pty, int columns, int rows)
{
    connection_.requireSession();
    ssh_session session = connection_.session();
    ssh_channel channel = ssh_channel_new(session);
    if (!channel || ssh_channel_open_session(channel) != SSH_OK) {
        const QString message = sessionError(session);
        if (channel) {
            ssh_channel_free(channel);
        }
        throw SshChannelException(ChannelError::channelFailed, message);
    }
    if (agentForwarding_) {
        ssh_channel_request_auth_agent(channel); // a refusal only means no agent on the host
    }
    if (pty && ssh_channel_request_pty_size(channel, "xterm-256color", columns, rows) != SSH_OK) {
        dropRefused(session, channel, nullptr);
    }
    return channel;
}

void SshChannels::startExec(int id, const QString& command, const std::optional<QByteArray>& input,
                            std::shared_ptr<QPromise<SshExecResult>> promise)
{
    ssh_channel channel = openSessionChannel(false, 0, 0);
    Channel c;
    c.channel = channel;
    watchChannel(c, id);
    if (ssh_channel_request_exec(channel, command.toUtf8().constData()) != SSH_OK) {
        dropRefused(connection_.session(), channel, &c.exit->callbacks);
    }
    c.kind = Kind::exec;
    c.exec = std::move(promise);
    c.pending = input.value_or(QByteArray());
    c.closeStdinWhenFlushed = input.has_value();
    channels_.emplace(id, std::move(c));
}

void SshChannels::openStream(int id, const std::optional<QString>& command, bool pty, int columns, int rows)
{
    ssh_channel channel = openSessionChannel(pty, columns, rows);
    Channel c;
    c.channel = channel;
    watchChannel(c, id);
    const int rc = command ? ssh_channel_request_exec(channel, command->toUtf8().constData())
                           : ssh_channel_request_shell(channel);
    if (rc != SSH_OK) {
        dropRefused(connection_.session(), channel, &c.exit->callbacks);
    }
    c.kind = Kind::stream;
    channels_.emplace(id, std::move(c));
}

void SshChannels::watchChannel(Channel& c, int id)
{
    c.exit = std::make_unique<ChannelWatch>();
    ChannelWatch* watch = c.exit.get();
    watch->owner = this;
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
        return w->owner->takeData(w->id, static_cast<const char*>(data), length, isStderr != 0);
    };
    ssh_callbacks_init(&watch->callbacks);
    ssh_set_channel_callbacks(c.channel, &watch->callbacks);
}

void SshChannels::handleArrived(ssh_channel channel)
{
    // The only public call that handles packets whatever the channel's buffers hold; without
    // blocking it returns at once, and its result is not needed (the callback keeps the status).
    nonBlocking(connection_.session(), [channel] { return ssh_channel_get_exit_status(channel); });
}

bool SshChannels::drainBuffered(int id)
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

int SshChannels::takeData(int id, const char* data, uint32_t length, bool isStderr)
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

bool SshChannels::ackStream(int id, qint64 bytes)
{
    const auto it = channels_.find(id);
    if (it == channels_.end()) {
        return false;
    }
    const bool wasPaused = readPaused(id, it->second);
    it->second.unacked = std::max<qint64>(0, it->second.unacked - bytes);
    return wasPaused && !readPaused(id, it->second);
}

bool SshChannels::readPaused(int id, const Channel& c) const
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

void SshChannels::writeChannel(int id, const QByteArray& bytes)
{
    const auto it = channels_.find(id);
    if (it != channels_.end() && !it->second.closeStdinWhenFlushed) {
        it->second.pending.append(bytes);
        flushWrites(it->second);
    }
}

void SshChannels::closeStdin(int id)
{
    const auto it = channels_.find(id);
    if (it != channels_.end()) {
        it->second.closeStdinWhenFlushed = true;
        flushWrites(it->second);
    }
}

void SshChannels::closeChannel(int id)
{
    if (channels_.count(id)) {
        finishChannel(id);
    }
}

void SshChannels::resizePty(int id, int columns, int rows)
{
    const auto it = channels_.find(id);
    if (it != channels_.end()) {
        ssh_channel_change_pty_size(it->second.channel, columns, rows);
    }
}

void SshChannels::flushWrites(Channel& c)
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

void SshChannels::deliver(int id, Channel& c, const char* data, int size, bool isStderr)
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

void SshChannels::sendAgentReply(int channelId, const QByteArray& reply)
{
    QByteArray framed(4, '\0');
    const quint32 length = static_cast<quint32>(reply.size());
    framed[0] = char(length >> 24);
    framed[1] = char(length >> 16);
    framed[2] = char(length >> 8);
    framed[3] = char(length);
    writeChannel(channelId, framed + reply);
}

void SshChannels::flushBatch(int id, Channel& c)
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

void SshChannels::flushHeld()
{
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
}

std::optional<Clock::time_point> SshChannels::nextDue() const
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
    return due;
}

SshChannels::Pass SshChannels::pass()
{
    const qint64 deliveredBefore = delivered_;
    backlogReached_ = false;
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
        flushWrites(it->second);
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
        if (failed && connection_.sessionLost()) {
            // A read that failed because the connection went away fails every command on it;
            // finishing this one alone would report it as having run to its end.
            return {true, delivered_ != deliveredBefore, backlogReached_};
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
    return {false, delivered_ != deliveredBefore, backlogReached_};
}

void SshChannels::endAll(const QString& error)
{
    std::vector<int> ids;
    for (const auto& [id, c] : channels_) {
        ids.push_back(id);
    }
    for (const int id : ids) {
        finishChannel(id, error);
    }
}

void SshChannels::finishChannel(int id, const QString& error, ChannelError code)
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
        nonBlocking(connection_.session(), [&] {
            // libssh keeps a freed channel until the host closes it too: its callbacks must not
            // point at the watch that goes with this record.
            if (c.exit) {
                ssh_remove_channel_callbacks(c.channel, &c.exit->callbacks);
            }
            if (!connection_.ended() && ssh_channel_is_open(c.channel)) {
                ssh_channel_close(c.channel);
            }
            ssh_channel_free(c.channel);
            return 0;
        });
        // Closing flushes, and flushing reads what the host sent meanwhile (a forwarded
        // connection's open among it), which the socket will not announce again.
        connection_.schedulePump();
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

} // namespace qm
