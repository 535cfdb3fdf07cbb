/*
 * Manages command-line machines that hold sealed copies of vault items, from approval through
 * scope changes to revocation. Each machine has a vault record with its key, its policy and a
 * stamp per copy; writeCopies() compares those stamps with the copies wanted now to find what to
 * upload or delete. cached_ and fetchedAt_ keep the last machine list, and clearing fetchedAt_
 * makes the next refresh fetch again. Revoking, renaming and uploading reach the server before the
 * vault, while approval stores its record first. Logs, confirmations and alerts are passed
 * straight to the API.
 */
#include "relay/relay_machines_client.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/bytes.h"
#include "core/relay_errors.h"
#include "relay/relay_readers.h"
#include "vault/cli_machine_key.h"
#include "vault/vault_ids.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace qm {

namespace {

// Goes into the policy that policyOf() rebuilds for a machine whose real policy is not known.
constexpr int kDefaultTimeoutSeconds = 60;

// No expiry becomes an explicit null and not a missing key, so a patch that removes the expiry
// still names the field.
Json expiryJson(const std::optional<UtcTime>& at)
{
    return at ? Json(formatIsoUtc(*at)) : Json(nullptr);
}

// Braced changes must not be built inside a co_await expression (GCC 12 destroys them twice).
VaultItem stampedCopy(const CliMachineItem& item, const std::map<QString, QString>& stamps, UtcTime at)
{
    // The stamp map is set whole and not merged, so an id that is absent from the new stamps does
    // not linger in the record.
    CliMachineItemChanges changes;
    changes.copies = stamps;
    changes.updatedAt = at;
    return VaultItem(item.copyWith(changes));
}

// Singles out the failure that leaves the outcome open: the request may have reached the server
// although no answer came back. Any other error type gives false.
bool isNetworkFailure(const std::exception& error)
{
    const auto* account = dynamic_cast<const AccountException*>(&error);
    return account != nullptr && account->is(AccountError::network);
}

} // namespace

// A missing platform is replaced by one that supports nothing, so passkeySecondFactor() can call
// it without a null check.
RelayMachinesClient::RelayMachinesClient(Services services) : services_(std::move(services))
{
    if (!services_.passkeys) {
        services_.passkeys = std::make_shared<UnsupportedPasskeyPlatform>();
    }
}

// Null switches back to the unsupported platform, which keeps the pointer from ever being empty.
void RelayMachinesClient::setPasskeyPlatform(std::shared_ptr<PasskeyPlatform> platform)
{
    services_.passkeys = platform ? std::move(platform) : std::make_shared<UnsupportedPasskeyPlatform>();
}

// Having no vault counts as locked, so callers need only this one test before they use
// services_.vault.
bool RelayMachinesClient::unlocked() const
{
    return services_.vault && services_.vault->status().value() == VaultStatus::unlocked;
}

// machines() sets the time from this same clock. Before the first fetch, and after a change here
// has cleared it, the list does not count as fresh.
bool RelayMachinesClient::listFresh() const
{
    return fetchedAt_ && services_.clock->now() - *fetchedAt_ < kListReuse;
}

// Looks under the id derived from the machine id first, then scans for a record stored under
// another id. Null means either that there is no record or that the vault is locked.
std::shared_ptr<const CliMachineItem> RelayMachinesClient::findItem(const QString& machineId) const
{
    if (!unlocked()) {
        return nullptr;
    }
    if (auto item = services_.vault->byId<CliMachineItem>(VaultIds::cliMachine(machineId))) {
        return item;
    }
    for (auto& item : services_.vault->allOf<CliMachineItem>()) {
        if (item->machineId == machineId) {
            return item;
        }
    }
    return nullptr;
}

std::vector<KnownHostItem> RelayMachinesClient::knownHosts() const
{
    std::vector<KnownHostItem> out;
    for (const auto& known : services_.vault->allOf<KnownHostItem>()) {
        out.push_back(*known);
    }
    return out;
}

