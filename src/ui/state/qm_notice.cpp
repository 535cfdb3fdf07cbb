/*
 * Copies a notice with chosen fields replaced and converts notices to and from their JSON form.
 * The writer leaves out fields that hold their defaults, and the reader puts those defaults back,
 * so the two must change together. Reading is strict about what identifies a notice and about the
 * shape of its arguments, where a mismatch yields none, and lenient about the rest, where a bad
 * value falls back to a default.
 */
#include "ui/state/qm_notice.h"

#include "ui/state/notifications.h"

#include <limits>

namespace qm {

QmNotice QmNotice::copyWith(const Changes& changes) const
{
    QmNotice next = *this;
    if (changes.args) {
        next.args = *changes.args;
    }
    // An empty optional means "leave as is", so a detail can be replaced here but not removed.
    if (changes.detail) {
        next.detail = changes.detail;
    }
    if (changes.createdAt) {
        next.createdAt = *changes.createdAt;
    }
    if (changes.count) {
        next.count = *changes.count;
    }
    if (changes.readAt) {
        next.readAt = changes.readAt;
    }
    // Applied after readAt, so clearRead wins when a change sets both.
    if (changes.clearRead) {
        next.readAt.reset();
    }
    return next;
}

Json noticeToJson(const QmNotice& notice)
{
    Json json = Json::object();
    json["id"] = notice.id;
    json["kind"] = enumNameQ(notice.kind);
    json["code"] = notice.code;
    if (!notice.args.isEmpty()) {
        Json map = Json::object();
        for (auto it = notice.args.cbegin(); it != notice.args.cend(); ++it) {
            map[it.key().toStdString()] = it.value();
        }
        json["args"] = std::move(map);
    }
    if (notice.detail) {
        json["detail"] = *notice.detail;
    }
    json["at"] = formatIsoUtc(notice.createdAt);
    if (notice.readAt) {
        json["read"] = formatIsoUtc(*notice.readAt);
    }
    if (notice.count != 1) {
        json["count"] = notice.count;
    }
    if (notice.action) {
        json["action"] = enumNameQ(*notice.action);
    }
    return json;
}

namespace {

std::optional<QString> textAt(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        return std::nullopt;
    }
    return jsonString(*it);
}

// A value that is not a text keeps its JSON text form ("3", "true").
QString asText(const Json& value)
{
    return value.is_string() ? jsonString(value) : QString::fromStdString(value.dump());
}

} // namespace

std::optional<QmNotice> noticeFromJson(const Json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto id = textAt(json, "id");
    const auto code = textAt(json, "code");
    const auto at = textAt(json, "at");
    if (!id || !code || !at) {
        return std::nullopt;
    }
    const auto createdAt = parseIsoTime(*at);
    if (!createdAt) {
        return std::nullopt;
    }
    QmNotice notice;
    notice.id = *id;
    notice.code = *code;
    notice.createdAt = *createdAt;
    if (const auto kind = textAt(json, "kind")) {
        // A kind name that is not known reads as info, so the notice is kept.
        notice.kind = enumFromName<QmNoticeKind>(*kind).value_or(QmNoticeKind::info);
    }
    if (const auto args = json.find("args"); args != json.end() && !args->is_null()) {
        if (!args->is_object()) {
            return std::nullopt;
        }
        for (auto it = args->begin(); it != args->end(); ++it) {
            notice.args.insert(QString::fromStdString(it.key()), asText(it.value()));
        }
    }
    notice.detail = textAt(json, "detail");
    if (const auto read = textAt(json, "read")) {
        // A read time that does not parse leaves the notice unread instead of rejecting it.
        notice.readAt = parseIsoTime(*read);
    }
    if (const auto count = json.find("count"); count != json.end() && count->is_number_integer()) {
        const auto value = count->get<long long>();
        // Checked as long long before narrowing: 0 or 3000000000 does not fit the range 1 to
        // 2147483647 and becomes 1.
        notice.count = value >= 1 && value <= std::numeric_limits<int>::max() ? static_cast<int>(value) : 1;
    }
    if (const auto action = textAt(json, "action")) {
        // An unknown action name leaves the notice without an action.
        notice.action = enumFromName<QmNoticeAction>(*action);
    }
    return notice;
}

} // namespace qm
