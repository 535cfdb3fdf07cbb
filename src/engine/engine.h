#pragma once

#include "core/connection_log.h"
#include "core/contracts/account_service.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/engine_services.h"
#include "core/contracts/vault_repository.h"
#include "core/device_info.h"
#include "core/owner_only.h"
#include "core/network_monitor.h"
#include "platform/platform_services.h"
#include "platform/start_bound_secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace qm {

class ApiClient;
class LocalVault;
class DeepLinkHandler;
class LinkManager;
class DeviceKeyKeeper;
class PluginPtySpawner;
class SshConnector;
class CliCopyFreshness;
class LocalHostPublisher;
class RemoteRelayClient;
class RelayListener;
class AccountIdentityService;
class AccountCredentialService;

// The operating-system facilities that the engine is built on. Tests give their own.
struct EnginePlatform {
    // The folder under which the data folder "quillmere" lives; the platform's own when empty.
    QString appSupportFolder;
    PlatformServices services;
    // The operating system's host name when not given.
    std::function<QString()> hostName;
    // How long the start waits for the secure storage before it treats it as unavailable for
    // this run: a locked keyring's dialog must not hold back the first window.
    std::chrono::milliseconds secureStorageStartLimit = StartBoundSecureStorage::kDefaultLimit;
};

// Fills the bundle's parts that hold no data of their own, over its vault, sessions, log and MCP
// relay: the code editor's model, clone service and GitHub clients, the factories of the
// controllers the interface drives, the browser's preferences and tabs, kept in the store that
// `devicePrefs` opens, and the database managers. The demo engine's bundle gets the same.
void installInterfaceParts(EngineServices& services, PreferencesOpener devicePrefs);

// The real engine: every service, built once per process by `bootstrap` and never torn down. The
// one place that composes the services: what the interface gets is the bundle of contracts
// (`services`); the implementations stay inside.
class Engine : public std::enable_shared_from_this<Engine> {
public:
    // The contracts this engine serves, filled by `bootstrap`.
    EngineServices contracts;

    // Engine-side facts that the record keeps.
    PlatformServices platform;
    DeviceInfo device;
    QString dataFolder;

    // Builds every service in its fixed order. The five texts come from start-up in the start-up
    // language.
    static QCoro::Task<std::shared_ptr<Engine>> bootstrap(QString devicesGroupLabel, QString localTerminalTitle,
                                                          QString intlName, QString persistenceHint,
                                                          QString quickUnlockReason, EnginePlatform platform);

    // The bundle handed to the interface: the contracts, with the pause and resume callbacks bound
    // to this engine, which the bundle keeps alive.
    EngineServices services();

    // The application was paused or hidden; resumed. Vault first, then the sessions (and, on
    // resume, the account).
    void onAppPaused();
    void onAppResumed();

    // Run when the account resets this device (sign-out of a signed-in or expired account, device
    // wipe): relay listener off, publisher offline, every link revoked, every session closed, and
    // with `wipe` the connection log cleared.
    QCoro::Task<> resetDevice(bool wipe);

    // This installation's device id on the account, or none before the account state exists.
    std::optional<QString> deviceId() const;
    // The name of the user's device with that id, from the device-presence items while the vault
    // is unlocked; the id itself otherwise.
    QString deviceNameFor(const QString& id) const;

    // The session manager's link manager.
    std::shared_ptr<LinkManager> links() const;

    // The account server's base URL, checked once on first use.
    static const QString& defaultApiBaseUrl();
    // The check behind it: the trimmed value when it is an https URL (or http to a loopback
    // host) with a host and no query; otherwise the loopback fallback, with `warning` set to the
    // line to write to standard error.
    static QString checkedApiBaseUrl(const QString& configured, QString* warning);
    // The account client's base: one trailing "/" removed and "/v1" appended unless present.
    static QString apiBase(const QString& baseUrl);

    // The platform's application-support folder for this user.
    static QString defaultAppSupportFolder();
    // `supportFolder` joined with "quillmere", created with its parents and made owner-only (0700).
    // Throws when it cannot be made.
    static QString ensureDataFolder(const QString& supportFolder);

private:
    friend void installEngineCapabilities(EngineServices& services, const Engine& engine);

    std::shared_ptr<LocalVault> localVault_;
    // The account's sign-in parts that the capability adapters serve.
    std::shared_ptr<AccountIdentityService> accountIdentity_;
    std::shared_ptr<AccountCredentialService> accountCredentials_;
    std::shared_ptr<DeepLinkHandler> deepLinks_;
    std::shared_ptr<DeviceKeyKeeper> deviceKeys_;
    std::shared_ptr<PluginPtySpawner> ptySpawner_;
    std::shared_ptr<LinkManager> linkManager_;
    std::shared_ptr<SshConnector> sshConnector_;
    std::shared_ptr<ConnectivityNetworkMonitor> networkMonitor_;
    std::shared_ptr<QNetworkAccessManager> httpClient_;
    // The one client of the account server, shared by every service that talks to it.
    std::shared_ptr<ApiClient> apiClient_;
    // Keeps the CLI machines' item copies fresh; lives as long as the engine.
    std::shared_ptr<CliCopyFreshness> cliCopyFreshness_;
    // This computer as a host of the vault, the relay tickets and the remote-access listener.
    std::shared_ptr<LocalHostPublisher> publisher_;
    std::shared_ptr<RemoteRelayClient> relayClient_;
    std::shared_ptr<RelayListener> relayListener_;
    Subscription deviceListSub_;
};

} // namespace qm
