#pragma once

#include "core/contracts/account_records.h"
#include "core/enum_names.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// Enrolled biometric kinds a platform may report.
enum class BiometricKind { face, fingerprint, iris, strong, weak };

// How a verification is asked for. The defaults are what every caller wants: the device PIN or
// password counts as well as biometrics, the request survives the window leaving the foreground,
// the platform shows no error dialogs of its own.
struct AuthenticationOptions {
    bool biometricOnly = false;
    bool stickyAuth = true;
    bool useErrorDialogs = false;
    bool sensitiveTransaction = true;
};

// The operating system's local user verification (face, fingerprint, PIN).
class LocalAuthentication {
public:
    virtual ~LocalAuthentication() = default;

    // Whether this device can verify the user at all.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<QList<BiometricKind>> availableBiometrics() = 0;
    // True when the user was verified; false when refused or cancelled. A platform failure raises
    // `LocalAuthenticationException` with the platform's text as message.
    virtual QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions options = {}) = 0;
};

// This desktop has no local user verification: the device is not supported and every request is
// refused, so callers take their "no authenticator" paths and never pass a check by default.
class UnavailableLocalAuthentication : public LocalAuthentication {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<QList<BiometricKind>> availableBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions options = {}) override;
};

// Verification of tests: answers as set, fails with `failure` when given, and records the reasons.
class FakeLocalAuthentication : public LocalAuthentication {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<QList<BiometricKind>> availableBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions options = {}) override;

    bool supported = true;
    QList<BiometricKind> biometrics{BiometricKind::fingerprint};
    bool answer = true;
    // Raised by `authenticate` as a `LocalAuthenticationException` with this code when set.
    std::optional<QString> failure;
    QStringList reasons;
};

// `none` when the device cannot verify its user. Otherwise the kind this platform offers, so the
// interface names what the user will meet: `windowsHello` on Windows (enrolled biometrics do not
// change the answer there); elsewhere `fingerprint` when a biometric is enrolled, else
// `deviceCredential` (the session password or PIN).
QuickUnlockKind detectQuickUnlockKind(const QList<BiometricKind>& enrolled, bool deviceSupported);

} // namespace qm

QM_ENUM_NAMES(qm::BiometricKind, {qm::BiometricKind::face, "face"}, {qm::BiometricKind::fingerprint, "fingerprint"},
              {qm::BiometricKind::iris, "iris"}, {qm::BiometricKind::strong, "strong"},
              {qm::BiometricKind::weak, "weak"});
