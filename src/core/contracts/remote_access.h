#pragma once

// What the interface sees of this computer's reachability from the user's other devices: the
// relay listener that lets them open terminals here, and the local SSH share it hands them to.
// Both are optional slots of the engine bundle.

#include "core/contracts/session_records.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

class RemoteAccessActions {
public:
    virtual ~RemoteAccessActions() = default;
    virtual Observable<RemoteAccessState>& state() = 0;
    // Remote sessions in progress through the relay.
    virtual Observable<int>& activeSessions() = 0;
    // The relay's last close code, or none.
    virtual std::optional<int> lastCloseCode() const = 0;
    // Switches the relay listener and the published relay path on or off.
    virtual QCoro::Task<> setEnabled(bool on) = 0;
};

class LocalShareActions {
public:
    virtual ~LocalShareActions() = default;
    virtual Observable<LocalShareInfo>& info() = 0;
    // Forgets and detects this computer's terminal multiplexer again, refreshes the share and
    // answers whether one is found now. It installs nothing itself.
    virtual QCoro::Task<bool> installMultiplexer() = 0;
};

} // namespace qm
