#pragma once

// The CLI machines service as the interface reaches it: pairing, scope and policy, expiry, names,
// revocation, sessions, the command log, pending confirmations, Telegram alerts, the second
// factor and the refresh of the machines' item copies. Failures are `AccountException`s with the
// account server's codes, and `VaultException` "locked" or "cli_key_missing".

#include "core/contracts/cli_policy.h"
#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "core/utc_time.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// "ABCD-EFGH" from a typed code or a link carrying "code"; none unless 8 letters or digits remain.
std::optional<QString> normalizeRelayUserCode(const QString& text);
// None (never) for fewer than 1 day.
std::optional<UtcTime> cliExpiryFrom(int days, UtcTime now);
// "quillmere-cli-<name>-<yyyymmdd>.csv", the date in local time.
QString relayLogFileName(const QString& machineName, UtcTime at);
QByteArray relayCsvBytes(const QString& csv);

class RelayMachineActions {
public:
    virtual ~RelayMachineActions() = default;

    virtual QCoro::Task<std::vector<RelayMachine>> machines() = 0;
    // The code or link the user typed.
    virtual QCoro::Task<RelayActivationInfo> lookupActivation(QString codeOrLink) = 0;
    // Pairs the machine: a new machine key sealed for it, its vault item and its first copies.
    virtual QCoro::Task<> approveActivation(RelayActivationInfo activation, CliAccess access,
                                            std::optional<UtcTime> expiresAt, CliPolicyData policy, CliScopes scopes,
                                            CliSecondFactor factor) = 0;
    virtual QCoro::Task<> denyActivation(QString activationId) = 0;
    // The policy kept in the machine's vault item; none without the item.
    virtual std::optional<CliPolicyData> policyOf(const QString& machineId) const = 0;
    // A widening change needs `factor`.
    virtual QCoro::Task<> updateScope(RelayMachine machine, CliAccess access, CliPolicyData policy, CliScopes scopes,
                                      std::optional<CliSecondFactor> factor = std::nullopt) = 0;
    // None: never expires.
    virtual QCoro::Task<> setMachineExpiry(QString machineId, std::optional<UtcTime> expiresAt) = 0;
    virtual QCoro::Task<> renameMachine(QString machineId, QString name) = 0;
    virtual QCoro::Task<> revokeMachine(QString machineId) = 0;
    virtual QCoro::Task<> revokeAllMachines() = 0;
    virtual QCoro::Task<> endSession(QString machineId, QString sessionId) = 0;
    // None: the sessions of every machine. Gives how many ended.
    virtual QCoro::Task<int> endAllSessions(std::optional<QString> machineId) = 0;
    // The page that ends before `before` (the newest without it).
    virtual QCoro::Task<RelayLogPage> log(QString machineId, std::optional<UtcTime> before) = 0;
    virtual QCoro::Task<QString> exportLogCsv(QString machineId) = 0;
    virtual QCoro::Task<std::vector<CliConfirmation>> pendingConfirmations() = 0;
    virtual QCoro::Task<> approveConfirmation(QString confirmationId) = 0;
    virtual QCoro::Task<> denyConfirmation(QString confirmationId) = 0;
    virtual QCoro::Task<TelegramAlerts> telegram() = 0;
    virtual QCoro::Task<TelegramAlerts> setTelegram(std::optional<QString> botToken, QString chatId) = 0;
    virtual QCoro::Task<> removeTelegram() = 0;
    virtual QCoro::Task<> testTelegram() = 0;
    virtual bool passkeyAvailable() const = 0;
    // None when the user cancelled the platform's prompt.
    virtual QCoro::Task<std::optional<CliPasskeyFactor>> passkeySecondFactor() = 0;
    virtual QCoro::Task<bool> verifyMasterPassword(QString password) = 0;
    // How many machines got new copies.
    virtual QCoro::Task<int> refreshCopies() = 0;
};

// The commands of CLI machines that wait for the user's approval, as the interface shows them.
class CliConfirmations {
public:
    virtual ~CliConfirmations() = default;

    virtual Observable<std::vector<CliConfirmation>>& pending() = 0;
    // Polls at once and then regularly until stopped; a second start does nothing.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool polling() const = 0;
    virtual QCoro::Task<> pollNow() = 0;
    // Sends the answer; the confirmation is dismissed in every case.
    virtual QCoro::Task<> decide(CliConfirmation confirmation, bool allow) = 0;
    // Forgets it here for good.
    virtual void dismiss(const CliConfirmation& confirmation) = 0;
};

// What a confirmations controller needs of the interface that drives it.
struct CliConfirmationHooks {
    // None: no CLI machines service.
    std::function<std::shared_ptr<RelayMachineActions>()> actions;
    std::function<bool()> signedIn;
};

} // namespace qm
