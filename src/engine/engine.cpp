#include "engine/engine.h"

#include "ai/acp_transports.h"
#include "ai/ai_chat_impl.h"
#include "ai/ai_key_checker.h"
#include "api/account_service_impl.h"
#include "api/api_client.h"
#include "core/legacy_data.h"
#include "core/presence_confirmer.h"
#include "core/api_base.h"
#include "core/contracts/exceptions.h"
#include "core/deep_links.h"
#include "editor/editor_languages.h"
#include "editor/github.h"
#include "api/pwned_passwords.h"
#include "core/owner_only.h"
#include "engine/engine_capabilities.h"
#include "editor/editor_sessions.h"
#include "editor/files_contract.h"
#include "editor/git_clone.h"
#include "files/engine_sftp_browser.h"
#include "files/local_file_browser.h"
#include "files/save_temporaries.h"
#include "db/db_session_impl.h"
#include "engine/passkey_platform.h"
#include "l10n/app_locales.h"
#include "links/host_publisher.h"
#include "links/relay_listener.h"
#include "links/relay_ticket.h"
#include "links/share_actions.h"
#include "links/link_agent.h"
#include "links/link_manager_linker.h"
#include "platform/connectivity.h"
#include "relay/cli_confirmations.h"
#include "relay/cli_copy_freshness.h"
#include "relay/mcp_relay_client.h"
#include "relay/mcp_relay_controller.h"
#include "relay/relay_machines_client.h"
#include "ssh/device_keys.h"
#include "ssh/pty_spawner.h"
#include "ssh/relay_socket.h"
#include "ssh/session_manager_impl.h"
#include "ssh/sys_sftp_browser.h"
#include "ssh/sys_ssh_transport.h"
#include "vault/local_vault.h"
#include "core/vault_export_file.h"
#include "update/app_updates_controller.h"
#include "update/update_appliers.h"
#include "web/browser_prefs.h"
#include "web/browser_tabs.h"

#include <QCoreApplication>

#include <QDir>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>

namespace qm {

namespace {

// A closing session's links, revoked while the link manager is still there.
QCoro::Task<> revokeLinksWith(std::shared_ptr<LinkManager> links, std::shared_ptr<ResilientSession> session)
{
    if (links && session) {
        co_await links->revokeAll(std::move(session));
    }
}

QCoro::Task<LocalTunnel> openDbTunnel(std::weak_ptr<SessionManager> sessions, QString hostId, QString address, int port)
{
    const auto manager = sessions.lock();
    if (!manager) {
        throw CommandRunException(CommandRunError::failed, QStringLiteral("no session manager"));
    }
    LocalTunnel tunnel = co_await manager->openTunnel(hostId, address, port);
    co_return tunnel;
}


constexpr auto kFallbackApiBase = "http://127.0.0.1:8000";

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}


// The device-reset hook that the account service holds; it outlives nothing it resets.
QCoro::Task<> resetIfAlive(std::weak_ptr<Engine> weak, bool wipe)
{
    const std::shared_ptr<Engine> engine = weak.lock();
    if (engine) {
        co_await engine->resetDevice(wipe);
    }
}

} // namespace

QString Engine::checkedApiBaseUrl(const QString& configured, QString* warning)
{
    const QString trimmed = configured.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host();
    const bool schemeOk = scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(host));
    const bool ok = url.isValid() && schemeOk && !host.isEmpty() && !host.contains(QLatin1Char(' ')) &&
                    !host.contains(QLatin1Char('%')) && !url.hasQuery() && !trimmed.contains(QLatin1Char('?'));
    if (ok) {
        return trimmed;
    }
    if (warning != nullptr) {
        *warning = QStringLiteral("Quillmere: QM_API_URL is not a plain https URL (http only to a loopback host): \"%1\"; "
                                  "falling back to %2. Give each build definition on the build command itself, "
                                  "for example cmake -DQM_API_URL=https://api.example.org")
                       .arg(configured, QLatin1String(kFallbackApiBase));
    }
    return QString::fromLatin1(kFallbackApiBase);
}

const QString& Engine::defaultApiBaseUrl()
{
    static const QString value = [] {
        QString warning;
        QString url = checkedApiBaseUrl(QStringLiteral(QM_API_URL), &warning);
        if (!warning.isEmpty()) {
            std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
        }
        return url;
    }();
    return value;
}

