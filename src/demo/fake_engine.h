#pragma once

#include "core/contracts/engine_services.h"
#include "core/session_clock.h"
#include "platform/memory_preferences.h"

#include <QString>

#include <memory>
#include <optional>

namespace qm {

class FakeAccountService;
class FakeConnectionLog;
class FakeGoogleSignInActions;
class FakeLocalShareActions;
class FakePasskeyActions;
class FakeRecoveryActions;
class FakeTotpActions;
class FakeVaultRepository;

// The demo engine: a demo implementation of every service contract the interface uses, all
// around one fake vault and one fake connection log, handed out in the same bundle the real
// engine fills. Its state lives in memory for as long as the engine does.
class FakeEngine {
public:
    struct Options {
        // Whether this computer's terminal counts as supported; none: it does.
        std::optional<bool> localTerminal;
        // Whether this computer starts shared as a host.
        bool localShared = false;
        // The address the sign-in forms enter demo mode with; the demo account carries it.
        QString accountEmail;
        // The time the demo services wait on.
        std::shared_ptr<SessionClock> clock = std::make_shared<QtSessionClock>();
    };

    FakeEngine();
    explicit FakeEngine(Options options);
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    // The engine as demo mode starts it: this computer local and shared, the demo account signed
    // in without a second factor, the host whose key changed left out and only the successful
    // connections in the log.
    static std::shared_ptr<FakeEngine> forDemoMode(QString accountEmail,
                                                   std::shared_ptr<SessionClock> clock = std::make_shared<QtSessionClock>());

    const EngineServices& services() const { return services_; }
    FakeVaultRepository& vault() { return *vault_; }
    FakeAccountService& account() { return *account_; }
    FakeConnectionLog& log() { return *log_; }
    // The time every demo service waits on.
    const std::shared_ptr<SessionClock>& clock() const { return options_.clock; }
    // This device's preferences as the demo's interface keeps them (its settings mirror, its
    // answers to prompts, the events seen, the browser's bookmarks): in memory, empty at first,
    // gone with the engine. The demo never reads or writes the real ones.
    const std::shared_ptr<MemoryPreferences>& preferences() const { return preferences_; }

private:
    Options options_;
    std::shared_ptr<FakeVaultRepository> vault_;
    std::shared_ptr<FakeConnectionLog> log_;
    std::shared_ptr<SessionManager> sessions_;
    std::shared_ptr<FakeAccountService> account_;
    std::shared_ptr<FakeTotpActions> totp_;
    std::shared_ptr<FakeRecoveryActions> recovery_;
    std::shared_ptr<SessionLinker> linker_;
    std::shared_ptr<FakeGoogleSignInActions> google_;
    std::shared_ptr<FakeGoogleSignInActions> apple_;
    std::shared_ptr<FakePasskeyActions> passkeys_;
    std::shared_ptr<LocalShareActions> localShare_;
    std::shared_ptr<McpRelayActions> mcpRelay_;
    std::shared_ptr<RelayMachineActions> relayMachines_;
    std::shared_ptr<RemoteAccessActions> remoteAccess_;
    std::shared_ptr<KeyInstaller> keyInstaller_;
    std::shared_ptr<SftpBrowserFactory> sftp_;
    std::shared_ptr<TextStream> securityEventLinks_;
    EngineServices services_;
    std::shared_ptr<MemoryPreferences> preferences_ = std::make_shared<MemoryPreferences>();
};

} // namespace qm
