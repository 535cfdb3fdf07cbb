#pragma once

#include "core/coded_exception.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

// The local authenticator refused with an error; the code is the authenticator's.
QM_CODED_EXCEPTION(PresenceException);

// The engine-side gate in front of remote terminals over the relay: the user at this device
// proves presence, and a proof counts for a grace period per target that slides with use.
class PresenceConfirmer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Asks the user, given the display label; may throw PresenceException.
    using Confirm = std::function<QCoro::Task<bool>(QString label)>;

    static constexpr std::chrono::seconds kDefaultGrace{900};

    // Monotonic, so changing the wall clock cannot stretch the grace period.
    explicit PresenceConfirmer(std::chrono::seconds grace = kDefaultGrace, Clock clock = std::chrono::steady_clock::now);

    // True when the terminal may be opened. While the interface has installed no callback, the
    // answer is no: nothing may open a terminal without a way to ask the user.
    QCoro::Task<bool> confirmRemoteTerminal(QString targetKey, QString label);

    // Drops every remembered confirmation (the account left the signed-in state).
    void forget();
    // Unlocking the application proves presence for the targets already confirmed.
    void refresh();

    // Installed by the interface's presence host while it lives.
    void setConfirm(Confirm confirm);
    void clearConfirm();
    bool hasConfirm() const { return static_cast<bool>(confirm_); }

    std::chrono::seconds grace() const { return grace_; }
    bool remembers(const QString& targetKey) const { return confirmed_.contains(targetKey); }

private:
    std::chrono::seconds grace_;
    Clock clock_;
    Confirm confirm_;
    QHash<QString, std::chrono::steady_clock::time_point> confirmed_;
    quint64 generation_ = 0;
};

} // namespace qm
