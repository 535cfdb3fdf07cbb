#include "engine/engine_placeholders.h"

#include "core/contracts/exceptions.h"

#include <QFileInfo>
#include <QUuid>

namespace qm {

namespace {

[[noreturn]] void accountUnavailable()
{
    throw AccountException(QStringLiteral("unavailable"), QStringLiteral("accounts are not available yet"));
}

[[noreturn]] void sessionsUnavailable()
{
    throw VaultException(QStringLiteral("locked"));
}

} // namespace

QCoro::Task<> PlaceholderVault::init()
{
    status_.set(QFileInfo::exists(vaultFile_) ? VaultStatus::locked : VaultStatus::uninitialized);
    co_return;
}

void PlaceholderVault::unavailable() const
{
    if (status_.value() == VaultStatus::uninitialized) {
        throw VaultException(QStringLiteral("locked"), QStringLiteral("vault not created"));
    }
    throw VaultException(QStringLiteral("locked"));
}

QString PlaceholderVault::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QCoro::Task<> PlaceholderVault::upsert(ItemPtr) { unavailable(); co_return; }
QCoro::Task<> PlaceholderVault::remove(const QString&) { unavailable(); co_return; }
QCoro::Task<QString> PlaceholderVault::create(const QString&) { unavailable(); co_return QString(); }
QCoro::Task<> PlaceholderVault::unlock(const QString&) { unavailable(); co_return; }
QCoro::Task<> PlaceholderVault::unlockWithRecoveryKey(const QString&) { unavailable(); co_return; }
QCoro::Task<bool> PlaceholderVault::unlockWithBiometrics() { co_return false; }
QCoro::Task<bool> PlaceholderVault::unlockAutomatically() { co_return false; }
QCoro::Task<> PlaceholderVault::lock() { co_return; }
QCoro::Task<QuickUnlockInfo> PlaceholderVault::quickUnlockInfo() { co_return QuickUnlockInfo{}; }
QCoro::Task<bool> PlaceholderVault::setQuickUnlockMode(QuickUnlockMode) { co_return false; }
QCoro::Task<> PlaceholderVault::changeMasterPassword(const QString&, const QString&, PasswordChangeOptions)
{
    unavailable();
    co_return;
}
QCoro::Task<> PlaceholderVault::resetMasterPasswordAfterRecovery(const QString&) { unavailable(); co_return; }
QCoro::Task<QString> PlaceholderVault::rotateRecoveryKey() { unavailable(); co_return QString(); }
QCoro::Task<QByteArray> PlaceholderVault::exportEncrypted(const QString&) { unavailable(); co_return QByteArray(); }
QCoro::Task<int> PlaceholderVault::importEncrypted(const QByteArray&, const QString&) { unavailable(); co_return 0; }
QString PlaceholderVault::exportSshConfig() { unavailable(); }
QCoro::Task<int> PlaceholderVault::importSshConfig(const QString&) { unavailable(); co_return 0; }
QCoro::Task<std::shared_ptr<const SshKeyItem>> PlaceholderVault::generateSshKey(SshKeyAlgorithm, const QString&)
{
    unavailable();
    co_return {};
}
QCoro::Task<std::shared_ptr<const SshKeyItem>> PlaceholderVault::importSshKey(const QString&, const QString&,
                                                                              std::optional<QString>)
{
    unavailable();
    co_return {};
}

QCoro::Task<> PlaceholderAccountService::init() { co_return; }
QCoro::Task<> PlaceholderAccountService::signIn(const QString&, const QString&, const std::optional<QString>&)
{
    accountUnavailable();
    co_return;
}
QCoro::Task<> PlaceholderAccountService::registerAccount(const QString&, const QString&) { accountUnavailable(); co_return; }
QCoro::Task<> PlaceholderAccountService::verifyEmail(const QString&) { accountUnavailable(); co_return; }
QCoro::Task<> PlaceholderAccountService::resendCode() { accountUnavailable(); co_return; }
QCoro::Task<> PlaceholderAccountService::signOut(bool wipeDeviceData)
{
    const AccountStatus was = status_.value();
    if (wipeDeviceData || was == AccountStatus::signedIn || was == AccountStatus::sessionExpired) {
        co_await runDeviceResetHooks(wipeDeviceData);
    }
    status_.set(AccountStatus::signedOut);
}

QCoro::Task<> PlaceholderAccountService::runDeviceResetHooks(bool wipe)
{
    const std::vector<DeviceResetHook> hooks = deviceResetHooks;
    for (const DeviceResetHook& hook : hooks) {
        try {
            co_await hook(wipe);
        } catch (const std::exception& e) {
            qWarning("Quillmere: a device-reset step failed: %s", e.what());
        }
    }
}
QCoro::Task<> PlaceholderAccountService::deleteAccount(const QString&) { accountUnavailable(); co_return; }
QCoro::Task<> PlaceholderAccountService::wipeDeviceData()
{
    co_await runDeviceResetHooks(true);
}
QCoro::Task<> PlaceholderAccountService::syncNow() { co_return; }
QCoro::Task<std::vector<AccountDevice>> PlaceholderAccountService::devices() { accountUnavailable(); co_return {}; }
QCoro::Task<> PlaceholderAccountService::revokeDevice(const QString&) { accountUnavailable(); co_return; }
QCoro::Task<AccountEventsPage> PlaceholderAccountService::events(qint64, int) { accountUnavailable(); co_return {}; }
QCoro::Task<> PlaceholderAccountService::reportEvent(const QString&, const QString&, const QString&)
{
    accountUnavailable();
    co_return;
}
QCoro::Task<SecurityEventsPage> PlaceholderAccountService::securityEvents(const SecurityEventsFilter&)
{
    accountUnavailable();
    co_return {};
}
QCoro::Task<SecurityEvent> PlaceholderAccountService::securityEvent(const QString&) { accountUnavailable(); co_return {}; }
QCoro::Task<SecurityEvent> PlaceholderAccountService::actOnSecurityEvent(const QString&, const QString&)
{
    accountUnavailable();
    co_return {};
}
QCoro::Task<bool> PlaceholderAccountService::productUpdates() { accountUnavailable(); co_return false; }
QCoro::Task<> PlaceholderAccountService::setProductUpdates(bool) { accountUnavailable(); co_return; }
QCoro::Task<> PlaceholderAccountService::updateLocale(const QString&) { accountUnavailable(); co_return; }
QCoro::Task<> PlaceholderAccountService::unregisterPushToken() { co_return; }

QCoro::Task<TerminalSessionPtr> PlaceholderSessionManager::openHost(const QString&, const std::optional<HostPath>&)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<TerminalSessionPtr> PlaceholderSessionManager::openDirect(const QString&, int, const QString&,
                                                                      const std::optional<QString>&)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<TerminalSessionPtr> PlaceholderSessionManager::openLiveSession(const QString&)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<std::shared_ptr<LocalTerminalSession>> PlaceholderSessionManager::openLocalTerminal(const std::optional<QString>&)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<LocalTunnel> PlaceholderSessionManager::openTunnel(const QString&, const QString&, int)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<CommandResult> PlaceholderSessionManager::runCommand(const QString&, const QString&, std::chrono::milliseconds)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<KeptTerminateOutcome> PlaceholderSessionManager::terminateKeptSession(const QString&)
{
    sessionsUnavailable();
    co_return KeptTerminateOutcome{};
}
QCoro::Task<> PlaceholderSessionManager::closeAll()
{
    sessions_.set({});
    co_return;
}

} // namespace qm
