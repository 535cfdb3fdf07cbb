/*
 * Turns one engine bundle into a graph of providers: the bundle at the root, a provider per slot
 * above it, and mirrors and derived values above those. Each level watches the one below, so
 * replacing the bundle rebuilds what depends on it. The mirrors and several derived values
 * dereference their service without a check, so they need a bundle in which that slot is filled.
 * The user's own lock is tracked beside the graph's vault status, as a flag that is set before the
 * lock and cleared on unlock.
 */
#include "ui/state/providers.h"

#include "core/contracts/db_session.h"

#include <QCoro/QCoroTimer>

namespace qm {

using providers::Ref;

namespace {

std::function<EngineServices()>& unoverriddenEngine()
{
    // A function-local static is built on first use, so the setter works even when called during
    // the static initialization of another source file.
    static std::function<EngineServices()> make;
    return make;
}

} // namespace

void setUnoverriddenEngine(std::function<EngineServices()> make)
{
    // A plain variable, not a watched value: bundles that were already computed stay as they are.
    unoverriddenEngine() = std::move(make);
}

// Start-up always overrides it with the real or the demo engine's bundle.
const providers::Provider<EngineServices> engineProvider{"engine", [](Ref&) {
                                                             const auto& make = unoverriddenEngine();
                                                             // Calling an empty std::function would throw, so
                                                             // without a factory the result is a bundle whose
                                                             // pointer slots are null.
                                                             return make ? make() : EngineServices{};
                                                         }};

// The type follows the slot and the debug name follows the variable:
// QM_SLOT_PROVIDER(vaultProvider, vault) defines a Provider of std::shared_ptr<VaultRepository>
// named "vaultProvider" that returns the bundle's vault.
#define QM_SLOT_PROVIDER(name, slot)                                                                  \
    const providers::Provider<decltype(EngineServices::slot)> name{#name, [](Ref& ref) {                 \
                                                                   return ref.watch(engineProvider).slot; \
                                                               }}

// Const objects at namespace scope are private to their source file unless declared extern first,
// so each slot here also needs its declaration in the header, with exactly the slot's type.
QM_SLOT_PROVIDER(vaultProvider, vault);
QM_SLOT_PROVIDER(accountProvider, account);
QM_SLOT_PROVIDER(sessionManagerProvider, sessions);
QM_SLOT_PROVIDER(connectionLogProvider, connectionLog);
QM_SLOT_PROVIDER(sessionLinkerProvider, sessionLinker);
QM_SLOT_PROVIDER(sftpFactoryProvider, sftpFor);
QM_SLOT_PROVIDER(totpActionsProvider, totp);
QM_SLOT_PROVIDER(recoveryActionsProvider, recovery);
QM_SLOT_PROVIDER(keyInstallerProvider, keyInstaller);
QM_SLOT_PROVIDER(googleSignInProvider, googleSignIn);
QM_SLOT_PROVIDER(appleSignInProvider, appleSignIn);
QM_SLOT_PROVIDER(passkeyActionsProvider, passkeys);
QM_SLOT_PROVIDER(pwnedPasswordCheckerProvider, pwnedChecker);
QM_SLOT_PROVIDER(localShareProvider, localShare);
QM_SLOT_PROVIDER(mcpRelayActionsProvider, mcpRelay);
QM_SLOT_PROVIDER(relayMachineActionsProvider, relayMachines);
QM_SLOT_PROVIDER(cliActivationLinksProvider, cliActivationLinks);
QM_SLOT_PROVIDER(securityEventLinksProvider, securityEventLinks);
QM_SLOT_PROVIDER(remoteAccessProvider, remoteAccess);
QM_SLOT_PROVIDER(presenceConfirmerProvider, presence);
QM_SLOT_PROVIDER(editorLanguagesProvider, editorLanguages);

#undef QM_SLOT_PROVIDER

// One manager per container, over the container's session manager; its sessions end with it.
const providers::Provider<std::shared_ptr<DbManager>> dbManagerProvider{
    "dbManagerProvider", [](Ref& ref) -> std::shared_ptr<DbManager> {
        // Two cases give null: an engine without the factory, and a factory that returns nothing.
        // Users of this provider must check for it.
        const auto make = ref.watch(engineProvider).databases;
        if (!make) {
            return nullptr;
        }
        std::shared_ptr<DbManager> manager = make(ref.watch(sessionManagerProvider));
        if (manager) {
            // The callback holds its own pointer, so the manager still exists when it is disposed.
            // Since the session manager is watched, a new one ends this manager's sessions and
            // makes another manager.
            ref.onDispose([manager] { manager->dispose(); });
        }
        return manager;
    }};

namespace {

// The factory of a mirror notifier over one observable value of the service that `service` holds.
template <typename T, typename P, typename Get>
auto mirror(const P& service, Get get)
{
    // Two nested steps: the outer lambda makes the notifier, the inner one finds the observable
    // during its build. service is captured by reference and used long after this call, so it must
    // be a provider of static lifetime, never a local or a temporary.
    return [&service, get] {
        return std::make_shared<ListenableNotifier<T>>([&service, get](Ref& ref) -> Observable<T>& {
            return get(*ref.watch(service));
        });
    };
}

} // namespace

