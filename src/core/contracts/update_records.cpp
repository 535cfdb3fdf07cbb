/*
 * Turns loosely typed JSON about releases into checked records and decides from version numbers
 * alone whether an update is offered or required. A release is rejected only when its version does
 * not parse; a bad optional field is left empty and the rest is kept. ReleaseCheck::fromJson
 * builds its records through ReleaseInfo::fromJson, then compares them with the running version
 * through SemVer::isOlder, where anything unparsable counts as not older. The snooze makes a round
 * trip through JSON text, and damaged text reads back as no snooze.
 */
#include "core/contracts/update_records.h"

#include "core/release_notes.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace qm::selfupdate {

namespace {

// An absent key and a value of another type look the same to the caller; an empty string still
// counts as a value.
std::optional<QString> textAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return jsonString(*it);
}

} // namespace

std::optional<SemVer> SemVer::tryParse(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    // Six digits at most keep each number within an int, so toInt cannot overflow. The suffix is
    // matched but not captured: "1.4.0-beta.2" gives 1.4.0 and is therefore neither older nor
    // newer than "1.4.0".
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{1,6})\\.([0-9]{1,6})\\.([0-9]{1,6})(?:[-+][0-9A-Za-z.+-]*)?$"));
    const auto match = pattern.match(text->trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return SemVer{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

bool SemVer::isOlder(const std::optional<QString>& a, const std::optional<QString>& b)
{
    const auto left = tryParse(a);
    const auto right = tryParse(b);
    // Fields compare as numbers in declaration order, so 1.9.0 is older than 1.10.0, which a text
    // comparison would reverse. False can also mean that a side did not parse, so it does not
    // prove that a is current.
    return left && right && *left < *right;
}

QString SemVer::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

QString buildLabel(const QString& version, const std::optional<QString>& buildToken)
{
    const QString token = buildToken.value_or(QString()).trimmed();
    return token.isEmpty() ? version : version + QStringLiteral(" \u00b7 ") + token;
}

std::optional<ReleaseInfo> ReleaseInfo::fromJson(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto version = textAt(value, "version");
    // tryParse refuses an absent version too, so the dereference below has a value. The text is
    // stored as sent, suffix included.
    if (!SemVer::tryParse(version)) {
        return std::nullopt;
    }
    ReleaseInfo release;
    release.version = *version;
    if (const auto notes = value.find("notes"); notes != value.end() && notes->is_object()) {
        for (const auto& [key, text] : notes->items()) {
            if (!text.is_string() || jsonString(text).trimmed().isEmpty()) {
                continue;
            }
            const QString lowered = QString::fromStdString(key).toLower();
            const QString kept = jsonString(text);
            // A second spelling of a key, such as "FR" after "fr", replaces the text but keeps the
            // position of the first.
            auto same = std::find_if(release.notes.begin(), release.notes.end(),
                                     [&](const auto& entry) { return entry.first == lowered; });
            if (same != release.notes.end()) {
                same->second = kept;
            } else {
                release.notes.emplace_back(lowered, kept);
            }
        }
        // These lookups are case-sensitive, so "FR" fills notes but not legacyFr.
        release.legacyFr = textAt(*notes, "fr").value_or(QString());
        release.legacyEn = textAt(*notes, "en").value_or(QString());
    }
    if (const auto url = textAt(value, "url")) {
        const QUrl parsed(*url, QUrl::StrictMode);
        if (parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty()) {
            release.url = *url;
        }
    }
    if (const auto build = value.find("build"); build != value.end() && build->is_number_integer()) {
        release.build = build->get<qint64>();
    }
    static const QRegularExpression tokenPattern(QStringLiteral("^b[0-9a-z]{4}$"));
    if (const auto token = textAt(value, "build_token"); token && tokenPattern.match(*token).hasMatch()) {
        release.buildToken = *token;
    }
    static const QRegularExpression shaPattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (const auto sha = textAt(value, "sha256"); sha && shaPattern.match(*sha).hasMatch()) {
        // One letter case lets the defaulted equality treat the same digest as equal however it
        // was written.
        release.sha256 = sha->toLower();
    }
    if (const auto size = value.find("size"); size != value.end() && size->is_number_integer()) {
        // An unsigned value above the qint64 maximum is capped before the cast, which would
        // otherwise turn it negative: 9223372036854775808 becomes 9223372036854775807.
        const auto bytes = size->is_number_unsigned() ? static_cast<qint64>(std::min<std::uint64_t>(
                                                            size->get<std::uint64_t>(), std::numeric_limits<qint64>::max()))
                                                      : size->get<qint64>();
        // Zero or a negative size leaves the field empty, and hasInstallFields is then false.
        if (bytes >= 1) {
            release.size = bytes;
        }
    }
    if (const auto signature = textAt(value, "ed_signature"); signature && !signature->isEmpty()) {
        release.edSignature = *signature;
    }
    return release;
}

QMap<QString, QString> ReleaseInfo::allNotes() const
{
    QMap<QString, QString> out;
    for (const auto& [key, text] : notes) {
        if (!text.trimmed().isEmpty()) {
            out.insert(key, text.trimmed());
        }
    }
    // The legacy texts go in last, so an exact "fr" or "en" key wins over another spelling of it
    // in notes. Blank ones are skipped and leave the entry from notes in place.
    if (!legacyFr.trimmed().isEmpty()) {
        out.insert(QStringLiteral("fr"), legacyFr.trimmed());
    }
    if (!legacyEn.trimmed().isEmpty()) {
        out.insert(QStringLiteral("en"), legacyEn.trimmed());
    }
    return out;
}

QString ReleaseInfo::notesFor(const QString& language) const
{
    return pickNotes(allNotes(), language);
}

ReleaseCheck ReleaseCheck::fromJson(const Json& object, const QString& runningVersion)
{
    ReleaseCheck check;
    // A reply that is not an object yields the defaults: no release, no update, nothing required.
    if (!object.is_object()) {
        return check;
    }
    if (const auto latest = object.find("latest"); latest != object.end()) {
        check.latest = ReleaseInfo::fromJson(*latest);
    }
    if (const auto current = object.find("current"); current != object.end()) {
        check.current = ReleaseInfo::fromJson(*current);
    }
    check.minimumSupported = textAt(object, "minimum_supported");
    // The server may suppress an offer or a requirement but never create one the versions do not
    // justify.
    const auto exactlyFalse = [&](const char* key) {
        // Only a JSON false suppresses. A missing key, null, 0 or the string "false" leaves the
        // decision to the versions.
        const auto it = object.find(key);
        return it != object.end() && it->is_boolean() && !it->get<bool>();
    };
    // With 1.4.0 running and 1.5.0 latest this is true unless the server says false; with 1.4.0
    // latest it stays false even if the server sends true.
    check.updateAvailable = check.latest && SemVer::isOlder(runningVersion, check.latest->version) &&
                            !exactlyFalse("update_available");
    // Independent of latest: a minimum of 1.4.1 makes 1.4.0 required even when no release was
    // accepted. Running exactly the minimum is enough.
    check.required = SemVer::isOlder(runningVersion, check.minimumSupported) && !exactlyFalse("required");
    return check;
}

bool whatsNewDue(const std::optional<QString>& lastSeen, const QString& runningVersion)
{
    return lastSeen && SemVer::isOlder(*lastSeen, runningVersion);
}

QString UpdateSnooze::encode() const
{
    Json object = Json::object();
    object["version"] = version;
    // UTC puts a "Z" in the text. A local time would be written without an offset and read back as
    // another instant after a time zone change.
    object["until"] = until.toUTC().toString(Qt::ISODateWithMs);
    return QString::fromUtf8(dumpJson(object));
}

std::optional<UpdateSnooze> UpdateSnooze::decode(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const auto json = tryParseJson(text->toUtf8());
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const auto version = textAt(*json, "version");
    const auto until = json->find("until");
    if (!version || until == json->end()) {
        return std::nullopt;
    }
    // A value that is not a string is tried as its JSON text; null becomes "null", fails to parse
    // as a date and ends as no snooze.
    const QString untilText = until->is_string() ? jsonString(*until) : QString::fromUtf8(dumpJson(*until));
    const QDateTime parsed = QDateTime::fromString(untilText, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return UpdateSnooze{*version, parsed.toUTC()};
}

int UpdateInstallState::percent() const
{
    // Covers an expected size not known yet and keeps the division below from dividing by zero.
    if (expected <= 0) {
        return 0;
    }
    // Division truncates, so 999 of 1000 bytes shows 99, and 100 appears only once everything has
    // arrived. Extra bytes stay at 100.
    return static_cast<int>(std::clamp<qint64>(received * 100 / expected, 0, 100));
}

const AppBuildInfo& AppBuildInfo::compiled()
{
    // Built once, on the first call; the returned reference stays valid until the program exits.
    static const AppBuildInfo info{QStringLiteral(QM_VERSION), QStringLiteral("linux"), StoreChannels::current(),
                                   QStringLiteral(QM_BUILD_TOKEN), QStringLiteral(QM_RELEASE_CHANNEL)};
    return info;
}

} // namespace qm::selfupdate
