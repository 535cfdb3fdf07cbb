/*
 * Gives fixed answers where a contract wants data and keeps only the little state a test can
 * observe. Status getters return references to members, so everyone who asks one object shares the
 * same observable, and none may be used after that object is gone. The three classes share no
 * state, so a test can combine them freely and reset one by building a new one. The vault's status
 * follows its file only once init() has been awaited, while the account service takes its status
 * from its constructor. The session service counts pauses and resumes for a test to read back.
 */
#pragma once

// The least implementations of three service contracts, for tests and benchmarks: a vault that
// knows only its status, an account service with no account on this device, and an empty session
// service. The interface tests build their bundles from them; the program never does.

#include "core/contracts/account_service.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_repository.h"


namespace qm {

// A vault that knows only whether a vault file exists: uninitialized or locked, nothing inside.
class StatusOnlyVault : public VaultRepository {
public:
    // Only stores the path and does not look at the file, so status() reads uninitialized until
    // init() has run, even when a vault file is there.
    explicit StatusOnlyVault(QString vaultFile) : vaultFile_(std::move(vaultFile)) {}

    // Uninitialized without a vault file, locked with one.
    QCoro::Task<> init();

    // The reference is not const, so what one holder sets through it is what the others read.
    Observable<VaultStatus>& status() override { return status_; }
    Observable<qint64>& revision() override { return revision_; }
    // Code under test must cope with null settings, as with a vault that is not open.
    std::shared_ptr<const SettingsItem> settings() const override { return nullptr; }
    QString newId() override;
    std::vector<ItemPtr> all() const override { return {}; }
    // Null for each id, so a caller sees the same result as for an item that was deleted.
    ItemPtr find(const QString&) const override { return nullptr; }
    // The operations from here on that take their arguments by reference do not promise a copy.
    // Await the task in the same expression as the call, so that a temporary id or password
    // outlives the work.
    QCoro::Task<> upsert(ItemPtr) override;
    QCoro::Task<> remove(const QString&) override;
    QCoro::Task<QString> create(const QString&) override;
    QCoro::Task<> unlock(const QString&) override;
    QCoro::Task<> unlockWithRecoveryKey(const QString&) override;
    QCoro::Task<bool> unlockWithBiometrics() override;
    QCoro::Task<bool> unlockAutomatically() override;
    QCoro::Task<> lock() override;
    QCoro::Task<QuickUnlockInfo> quickUnlockInfo() override;
    QCoro::Task<bool> setQuickUnlockMode(QuickUnlockMode) override;
    QCoro::Task<> changeMasterPassword(const QString&, const QString&, PasswordChangeOptions) override;
    QCoro::Task<> resetMasterPasswordAfterRecovery(const QString&) override;
    QCoro::Task<QString> rotateRecoveryKey() override;
    QCoro::Task<QByteArray> exportEncrypted(const QString&) override;
    QCoro::Task<int> importEncrypted(const QByteArray&, const QString&) override;
    QString exportSshConfig() override;
    QCoro::Task<SshConfigImportResult> importSshConfig(const QString&) override;
    QCoro::Task<std::shared_ptr<const SshKeyItem>> generateSshKey(SshKeyAlgorithm, const QString&) override;
    QCoro::Task<std::shared_ptr<const SshKeyItem>> importSshKey(const QString&, const QString&,
                                                                std::optional<QString>) override;

private:
    // Must leave by an exception or by ending the program, since returning from a noreturn
    // function is undefined behaviour. In exchange, a method that has to produce a value can call
    // it last without a return statement. It is const so that const methods can call it too.
    [[noreturn]] void unavailable() const;

    QString vaultFile_;
    // The value seen before init(), whether or not a file exists.
    Observable<VaultStatus> status_{VaultStatus::uninitialized};
    Observable<qint64> revision_{0};
};

// No account on this device, or a signed-in one that signing out ends.
class LocalOnlyAccountService : public AccountService {
public:
    // A test passes another status to start out signed in. Only status_ changes with it: the sync
    // status stays disabled and no password change is required.
    explicit LocalOnlyAccountService(AccountStatus initial = AccountStatus::signedOut) : status_(initial) {}