// Captures the vault pointer and not this, so the returned function does not depend on the
// client's lifetime.
CliCopies::Lookup RelayMachinesClient::lookup() const
{
    const auto vault = services_.vault;
    return [vault](const QString& id) { return vault->find(id); };
}

// Best effort: an error is dropped, so a failed sync does not make a change that is already stored
// look like a failure to the caller.
QCoro::Task<> RelayMachinesClient::quietSync()
{
    if (!services_.syncNow) {
        co_return;
    }
    try {
        co_await services_.syncNow();
    } catch (const std::exception&) {
        // The copies are in the vault; the next sync carries them.
    }
}

// Every fetch refreshes the cache. Both fields are set after the answer has arrived, so a failed
// fetch leaves the old list and its age as they were.
QCoro::Task<std::vector<RelayMachine>> RelayMachinesClient::machines()
{
    std::vector<RelayMachine> list = co_await services_.api->machines();
    cached_ = list;
    fetchedAt_ = services_.clock->now();
    co_return list;
}

// The typed code or link is normalised before any request; text that yields no code is reported as
// notFound without asking the server.
QCoro::Task<RelayActivationInfo> RelayMachinesClient::lookupActivation(QString codeOrLink)
{
    const std::optional<QString> code = normalizeRelayUserCode(codeOrLink);
    if (!code) {
        throw AccountException(AccountError::notFound);
    }
    const Json answer = co_await services_.api->lookup(*code);
    const std::optional<QString> publicKey = RelayReaders::text(answer, "public_key");
    if (!publicKey) {
        throw AccountException(AccountError::protocol, QStringLiteral("public_key missing"));
    }
    QByteArray keyBytes;
    try {
        // Decoding here rejects a malformed key before any record is returned. The fingerprint is
        // then computed from these bytes and not taken from the answer, so it belongs to the very
        // key that approval will seal the machine key for.
        keyBytes = CliMachineKey::decodeRelayPublicKey(*publicKey);
    } catch (const RelayKeyException&) {
        throw AccountException(AccountError::protocol, QStringLiteral("bad public_key"));
    }
    RelayActivationInfo info;
    info.id = RelayReaders::id(answer, "id");
    info.name = RelayReaders::text(answer, "name").value_or(QString());
    info.platform = RelayReaders::text(answer, "platform").value_or(QString());
    info.arch = RelayReaders::text(answer, "arch");
    info.hostname = RelayReaders::text(answer, "hostname");
    info.ip = RelayReaders::text(answer, "ip");
    info.publicKey = *publicKey;
    info.fingerprint = CliMachineKey::relayFingerprint(keyBytes);
    info.kind = cliMachineKindFromText(json::text(answer, "kind").value_or(QString()));
    const Json* scopes = json::find(answer, "requested_scopes");
    info.requestedScopes = scopes ? parseCliScopes(*scopes) : CliScopes{};
    co_return info;
}

// The copy's id and the machine's id both go into the sealing, so blobs are made per machine even
// when two machines get the same item. The key is only borrowed; the caller clears it.
Json RelayMachinesClient::sealCopies(const SecretBytes& machineKey, const QString& machineId,
                                     const std::vector<CliCopy>& copies) const
{
    Json out = Json::array();
    for (const auto& copy : copies) {
        Json element = Json::object();
        element["id"] = copy.id;
        element["type"] = copy.type;
        element["blob"] = CliMachineKey::sealCliItemBytes(copy.id, machineId, machineKey, dumpJson(copy.envelope));
        out.push_back(std::move(element));
    }
    return out;
}

