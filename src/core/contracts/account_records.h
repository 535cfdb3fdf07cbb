#pragma once

// Records of the account layer and the status enumerations of the services: quick-unlock facts,
// password-change options, TOTP enrolment, security and account events, passkeys, devices and the
// security-event filter. Three of them are read from the account server's JSON with strict
// readers: a wrongly typed value in a strict place fails the whole read with a JSON type error,
// which reaches the caller of the operation that fetched the answer.

#include "core/contracts/relay_records.h"
#include "core/contracts/vault_items.h"
#include "core/enum_names.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QHashFunctions>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qm {

enum class VaultStatus { uninitialized, locked, unlocking, unlocked };
enum class AccountStatus { signedOut, awaitingEmailVerification, signedIn, sessionExpired };
enum class SyncStatus { disabled, idle, syncing, offline, error };
// The kind of operating-system verification available.
enum class QuickUnlockKind { none, faceId, touchId, fingerprint, windowsHello, deviceCredential };

// What quick unlock can do on this device.
struct QuickUnlockInfo {
    bool available = false;
    QuickUnlockKind kind = QuickUnlockKind::none;
    bool automaticAvailable = false;
    QuickUnlockMode mode = QuickUnlockMode::off;

    QuickUnlockInfo copyWith(QuickUnlockMode newMode) const;
    // "QuickUnlockInfo(available: …, kind: …, mode: …, automaticAvailable: …)".
    QString toString() const;

    friend bool operator==(const QuickUnlockInfo&, const QuickUnlockInfo&) = default;
};

size_t qHash(const QuickUnlockInfo& info, size_t seed = 0) noexcept;

// Options of a master-password change. The code never appears in text.
struct PasswordChangeOptions {
    bool revokeOtherDevices = true;
    std::optional<QString> totp; // two-factor code

    // What a change uses without an account.
    static PasswordChangeOptions withoutAccount() { return PasswordChangeOptions{true, std::nullopt}; }
    QString toString() const;
};

// A started two-factor enrolment. Never shown in text.
struct TotpEnrolment {
    QString secret;
    QString otpauthUrl;

    QString toString() const { return QStringLiteral("TotpEnrolment(redacted)"); }
};

struct SecurityEventDevice {
    QString id;
    QString name;
    std::optional<QString> platform;
    bool revoked = false;
};

struct SecurityEventChanges {
    std::optional<QString> status;
    std::optional<QStringList> actions;
    std::optional<UtcTime> decidedAt;
    std::optional<QString> decidedBy;
    std::optional<SecurityEventDevice> device;
};

// One security event of the account.
struct SecurityEvent {
    QString id;
    QString type;                          // snake_case, e.g. "new_device"
    QString category = QStringLiteral("info"); // "info", "decision" or "approval"
    QString status = QStringLiteral("seen");   // e.g. "seen", "pending", "reported", "not_me"
    QStringList actions;
    UtcTime at{};
    std::optional<QString> actor;
    std::optional<QString> deviceClientId;
    std::optional<QString> platform;
    std::optional<QString> ip;
    std::optional<QString> country;
    QString flag; // empty when unknown
    std::optional<QString> city;
    std::optional<QString> agent;
    std::optional<QString> via;
    std::optional<QString> client;
    std::optional<QString> machineId;
    std::optional<QString> confirmationId;
    std::optional<QString> hostLabel;
    std::optional<QString> passkey;
    std::optional<UtcTime> decidedAt;
    std::optional<QString> decidedBy;
    std::optional<CliConfirmation> confirmation;
    std::optional<SecurityEventDevice> device;
    std::optional<QString> webUrl;

    bool pending() const { return status == QLatin1String("pending"); }
    bool isDecision() const { return category == QLatin1String("decision"); }
    bool isApproval() const { return category == QLatin1String("approval"); }
    SecurityEvent copyWith(const SecurityEventChanges& changes) const;

    // Strict reader: "id" must be a string; missing times are `now`.
    static SecurityEvent fromJson(const Json& json, UtcTime now = nowUtc());
};

// One entry of the account's activity.
struct AccountEvent {
    qint64 id = 0;
    QString event;
    UtcTime at{};
    std::optional<QString> device;
    bool thisDevice = false;
    std::optional<QString> country;
    QString flag; // empty when unknown
    std::optional<QString> client;
    std::optional<qint64> count; // how many like events it stands for
    std::optional<QString> securityEventId;

    // Strict reader: "id" must be a number.
    static AccountEvent fromJson(const Json& json, UtcTime now = nowUtc());
};

struct AccountPasskey {
    QString id;
    QString name;
    std::optional<UtcTime> createdAt;
    std::optional<UtcTime> lastUsedAt;
    bool backedUp = false;
    QStringList transports;

    QString toString() const { return QStringLiteral("AccountPasskey(") + id + QLatin1Char(')'); }
    static AccountPasskey fromJson(const Json& json);
};

struct AccountDevice {
    QString id;
    QString name;
    QString platform;
    UtcTime lastSeenAt{};
    bool current = false; // this device
    std::optional<QString> lastIp;
    std::optional<QString> lastCountry; // two-letter code in upper case

    friend bool operator==(const AccountDevice&, const AccountDevice&) = default;
};

struct SecurityEventsFilter {
    QStringList types;
    std::optional<QString> status;
    std::optional<UtcTime> from;
    std::optional<QString> device;
    std::optional<QString> before; // paging cursor
    int limit = 50;

    // "type" (joined by ","), "status", "from", "device", "before" when given; always "limit".
    QList<QPair<QString, QString>> toQuery() const;
};

} // namespace qm

QM_ENUM_NAMES(qm::VaultStatus, {qm::VaultStatus::uninitialized, "uninitialized"}, {qm::VaultStatus::locked, "locked"},
              {qm::VaultStatus::unlocking, "unlocking"}, {qm::VaultStatus::unlocked, "unlocked"});
QM_ENUM_NAMES(qm::AccountStatus, {qm::AccountStatus::signedOut, "signedOut"},
              {qm::AccountStatus::awaitingEmailVerification, "awaitingEmailVerification"},
              {qm::AccountStatus::signedIn, "signedIn"}, {qm::AccountStatus::sessionExpired, "sessionExpired"});
QM_ENUM_NAMES(qm::SyncStatus, {qm::SyncStatus::disabled, "disabled"}, {qm::SyncStatus::idle, "idle"},
              {qm::SyncStatus::syncing, "syncing"}, {qm::SyncStatus::offline, "offline"},
              {qm::SyncStatus::error, "error"});
QM_ENUM_NAMES(qm::QuickUnlockKind, {qm::QuickUnlockKind::none, "none"}, {qm::QuickUnlockKind::faceId, "faceId"},
              {qm::QuickUnlockKind::touchId, "touchId"}, {qm::QuickUnlockKind::fingerprint, "fingerprint"},
              {qm::QuickUnlockKind::windowsHello, "windowsHello"},
              {qm::QuickUnlockKind::deviceCredential, "deviceCredential"});
