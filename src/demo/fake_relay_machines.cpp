#include "demo/fake_relay_machines.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/bytes.h"
#include "core/relay_errors.h"
#include "vault/vault_ids.h"

#include <QRegularExpression>

#include <sodium.h>

namespace qm {

namespace {
using std::chrono::seconds;

constexpr seconds kActivationLife{840};
constexpr seconds kLogStep{420};

std::chrono::microseconds micros(seconds s)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(s);
}

AccountException notFound()
{
    return AccountException(AccountError::notFound);
}

UtcTime logOrigin()
{
    return *parseIsoTime(u"2026-11-09T18:00:00Z");
}

QString optionalNumber(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QString();
}
} // namespace

FakeRelayMachinesServer::FakeRelayMachinesServer(bool seeded, std::function<UtcTime()> now) : now_(std::move(now))
{
    if (!seeded) {
        return;
    }
    const UtcTime at = now_();
    RelayMachine first;
    first.id = kFirstMachineId;
    first.name = QStringLiteral("ci-runner-01");
    first.platform = QStringLiteral("linux");
    first.kind = CliMachineKind::machine;
    first.arch = QStringLiteral("x64");
    first.hostname = QStringLiteral("ci-runner-01.build.internal");
    first.version = QStringLiteral("1.0.0");
    first.machineFpShort = QStringLiteral("e56b89ac");
    first.scopes = {CliScope::hosts, CliScope::snippets, CliScope::mcp};
    first.access = CliAccess::full;
    first.activatedAt = at - micros(seconds(1'036'800));
    first.lastSeenAt = at - micros(seconds(20));
    first.lastIp = QStringLiteral("203.0.113.41");
    first.expiresAt = at + micros(seconds(6'739'200));
    first.online = true;
    first.sessions.push_back(CliSession{QStringLiteral("sess-1"), QStringLiteral("run"),
                                        QStringLiteral("systemctl status nginx"), at - micros(seconds(40))});

    RelayMachine second;
    second.id = kSecondMachineId;
    second.name = QStringLiteral("github-actions");
    second.platform = QStringLiteral("linux");
    second.kind = CliMachineKind::setup;
    second.arch = QStringLiteral("x64");
    second.version = QStringLiteral("1.0.0");
    second.scopes = {CliScope::hosts};
    second.access = CliAccess::read;
    second.activatedAt = at - micros(seconds(3'456'000));
    second.lastSeenAt = at - micros(seconds(18'000));
    second.lastIp = QStringLiteral("198.51.100.77");
    second.expiresAt = at + micros(seconds(25'920'000));
    second.online = false;
    machines_ = {first, second};
}

QByteArray FakeRelayMachinesServer::activationSecretKey()
{
    QByteArray secret(crypto_scalarmult_SCALARBYTES, Qt::Uninitialized);
    for (int i = 0; i < secret.size(); ++i) {
        secret[i] = static_cast<char>((i * 29 + 7) & 0xff);
    }
    return secret;
}

QString FakeRelayMachinesServer::activationPublicKey()
{
    ensureSodium();
    const QByteArray secret = activationSecretKey();
    QByteArray publicKey(crypto_scalarmult_BYTES, Qt::Uninitialized);
    crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey.data()),
                           reinterpret_cast<const unsigned char*>(secret.constData()));
    return QString::fromLatin1(publicKey.toBase64());
}

QString FakeRelayMachinesServer::normalizeCode(const QString& code)
{
    static const QRegularExpression other(QStringLiteral("[^A-Z0-9]"));
    return code.toUpper().remove(other);
}

bool FakeRelayMachinesServer::visible(const QString& machineId) const
{
    if (revoked_.contains(machineId)) {
        return false;
    }
    return std::any_of(machines_.begin(), machines_.end(), [&](const RelayMachine& m) { return m.id == machineId; });
}

RelayMachine* FakeRelayMachinesServer::machine(const QString& machineId)
{
    for (auto& m : machines_) {
        if (m.id == machineId) {
            return &m;
        }
    }
    return nullptr;
}

