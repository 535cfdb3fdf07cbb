#pragma once

#include "core/contracts/vault_items.h"
#include "ssh/ssh_transport.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qm {

class ConnectionLog;

// The port forwards the vault stores for one session's host, opened on the session's connection
// each time its shell attaches and closed when the connection is lost or the session closes.
class PortForwardManager {
public:
    PortForwardManager(QString endpointText, std::optional<QString> hostId, ConnectionLog* log);
    ~PortForwardManager();
    PortForwardManager(const PortForwardManager&) = delete;
    PortForwardManager& operator=(const PortForwardManager&) = delete;

    // Replaces every open forward by those of `forwards` on `transport`. A forward that cannot
    // be opened is logged ("forward_failed") and the others still open. Stops when a newer
    // attach or a detach overtakes it; what it opened late is closed at once.
    QCoro::Task<> attach(SshTransport* transport, std::vector<PortForwardItem> forwards);
    // Closes every open forward.
    QCoro::Task<> detach();

    // The local port each open forward listens on (the server's port for remote forwards), by
    // forward item id.
    QHash<QString, int> boundPorts() const;
    // The address a forward listens on: an empty bind address of a local or dynamic forward is
    // this computer's loopback address, never every interface.
    static QString bindAddressOf(const PortForwardItem& forward);

private:
    bool current(SshTransport* transport, int generation) const;

    QString endpointText_;
    std::optional<QString> hostId_;
    ConnectionLog* log_;
    QPointer<SshTransport> transport_;
    int generation_ = 0;
    QHash<QString, std::shared_ptr<ForwardHandle>> open_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
