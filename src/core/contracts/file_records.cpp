#include "core/contracts/file_records.h"

#include "core/coded_exception.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {


Json TrashItem::toJson() const
{
    Json record = Json::object();
    record["id"] = id;
    record["name"] = name;
    record["original_path"] = originalPath ? Json(*originalPath) : Json(nullptr);
    record["trashed_at"] = formatIsoUtc(trashedAt);
    record["size"] = size;
    record["kind"] = std::string(enumName(kind));
    if (mode) {
        record["mode"] = *mode;
    }
    return record;
}

std::optional<TrashItem> TrashItem::fromJson(const Json& record)
{
    if (!record.is_object() || !record.contains("id") || !record["id"].is_string() || record["id"].get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    TrashItem item;
    item.id = jsonString(record["id"]);
    const auto text = [&](const char* key) -> std::optional<QString> {
        if (record.contains(key) && record[key].is_string()) {
            return jsonString(record[key]);
        }
        return std::nullopt;
    };
    const auto integer = [&](const char* key) -> std::optional<qint64> {
        if (record.contains(key) && record[key].is_number_integer()) {
            return record[key].get<qint64>();
        }
        return std::nullopt;
    };
    item.kind = enumFromName<TrashKind>(text("kind").value_or(QString())).value_or(TrashKind::file);
    item.name = text("name").value_or(TrashItem::nameOfId(item.id));
    item.originalPath = text("original_path");
    std::optional<UtcTime> at;
    if (const std::optional<QString> written = text("trashed_at")) {
        at = parseIsoTime(*written);
    }
    item.trashedAt = at.value_or(TrashItem::timeOfId(item.id).value_or(epochUtc()));
    item.size = quint64(std::max<qint64>(0, integer("size").value_or(0)));
    if (const std::optional<qint64> mode = integer("mode")) {
        item.mode = quint32(*mode);
    }
    return item;
}

TrashUnavailable::TrashUnavailable(QString path, std::exception_ptr cause, QString causeText)
    : path_(std::move(path)), cause_(std::move(cause)), causeText_(std::move(causeText)),
      what_(toString().toStdString())
{
}

QString TrashUnavailable::toString() const
{
    return QStringLiteral("TrashUnavailable(") + path_ + QStringLiteral("): ") + causeText_;
}

QString TrashItem::nameOfId(const QString& id)
{
    const qsizetype dash = id.indexOf(QLatin1Char('-'));
    if (dash <= 0 || dash == id.size() - 1) {
        return id;
    }
    return id.mid(dash + 1);
}

std::optional<UtcTime> TrashItem::timeOfId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})T(\\d{2})(\\d{2})(\\d{2})(\\d{3})-"));
    const QRegularExpressionMatch m = pattern.match(id);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const auto field = [&](int group) { return m.captured(group).toInt(); };
    // Fields out of range roll over into the next unit.
    const year_month first = year(field(1)) / January + months(field(2) - 1);
    const sys_days start = sys_days(first / 1) + days(field(3) - 1);
    return UtcTime(start + hours(field(4)) + minutes(field(5)) + seconds(field(6)) + milliseconds(field(7)));
}

QString IndentStyle::toString() const
{
    return tabs ? QStringLiteral("tabs") : QStringLiteral("spaces") + QString::number(width);
}

RemoteStamp RemoteStamp::of(const SftpEntry& entry)
{
    return RemoteStamp{entry.size, entry.modified};
}

bool RemoteStamp::matches(const SftpEntry& entry) const
{
    if (modified && entry.modified && *modified != *entry.modified) {
        return false;
    }
    if (!size) {
        return true;
    }
    return !(entry.size && *entry.size != *size);
}

QString RemoteDocument::name() const
{
    return SftpPaths::baseName(path);
}

RemoteDocument RemoteDocument::copyWith(QString newPath, std::optional<QString> newText,
                                        std::optional<QString> newLanguage, std::optional<RemoteStamp> newStamp,
                                        std::optional<quint32> newMode) const
{
    RemoteDocument copy = *this;
    copy.path = std::move(newPath);
    if (newText) {
        copy.text = std::move(*newText);
    }
    if (newLanguage) {
        copy.language = std::move(*newLanguage);
    }
    if (newStamp) {
        copy.stamp = *newStamp;
    }
    if (newMode) {
        copy.mode = newMode;
    }
    copy.readOnlyReason = ReadOnlyReason::none;
    return copy;
}

} // namespace qm