// Works out and seals everything locally, stores the vault record, then asks the server, and takes
// the record back if the server refuses. The record goes first because it holds the machine key:
// an approval that succeeded without it would leave a machine whose copies could not be renewed.
QCoro::Task<> RelayMachinesClient::approveActivation(RelayActivationInfo activation, CliAccess access,
                                                     std::optional<UtcTime> expiresAt, CliPolicyData policy,
                                                     CliScopes scopes, CliSecondFactor factor)
{
    if (!unlocked()) {
        throw VaultException(VaultError::locked);
    }
    const UtcTime now = services_.now();
    // A setup machine needs an expiry, at most kSetupExpiryLimit from now; a time exactly at the
    // limit still passes. For other kinds the expiry may be absent.
    if (activation.kind == CliMachineKind::setup && (!expiresAt || *expiresAt > now + kSetupExpiryLimit)) {
        throw AccountException(AccountError::validationFailed, QStringLiteral("setup expiry"));
    }
    const QByteArray publicKey = CliMachineKey::decodeRelayPublicKey(activation.publicKey);
    const QString machineId = activation.id;

    // Wiped when it goes out of scope, on every path.
    SecretBytes machineKey = randomBytes(CliMachineKey::machineKeyBytes);
    const CliSealedMachineKey sealed = co_await CliMachineKey::sealMachineKeyForCli(machineId, publicKey, machineKey);

    const CliCopyMap desired = CliCopies::desired(lookup(), knownHosts(), machineId, now, policy, scopes);
    // Sealing has to happen before the key is cleared below.
    Json items = sealCopies(machineKey, machineId, desired.list());

    CliMachineItem item;
    item.id = VaultIds::cliMachine(machineId);
    item.updatedAt = now;
    item.machineId = machineId;
    item.name = activation.name;
    // This base64 form is key material outside SecretBytes, so it is wiped by hand once the
    // record's text has been made from it.
    QByteArray keyBase64 = machineKey.toByteArray().toBase64();
    item.machineKey = QString::fromLatin1(keyBase64);
    wipe(keyBase64);
    machineKey.clear();
    item.policy = policy;
    item.policyKnown = true;
    for (const auto& copy : desired.list()) {
        // These stamps describe the items sent with the approval, so a later refresh can tell
        // which sources have changed since.
        item.copies[copy.id] = copy.stamp;
    }
    // Taken before the item is moved away; the failure path needs it to remove the record.
    const QString itemId = item.id;
    VaultItem stored(std::move(item));
    co_await services_.vault->upsert(std::move(stored));

    Json body = Json::object();
    body["sealed_machine_key"] = sealed.sealedMachineKey;
    body["approver_public_key"] = sealed.approverPublicKey;
    body["scopes"] = encodeCliScopes(scopes);
    body["access"] = std::string(enumName(access));
    body["expires_at"] = expiryJson(expiresAt);
    body["items"] = std::move(items);
    body["second_factor"] = toJson(factor);

    // Marks the approval as under way. A refresh that runs meanwhile may not find the machine in
    // the server's list, and without this mark it would remove the record just stored.
    approving_.insert(machineId);
    // A co_await is not allowed inside a catch handler, so the exception is kept here and the
    // clean-up, which awaits the vault, runs after the handler.
    std::exception_ptr failure;
    bool refused = false;
    try {
        co_await services_.api->approve(machineId, std::move(body));
    } catch (const std::exception& e) {
        failure = std::current_exception();
        // A lost answer may hide an approval that went through: the item then stays, and the
        // next copy refresh keeps or drops it by the server's machine list.
        refused = !isNetworkFailure(e);
    }
    approving_.erase(machineId);
    if (failure) {
        // The vault may have been locked while the request ran. The record then stays, and a later
        // refresh drops it if the server does not list the machine.
        if (refused && unlocked()) {
            co_await services_.vault->remove(itemId);
        }
        // Cleared on failure too, since after a lost answer the cached list may no longer match
        // the server.
        fetchedAt_.reset();
        std::rethrow_exception(failure);
    }
    fetchedAt_.reset();
    co_await quietSync();
}

QCoro::Task<> RelayMachinesClient::denyActivation(QString activationId)
{
    co_await services_.api->deny(std::move(activationId));
}

