#pragma once

// The provider graph through which the interface reaches the engine: the service bundle, one
// provider per slot, mirrors of the services' observable values, and small derived values.

#include "core/contracts/account_service.h"
#include "core/contracts/engine_services.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_repository.h"
#include "core/connection_log.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// A notifier whose state mirrors an observable value of a service. `source` watches the service's
// provider, so a new service rebuilds the notifier; the listener goes when the notifier goes.
template <typename T>
class ListenableNotifier : public providers::Notifier<T> {
public:
    using Source = std::function<Observable<T>&(providers::Ref&)>;
    explicit ListenableNotifier(Source source) : source_(std::move(source)) {}

    T build(providers::Ref& ref) override
    {
        Observable<T>& value = source_(ref);
        auto subscription = std::make_shared<Subscription>(value.subscribe([this](const T& next) { this->setState(next); }));
        ref.onDispose([subscription] { subscription->cancel(); });
        return value.value();
    }

private:
    Source source_;
};

template <typename T>
using MirrorProvider = providers::NotifierProvider<ListenableNotifier<T>>;

// The whole bundle; overridden at start-up. Without an override, a new demo engine's bundle.
extern const providers::Provider<EngineServices> engineProvider;
// What `engineProvider` gives a container made without overriding it: the program installs a new
// demo engine's bundle for each such container (`programOverrides`); until then, an empty bundle.
void setUnoverriddenEngine(std::function<EngineServices()> make);

// Slot providers.
extern const providers::Provider<std::shared_ptr<VaultRepository>> vaultProvider;
extern const providers::Provider<std::shared_ptr<AccountService>> accountProvider;
extern const providers::Provider<std::shared_ptr<SessionManager>> sessionManagerProvider;
extern const providers::Provider<std::shared_ptr<ConnectionLog>> connectionLogProvider;
extern const providers::Provider<std::shared_ptr<SessionLinker>> sessionLinkerProvider;
extern const providers::Provider<decltype(EngineServices::sftpFor)> sftpFactoryProvider;
extern const providers::Provider<std::shared_ptr<TotpActions>> totpActionsProvider;
extern const providers::Provider<std::shared_ptr<RecoveryActions>> recoveryActionsProvider;
extern const providers::Provider<std::shared_ptr<KeyInstaller>> keyInstallerProvider;
extern const providers::Provider<std::shared_ptr<SocialSignInActions>> googleSignInProvider;
extern const providers::Provider<std::shared_ptr<SocialSignInActions>> appleSignInProvider;
extern const providers::Provider<std::shared_ptr<PasskeyActions>> passkeyActionsProvider;
extern const providers::Provider<std::shared_ptr<PwnedPasswordChecker>> pwnedPasswordCheckerProvider;
extern const providers::Provider<std::shared_ptr<LocalShareActions>> localShareProvider;
extern const providers::Provider<std::shared_ptr<McpRelayActions>> mcpRelayActionsProvider;
extern const providers::Provider<std::shared_ptr<RelayMachineActions>> relayMachineActionsProvider;
extern const providers::Provider<std::shared_ptr<TextStream>> cliActivationLinksProvider;
extern const providers::Provider<std::shared_ptr<TextStream>> securityEventLinksProvider;
extern const providers::Provider<std::shared_ptr<RemoteAccessActions>> remoteAccessProvider;
extern const providers::Provider<std::shared_ptr<PresenceConfirmer>> presenceConfirmerProvider;
// What the code editor knows of languages: the editor, and the file dialogs that name a new
// file's language.
extern const providers::Provider<std::shared_ptr<const EditorLanguages>> editorLanguagesProvider;
// The database client's sessions; empty where the engine has no database client.
extern const providers::Provider<std::shared_ptr<DbManager>> dbManagerProvider;

// Mirrors of the services' observable values.
extern const MirrorProvider<VaultStatus> vaultStatusProvider;
extern const MirrorProvider<qint64> vaultRevisionProvider;
extern const MirrorProvider<AccountStatus> accountStatusProvider;
extern const MirrorProvider<SyncStatus> syncStatusProvider;
extern const MirrorProvider<std::optional<QString>> syncErrorCodeProvider;
extern const MirrorProvider<std::optional<QString>> syncErrorDetailProvider;
extern const MirrorProvider<bool> passwordChangeRequiredProvider;
extern const MirrorProvider<std::optional<QString>> accountStateFailureProvider;
extern const MirrorProvider<std::vector<TerminalSessionPtr>> sessionsProvider;
extern const MirrorProvider<qint64> logRevisionProvider;

// The sign-in adapters present in the bundle, Apple first.
extern const providers::Provider<std::vector<std::shared_ptr<SocialSignInActions>>> socialSignInProvidersProvider;
extern const providers::Provider<bool> localTerminalSupportedProvider;
// Asked again on every vault change; disposed when nobody watches it.
extern const providers::FutureProvider<QuickUnlockInfo> quickUnlockInfoProvider;

// True from just before the user locks the vault by hand until the vault is next unlocked.
class LockedByUser : public providers::Notifier<bool> {
public:
    bool build(providers::Ref& ref) override;
    void mark() { setState(true); }
};
extern const providers::NotifierProvider<LockedByUser> lockedByUserProvider;

// The vault's items of kind T; call it in a build so the view rebuilds on every vault change and
// on every lock and unlock.
template <typename T = VaultItem>
std::vector<std::shared_ptr<const T>> readAll(providers::Ref& ref)
{
    ref.watch(vaultRevisionProvider);
    ref.watch(vaultStatusProvider);
    auto vault = ref.watch(vaultProvider);
    if constexpr (std::is_same_v<T, VaultItem>) {
        return vault->all();
    } else {
        return vault->template allOf<T>();
    }
}

// Every lock the user asks for goes through here, so the lock screen can tell it from an
// automatic one.
QCoro::Task<> lockVaultByUser(providers::ProviderContainer& container);

// Resumes on a later turn of the event loop.
QCoro::Task<> nextTurn();

} // namespace qm
