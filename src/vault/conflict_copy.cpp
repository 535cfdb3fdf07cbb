/*
 * Hashes the original id with the losing blob into a repeatable id, then decodes the losing
 * envelope under it, turning a decoding failure into none.
 */
#include "vault/conflict_copy.h"

#include "core/contracts/json_fields.h"
#include "vault/codecs.h"

#include <QCryptographicHash>
#include <QUuid>

#include <exception>

namespace qm {

QString ConflictCopies::copyId(const QString& id, const std::optional<QString>& losingBlob)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A change to this prefix, the separator or the order gives new ids, so a version already kept
    // would be kept again.
    hash.addData(QByteArrayLiteral("quillmere/conflict-copy\n"));
    hash.addData(id.toUtf8());
    // Without the separator, id "ab" with blob "c" would hash like id "a" with blob "bc".
    hash.addData(QByteArrayLiteral("\n"));
    hash.addData(losingBlob.value_or(QString()).toUtf8());
    QByteArray bytes = hash.result().left(16);
    // Marks UUID version 8 here and the variant below: 0x5c becomes 0x8c, then 0xff becomes 0xbf.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x80);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

std::optional<VaultItem> ConflictCopies::copyOf(const QString& id, const std::optional<QString>& losingBlob,
                                                const Json& envelope, const QString& suffix)
{
    const std::optional<QString> typeName = json::text(envelope, "type");
    const std::optional<VaultItemType> type = typeName ? VaultItemCodec::typeFromName(*typeName) : std::nullopt;
    if (!type || *type == VaultItemType::settings || *type == VaultItemType::knownHost
        || *type == VaultItemType::liveSession) {
        return std::nullopt;
    }
    const QString newId = copyId(id, losingBlob);
    try {
        const VaultItem item = VaultItemCodec::decode(newId, envelope);
        const std::optional<QString> label = VaultItemCodec::labelOf(item);
        // Kinds without a label get no suffix, only the new id.
        return VaultItemCopies::withIdAndLabel(item, newId, label ? std::optional<QString>(*label + suffix) : std::nullopt);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace qm