QString Engine::apiBase(const QString& baseUrl)
{
    return apiV1Base(baseUrl);
}

QString Engine::defaultAppSupportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Engine::ensureDataFolder(const QString& supportFolder)
{
    const QString folder = QDir(supportFolder).filePath(QStringLiteral("quillmere"));
    if (!ensureOwnerOnlyFolder(folder)) {
        throw std::runtime_error("cannot create the data folder " + folder.toStdString());
    }
    return folder;
}

QCoro::Task<std::shared_ptr<Engine>> Engine::bootstrap(QString devicesGroupLabel, QString localTerminalTitle,
                                                       QString intlName, QString persistenceHint,
                                                       QString quickUnlockReason, EnginePlatform platform)
{
    auto engine = std::make_shared<Engine>();
    engine->platform = platform.services;

    // 1. Data folder, owner-only.
    const QString support = platform.appSupportFolder.isEmpty() ? defaultAppSupportFolder() : platform.appSupportFolder;
    engine->dataFolder = ensureDataFolder(support);

    // 2. Files of earlier builds come over before anything reads the data folder.
    co_await LegacyData::migrate(LegacyData::candidates(support), engine->dataFolder);

    // 3. Network monitor.
    engine->networkMonitor_ = std::make_shared<ConnectivityNetworkMonitor>(
        platform.services.connectivity ? connectivitySource(platform.services.connectivity) : ConnectivitySource{});

    // 4. Connection log.
    auto log = std::make_shared<ConnectionLogImpl>(QDir(engine->dataFolder).filePath(QStringLiteral("connection_log.json")));
    co_await log->init();
    engine->contracts.connectionLog = log;

    // 5. Device identity.
    engine->device = DeviceInfo::detect(platform.hostName);

    // 6-7. Vault storage and the vault over "vault.json": uninitialized without the file, locked
    // with it. Host ids that the vault rewrites are then rewritten in the log too.
    auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(platform.services.secureStorage,
                                                                platform.services.localAuthentication);
    auto vault = std::make_shared<LocalVault>(engine->device.name, quickUnlock, quickUnlockReason,
                                              std::make_shared<FileVaultStore>(engine->dataFolder));
    co_await vault->init();
    vault->onHostIdsRenamed = [log](const QHash<QString, QString>& renames) { log->renameHostIds(renames); };
    engine->localVault_ = vault;
    engine->contracts.vault = vault;

    // 8. The HTTP client and the account state store; the account server client over them.
    engine->httpClient_ = std::make_shared<QNetworkAccessManager>();
    // The account state is the one secret the start reads; a keyring that does not answer in time
    // leaves it in memory for this run, and what needs the keyring later asks it then.
    std::shared_ptr<StartBoundSecureStorage> startStorage;
    if (platform.services.secureStorage) {
        startStorage = std::make_shared<StartBoundSecureStorage>(platform.services.secureStorage,
                                                                 platform.secureStorageStartLimit);
    }
    auto accountStore = std::make_shared<SecureAccountStateStore>(startStorage);
    engine->apiClient_ = std::make_shared<ApiClient>(defaultApiBaseUrl(), engine->httpClient_, intlName, accountStore);

    // 9. Account service.
    auto account = std::make_shared<AccountServiceImpl>(engine->apiClient_, engine->device, intlName,
                                                        engine->networkMonitor_, accountStore,
                                                        StoreChannels::current(), vault);
    co_await account->init();
    if (startStorage) {
        startStorage->endStart();
    }
    engine->contracts.account = account;
    engine->accountIdentity_ = account->identity();
    engine->accountCredentials_ = account->credentials();

    // 10. App links: failures here never stop start-up; the engine then receives no links.
    engine->deepLinks_ = std::make_shared<DeepLinkHandler>([](const QUrl& uri) { return VaultFileOpens::instance().add(uri); });
    if (auto appLinks = platform.services.appLinks) {
        try {
            engine->deepLinks_->attach(appLinks->initialLink(), [appLinks](std::function<void(const QUrl&)> receive) {
                auto connection = QObject::connect(appLinks.get(), &AppLinks::linkReceived, appLinks.get(), std::move(receive));
                return Subscription([connection] { QObject::disconnect(connection); });
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Quillmere: app links unavailable: %s\n", e.what());
        }
    }
    // 11. The sandbox flag.

    // 12. Presence confirmer, 900 s per target.
    engine->contracts.presence = std::make_shared<PresenceConfirmer>(PresenceConfirmer::kDefaultGrace);

    // 13. Device keys.
    std::weak_ptr<AccountService> accountRef = account;
    const auto deviceIdOf = [accountRef]() -> std::optional<QString> {
        const auto service = accountRef.lock();
        return service ? service->deviceId() : std::nullopt;
    };
    engine->deviceKeys_ = std::make_shared<DeviceKeyKeeper>(*vault, *vault, deviceIdOf, engine->device.name,
                                                           account->status());

    // 14. Local sharing and the pseudo-terminal spawner.
    engine->ptySpawner_ = std::make_shared<PluginPtySpawner>();

    // 15. Publisher: this computer as a host of the vault.
    {
        LocalHostPublisher::Services share;
        share.facts = std::make_shared<SysLocalShare>();
        share.accountStatus = &account->status();
        std::weak_ptr<AccountServiceImpl> devicesOf = account;
        share.activeDevices = [devicesOf]() -> QCoro::Task<QSet<QString>> {
            const auto held = devicesOf.lock();
            if (!held) {
                throw std::runtime_error("no account service");
            }
            const std::vector<AccountDevice> devices = co_await held->devices();
            QSet<QString> ids;
            for (const AccountDevice& device : devices) {
                ids.insert(device.id);
            }
            co_return ids;
        };
        share.deviceId = deviceIdOf;
        share.deviceKeys = engine->deviceKeys_.get();
        share.deviceName = engine->device.name;
        share.groupLabel = devicesGroupLabel;
        share.spawner = engine->ptySpawner_.get();
        share.vault = vault.get();
        // Groups made by the user's devices in any language of the catalogue are the same group.
        LocalHostPublisher::knownDevicesGroupLabels().insert(devicesGroupLabel);
        LocalHostPublisher::addKnownDevicesGroupLabels([] {
            std::vector<QString> labels;
            for (const QString& code : AppLocalizationsDelegate::supportedLanguageCodes()) {
                labels.push_back(lookupAppLocalizations(AppLocale(code))->groupMyDevices());
            }
            return labels;
        });
        engine->publisher_ = std::make_shared<LocalHostPublisher>(std::move(share));
    }
    // 16. Device reconciliation: every new device list of the account.
    engine->deviceListSub_ = account->activity().deviceList().subscribe(
        [publisher = std::weak_ptr<LocalHostPublisher>(engine->publisher_)](const std::optional<std::vector<AccountDevice>>& list) {
            const auto held = publisher.lock();
            if (!held || !list) {
                return;
            }
            QSet<QString> ids;
            for (const AccountDevice& device : *list) {
                ids.insert(device.id);
            }
            [](std::shared_ptr<LocalHostPublisher> target, QSet<QString> active) -> QCoro::Task<> {
                try {
                    co_await target->reconcileDevices(std::move(active));
                } catch (const std::exception&) {
                    // The next list or presence tick tries again.
                }
            }(held, std::move(ids));
        });
    // 17. Relay client, listener and dialer.
    engine->relayClient_ = std::make_shared<RemoteRelayClient>(engine->apiClient_);
    engine->relayListener_ = std::make_shared<RelayListener>(RelayListener::optionsFor(
        engine->relayClient_, LocalHostPublisher::sshPortSource(engine->publisher_)));
    engine->contracts.localShare = std::make_shared<EngineLocalShareActions>(engine->publisher_);
    engine->contracts.remoteAccess = std::make_shared<EngineRemoteAccessActions>(engine->relayListener_, engine->publisher_);
    std::weak_ptr<RemoteRelayClient> relayRef = engine->relayClient_;
    std::weak_ptr<Engine> engineRef = engine;
    auto dialer = std::make_shared<RelayDialer>(
        [relayRef](QString deviceId) -> QCoro::Task<RelayTicket> {
            const auto held = relayRef.lock();
            if (!held) {
                throw AccountException(AccountError::network, QStringLiteral("relay client gone"));
            }
            RelayTicket ticket = co_await held->connect(std::move(deviceId));
            co_return ticket;
        },
        &openRelayWebSocket,
        presenceCheckOf(engine->contracts.presence),
        [engineRef](QString deviceId) {
            const auto held = engineRef.lock();
            return held ? held->deviceNameFor(deviceId) : deviceId;
        });

    // 18. SSH connector, with relay paths through the dialer.
    engine->sshConnector_ = std::make_shared<SysSshConnector>(dialer);

    // 19. Session manager, with a 20 s connect timeout.
    SessionManagerImpl::Services sessionServices;
    sessionServices.vault = vault.get();
    std::weak_ptr<LocalVault> vaultRef = vault;
    sessionServices.touchHost = [vaultRef](QString hostId, std::optional<UtcTime> at,
                                           std::optional<HostPath> path) -> QCoro::Task<> {
        if (const auto held = vaultRef.lock()) {
            co_await held->touchHost(std::move(hostId), at, std::move(path));
        }
    };
    sessionServices.lastPathOf = [vaultRef](const QString& hostId) -> std::optional<HostPath> {
        const auto held = vaultRef.lock();
        return held ? held->lastPathOf(hostId) : std::nullopt;
    };
    sessionServices.connector = engine->sshConnector_.get();
    sessionServices.network = engine->networkMonitor_.get();
    sessionServices.log = log.get();
    sessionServices.accountStatus = &account->status();
    sessionServices.deviceId = deviceIdOf;
    sessionServices.deviceName = engine->device.name;
    sessionServices.deviceKeys = engine->deviceKeys_.get();
    sessionServices.spawner = engine->ptySpawner_.get();
    sessionServices.localTerminalTitle = localTerminalTitle;
    sessionServices.persistenceHint = persistenceHint;
    sessionServices.connectTimeout = std::chrono::seconds(20);
    sessionServices.localKept = engine->publisher_.get();
    // Every SSH session answers its forwarded agent itself, with only the keys its links expose;
    // the link manager wires each agent to the approval setting when the session registers.
    sessionServices.agentFor = [](const QString& title) -> std::shared_ptr<SessionAgent> {
        return std::make_shared<LinkAgent>(title);
    };
    auto sessionManager = std::make_shared<SessionManagerImpl>(std::move(sessionServices));
    engine->contracts.sessions = sessionManager;

    // The sessions' file browsers; the temporaries their saves make on hosts are kept on record
    // in the data folder across runs.
    std::shared_ptr<LocalFiles> localFiles;
    if (engine->platform.filePickers) {
        localFiles = std::make_shared<FilePickerLocalFiles>(engine->platform.filePickers);
    }
    const auto sftpBrowsers = std::make_shared<SessionSftpBrowsers>(
        &SysSftpBrowser::forSession, localFiles, &editorLanguageOf,
        std::make_shared<SaveTemporaries>(QDir(engine->dataFolder).filePath(QStringLiteral("save-temporaries"))));

    // Session links: the manager plans, makes and undoes them; every SSH session reports to it.
    {
        LinkManager::Services linkServices;
        linkServices.connector = engine->sshConnector_.get();
        linkServices.hosts = &sessionManager->linkHosts();
        linkServices.hostsOwner = sessionManager;
        linkServices.log = log.get();
        linkServices.localDevice = std::make_shared<SysLocalDevice>();
        auto links = std::make_shared<LinkManager>(std::move(linkServices));
        std::weak_ptr<LinkManager> linksRef = links;
        SessionManagerImpl::LinkHooks hooks;
        hooks.attach = [linksRef](ResilientSession& session) {
            if (const auto held = linksRef.lock()) {
                held->attachSession(session);
            }
        };
        // What saves on the host left there when a connection was cut goes once it answers again.
        hooks.attached = [linksRef, files = std::weak_ptr<SessionSftpBrowsers>(sftpBrowsers)](
                             std::shared_ptr<ResilientSession> session, bool reconnection) {
            if (const auto browsers = files.lock(); browsers && session) {
                browsers->sweepAfterConnect(session);
            }
            if (const auto held = linksRef.lock(); held && session) {
                held->onAttached(std::move(session), reconnection);
            }
        };
        hooks.forget = [linksRef](ResilientSession& session) {
            if (const auto held = linksRef.lock()) {
                held->forget(session);
            }
        };
        hooks.revokeAll = [linksRef](std::shared_ptr<ResilientSession> session) -> QCoro::Task<> {
            return revokeLinksWith(linksRef.lock(), std::move(session));
        };
        sessionManager->setLinkHooks(std::move(hooks));
        engine->linkManager_ = links;
        engine->contracts.sessionLinker = std::make_shared<LinkManagerLinker>(links);
    }

    // The coding assistant: agents on this computer or on a session's host, keys from the vault.
    engine->contracts.aiChats = std::make_shared<AiChatsImpl>(acpLauncher(), aiKeyLookup(vault));
    engine->contracts.aiKeyChecker = std::make_shared<AiKeyCheckerImpl>(engine->httpClient_);

    // The self-update: checks against the account server, verified installs of this bundle.
    {
        using namespace selfupdate;
        const AppBuildInfo& build = AppBuildInfo::compiled();
        const UpdateInstallMode mode = updateInstallModeFor(build, false, updatePublicKey());
        auto fetcher = std::make_shared<HttpReleaseFetcher>(engine->httpClient_, apiBase(defaultApiBaseUrl()));
        engine->contracts.updates = std::make_shared<AppUpdatesController>(
            fetcher, std::make_shared<KeyValueUpdatePrefs>(platform.services.preferences), build, mode);
        std::shared_ptr<UpdateApplier> applier;
        if (mode == UpdateInstallMode::linuxArchive) {
            applier = std::make_shared<LinuxUpdateApplier>(std::make_shared<QProcessUpdateRunner>(),
                                                           QCoreApplication::applicationFilePath());
        }
        engine->contracts.updateInstaller = std::make_shared<VerifiedUpdateInstaller>(
            mode, applier, engine->httpClient_, UpdateDownloadOptions{build.platform, updatePublicKey()});
    }

    // 20. Device-reset hook, run by the account service on sign-out and on a wipe.
    account->addDeviceResetHook([weak = std::weak_ptr<Engine>(engine)](bool wipe) { return resetIfAlive(weak, wipe); });

    // 21. CLI machines, through the account server; the passkey platform comes in below.
    RelayMachinesClient::Services relayServices;
    relayServices.api = std::make_shared<HttpRelayMachinesApi>(engine->apiClient_);
    relayServices.vault = vault;
    std::weak_ptr<AccountServiceImpl> accountWeak = account;
    relayServices.syncNow = [accountWeak]() -> QCoro::Task<> {
        if (const auto held = accountWeak.lock()) {
            co_await held->syncNow();
        }
    };
    relayServices.verifyMasterPassword = [vaultRef](QString password) -> QCoro::Task<bool> {
        const auto held = vaultRef.lock();
        if (!held) {
            co_return false;
        }
        const bool ok = co_await held->verifyMasterPassword(std::move(password));
        co_return ok;
    };
    relayServices.passkeys = std::make_shared<UnsupportedPasskeyPlatform>();
    relayServices.clock = std::make_shared<QtSessionClock>();
    auto relayMachines = std::make_shared<RelayMachinesClient>(relayServices);
    engine->contracts.relayMachines = relayMachines;

    // 22. CLI copy freshness: copies refreshed 3 s after the last relevant change.
    engine->cliCopyFreshness_ = std::make_shared<CliCopyFreshness>(
        vault->revision(), vault->status(), account->status(), CliCopyFreshness::refreshOf(relayMachines),
        relayServices.clock);
    engine->cliCopyFreshness_->start();

    // 23. Publisher refresh in the background. 24. MCP relay client.
    engine->contracts.mcpRelay = std::make_shared<McpRelayClient>(engine->apiClient_);
    // The editor's model, the controllers the interface drives and the browser's preferences and
    // tabs, over the services above and this device's preferences.
    installInterfaceParts(engine->contracts, [prefs = platform.services.preferences] { return prefs; });
    engine->publisher_->refresh();

    // The capabilities over these services: SFTP browsers of the sessions, the breached-password
    // check, the link streams, the key installer and the account's sign-in adapters.
    engine->contracts.sftpFor = sftpBrowsers;
    engine->contracts.pwnedChecker = std::make_shared<ApiPwnedPasswordChecker>(
        apiBase(defaultApiBaseUrl()), engine->httpClient_, ApiPwnedPasswordChecker::kTimeout);
    installEngineCapabilities(engine->contracts, *engine);
    // Pairing and scope widening may prove the second factor with the platform's passkey.
    relayMachines->setPasskeyPlatform(std::make_shared<NativePasskeyPlatform>(
        StoreChannels::current(), [authenticator = platform.services.passkeys] { return authenticator; }));

    co_return engine;
}

void installInterfaceParts(EngineServices& services, PreferencesOpener devicePrefs)
{
    // The code editor: its model, its languages, the clone service, and GitHub clients on HTTP
    // clients of their own (each closes with the container that asked for it).
    services.editorModels = std::make_shared<EditorModelsImpl>();
    services.editorLanguages = std::make_shared<const EditorLanguagesImpl>();
    services.gitClone = std::make_shared<const GitCloneServiceImpl>();
    services.githubApi = [] { return std::make_shared<GithubApiImpl>(std::make_shared<QNetworkAccessManager>()); };
    services.localFiles = [](std::shared_ptr<FilePickers> pickers) -> std::shared_ptr<PaneSftpBrowser> {
        return std::make_shared<EngineSftpBrowser>(EngineSftpBrowser::over(std::make_shared<LocalFileBrowser>()),
                                                   std::make_shared<FilePickerLocalFiles>(std::move(pickers)),
                                                   std::function<QString()>(), &editorLanguageOf);
    };
    // Approvals of the assistant's commands over the relay, and the CLI machines' confirmations.
    services.mcpApprovals = McpRelayController::factory(services.mcpRelay, services.vault, services.sessions,
                                                        services.connectionLog);
    services.cliConfirmations = &CliConfirmationsController::make;
    // The browser's bookmarks, history, open tabs and tools dock, on this device only.
    services.browserPrefs = BrowserPrefs::factory(std::move(devicePrefs));
    services.browserTabs = &BrowserTabs::make;
    // The database client: a session per stored connection, its tunnels through the session
    // manager of the container's bundle.
    services.databases = [](std::weak_ptr<SessionManager> sessions) -> std::shared_ptr<DbManager> {
        return std::make_shared<DbManagerImpl>(&clientFor, [sessions](QString hostId, QString address, int port) {
            return openDbTunnel(sessions, std::move(hostId), std::move(address), port);
        });
    };
}

EngineServices Engine::services()
{
    EngineServices bundle = contracts;
    bundle.onAppPaused = [self = shared_from_this()] { self->onAppPaused(); };
    bundle.onAppResumed = [self = shared_from_this()] { self->onAppResumed(); };
    return bundle;
}

void Engine::onAppPaused()
{
    // The vault hears it first (its auto-lock timer), then the sessions.
    if (localVault_) {
        localVault_->onAppPaused();
    }
    if (contracts.sessions) {
        contracts.sessions->onAppPaused();
    }
}

void Engine::onAppResumed()
{
    if (localVault_) {
        localVault_->onAppResumed();
    }
    if (contracts.sessions) {
        contracts.sessions->onAppResumed();
    }
    if (contracts.account) {
        contracts.account->onAppResumed();
    }
    // The presence is renewed by the interface's resume, through the local-share actions.
}

QCoro::Task<> Engine::resetDevice(bool wipe)
{
    // Session links go first, while the sessions that reach their hosts are still open.
    // Copies: the engine's slots may change while a step waits.
    const auto sessions = contracts.sessions;
    const auto log = contracts.connectionLog;
    if (const auto links = linkManager_) {
        co_await links->revokeEverything();
    }
    const auto listener = relayListener_;
    const auto publisher = publisher_;
    if (listener) {
        co_await listener->setEnabled(false);
    }
    if (publisher) {
        co_await publisher->setRemoteAccess(false);
        co_await publisher->goOffline();
    }
    if (sessions) {
        co_await sessions->closeAll();
    }
    if (wipe && log) {
        co_await log->clear();
    }
}

std::optional<QString> Engine::deviceId() const
{
    return contracts.account ? contracts.account->deviceId() : std::nullopt;
}

QString Engine::deviceNameFor(const QString& id) const
{
    const auto& vault = contracts.vault;
    if (vault && vault->status().value() == VaultStatus::unlocked) {
        for (const auto& presence : vault->allOf<DevicePresenceItem>()) {
            if (presence->deviceId == id) {
                return presence->deviceName;
            }
        }
    }
    return id;
}

std::shared_ptr<LinkManager> Engine::links() const
{
    return linkManager_;
}

} // namespace qm
