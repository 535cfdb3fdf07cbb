/*
 * Converts one vault row to and from its JSON object and formats it as text. Reading throws
 * VaultException "corrupted" for a bad id, revision or blob; both revisions go through one helper
 * that supplies a default.
 */
#include "vault/stored_item.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/json_numbers.h"

namespace qm {

namespace {

[[noreturn]] void wrongType(const char* what)
{
    throw VaultException(VaultError::corrupted, QLatin1String(what));
}

qint64 revisionField(const Json& json, const char* key)
{
    // A missing or null revision reads as 0, the value of a row the server has not seen, so only a
    // present value that yields no integer is an error.
    const Json* v = json::find(json, key);
    if (v == nullptr || v->is_null()) {
        return 0;
    }
    const auto value = jsonIntegerPart(*v);
    if (!value) {
        wrongType("stored item revision is not a number");
    }
    return *value;
}

} // namespace

Json StoredItem::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["revision"] = revision;
    json["base_revision"] = baseRevision;
    json["deleted"] = deleted;
    json["dirty"] = dirty;
    json["blob"] = blob ? Json(*blob) : Json(nullptr);
    return json;
}

StoredItem StoredItem::fromJson(const Json& json)
{
    if (!json.is_object()) {
        wrongType("stored item is not an object");
    }
    StoredItem item;
    const auto id = json.find("id");
    // Unlike the other members, the id has no default: a missing one fails just like one that is
    // not text.
    if (id == json.end() || !id->is_string()) {
        wrongType("stored item id is not text");
    }
    item.id = jsonString(*id);
    item.revision = revisionField(json, "revision");
    item.baseRevision = revisionField(json, "base_revision");
    item.deleted = json::trueOnly(json, "deleted");
    item.dirty = json::trueOnly(json, "dirty");
    const auto blob = json.find("blob");
    // An absent blob and an explicit null both leave the optional empty, so the null that toJson
    // writes for a tombstone reads back unchanged.
    if (blob != json.end() && !blob->is_null()) {
        if (!blob->is_string()) {
            wrongType("stored item blob is not text");
        }
        item.blob = jsonString(*blob);
    }
    return item;
}

QString StoredItem::toString() const
{
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // One pass over the pattern: an id holding "%2" must not be substituted into.
    return QStringLiteral("StoredItem(%1, rev=%2, base=%3, deleted=%4, dirty=%5)")
        .arg(id, QString::number(revision), QString::number(baseRevision), flag(deleted), flag(dirty));
}

} // namespace qm