void FakeRelayMachinesServer::Copies::put(const Json& element)
{
    const QString id = json::text(element, "id").value_or(QString());
    Json copy = Json::object();
    copy["type"] = element.contains("type") ? element["type"] : Json(nullptr);
    copy["blob"] = element.contains("blob") ? element["blob"] : Json(nullptr);
    if (!byId.contains(id)) {
        order.push_back(id);
    }
    byId.insert(id, copy);
}

FakeRelayMachinesServer::Copies& FakeRelayMachinesServer::copiesFor(const QString& machineId)
{
    return copies_[machineId];
}

std::map<QString, Json> FakeRelayMachinesServer::copiesOf(const QString& machineId) const
{
    std::map<QString, Json> out;
    if (const auto it = copies_.find(machineId); it != copies_.end()) {
        for (const QString& id : it->second.order) {
            out[id] = it->second.byId.value(id);
        }
    }
    return out;
}

bool FakeRelayMachinesServer::allowedBy(const CliScopes& scopes, const QString& type)
{
    if (type == QLatin1String("snippet")) {
        return scopes.contains(CliScope::snippets);
    }
    static const QStringList hostTypes{QStringLiteral("host"), QStringLiteral("group"), QStringLiteral("identity"),
                                       QStringLiteral("ssh_key"), QStringLiteral("known_host")};
    if (hostTypes.contains(type)) {
        return scopes.contains(CliScope::hosts);
    }
    return true;
}

void FakeRelayMachinesServer::checkSecondFactor(const Json& body) const
{
    const Json* factor = json::find(body, "second_factor");
    if (factor == nullptr || !factor->is_object()) {
        throw AccountException(enumNameQ(RelayError::secondFactorRequired));
    }
    if (json::text(*factor, "totp") == kTotpCode) {
        return;
    }
    const Json* passkey = json::find(*factor, "passkey");
    if (passkey != nullptr && passkey->is_object() && json::text(*passkey, "ticket") == kPasskeyTicket) {
        return;
    }
    throw AccountException(enumNameQ(RelayError::secondFactorInvalid));
}

QCoro::Task<std::vector<RelayMachine>> FakeRelayMachinesServer::machines()
{
    std::vector<RelayMachine> out;
    for (const auto& m : machines_) {
        if (!visible(m.id)) {
            continue;
        }
        RelayMachine copy = m;
        copy.itemIds.clear();
        if (const auto it = copies_.find(m.id); it != copies_.end()) {
            copy.itemIds = it->second.order;
        }
        out.push_back(std::move(copy));
    }
    co_return out;
}

QCoro::Task<Json> FakeRelayMachinesServer::lookup(QString userCode)
{
    if (normalizeCode(userCode) != normalizeCode(kPairingCode) || approved_.contains(kActivationId)
        || denied_.contains(kActivationId)) {
        throw notFound();
    }
    const UtcTime at = now_();
    Json out = Json::object();
    out["id"] = kActivationId;
    out["name"] = "build-server";
    out["platform"] = "linux";
    out["arch"] = "arm64";
    out["hostname"] = "build-server.example.com";
    out["ip"] = "192.0.2.58";
    out["public_key"] = activationPublicKey();
    out["kind"] = "machine";
    out["requested_scopes"] = Json::array({"hosts", "snippets"});
    out["requested_access"] = "read";
    out["created_at"] = formatIsoUtc(at);
    out["expires_at"] = formatIsoUtc(at + micros(kActivationLife));
    co_return out;
}

