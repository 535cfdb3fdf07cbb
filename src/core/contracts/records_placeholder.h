#pragma once

// PLACEHOLDER: the least of the shared service records that the start-up code needs before the
// real records land in this folder. Delete each definition here as soon as its real one exists.

#include "core/utc_time.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

enum class VaultStatus { uninitialized, locked, unlocking, unlocked };
enum class AccountStatus { signedOut, awaitingEmailVerification, signedIn, sessionExpired };
enum class SyncStatus { disabled, idle, syncing, offline, error };
enum class QuickUnlockKind { none, faceId, touchId, fingerprint, windowsHello, deviceCredential };
enum class QuickUnlockMode; // declared with the vault items

struct QuickUnlockInfo {
    bool available = false;
    QuickUnlockKind kind = QuickUnlockKind::none;
    bool automaticAvailable = false;
    QuickUnlockMode mode{};
    bool operator==(const QuickUnlockInfo&) const = default;
};

struct PasswordChangeOptions {
    bool revokeOtherDevices = true;
    std::optional<QString> totp;
};

struct AccountDevice {
    QString id;
    QString name;
    QString platform;
    UtcTime lastSeenAt{};
    bool current = false;
    std::optional<QString> lastIp;
    std::optional<QString> lastCountry;
};

struct AccountEvent {
    qint64 id = 0;
    QString event;
    UtcTime at{};
};

struct SecurityEvent {
    QString id;
    QString type;
    QString category;
    QString status;
};

struct SecurityEventsFilter {
    QStringList types;
    std::optional<QString> status;
    std::optional<UtcTime> from;
    std::optional<QString> device;
    std::optional<QString> before;
    int limit = 50;
};

struct CommandResult {
    QString stdoutText;
    QString stderrText;
    std::optional<int> exitCode;
    bool truncated = false;
    std::chrono::milliseconds duration{0};
};

struct LocalTunnel {
    int port = 0;
    std::function<void()> close;
};

} // namespace qm