// Returns the stored policy when it is known. Otherwise one is rebuilt from the ids of the
// machine's copies, taken from the cached server list or, if the machine is not in it, from the
// stamps in the record.
std::optional<CliPolicyData> RelayMachinesClient::policyOf(const QString& machineId) const
{
    const auto item = findItem(machineId);
    if (!item) {
        return std::nullopt;
    }
    if (item->policyKnown) {
        return item->policy;
    }
    QStringList ids;
    bool listed = false;
    if (cached_) {
        for (const auto& m : *cached_) {
            if (m.id == machineId) {
                ids = m.itemIds;
                listed = true;
                break;
            }
        }
    }
    // Tests the flag and not whether ids is empty: a listed machine without copies gets an empty
    // policy and does not fall back to the stamps.
    if (!listed) {
        for (const auto& [id, stamp] : item->copies) {
            ids << id;
        }
    }
    CliPolicyData policy;
    // The rebuilt policy takes the narrow reading: no free commands, and only hosts and snippets
    // that are still in the vault. Ids of other kinds of item match neither loop and drop out.
    policy.allowAnyCommand = false;
    policy.maxTimeoutSeconds = kDefaultTimeoutSeconds;
    for (const QString& id : ids) {
        if (services_.vault->byId<HostItem>(id)) {
            policy.hostIds << id;
        }
    }
    for (const QString& id : ids) {
        if (services_.vault->byId<SnippetItem>(id)) {
            policy.snippetIds << id;
        }
    }
    return policy;
}

// The server's scopes are changed first, then the policy and copies. If the patch fails, its
// exception leaves before the record or any copy has been touched.
QCoro::Task<> RelayMachinesClient::updateScope(RelayMachine machine, CliAccess access, CliPolicyData policy,
                                               CliScopes scopes, std::optional<CliSecondFactor> factor)
{
    if (!unlocked()) {
        throw VaultException(VaultError::locked);
    }
    const auto found = findItem(machine.id);
    if (!found) {
        throw VaultException(enumNameQ(RelayError::cliKeyMissing));
    }
    if (scopes != machine.scopes || access != machine.access) {
        // A second factor is demanded only when the new access or scopes widen the old ones.
        // Narrowing goes through without it, and a factor given anyway is not sent.
        const bool widens = cliScopeWidens(machine.access, machine.scopes, access, scopes);
        if (widens && !factor) {
            throw AccountException(enumNameQ(RelayError::secondFactorRequired));
        }
        Json body = Json::object();
        body["scopes"] = encodeCliScopes(scopes);
        body["access"] = std::string(enumName(access));
        if (widens) {
            body["second_factor"] = toJson(*factor);
        }
        co_await services_.api->patch(machine.id, std::move(body));
    }
    CliMachineItemChanges changes;
    changes.policy = policy;
    changes.policyKnown = true;
    CliMachineItem item = found->copyWith(changes);
    // Forced, so that a new policy is saved even when it leads to the same copies as before.
    co_await writeCopies(std::move(item), scopes, machine.itemIds, true);
    fetchedAt_.reset();
    co_await quietSync();
}

QCoro::Task<> RelayMachinesClient::setMachineExpiry(QString machineId, std::optional<UtcTime> expiresAt)
{
    Json body = Json::object();
    body["expires_at"] = expiryJson(expiresAt);
    co_await services_.api->patch(std::move(machineId), std::move(body));
}

QCoro::Task<> RelayMachinesClient::renameMachine(QString machineId, QString name)
{
    const QString trimmed = name.trimmed();
    Json body = Json::object();
    body["name"] = trimmed;
    co_await services_.api->patch(machineId, std::move(body));
    // Looked up after the server has accepted the name, so a failed patch leaves the vault as it
    // was. With a locked vault there is no record to update, and the rename stays on the server.
    const auto item = findItem(machineId);
    if (item && item->name != trimmed) {
        CliMachineItemChanges changes;
        changes.name = trimmed;
        changes.updatedAt = services_.now();
        VaultItem renamed(item->copyWith(changes));
        co_await services_.vault->upsert(std::move(renamed));
    }
}

