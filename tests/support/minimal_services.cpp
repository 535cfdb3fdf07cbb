/*
 * Stands in for the vault, the account service and the session manager where none of them can do
 * real work. The vault only reports whether its file exists, and operations that need its contents
 * throw. The account service refuses what needs an account but still carries out sign-out and
 * device wiping, both through the same list of reset hooks. The session manager refuses to open or
 * run anything and can only empty its session list. In the coroutines a refusal arrives when the
 * task is awaited.
 */
#include "support/minimal_services.h"

#include "core/contracts/exceptions.h"

#include <QFileInfo>
#include <QUuid>

namespace qm {

namespace {

[[noreturn]] void accountUnavailable()
{
    throw AccountException(AccountError::unavailable, QStringLiteral("accounts are not available yet"));
}

// Callers get the same error as from a locked vault, so code that handles a locked vault handles
// this too.
[[noreturn]] void sessionsUnavailable()
{
    throw VaultException(VaultError::locked);
}

} // namespace

// Only the presence of the file counts; it is not opened, so even an empty file gives "locked".
// Until this has run, the status does not reflect the disk.
QCoro::Task<> StatusOnlyVault::init()
{
    status_.set(QFileInfo::exists(vaultFile_) ? VaultStatus::locked : VaultStatus::uninitialized);
    co_return;
}

// Throws on both paths, which is why exportSshConfig() can end without a return value. The status
// set by init() picks the message: a vault that was never created says so, any other status gives
// the plain locked error.
void StatusOnlyVault::unavailable() const
{
    if (status_.value() == VaultStatus::uninitialized) {
        throw VaultException(VaultError::locked, QStringLiteral("vault not created"));
    }
    throw VaultException(VaultError::locked);
}

// Works in any status, as it needs nothing from the vault: a random UUID in lower case, 36
// characters with its hyphens.
QString StatusOnlyVault::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// The co_return after the throwing call is not reached; it makes the function a coroutine, so the
// error is held in the task rather than thrown at the call.
QCoro::Task<> StatusOnlyVault::upsert(ItemPtr) { unavailable(); co_return; }
QCoro::Task<> StatusOnlyVault::remove(const QString&) { unavailable(); co_return; }
QCoro::Task<QString> StatusOnlyVault::create(const QString&) { unavailable(); co_return QString(); }
QCoro::Task<> StatusOnlyVault::unlock(const QString&) { unavailable(); co_return; }
QCoro::Task<> StatusOnlyVault::unlockWithRecoveryKey(const QString&) { unavailable(); co_return; }
// The quick ways to unlock answer false instead of throwing, so a caller that tries them first
// sees an ordinary "did not unlock".
QCoro::Task<bool> StatusOnlyVault::unlockWithBiometrics() { co_return false; }
QCoro::Task<bool> StatusOnlyVault::unlockAutomatically() { co_return false; }
// Succeeds without touching the status; an uninitialized vault stays uninitialized and does not
// turn into a locked one.
QCoro::Task<> StatusOnlyVault::lock() { co_return; }
QCoro::Task<QuickUnlockInfo> StatusOnlyVault::quickUnlockInfo() { co_return QuickUnlockInfo{}; }
QCoro::Task<bool> StatusOnlyVault::setQuickUnlockMode(QuickUnlockMode) { co_return false; }
QCoro::Task<> StatusOnlyVault::changeMasterPassword(const QString&, const QString&, PasswordChangeOptions)
{
    unavailable();
    co_return;
}
QCoro::Task<> StatusOnlyVault::resetMasterPasswordAfterRecovery(const QString&) { unavailable(); co_return; }
QCoro::Task<QString> StatusOnlyVault::rotateRecoveryKey() { unavailable(); co_return QString(); }
QCoro::Task<QByteArray> StatusOnlyVault::exportEncrypted(const QString&) { unavailable(); co_return QByteArray(); }
QCoro::Task<int> StatusOnlyVault::importEncrypted(const QByteArray&, const QString&) { unavailable(); co_return 0; }
// Not a coroutine, so unlike its neighbours it throws straight from the call.
QString StatusOnlyVault::exportSshConfig() { unavailable(); }
QCoro::Task<SshConfigImportResult> StatusOnlyVault::importSshConfig(const QString&)
{
    unavailable();
    co_return {};
}
QCoro::Task<std::shared_ptr<const SshKeyItem>> StatusOnlyVault::generateSshKey(SshKeyAlgorithm, const QString&)
{
    unavailable();
    co_return {};
}
QCoro::Task<std::shared_ptr<const SshKeyItem>> StatusOnlyVault::importSshKey(const QString&, const QString&,
                                                                              std::optional<QString>)
{
    unavailable();
    co_return {};
}

QCoro::Task<> LocalOnlyAccountService::init() { co_return; }
QCoro::Task<> LocalOnlyAccountService::signIn(const QString&, const QString&, const std::optional<QString>&)
{
    accountUnavailable();
    co_return;
}
QCoro::Task<> LocalOnlyAccountService::registerAccount(const QString&, const QString&) { accountUnavailable(); co_return; }
QCoro::Task<> LocalOnlyAccountService::verifyEmail(const QString&) { accountUnavailable(); co_return; }
QCoro::Task<> LocalOnlyAccountService::resendCode() { accountUnavailable(); co_return; }
// The hooks run when a wipe is asked for or when there was a session to end, expired ones
// included. Signed out already and no wipe: no hook runs and the status is merely set again.
// Signed in and no wipe: the hooks run with false.
QCoro::Task<> LocalOnlyAccountService::signOut(bool wipeDeviceData)
{
    const AccountStatus was = status_.value();
    if (wipeDeviceData || was == AccountStatus::signedIn || was == AccountStatus::sessionExpired) {
        co_await runDeviceResetHooks(wipeDeviceData);
    }
    // Set after the hooks have finished, so while they run they still see the earlier status. A
    // hook that fails with a standard exception does not stop this.
    status_.set(AccountStatus::signedOut);
}

QCoro::Task<> LocalOnlyAccountService::runDeviceResetHooks(bool wipe)
{
    // A copy, because each hook may suspend and the member list could change meanwhile. It also
    // keeps the function objects alive until the tasks they started are done.
    const std::vector<DeviceResetHook> hooks = deviceResetHooks;
    for (const DeviceResetHook& hook : hooks) {
        // Caught per hook so that one failing step does not keep the later ones from running.
        // Hooks run one after another; an exception not derived from std::exception would still
        // end the loop.
        try {
            co_await hook(wipe);
        } catch (const std::exception& e) {
            qWarning("Quillmere: a device-reset step failed: %s", e.what());
        }
    }
}
QCoro::Task<> LocalOnlyAccountService::deleteAccount(const QString&) { accountUnavailable(); co_return; }
// Runs the hooks whatever the account status is and leaves that status as it was, unlike
// signOut(true), which also ends in signedOut.
QCoro::Task<> LocalOnlyAccountService::wipeDeviceData()
{
    co_await runDeviceResetHooks(true);
}
// Completes at once instead of refusing, so callers that sync as a matter of routine need no
// special case.
QCoro::Task<> LocalOnlyAccountService::syncNow() { co_return; }
QCoro::Task<std::vector<AccountDevice>> LocalOnlyAccountService::devices() { accountUnavailable(); co_return {}; }
QCoro::Task<> LocalOnlyAccountService::revokeDevice(const QString&) { accountUnavailable(); co_return; }
// Refuses rather than returning an empty page, so "no events" cannot be confused with "no account
// service".
QCoro::Task<AccountEventsPage> LocalOnlyAccountService::events(qint64, int) { accountUnavailable(); co_return {}; }
QCoro::Task<> LocalOnlyAccountService::reportEvent(const QString&, const QString&, const QString&)
{
    accountUnavailable();
    co_return;
}
QCoro::Task<SecurityEventsPage> LocalOnlyAccountService::securityEvents(const SecurityEventsFilter&)
{
    accountUnavailable();
    co_return {};
}
QCoro::Task<SecurityEvent> LocalOnlyAccountService::securityEvent(const QString&) { accountUnavailable(); co_return {}; }
QCoro::Task<SecurityEvent> LocalOnlyAccountService::actOnSecurityEvent(const QString&, const QString&)
{
    accountUnavailable();
    co_return {};
}
QCoro::Task<bool> LocalOnlyAccountService::productUpdates() { accountUnavailable(); co_return false; }
QCoro::Task<> LocalOnlyAccountService::setProductUpdates(bool) { accountUnavailable(); co_return; }
QCoro::Task<> LocalOnlyAccountService::updateLocale(const QString&) { accountUnavailable(); co_return; }
// Succeeds with nothing to do, so a clean-up sequence that includes it is not interrupted.
QCoro::Task<> LocalOnlyAccountService::unregisterPushToken() { co_return; }

QCoro::Task<TerminalSessionPtr> EmptySessionManager::openHost(const QString&, const std::optional<HostPath>&)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<TerminalSessionPtr> EmptySessionManager::openDirect(const QString&, int, const QString&,
                                                                      const std::optional<QString>&)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<TerminalSessionPtr> EmptySessionManager::openLiveSession(const QString&)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<std::shared_ptr<LocalTerminalSession>> EmptySessionManager::openLocalTerminal(const std::optional<QString>&)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<LocalTunnel> EmptySessionManager::openTunnel(const QString&, const QString&, int)
{
    sessionsUnavailable();
    co_return {};
}
// The refusal is an exception, not a CommandResult with a failure in it; callers that only look at
// the result will not get that far.
QCoro::Task<CommandResult> EmptySessionManager::runCommand(const QString&, const QString&, std::chrono::milliseconds)
{
    sessionsUnavailable();
    co_return {};
}
QCoro::Task<KeptTerminateOutcome> EmptySessionManager::terminateKeptSession(const QString&)
{
    sessionsUnavailable();
    co_return KeptTerminateOutcome{};
}
// The one operation here that does not refuse. It publishes an empty list through sessions_, so
// closing everything works even though nothing could be opened.
QCoro::Task<> EmptySessionManager::closeAll()
{
    sessions_.set({});
    co_return;
}

} // namespace qm
