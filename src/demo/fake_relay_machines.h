#pragma once

// The demo's CLI machines: the real relay-machines client over an in-memory stand-in for the
// account server's relay-machine endpoints. The client keeps all of its own logic (code
// normalisation, the sealed machine key, item copies, second factors); only the server's answers
// are made up here, at once and with the server's error codes.

#include "core/contracts/passkey_platform.h"
#include "core/contracts/vault_repository.h"
#include "relay/relay_machines_api.h"
#include "relay/relay_machines_client.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class FakeRelayMachinesServer final : public RelayMachinesApi {
public:
    static constexpr int kLogSize = 130;
    static constexpr int kLogPage = 100;

    inline static const QString kPairingCode = QStringLiteral("W3PX-L8NB");
    inline static const QString kTotpCode = QStringLiteral("804915");
    inline static const QString kPasskeyTicket = QStringLiteral("moss-harbor");
    inline static const QString kActivationId = QStringLiteral("0b9f3c1e-7d2a-4c8e-9a51-3f6d2b8e4c10");
    inline static const QString kFirstMachineId = QStringLiteral("9a0d4c1e-7b55-4c8e-a1f2-0e6b3d2c4f71");
    inline static const QString kSecondMachineId = QStringLiteral("5c2e8f10-3d4a-4b6c-9e7f-1a2b3c4d5e6f");

    explicit FakeRelayMachinesServer(bool seeded = true, std::function<UtcTime()> now = nowUtc);

    // The X25519 key pair of the pending activation: the client seals the new machine key for the
    // public half. A demo value with nothing behind it; the secret half only lets tests open
    // what the client sealed.
    static QByteArray activationSecretKey();
    static QString activationPublicKey();
    // Upper case, without anything but A-Z and 0-9.
    static QString normalizeCode(const QString& code);
    // The synthetic command log of any machine, newest first.
    static std::vector<RelayLogEntry> syntheticLog(const QString& machineId);

    QCoro::Task<std::vector<RelayMachine>> machines() override;
    QCoro::Task<Json> lookup(QString userCode) override;
    QCoro::Task<Json> approve(QString activationId, Json body) override;
    QCoro::Task<Json> deny(QString activationId) override;
    QCoro::Task<Json> patch(QString machineId, Json body) override;
    QCoro::Task<Json> revoke(QString machineId) override;
    QCoro::Task<Json> revokeAll() override;
    QCoro::Task<Json> endSession(QString machineId, QString sessionId) override;
    QCoro::Task<int> endAllSessions(std::optional<QString> machineId) override;
    QCoro::Task<QStringList> putItems(QString machineId, QStringList deleteIds, Json items) override;
    QCoro::Task<RelayLogPage> log(QString machineId, int limit, std::optional<UtcTime> to) override;
    QCoro::Task<QString> logCsv(QString machineId) override;
    QCoro::Task<std::vector<CliConfirmation>> confirmations() override;
    QCoro::Task<Json> approveConfirmation(QString confirmationId) override;
    QCoro::Task<Json> denyConfirmation(QString confirmationId) override;
    QCoro::Task<Json> passkeyOptions() override;
    QCoro::Task<TelegramAlerts> telegram() override;
    QCoro::Task<TelegramAlerts> putTelegram(std::optional<QString> botToken, QString chatId) override;
    QCoro::Task<Json> deleteTelegram() override;
    QCoro::Task<> testTelegram() override;

    // What a test looks at: the copies the server holds for a machine (item id -> {"type", "blob"}).
    std::map<QString, Json> copiesOf(const QString& machineId) const;
    // The last approval's body, as the client sent it.
    const std::optional<Json>& lastApproval() const { return lastApproval_; }
    std::vector<CliConfirmation>& pendingConfirmations() { return confirmations_; }

private:
    struct Copies {
        QStringList order;
        QHash<QString, Json> byId;

        // Stores {"type", "blob"} of an {"id", "type", "blob"} element under its id.
        void put(const Json& element);
    };

    bool visible(const QString& machineId) const;
    RelayMachine* machine(const QString& machineId);
    void checkSecondFactor(const Json& body) const;
    Copies& copiesFor(const QString& machineId);
    static bool allowedBy(const CliScopes& scopes, const QString& type);

    std::function<UtcTime()> now_;
    std::vector<RelayMachine> machines_;
    std::map<QString, Copies> copies_;
    std::vector<CliConfirmation> confirmations_;
    TelegramAlerts telegram_{false, false, true};
    QStringList approved_;
    QStringList denied_;
    QStringList revoked_;
    std::optional<Json> lastApproval_;
};

// The relay-machines client of the demo engine.
struct FakeRelayMachinesParts {
    std::shared_ptr<FakeRelayMachinesServer> server;
    std::shared_ptr<RelayMachinesClient> client;
};

struct FakeRelayMachinesServices {
    std::shared_ptr<VaultRepository> vault;
    // Whether a text is the demo vault's master password.
    std::function<bool(const QString&)> isMasterPassword;
    // Puts an item into the demo vault without a check or a revision change.
    std::function<void(VaultItem)> seedItem;
    std::shared_ptr<PasskeyPlatform> passkeys;
    std::shared_ptr<SessionClock> clock;
};

// The fixed demo machine key of the seeded pairing, 32 bytes in standard base64.
QString fakeMachineKeyBase64();
// The vault item that pairs this device with the first seed machine.
CliMachineItem fakeCliMachineItem(UtcTime now);
// The client over a new fake server; seeded, it also stores the demo pairing in the vault.
FakeRelayMachinesParts makeFakeRelayMachines(FakeRelayMachinesServices services, bool seeded = true);

} // namespace qm