// The server goes first: if it fails, the record and its key stay and the call can be repeated.
// With a locked vault the record stays as well, until a refresh finds the machine gone from the
// list.
QCoro::Task<> RelayMachinesClient::revokeMachine(QString machineId)
{
    co_await services_.api->revoke(machineId);
    if (const auto item = findItem(machineId)) {
        co_await services_.vault->remove(item->id);
    }
    fetchedAt_.reset();
}

QCoro::Task<> RelayMachinesClient::revokeAllMachines()
{
    co_await services_.api->revokeAll();
    if (unlocked()) {
        // The loop runs over a list taken once, so the removals and the suspensions between them
        // do not change what is iterated.
        const auto items = services_.vault->allOf<CliMachineItem>();
        for (const auto& item : items) {
            co_await services_.vault->remove(item->id);
        }
    }
    fetchedAt_.reset();
}

QCoro::Task<> RelayMachinesClient::endSession(QString machineId, QString sessionId)
{
    co_await services_.api->endSession(std::move(machineId), std::move(sessionId));
}

QCoro::Task<int> RelayMachinesClient::endAllSessions(std::optional<QString> machineId)
{
    const int ended = co_await services_.api->endAllSessions(std::move(machineId));
    co_return ended;
}

// The bound becomes the request's "to" value, and the page size is fixed, so a caller pages by
// passing a time.
QCoro::Task<RelayLogPage> RelayMachinesClient::log(QString machineId, std::optional<UtcTime> before)
{
    RelayLogPage page = co_await services_.api->log(std::move(machineId), kLogPageSize, before);
    co_return page;
}

QCoro::Task<QString> RelayMachinesClient::exportLogCsv(QString machineId)
{
    QString csv = co_await services_.api->logCsv(std::move(machineId));
    co_return csv;
}

QCoro::Task<std::vector<CliConfirmation>> RelayMachinesClient::pendingConfirmations()
{
    std::vector<CliConfirmation> list = co_await services_.api->confirmations();
    co_return list;
}

QCoro::Task<> RelayMachinesClient::approveConfirmation(QString confirmationId)
{
    co_await services_.api->approveConfirmation(std::move(confirmationId));
}

QCoro::Task<> RelayMachinesClient::denyConfirmation(QString confirmationId)
{
    co_await services_.api->denyConfirmation(std::move(confirmationId));
}

QCoro::Task<TelegramAlerts> RelayMachinesClient::telegram()
{
    const TelegramAlerts alerts = co_await services_.api->telegram();
    co_return alerts;
}

// The token goes on to the server and is not stored in this object or the vault.
QCoro::Task<TelegramAlerts> RelayMachinesClient::setTelegram(std::optional<QString> botToken, QString chatId)
{
    const TelegramAlerts alerts = co_await services_.api->putTelegram(std::move(botToken), std::move(chatId));
    co_return alerts;
}

QCoro::Task<> RelayMachinesClient::removeTelegram()
{
    co_await services_.api->deleteTelegram();
}

QCoro::Task<> RelayMachinesClient::testTelegram()
{
    co_await services_.api->testTelegram();
}

bool RelayMachinesClient::passkeyAvailable() const
{
    return services_.passkeys && services_.passkeys->available();
}

