/*
 * Creates and checks item ids, and moves items whose ids are not UUIDs onto UUIDs. Derived ids
 * share one path: a prefixed name is hashed with the fixed namespace and cut to 16 bytes, so equal
 * inputs give equal ids. The migration first settles which item owns each new id and only then
 * rewrites ids and references, because an item may refer to one that comes later in the list.
 */
#include "vault/vault_ids.h"

#include "vault/codecs.h"

#include <QHash>

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <stdexcept>

namespace qm {

namespace {

using UuidBytes = std::array<unsigned char, 16>;

QString toText(const UuidBytes& b)
{
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(b.data()), 16).toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20, 12));
}

UuidBytes fromText(const QString& uuid)
{
    // The check must come first: fromHex skips characters that are not hex digits, and the copy
    // below relies on getting exactly 16 bytes.
    if (!VaultIds::isUuid(uuid)) {
        throw std::invalid_argument("not a UUID");
    }
    const QByteArray raw = QByteArray::fromHex(uuid.toLatin1().replace('-', QByteArray()));
    UuidBytes out{};
    std::copy(raw.begin(), raw.end(), out.begin());
    return out;
}

// The version goes into the high half of byte 6 and the variant into the top two bits of byte 8;
// the other bits stay. With version 5, 0xa7 in byte 6 becomes 0x57 and 0xff in byte 8 becomes
// 0xbf.
void setVersion(UuidBytes& b, unsigned char version)
{
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | (version << 4));
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
}

// Callers put a prefix of their own before the id, so one machineId gives different ids in
// cliMachine and cliPolicy. Changing a prefix changes the id computed for things that are already
// stored.
QString derived(const QString& name)
{
    return VaultIds::nameBased(VaultIds::idNamespace(), name.toUtf8());
}

// Members of an item's encoded data that may hold another item's id. A reference under a key not
// listed here keeps pointing to the old id after a migration.
const char* const kReferenceKeys[] = {"group_id", "identity_id", "ssh_key_id", "startup_snippet_id", "parent_id", "host_id"};

} // namespace

QString VaultIds::random()
{
    // sodium_init may be called repeatedly and returns 1 when already initialised, so only a
    // negative result is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
    UuidBytes b{};
    randombytes_buf(b.data(), b.size());
    setVersion(b, 4);
    return toText(b);
}

bool VaultIds::isUuid(const QString& text)
{
    return isVaultUuid(text);
}

QString VaultIds::nameBased(const QString& namespaceUuid, const QByteArray& name)
{
    const UuidBytes ns = fromText(namespaceUuid);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1
                    && EVP_DigestUpdate(ctx, ns.data(), ns.size()) == 1
                    && EVP_DigestUpdate(ctx, name.constData(), static_cast<std::size_t>(name.size())) == 1
                    && EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1;
    // Reached on success and failure alike; EVP_MD_CTX_free accepts null, so a failed allocation
    // needs no branch of its own.
    EVP_MD_CTX_free(ctx);
    if (!ok || length < 16) {
        throw std::runtime_error("SHA-1 failed");
    }
    UuidBytes b{};
    // SHA-1 yields 20 bytes, of which the first 16 are kept.
    std::copy_n(digest.begin(), 16, b.begin());
    setVersion(b, 5);
    return toText(b);
}

QString VaultIds::myDevicesGroupId()
{
    return derived(QStringLiteral("vault/group/my-devices"));
}

QString VaultIds::cliMachine(const QString& machineId)
{
    return derived(QStringLiteral("cli-machine/") + machineId);
}

QString VaultIds::cliPolicy(const QString& machineId)
{
    return derived(QStringLiteral("cli-policy/") + machineId);
}

QString VaultIds::deviceKey(const QString& deviceId)
{
    return derived(QStringLiteral("device-key/") + deviceId);
}

QString VaultIds::devicePresence(const QString& deviceId, const QString& hostId)
{
    // The host precedes the device in the name, the reverse of the parameter order. Swapping them
    // would give different ids.
    return derived(QStringLiteral("device-presence/") + hostId + QLatin1Char('/') + deviceId);
}

QString VaultIds::replacementFor(VaultItemType type, const QString& oldId)
{
    if (type == VaultItemType::settings) {
        return settingsId();
    }
    return derived(QStringLiteral("legacy/") + VaultItemCodec::typeName(type) + QLatin1Char('/') + oldId);
}

IdRemapResult VaultIdMigration::remap(const std::vector<VaultItem>& items)
{
    // Index of the item holding each taken id.
    QHash<QString, std::size_t> taken;
    // Items that already have a UUID claim it before any old id is replaced, so the contest below
    // does not depend on where they stand in the list.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (VaultIds::isUuid(itemId(items[i]))) {
            taken.insert(itemId(items[i]), i);
        }
    }

    IdRemapResult result;
    std::vector<bool> dropped(items.size(), false);
    bool anyDropped = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString& oldId = itemId(items[i]);
        if (VaultIds::isUuid(oldId)) {
            continue;
        }
        const QString newId = VaultIds::replacementFor(itemType(items[i]), oldId);
        const auto holder = taken.constFind(newId);
        // Recorded whether this item wins its new id or loses to a newer item already there
        // (migrated by another device): references to the old id must lead to the survivor.
        result.idMap[oldId] = newId;
        // The holder loses only when it is strictly older: with times 10 and 12 the holder is
        // dropped, with 10 and 10 this item is. The winner's index replaces the holder's, so a
        // third contender is compared with the winner.
        if (holder == taken.constEnd() || itemUpdatedAt(items[*holder]) < itemUpdatedAt(items[i])) {
            if (holder != taken.constEnd()) {
                dropped[*holder] = true;
                anyDropped = true;
            }
            taken.insert(newId, i);
        } else {
            dropped[i] = true;
            anyDropped = true;
        }
    }

    if (result.idMap.empty() && !anyDropped) {
        result.items = items;
        return result;
    }

    for (std::size_t i = 0; i < items.size(); ++i) {
        if (dropped[i]) {
            continue;
        }
        const VaultItem& item = items[i];
        const QString& oldId = itemId(item);
        const auto mapped = result.idMap.find(oldId);
        const QString newId = mapped != result.idMap.end() ? mapped->second : oldId;
        // Items that keep their id are encoded too, since they may refer to one that was replaced.
        Json data = VaultItemCodec::encodeData(item);
        bool referenceReplaced = false;
        for (const char* key : kReferenceKeys) {
            const auto it = data.find(key);
            if (it == data.end() || !it->is_string()) {
                continue;
            }
            const auto target = result.idMap.find(jsonString(*it));
            if (target != result.idMap.end()) {
                *it = target->second;
                referenceReplaced = true;
            }
        }
        // A rewritten item keeps its update time, so the migration does not make it look newer
        // than it is. An untouched item is copied without being decoded again.
        if (newId != oldId || referenceReplaced) {
            result.items.push_back(VaultItemCodec::decodeData(itemType(item), newId, itemUpdatedAt(item), data));
            result.changed.insert(newId);
        } else {
            result.items.push_back(item);
        }
    }
    return result;
}

} // namespace qm