QCoro::Task<Json> FakeRelayMachinesServer::approve(QString activationId, Json body)
{
    if (activationId != kActivationId || approved_.contains(kActivationId) || denied_.contains(kActivationId)) {
        throw notFound();
    }
    checkSecondFactor(body);
    RelayMachine added;
    added.id = activationId;
    added.name = QStringLiteral("build-server");
    added.platform = QStringLiteral("linux");
    added.kind = CliMachineKind::machine;
    added.arch = QStringLiteral("arm64");
    added.hostname = QStringLiteral("build-server.example.com");
    added.machineFpShort = QStringLiteral("e56b89ac");
    const Json* scopes = json::find(body, "scopes");
    added.scopes = scopes ? parseCliScopes(*scopes) : CliScopes{};
    added.access = cliAccessFromText(json::text(body, "access").value_or(QString()));
    added.activatedAt = now_();
    added.lastIp = QStringLiteral("192.0.2.58");
    if (const auto expiry = json::text(body, "expires_at")) {
        const auto parsed = parseIsoTime(*expiry);
        if (!parsed) {
            throw std::invalid_argument("expires_at: not a time");
        }
        added.expiresAt = *parsed;
    }
    Copies fresh;
    if (const Json* items = json::find(body, "items"); items != nullptr && items->is_array()) {
        for (const Json& element : *items) {
            fresh.put(element);
        }
    }
    approved_.push_back(activationId);
    copies_[activationId] = fresh;
    machines_.insert(machines_.begin(), added);
    lastApproval_ = body;
    co_return Json::object();
}

QCoro::Task<Json> FakeRelayMachinesServer::deny(QString activationId)
{
    denied_.push_back(activationId);
    co_return Json::object();
}

QCoro::Task<Json> FakeRelayMachinesServer::patch(QString machineId, Json body)
{
    if (!visible(machineId)) {
        throw notFound();
    }
    RelayMachine& current = *machine(machineId);
    const Json* scopes = json::find(body, "scopes");
    const CliScopes newScopes = scopes ? parseCliScopes(*scopes) : current.scopes;
    const Json* access = json::find(body, "access");
    const CliAccess newAccess =
        access ? cliAccessFromText(access->is_string() ? jsonString(*access) : QString()) : current.access;
    if (cliScopeWidens(current.access, current.scopes, newAccess, newScopes)) {
        checkSecondFactor(body);
    }
    RelayMachine next = current;
    next.scopes = newScopes;
    next.access = newAccess;
    if (const Json* name = json::find(body, "name"); name != nullptr && name->is_string()) {
        next.name = jsonString(*name);
    }
    if (const Json* expiry = json::find(body, "expires_at")) {
        if (expiry->is_string()) {
            const auto parsed = parseIsoTime(jsonString(*expiry));
            if (!parsed) {
                throw std::invalid_argument("expires_at: not a time");
            }
            next.expiresAt = *parsed;
        } else if (expiry->is_null()) {
            next.expiresAt.reset();
        }
    }
    current = next;
    if (const auto it = copies_.find(machineId); it != copies_.end()) {
        Copies kept;
        for (const QString& id : it->second.order) {
            const Json copy = it->second.byId.value(id);
            if (allowedBy(newScopes, json::text(copy, "type").value_or(QString()))) {
                kept.order.push_back(id);
                kept.byId.insert(id, copy);
            }
        }
        it->second = kept;
    }
    co_return Json::object();
}

QCoro::Task<QStringList> FakeRelayMachinesServer::putItems(QString machineId, QStringList deleteIds, Json items)
{
    if (!visible(machineId)) {
        throw notFound();
    }
    const CliScopes scopes = machine(machineId)->scopes;
    const Json list = items.is_array() ? items : Json::array();
    for (const Json& element : list) {
        if (!allowedBy(scopes, json::text(element, "type").value_or(QString()))) {
            throw AccountException(QStringLiteral("scope_denied"));
        }
    }
    Copies& copies = copiesFor(machineId);
    for (const QString& id : deleteIds) {
        copies.order.removeAll(id);
        copies.byId.remove(id);
    }
    for (const Json& element : list) {
        copies.put(element);
    }
    // A member handed to co_return is moved from: copy it first.
    const QStringList ids = copies.order;
    co_return ids;
}

QCoro::Task<Json> FakeRelayMachinesServer::revoke(QString machineId)
{
    revoked_.push_back(machineId);
    copies_.erase(machineId);
    co_return Json::object();
}

QCoro::Task<Json> FakeRelayMachinesServer::revokeAll()
{
    for (const auto& m : machines_) {
        revoked_.push_back(m.id);
    }
    copies_.clear();
    co_return Json::object();
}