// Fetches a ticket with options, has the platform answer them, and returns the ticket and the
// credential together as the second factor. A platform that gives no credential leads to none and
// not to an error.
QCoro::Task<std::optional<CliPasskeyFactor>> RelayMachinesClient::passkeySecondFactor()
{
    const Json answer = co_await services_.api->passkeyOptions();
    const Json* ticket = json::find(answer, "ticket");
    const Json* options = json::find(answer, "options");
    if (ticket == nullptr || !ticket->is_string() || options == nullptr || !options->is_object()) {
        throw AccountException(AccountError::protocol, QStringLiteral("passkey options"));
    }
    const QString ticketText = jsonString(*ticket);
    const Json request = *options;
    // This pointer of its own keeps the platform alive if setPasskeyPlatform() replaces it while
    // authentication is suspended.
    const std::shared_ptr<PasskeyPlatform> platform = services_.passkeys;
    std::optional<Json> credential;
    try {
        credential = co_await platform->authenticate(request);
    } catch (const PasskeyPlatformException& e) {
        // The platform's code is kept behind a prefix, so a code of "timeout" would arrive as
        // "passkey_timeout".
        throw AccountException(QStringLiteral("passkey_") + e.code(), e.message());
    }
    if (!credential) {
        co_return std::nullopt;
    }
    co_return CliPasskeyFactor{ticketText, *credential};
}

// Without a configured verifier the answer is false, so a missing service does not pass for a
// correct password.
QCoro::Task<bool> RelayMachinesClient::verifyMasterPassword(QString password)
{
    if (!services_.verifyMasterPassword) {
        co_return false;
    }
    const bool ok = co_await services_.verifyMasterPassword(std::move(password));
    co_return ok;
}

// With a known policy the set is worked out afresh, so items can join or leave it. Without one it
// is limited to the ids the server already lists: their contents are renewed, but the machine
// gains nothing new.
CliCopyMap RelayMachinesClient::desiredOf(const CliMachineItem& item, const CliScopes& scopes,
                                          const QStringList& serverIds) const
{
    if (item.policyKnown) {
        return CliCopies::desired(lookup(), knownHosts(), item.machineId, services_.now(), item.policy, scopes);
    }
    QStringList ids = serverIds;
    ids.removeAll(VaultIds::cliPolicy(item.machineId));
    return CliCopies::sourcesOf(lookup(), ids);
}

