#include "platform/local_authentication.h"

#include "platform/platform_errors.h"

namespace qm {

QCoro::Task<bool> UnavailableLocalAuthentication::isDeviceSupported()
{
    co_return false;
}

QCoro::Task<QList<BiometricKind>> UnavailableLocalAuthentication::availableBiometrics()
{
    co_return QList<BiometricKind>{};
}

QCoro::Task<bool> UnavailableLocalAuthentication::authenticate(QString, AuthenticationOptions)
{
    co_return false;
}

QCoro::Task<bool> FakeLocalAuthentication::isDeviceSupported()
{
    co_return supported;
}

QCoro::Task<QList<BiometricKind>> FakeLocalAuthentication::availableBiometrics()
{
    co_return supported ? biometrics : QList<BiometricKind>{};
}

QCoro::Task<bool> FakeLocalAuthentication::authenticate(QString reason, AuthenticationOptions)
{
    reasons.append(reason);
    if (failure) {
        throw LocalAuthenticationException(*failure, QStringLiteral("fake authenticator failed"));
    }
    co_return supported && answer;
}

QuickUnlockKind detectQuickUnlockKind(const QList<BiometricKind>& enrolled, bool deviceSupported)
{
    if (!deviceSupported) {
        return QuickUnlockKind::none;
    }
#ifdef Q_OS_WIN
    Q_UNUSED(enrolled);
    return QuickUnlockKind::windowsHello;
#else
    return enrolled.isEmpty() ? QuickUnlockKind::deviceCredential : QuickUnlockKind::fingerprint;
#endif
}

} // namespace qm