QCoro::Task<Json> FakeRelayMachinesServer::endSession(QString machineId, QString sessionId)
{
    RelayMachine* found = machine(machineId);
    if (found == nullptr) {
        throw notFound();
    }
    std::erase_if(found->sessions, [&](const CliSession& s) { return s.id == sessionId; });
    co_return Json::object();
}

QCoro::Task<int> FakeRelayMachinesServer::endAllSessions(std::optional<QString> machineId)
{
    int ended = 0;
    for (auto& m : machines_) {
        if (!machineId || m.id == *machineId) {
            ended += static_cast<int>(m.sessions.size());
            m.sessions.clear();
        }
    }
    co_return ended;
}

std::vector<RelayLogEntry> FakeRelayMachinesServer::syntheticLog(const QString& machineId)
{
    std::vector<RelayLogEntry> out;
    const UtcTime origin = logOrigin();
    for (int i = 0; i < kLogSize; ++i) {
        RelayLogEntry entry;
        entry.id = machineId + QLatin1Char('-') + QString::number(i);
        entry.at = origin - micros(kLogStep * i);
        entry.tool = i % 5 == 4 ? QStringLiteral("snippet")
            : i % 9 == 8        ? QStringLiteral("mcp:list_hosts")
                                : QStringLiteral("run");
        entry.decision = i % 6 == 5 ? RelayDecision::denied
            : i % 11 == 10          ? RelayDecision::confirmed
                                    : RelayDecision::allowed;
        entry.hostLabel = i % 2 == 0 ? QStringLiteral("app-par-01") : QStringLiteral("db-par-01");
        if (entry.decision == RelayDecision::denied) {
            entry.command = QStringLiteral("rm -rf /var/www");
        } else {
            entry.command = QStringLiteral("systemctl status nginx");
            entry.rule = QStringLiteral("systemctl status *");
            entry.exitCode = i % 7 == 3 ? 3 : 0;
            entry.durationMs = i * 13 + 120;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

QCoro::Task<RelayLogPage> FakeRelayMachinesServer::log(QString machineId, int, std::optional<UtcTime> to)
{
    std::vector<RelayLogEntry> kept;
    for (auto& entry : syntheticLog(machineId)) {
        if (!to || entry.at < *to) {
            kept.push_back(std::move(entry));
        }
    }
    RelayLogPage page;
    page.hasMore = kept.size() > static_cast<size_t>(kLogPage);
    if (page.hasMore) {
        kept.resize(kLogPage);
        page.nextTo = kept.back().at;
    }
    page.entries = std::move(kept);
    co_return page;
}

QCoro::Task<QString> FakeRelayMachinesServer::logCsv(QString machineId)
{
    QString csv = QStringLiteral("at,tool,decision,host_label,command,exit_code,duration_ms\n");
    for (const auto& entry : syntheticLog(machineId)) {
        const std::optional<qint64> exitCode =
            entry.exitCode ? std::optional<qint64>(*entry.exitCode) : std::nullopt;
        const QStringList fields{formatIsoUtc(entry.at),
                                 entry.tool,
                                 enumNameQ(entry.decision),
                                 entry.hostLabel.value_or(QString()),
                                 entry.command.value_or(QString()),
                                 optionalNumber(exitCode),
                                 optionalNumber(entry.durationMs)};
        csv += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    co_return csv;
}

QCoro::Task<std::vector<CliConfirmation>> FakeRelayMachinesServer::confirmations()
{
    const UtcTime at = now_();
    std::vector<CliConfirmation> out;
    for (const auto& c : confirmations_) {
        if (c.expiresAt > at) {
            out.push_back(c);
        }
    }
    co_return out;
}

QCoro::Task<Json> FakeRelayMachinesServer::approveConfirmation(QString confirmationId)
{
    const auto removed = std::erase_if(confirmations_, [&](const CliConfirmation& c) { return c.id == confirmationId; });
    if (removed == 0) {
        throw AccountException(AccountError::conflict);
    }
    co_return Json::object();
}

QCoro::Task<Json> FakeRelayMachinesServer::denyConfirmation(QString confirmationId)
{
    const auto removed = std::erase_if(confirmations_, [&](const CliConfirmation& c) { return c.id == confirmationId; });
    if (removed == 0) {
        throw AccountException(AccountError::conflict);
    }
    co_return Json::object();
}

QCoro::Task<Json> FakeRelayMachinesServer::passkeyOptions()
{
    Json options = Json::object();
    options["challenge"] = "ZGVtby1jaGFsbGVuZ2U";
    options["rpId"] = "quillmere.app";
    options["userVerification"] = "required";
    Json out = Json::object();
    out["ticket"] = kPasskeyTicket;
    out["options"] = options;
    co_return out;
}

QCoro::Task<TelegramAlerts> FakeRelayMachinesServer::telegram()
{
    const TelegramAlerts alerts = telegram_;
    co_return alerts;
}

QCoro::Task<TelegramAlerts> FakeRelayMachinesServer::putTelegram(std::optional<QString> botToken, QString chatId)
{
    static const QRegularExpression chatPattern(QStringLiteral("^-?\\d{3,20}$"));
    const bool ownBot = botToken && !botToken->trimmed().isEmpty();
    if (!chatPattern.match(chatId.trimmed()).hasMatch() || !(ownBot || telegram_.botAvailable)) {
        throw AccountException(AccountError::validationFailed);
    }
    telegram_ = TelegramAlerts{true, ownBot, telegram_.botAvailable};
    const TelegramAlerts alerts = telegram_;
    co_return alerts;
}

QCoro::Task<Json> FakeRelayMachinesServer::deleteTelegram()
{
    telegram_ = TelegramAlerts{false, false, telegram_.botAvailable};
    co_return Json::object();
}

QCoro::Task<> FakeRelayMachinesServer::testTelegram()
{
    if (!telegram_.linked) {
        throw AccountException(QStringLiteral("telegram_failed"));
    }
    co_return;
}

QString fakeMachineKeyBase64()
{
    QByteArray key(32, Qt::Uninitialized);
    for (int i = 0; i < key.size(); ++i) {
        key[i] = static_cast<char>((i * 37 + 11) & 0xff);
    }
    return QString::fromLatin1(key.toBase64());
}

CliMachineItem fakeCliMachineItem(UtcTime now)
{
    CliMachineItem item;
    item.id = VaultIds::cliMachine(FakeRelayMachinesServer::kFirstMachineId);
    item.updatedAt = now - micros(seconds(12 * 24 * 3600));
    item.machineId = FakeRelayMachinesServer::kFirstMachineId;
    item.name = QStringLiteral("ci-runner-01");
    item.machineKey = fakeMachineKeyBase64();
    item.policy.hostIds = {QStringLiteral("h-app-par-01"), QStringLiteral("h-app-par-02")};
    item.policy.snippetIds = {QStringLiteral("snip-disk")};
    item.policy.commands = {RelayCommandRule{QStringLiteral("systemctl status *"), RelayCommandMatch::glob}};
    item.policy.allowAnyCommand = false;
    item.policy.maxTimeoutSeconds = 60;
    item.policyKnown = true;
    return item;
}

FakeRelayMachinesParts makeFakeRelayMachines(FakeRelayMachinesServices services, bool seeded)
{
    FakeRelayMachinesParts parts;
    parts.server = std::make_shared<FakeRelayMachinesServer>(seeded);
    RelayMachinesClient::Services client;
    client.api = parts.server;
    client.vault = services.vault;
    const std::function<bool(const QString&)> check = services.isMasterPassword;
    client.verifyMasterPassword = [check](QString password) -> QCoro::Task<bool> {
        const bool same = check && check(password);
        co_return same;
    };
    client.passkeys = services.passkeys ? services.passkeys : std::make_shared<UnsupportedPasskeyPlatform>();
    client.clock = services.clock ? services.clock : std::make_shared<QtSessionClock>();
    parts.client = std::make_shared<RelayMachinesClient>(std::move(client));
    if (seeded && services.seedItem) {
        services.seedItem(VaultItem(fakeCliMachineItem(nowUtc())));
    }
    return parts;
}

} // namespace qm