// Returns true when a change was sent to the server; a forced write that only saves the record
// returns false. The order is plan, seal, upload, then save the stamps. If the upload fails the
// old stamps remain, so the next refresh finds the same work again.
QCoro::Task<bool> RelayMachinesClient::writeCopies(CliMachineItem item, CliScopes scopes, QStringList serverIds,
                                                   bool force)
{
    const CliCopyMap desired = desiredOf(item, scopes, serverIds);
    QStringList planIds = serverIds;
    if (!item.policyKnown) {
        // The policy copy of a machine without a known policy is neither rewritten nor dropped.
        planIds.removeAll(VaultIds::cliPolicy(item.machineId));
    }
    const CliCopyPlan plan = CliCopies::plan(desired, item.copies, planIds);

    const auto stored = services_.vault->byId<CliMachineItem>(item.id);
    // Matters only for a forced write with an empty plan, where it avoids saving an identical
    // record. A record that is absent from the vault counts as changed.
    const bool changed = !stored || stored->policy != item.policy || stored->policyKnown != item.policyKnown
                         || stored->name != item.name || stored->copies != plan.stamps;
    if (plan.isEmpty()) {
        if (force && changed) {
            VaultItem updated = stampedCopy(item, plan.stamps, services_.now());
            co_await services_.vault->upsert(std::move(updated));
        }
        co_return false;
    }

    SecretBytes key;
    {
        // Decoding is strict, so a stray character is an error and is not skipped, and the length
        // is checked as well. A damaged key therefore ends in cliKeyMissing before anything is
        // sealed or sent.
        const auto decoded =
            QByteArray::fromBase64Encoding(item.machineKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QByteArray bytes = decoded.decoded;
        if (!decoded || bytes.size() != CliMachineKey::machineKeyBytes) {
            wipe(bytes);
            throw VaultException(enumNameQ(RelayError::cliKeyMissing));
        }
        key = SecretBytes::fromByteArray(bytes);
        wipe(bytes);
    }
    Json sealed;
    try {
        sealed = sealCopies(key, item.machineId, plan.upload);
    } catch (...) {
        key.clear();
        throw;
    }
    // Cleared before the upload suspends the coroutine, so this buffer does not hold the key for
    // the length of a network request.
    key.clear();
    co_await services_.api->putItems(item.machineId, plan.deleteIds, std::move(sealed));
    // A rename, scope change or revoke may have been saved during the upload: the stored record
    // gets only the stamps and what the caller changed on purpose (a forced write's policy).
    const auto current = services_.vault->byId<CliMachineItem>(item.id);
    // The record was removed during the upload, and saving it now would bring it back. The upload
    // did take place, so the result is still true.
    if (!current) {
        co_return true;
    }
    CliMachineItem merged = *current;
    if (force) {
        CliMachineItemChanges owned;
        owned.policy = item.policy;
        owned.policyKnown = item.policyKnown;
        merged = merged.copyWith(owned);
    }
    VaultItem updated = stampedCopy(merged, plan.stamps, services_.now());
    co_await services_.vault->upsert(std::move(updated));
    co_return true;
}

QCoro::Task<int> RelayMachinesClient::refreshCopies()
{
    const int count = co_await refreshing_.join([this] { return runRefresh(); });
    co_return count;
}

// With a fresh cached list it first checks whether any machine needs work, and returns 0 without a
// request if none does. Otherwise it fetches the list and goes through the records again. The
// result counts machines whose copies were written, not single copies.
QCoro::Task<int> RelayMachinesClient::runRefresh()
{
    if (!unlocked()) {
        co_return 0;
    }
    const auto items = services_.vault->allOf<CliMachineItem>();
    if (items.empty()) {
        co_return 0;
    }
    if (listFresh() && cached_) {
        bool work = false;
        for (const auto& item : items) {
            const auto listed = std::find_if(cached_->begin(), cached_->end(),
                                             [&](const RelayMachine& m) { return m.id == item->machineId; });
            // A record missing from the cached list may belong to a revoked machine or to one
            // approved since; a new fetch has to decide, so this counts as work.
            if (listed == cached_->end()) {
                work = true;
                break;
            }
            const CliCopyMap desired = desiredOf(*item, listed->scopes, listed->itemIds);
            // One machine with something to write is enough, as the pass after the fetch covers
            // all of them.
            if (!CliCopies::plan(desired, item->copies).isEmpty()) {
                work = true;
                break;
            }
        }
        if (!work) {
            co_return 0;
        }
    }
    const std::vector<RelayMachine> list = co_await machines();
    int written = 0;
    const UtcTime now = services_.now();
    // The vault may have changed during the fetch: work from what it holds now.
    const auto current = unlocked() ? services_.vault->allOf<CliMachineItem>()
                                    : std::vector<std::shared_ptr<const CliMachineItem>>{};
    for (const auto& item : current) {
        const auto listed =
            std::find_if(list.begin(), list.end(), [&](const RelayMachine& m) { return m.id == item->machineId; });
        if (listed == list.end()) {
            // A machine the server no longer lists loses its record, except while
            // approveActivation() is still waiting for the server's answer.
            if (!approving_.contains(item->machineId)) {
                co_await services_.vault->remove(item->id);
            }
            continue;
        }
        // An expired machine keeps its record but gets no further copies.
        if (listed->expiredAt(now)) {
            continue;
        }
        const CliMachineItem copy = *item;
        const CliScopes scopes = listed->scopes;
        const QStringList ids = listed->itemIds;
        const bool wrote = co_await writeCopies(copy, scopes, ids);
        if (wrote) {
            ++written;
        }
    }
    // One sync serves all machines written in this run; a run that wrote no copies starts none.
    if (written > 0) {
        co_await quietSync();
    }
    co_return written;
}

} // namespace qm
