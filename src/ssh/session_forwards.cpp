/*
 * Opens a connection's port forwards one after another and keeps the open handles by forward id.
 * attach first detaches the previous set, then opens each forward on the new transport; a failure
 * is logged and the rest go on. Since opening suspends, a generation number and a shared alive
 * flag tell a resumed attach whether its connection and the manager still exist.
 */
#include "ssh/session_forwards.h"

#include "core/connection_log.h"
#include "core/enum_names.h"

namespace qm {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

QCoro::Task<std::unique_ptr<ForwardHandle>> openOn(SshTransport* transport, PortForwardItem forward, QString bindAddress)
{
    const QString destination = forward.destinationAddress.value_or(kLoopback);
    const int destinationPort = forward.destinationPort.value_or(forward.bindPort);
    switch (forward.kind) {
    case PortForwardKind::local: {
        std::unique_ptr<ForwardHandle> handle =
            co_await transport->openLocalForward(bindAddress, forward.bindPort, destination, destinationPort);
        co_return handle;
    }
    case PortForwardKind::remote: {
        std::unique_ptr<ForwardHandle> handle =
            co_await transport->openRemoteForward(bindAddress, forward.bindPort, destination, destinationPort);
        co_return handle;
    }
    case PortForwardKind::dynamic: {
        std::unique_ptr<ForwardHandle> handle = co_await transport->openDynamicForward(bindAddress, forward.bindPort);
        co_return handle;
    }
    }
    // Reached only for a kind outside the three cases; attach treats the null handle as a failure.
    co_return std::unique_ptr<ForwardHandle>();
}

} // namespace

PortForwardManager::PortForwardManager(QString endpointText, std::optional<QString> hostId, ConnectionLog* log)
    : endpointText_(std::move(endpointText)), hostId_(std::move(hostId)), log_(log)
{
}

// An attach suspended in openOn holds its own copy of the flag. On resuming it sees false, closes
// its new handle and touches no member.
PortForwardManager::~PortForwardManager()
{
    *alive_ = false;
    for (const auto& handle : std::as_const(open_)) {
        handle->close();
    }
}

QString PortForwardManager::bindAddressOf(const PortForwardItem& forward)
{
    const QString address = forward.bindAddress.trimmed();
    // Local and dynamic forwards default to loopback; a remote forward passes its empty address
    // on.
    if (address.isEmpty() && forward.kind != PortForwardKind::remote) {
        return kLoopback;
    }
    return address;
}

bool PortForwardManager::current(SshTransport* transport, int generation) const
{
    // A null transport is not current, so attaching one closes the old forwards and opens none.
    return generation == generation_ && transport_ == transport && transport != nullptr;
}

QHash<QString, int> PortForwardManager::boundPorts() const
{
    QHash<QString, int> ports;
    for (auto it = open_.cbegin(); it != open_.cend(); ++it) {
        // The port the handle reports, not the configured one.
        ports.insert(it.key(), it.value()->boundPort());
    }
    return ports;
}

QCoro::Task<> PortForwardManager::attach(SshTransport* transport, std::vector<PortForwardItem> forwards)
{
    std::shared_ptr<bool> alive = alive_;
    co_await detach();
    if (!*alive) {
        co_return;
    }
    transport_ = transport;
    const int generation = ++generation_;
    for (const PortForwardItem& forward : forwards) {
        if (!current(transport, generation)) {
            co_return;
        }
        const QString bindAddress = bindAddressOf(forward);
        std::unique_ptr<ForwardHandle> handle;
        try {
            handle = co_await openOn(transport, forward, bindAddress);
        } catch (const std::exception&) {
            handle.reset();
        }
        // Must come first after the wait: the log and the generation below are members of the
        // manager.
        if (!*alive) {
            if (handle) {
                handle->close();
            }
            co_return;
        }
        if (!handle) {
            if (log_) {
                log_->add(LogRecord{endpointText_, QStringLiteral("forward_failed"), hostId_,
                                    enumNameQ(forward.kind) + QLatin1Char(' ') + bindAddress + QLatin1Char(':')
                                        + QString::number(forward.bindPort)});
            }
            continue;
        }
        // The connection was detached or replaced while this forward opened, so its handle must be
        // closed here, as no later detach would find it.
        if (!current(transport, generation)) {
            handle->close();
            co_return;
        }
        // When two forwards share an id, the later one replaces the earlier, which is closed so
        // that it does not stay open untracked.
        if (auto previous = open_.take(forward.id)) {
            previous->close();
        }
        open_.insert(forward.id, std::shared_ptr<ForwardHandle>(std::move(handle)));
    }
}

QCoro::Task<> PortForwardManager::detach()
{
    transport_.clear();
    // Makes an attach still waiting for a forward stop when it resumes.
    ++generation_;
    // The member is emptied before the handles are closed, so a nested call finds nothing to close
    // twice.
    const auto handles = std::exchange(open_, {});
    for (const auto& handle : handles) {
        try {
            handle->close();
        } catch (const std::exception&) {
            // A forward of a connection that is already gone has nothing left to close.
        }
    }
    co_return;
}

} // namespace qm
