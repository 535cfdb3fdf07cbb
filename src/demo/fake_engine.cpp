#include "demo/fake_engine.h"

#include "demo/fake_account.h"
#include "demo/fake_connection_log.h"
#include "demo/fake_key_installer.h"
#include "demo/fake_local_share.h"
#include "demo/fake_mcp_relay.h"
#include "demo/fake_relay_machines.h"
#include "demo/fake_remote_access.h"
#include "demo/fake_session_linker.h"
#include "demo/fake_session_manager.h"
#include "demo/fake_sftp.h"
#include "demo/fake_vault.h"

namespace qm {

FakeEngine::FakeEngine() : FakeEngine(Options()) {}

FakeEngine::FakeEngine(Options options) : options_(std::move(options))
{
    const std::shared_ptr<SessionClock>& clock = options_.clock;
    // 1-2. The shared vault and log, seeded.
    vault_ = std::make_shared<FakeVaultRepository>(clock);
    log_ = std::make_shared<FakeConnectionLog>();
    // 3. The sessions over the log and the vault.
    auto sessions = std::make_shared<FakeSessionManager>(vault_, log_, options_.localTerminal, clock);
    sessions_ = sessions;
    // 4-6. The account and its two-factor and recovery actions.
    account_ = std::make_shared<FakeAccountService>(vault_, options_.accountEmail, clock);
    totp_ = std::make_shared<FakeTotpActions>(account_);
    recovery_ = std::make_shared<FakeRecoveryActions>(vault_, account_);
    // 7. Session links, over the log and the vault; the sessions revoke theirs when they close.
    auto linker = std::make_shared<FakeSessionLinker>(vault_, log_, clock);
    sessions->setLinker(linker);
    linker_ = linker;
    // 8-9. Social and passkey sign-in.
    google_ = std::make_shared<FakeGoogleSignInActions>(account_, vault_, SocialProvider::google);
    apple_ = std::make_shared<FakeGoogleSignInActions>(account_, vault_, SocialProvider::apple);
    passkeys_ = std::make_shared<FakePasskeyActions>(account_, vault_);
    // 10-14. This computer shared as a host, the MCP relay, the CLI machines, remote access and
    // the key installer.
    const std::shared_ptr<FakeVaultRepository> vault = vault_;
    const auto seed = [vault](VaultItem item) { vault->seedItem(std::move(item)); };
    auto localShare = std::make_shared<FakeLocalShareActions>(options_.localShared, vault_, seed);
    localShare->seedHost();
    sessions->setLocalShare(localShare);
    localShare_ = localShare;
    mcpRelay_ = std::make_shared<FakeMcpRelay>(clock);
    FakeRelayMachinesServices relay;
    relay.vault = vault_;
    relay.isMasterPassword = [vault](const QString& password) { return vault->isMasterPassword(password); };
    relay.seedItem = seed;
    relay.passkeys = std::make_shared<FakePasskeySheet>();
    relay.clock = clock;
    relayMachines_ = makeFakeRelayMachines(std::move(relay)).client;
    remoteAccess_ = std::make_shared<FakeRemoteAccessActions>();
    keyInstaller_ = std::make_shared<FakeKeyInstaller>(clock);
    // The files of each demo session.
    sftp_ = std::make_shared<FakeSftpBrowsers>();
    // 15. Security events to open: the account's stream.
    securityEventLinks_ = account_->securityEventIds();

    // 16. The bundle. The app-paused and app-resumed callbacks, the breached-password check, the
    // CLI activation links and the presence confirmer stay empty.
    services_.vault = vault_;
    services_.account = account_;
    services_.sessions = sessions_;
    services_.connectionLog = log_;
    services_.sessionLinker = linker_;
    services_.sftpFor = sftp_;
    services_.totp = totp_;
    services_.recovery = recovery_;
    services_.keyInstaller = keyInstaller_;
    services_.googleSignIn = google_;
    services_.appleSignIn = apple_;
    services_.passkeys = passkeys_;
    services_.localShare = localShare_;
    services_.mcpRelay = mcpRelay_;
    services_.relayMachines = relayMachines_;
    services_.securityEventLinks = securityEventLinks_;
    services_.remoteAccess = remoteAccess_;
}

FakeEngine::~FakeEngine() = default;

std::shared_ptr<FakeEngine> FakeEngine::forDemoMode(QString accountEmail, std::shared_ptr<SessionClock> clock)
{
    Options options;
    options.localTerminal = true;
    options.localShared = true;
    options.accountEmail = std::move(accountEmail);
    options.clock = std::move(clock);
    auto engine = std::make_shared<FakeEngine>(std::move(options));

    engine->account_->setSecondFactorRequired(false);
    engine->account_->signInForTests();

    // Hosts that only show failures are left out of the demo.
    for (const auto& host : engine->vault_->allOf<HostItem>()) {
        if (host->tags.contains(QStringLiteral("key-changed")) || host->tags.contains(QStringLiteral("link-fail"))) {
            // Completes before its first pause: the vault's delete has none.
            auto removed = engine->vault_->remove(host->id);
        }
    }
    static const QStringList shown{QStringLiteral("connected"), QStringLiteral("reconnected"),
                                   QStringLiteral("host_key_added")};
    engine->log_->keepOnly([](const LogEntry& entry) { return shown.contains(entry.event); });
    return engine;
}

} // namespace qm