    QCoro::Task<> init() override;
    Observable<AccountStatus>& status() override { return status_; }
    Observable<SyncStatus>& syncStatus() override { return syncStatus_; }
    Observable<std::optional<QString>>& syncErrorCode() override { return syncErrorCode_; }
    Observable<std::optional<QString>>& syncErrorDetail() override { return syncErrorDetail_; }
    Observable<bool>& passwordChangeRequired() override { return passwordChangeRequired_; }
    Observable<std::optional<QString>>& stateWriteFailure() override { return stateWriteFailure_; }
    // This getter and the next three ignore status_, so even a service built as signed in has no
    // locale, address, device id or sync time. Callers must not take a signed-in status as proof
    // that these hold a value.
    std::optional<QString> accountLocale() const override { return std::nullopt; }
    std::optional<QString> email() const override { return std::nullopt; }
    std::optional<QString> deviceId() const override { return std::nullopt; }
    std::optional<UtcTime> lastSyncedAt() const override { return std::nullopt; }
    QCoro::Task<> signIn(const QString&, const QString&, const std::optional<QString>&) override;
    QCoro::Task<> registerAccount(const QString&, const QString&) override;
    QCoro::Task<> verifyEmail(const QString&) override;
    QCoro::Task<> resendCode() override;
    // The flag has the same name as the method wipeDeviceData() below. In a body that keeps this
    // name the flag hides the method, which then needs this-> to be called.
    QCoro::Task<> signOut(bool wipeDeviceData) override;
    QCoro::Task<> deleteAccount(const QString&) override;
    QCoro::Task<> wipeDeviceData() override;
    QCoro::Task<> syncNow() override;
    // Does nothing and is not counted, unlike the session service's method of the same name.
    void onAppResumed() override {}
    QCoro::Task<std::vector<AccountDevice>> devices() override;
    QCoro::Task<> revokeDevice(const QString&) override;
    QCoro::Task<AccountEventsPage> events(qint64, int) override;
    QCoro::Task<> reportEvent(const QString&, const QString&, const QString&) override;
    QCoro::Task<SecurityEventsPage> securityEvents(const SecurityEventsFilter&) override;
    QCoro::Task<SecurityEvent> securityEvent(const QString&) override;
    QCoro::Task<SecurityEvent> actOnSecurityEvent(const QString&, const QString&) override;
    QCoro::Task<bool> productUpdates() override;
    QCoro::Task<> setProductUpdates(bool) override;
    QCoro::Task<> updateLocale(const QString&) override;
    QCoro::Task<> unregisterPushToken() override;

    // Hooks run when this device is reset (`DeviceResetHook`).
    std::vector<DeviceResetHook> deviceResetHooks;

private:
    // Takes the flag by value, so a coroutine body keeps its own copy across each suspension.
    QCoro::Task<> runDeviceResetHooks(bool wipe);

    Observable<AccountStatus> status_;
    // Starts as disabled whatever status the constructor was given.
    Observable<SyncStatus> syncStatus_{SyncStatus::disabled};
    Observable<std::optional<QString>> syncErrorCode_;
    Observable<std::optional<QString>> syncErrorDetail_;
    Observable<bool> passwordChangeRequired_{false};
    Observable<std::optional<QString>> stateWriteFailure_;
};

// An empty session service: the interface tests' bundles hold it. The real engine builds
// SessionManagerImpl.
class EmptySessionManager : public SessionManager {
public:
    Observable<std::vector<TerminalSessionPtr>>& sessions() override { return sessions_; }
    bool localTerminalSupported() const override { return false; }
    // Returns a copy, so a caller that keeps it goes on using the old decider after
    // setHostKeyDecider() replaces the member.
    HostKeyDecider hostKeyDecider() const override { return decider_; }
    void setHostKeyDecider(HostKeyDecider decider) override { decider_ = std::move(decider); }
    QCoro::Task<TerminalSessionPtr> openHost(const QString&, const std::optional<HostPath>&) override;
    QCoro::Task<TerminalSessionPtr> openDirect(const QString&, int, const QString&, const std::optional<QString>&) override;
    QCoro::Task<TerminalSessionPtr> openLiveSession(const QString&) override;
    QCoro::Task<std::shared_ptr<LocalTerminalSession>> openLocalTerminal(const std::optional<QString>&) override;
    QCoro::Task<LocalTunnel> openTunnel(const QString&, const QString&, int) override;
    QCoro::Task<CommandResult> runCommand(const QString&, const QString&, std::chrono::milliseconds) override;
    QCoro::Task<KeptTerminateOutcome> terminateKeptSession(const QString&) override;
    // Ignored and not counted, so a test cannot tell from this object that the network changed.
    void onNetworkChanged() override {}
    // Counts calls only and does not pair them with resumes. Two pauses followed by one resume
    // leave pauses() at 2 and resumes() at 1.
    void onAppPaused() override { ++pauses_; }
    void onAppResumed() override { ++resumes_; }
    // Stays false even while closeAll() is being awaited, so code that waits for this to turn true
    // would wait forever.
    bool closingAll() const override { return false; }
    QCoro::Task<> closeAll() override;

    int pauses() const { return pauses_; }
    int resumes() const { return resumes_; }

private:
    Observable<std::vector<TerminalSessionPtr>> sessions_;
    HostKeyDecider decider_;
    // Plain integers without a lock: deliver pauses and resumes, and read the counts, on one
    // thread.
    int pauses_ = 0;
    int resumes_ = 0;
};

} // namespace qm