// The getters here and below return auto& because a plain auto would yield a copy, and the mirror
// would subscribe to that instead of the service's own observable.
const MirrorProvider<VaultStatus> vaultStatusProvider{
    "vaultStatus", mirror<VaultStatus>(vaultProvider, [](VaultRepository& v) -> auto& { return v.status(); })};
const MirrorProvider<qint64> vaultRevisionProvider{
    "vaultRevision", mirror<qint64>(vaultProvider, [](VaultRepository& v) -> auto& { return v.revision(); })};
const MirrorProvider<AccountStatus> accountStatusProvider{
    "accountStatus", mirror<AccountStatus>(accountProvider, [](AccountService& a) -> auto& { return a.status(); })};
const MirrorProvider<SyncStatus> syncStatusProvider{
    "syncStatus", mirror<SyncStatus>(accountProvider, [](AccountService& a) -> auto& { return a.syncStatus(); })};
const MirrorProvider<std::optional<QString>> syncErrorCodeProvider{
    "syncErrorCode", mirror<std::optional<QString>>(accountProvider,
                                                    [](AccountService& a) -> auto& { return a.syncErrorCode(); })};
const MirrorProvider<std::optional<QString>> syncErrorDetailProvider{
    "syncErrorDetail", mirror<std::optional<QString>>(accountProvider,
                                                      [](AccountService& a) -> auto& { return a.syncErrorDetail(); })};
const MirrorProvider<bool> passwordChangeRequiredProvider{
    "passwordChangeRequired",
    mirror<bool>(accountProvider, [](AccountService& a) -> auto& { return a.passwordChangeRequired(); })};
const MirrorProvider<std::optional<QString>> accountStateFailureProvider{
    "accountStateFailure", mirror<std::optional<QString>>(accountProvider,
                                                          [](AccountService& a) -> auto& { return a.stateWriteFailure(); })};
const MirrorProvider<std::vector<TerminalSessionPtr>> sessionsProvider{
    "sessions", mirror<std::vector<TerminalSessionPtr>>(sessionManagerProvider,
                                                        [](SessionManager& s) -> auto& { return s.sessions(); })};
const MirrorProvider<qint64> logRevisionProvider{
    "logRevision", mirror<qint64>(connectionLogProvider, [](ConnectionLog& l) -> auto& { return l.revision(); })};

const providers::Provider<std::vector<std::shared_ptr<SocialSignInActions>>> socialSignInProvidersProvider{
    "socialSignInProviders", [](Ref& ref) {
        std::vector<std::shared_ptr<SocialSignInActions>> out;
        // Both slots are watched on every build, so either one appearing or going updates the
        // list. A null slot adds nothing: with Google alone the list has one entry.
        if (auto apple = ref.watch(appleSignInProvider)) {
            out.push_back(std::move(apple));
        }
        if (auto google = ref.watch(googleSignInProvider)) {
            out.push_back(std::move(google));
        }
        return out;
    }};

const providers::Provider<bool> localTerminalSupportedProvider{
    "localTerminalSupported", [](Ref& ref) { return ref.watch(sessionManagerProvider)->localTerminalSupported(); }};

const providers::FutureProvider<QuickUnlockInfo> quickUnlockInfoProvider{
    "quickUnlockInfo", [](Ref& ref) -> QCoro::Task<QuickUnlockInfo> {
        // The value is not used; watching it is what makes the question be asked again after a
        // vault change.
        ref.watch(vaultRevisionProvider);
        // The local pointer keeps the vault alive while the coroutine is suspended.
        auto vault = ref.watch(vaultProvider);
        // Nothing of `ref` is touched after this point: the builder's ref does not outlive the call.
        QuickUnlockInfo info = co_await vault->quickUnlockInfo();
        co_return info;
    }};

bool LockedByUser::build(Ref& ref)
{
    // Listens instead of watching: a watch would rebuild on every status change, the lock itself
    // included, and the false returned below would wipe out the mark just set.
    ref.listen(vaultStatusProvider, [this](const std::optional<VaultStatus>&, const VaultStatus& next) {
        if (next == VaultStatus::unlocked) {
            setState(false);
        }
    });
    return false;
}

const providers::NotifierProvider<LockedByUser> lockedByUserProvider{"lockedByUser",
                                                                 [] { return std::make_shared<LockedByUser>(); }};

QCoro::Task<> lockVaultByUser(providers::ProviderContainer& container)
{
    // Marked before the lock starts, so whoever reacts to the locked status already finds the flag
    // true. The container is not touched after the await, and the local pointer holds the vault
    // until the lock is done.
    container.notifier(lockedByUserProvider).mark();
    auto vault = container.read(vaultProvider);
    co_await vault->lock();
}

QCoro::Task<> nextTurn()
{
    // Even a zero delay goes through a timer, so the caller's current call stack unwinds first.
    // Notifications::build depends on this to return its empty list before the stored one is set.
    // Needs a running event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace qm
