#pragma once

// The CLI machines service: pairs machines with a sealed machine key and their first item
// copies, changes their scope, policy, expiry and name, revokes them, and keeps their copies up
// to date. It talks to the server only through `RelayMachinesApi` and keeps one `CliMachineItem`
// per paired machine in the vault.

#include "core/contracts/passkey_platform.h"
#include "core/contracts/relay_machine_actions.h"
#include "core/contracts/vault_repository.h"
#include "core/secret_bytes.h"
#include "core/session_clock.h"
#include "core/single_flight.h"
#include "relay/cli_copies.h"
#include "relay/relay_machines_api.h"

#include <QByteArray>
#include <QDate>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace qm {

class RelayMachinesClient final : public RelayMachineActions {
public:
    // Latest expiry of a setup machine: 365 days and one hour after approval.
    static constexpr std::chrono::seconds kSetupExpiryLimit{31'539'600};
    static constexpr int kLogPageSize = 100;
    // A refresh within this time of the last list fetch plans from that list first.
    static constexpr std::chrono::seconds kListReuse{300};

    struct Services {
        std::shared_ptr<RelayMachinesApi> api;
        std::shared_ptr<VaultRepository> vault;
        // The account's sync; empty without an account service.
        std::function<QCoro::Task<>()> syncNow;
        // The vault's master-password check.
        std::function<QCoro::Task<bool>(QString)> verifyMasterPassword;
        std::shared_ptr<PasskeyPlatform> passkeys;
        std::shared_ptr<SessionClock> clock;
        std::function<UtcTime()> now = &nowUtc;
    };

    explicit RelayMachinesClient(Services services);

    // The interface installs the platform's authenticator before the first screen.
    void setPasskeyPlatform(std::shared_ptr<PasskeyPlatform> platform);

    QCoro::Task<std::vector<RelayMachine>> machines() override;
    QCoro::Task<RelayActivationInfo> lookupActivation(QString codeOrLink) override;
    QCoro::Task<> approveActivation(RelayActivationInfo activation, CliAccess access, std::optional<UtcTime> expiresAt,
                                    CliPolicyData policy, CliScopes scopes, CliSecondFactor factor) override;
    QCoro::Task<> denyActivation(QString activationId) override;
    std::optional<CliPolicyData> policyOf(const QString& machineId) const override;
    QCoro::Task<> updateScope(RelayMachine machine, CliAccess access, CliPolicyData policy, CliScopes scopes,
                              std::optional<CliSecondFactor> factor = std::nullopt) override;
    QCoro::Task<> setMachineExpiry(QString machineId, std::optional<UtcTime> expiresAt) override;
    QCoro::Task<> renameMachine(QString machineId, QString name) override;
    QCoro::Task<> revokeMachine(QString machineId) override;
    QCoro::Task<> revokeAllMachines() override;
    QCoro::Task<> endSession(QString machineId, QString sessionId) override;
    QCoro::Task<int> endAllSessions(std::optional<QString> machineId) override;
    QCoro::Task<RelayLogPage> log(QString machineId, std::optional<UtcTime> before) override;
    QCoro::Task<QString> exportLogCsv(QString machineId) override;
    QCoro::Task<std::vector<CliConfirmation>> pendingConfirmations() override;
    QCoro::Task<> approveConfirmation(QString confirmationId) override;
    QCoro::Task<> denyConfirmation(QString confirmationId) override;
    QCoro::Task<TelegramAlerts> telegram() override;
    QCoro::Task<TelegramAlerts> setTelegram(std::optional<QString> botToken, QString chatId) override;
    QCoro::Task<> removeTelegram() override;
    QCoro::Task<> testTelegram() override;
    bool passkeyAvailable() const override;
    QCoro::Task<std::optional<CliPasskeyFactor>> passkeySecondFactor() override;
    QCoro::Task<bool> verifyMasterPassword(QString password) override;
    QCoro::Task<int> refreshCopies() override;

    // Whether the cached machine list still has its time (tests look at what clears it).
    bool listFresh() const;

private:
    std::shared_ptr<const CliMachineItem> findItem(const QString& machineId) const;
    CliCopies::Lookup lookup() const;
    std::vector<KnownHostItem> knownHosts() const;
    CliCopyMap desiredOf(const CliMachineItem& item, const CliScopes& scopes, const QStringList& serverIds) const;
    QCoro::Task<bool> writeCopies(CliMachineItem item, CliScopes scopes, QStringList serverIds, bool force = false);
    Json sealCopies(const SecretBytes& machineKey, const QString& machineId, const std::vector<CliCopy>& copies) const;
    QCoro::Task<int> runRefresh();
    QCoro::Task<> quietSync();
    bool unlocked() const;

    Services services_;
    std::optional<std::vector<RelayMachine>> cached_;
    std::optional<SessionClock::Duration> fetchedAt_;
    // A refresh asked for while one runs shares it.
    SingleFlight<int> refreshing_;
    // Machines whose approval request is under way: a refresh never drops their items.
    std::set<QString> approving_;
};

} // namespace qm
