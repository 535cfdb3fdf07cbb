#pragma once

// This machine as a test describes it: its name, user, addresses and SSH server, over a home
// folder of the test's own.

#include "links/local_device.h"

#include <QCoro/QCoroTask>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace qm::test {

inline const QString kHostKey =
    QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHhvc3RrZXlob3N0a2V5aG9zdGtleWhvc3RrZXlob3N0 root@box");

// This machine as the test describes it: its name, user, addresses and SSH server.
class FixedShare final : public SysLocalShare {
public:
    explicit FixedShare(const QString& home) : SysLocalShare(deviceAt(home)) {}

    QString host = QStringLiteral("box");
    QStringList addresses{QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.7"), QStringLiteral("100.100.1.1")};
    bool sshdUp = true;
    int sshdPort = 22;
    mutable int probes = 0;

    QString hostname() const override { return host; }
    QString username() const override { return QStringLiteral("ada"); }
    QCoro::Task<QStringList> ipv4Addresses() const override { co_return addresses; }
    QCoro::Task<std::optional<LocalSshdInfo>> probeSshd() const override
    {
        ++probes;
        // A real probe connects: let overlapping refreshes meet here.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (!sshdUp) {
            co_return std::nullopt;
        }
        co_return LocalSshdInfo{QStringLiteral("ada"), sshdPort, {QStringLiteral("ssh-rsa AAAAB3Nza"), kHostKey}};
    }
    QCoro::Task<std::optional<QString>> findExecutable(QString) const override { co_return std::nullopt; }

private:
    static SysLocalDevice deviceAt(const QString& home)
    {
        SysLocalDevice::Options options;
        options.home = home;
        return SysLocalDevice(options);
    }
};

} // namespace qm::test
