/*
 * Maps event types and server categories to a notification category, a category to its actions,
 * and native action ids back to plain action names. An event type or category that is not
 * recognised ends as info, while an unrecognised action gives no value. Both parsers accept names
 * with or without the shared native prefix, in either case.
 */
#include "core/security_notifications.h"

namespace qm::SecurityNotifications {

namespace {

// Must stay upper case, because actionFromNative compares it with an upper-cased id.
const QString kNativePrefix = QStringLiteral("QUILLMERE_");

} // namespace

QString nativeCategoryId(SecurityNotificationCategory category)
{
    return kNativePrefix + enumNameQ(category).toUpper();
}

const QStringList& actions(SecurityNotificationCategory category)
{
    static const QStringList approval = {QStringLiteral("approve"), QStringLiteral("deny")};
    static const QStringList decision = {QStringLiteral("was_me"), QStringLiteral("not_me")};
    static const QStringList info = {QStringLiteral("seen")};
    // There is no default: info leaves the switch and shares the final return with any value
    // outside the enumerators.
    switch (category) {
    case SecurityNotificationCategory::approval:
        return approval;
    case SecurityNotificationCategory::decision:
        return decision;
    case SecurityNotificationCategory::info:
        break;
    }
    return info;
}

SecurityNotificationCategory forEventType(const QString& eventType)
{
    static const QStringList decisions = {
        QStringLiteral("new_device"),         QStringLiteral("new_country"),          QStringLiteral("web_login"),
        QStringLiteral("admin_web_login"),    QStringLiteral("passkey_added"),        QStringLiteral("cli_machine_activated"),
        QStringLiteral("password_changed"),   QStringLiteral("totp_enabled"),         QStringLiteral("totp_disabled"),
        QStringLiteral("recovery_key_rotated"), QStringLiteral("google_linked"),      QStringLiteral("apple_linked"),
    };
    if (eventType == QStringLiteral("cli_confirmation_requested")) {
        return SecurityNotificationCategory::approval;
    }
    return decisions.contains(eventType) ? SecurityNotificationCategory::decision : SecurityNotificationCategory::info;
}

SecurityNotificationCategory fromServer(const std::optional<QString>& category)
{
    if (!category) {
        return SecurityNotificationCategory::info;
    }
    const QString name = category->trimmed().toLower();
    // Info needs no candidate, since whatever fails to match ends there anyway.
    for (const auto candidate : {SecurityNotificationCategory::approval, SecurityNotificationCategory::decision}) {
        if (name == enumNameQ(candidate) || name == nativeCategoryId(candidate).toLower()) {
            return candidate;
        }
    }
    return SecurityNotificationCategory::info;
}

std::optional<QString> actionFromNative(const std::optional<QString>& actionId)
{
    if (!actionId || actionId->isEmpty()) {
        return std::nullopt;
    }
    QString action = actionId->trimmed();
    // "QUILLMERE_WAS_ME" loses its first 10 characters and is then lowered to "was_me", which the
    // decision list contains.
    if (action.toUpper().startsWith(kNativePrefix)) {
        action = action.mid(kNativePrefix.size());
    }
    action = action.toLower();
    for (const auto category : {SecurityNotificationCategory::approval, SecurityNotificationCategory::decision,
                                SecurityNotificationCategory::info}) {
        if (actions(category).contains(action)) {
            return action;
        }
    }
    return std::nullopt;
}

// The id depends on the text alone, so equal texts give equal ids; different texts can still
// collide.
qint32 notificationIdFor(const QString& text)
{
    constexpr quint64 kOffsetBasis = 2166136261u;
    constexpr quint64 kPrime = 16777619u;
    constexpr quint64 kModulus = quint64{1} << 31;
    // The empty text is reduced too, so every id fits a signed 32-bit notification id.
    quint64 hash = kOffsetBasis % kModulus;
    for (const QChar c : text) {
        // The modulus keeps the hash below 2^31 and the prime is below 2^25, so the product stays
        // under 2^56 and cannot overflow 64 bits.
        hash = ((hash ^ c.unicode()) * kPrime) % kModulus;
    }
    // Zero is replaced by 1, so ids run from 1 to 2147483647.
    return hash == 0 ? 1 : static_cast<qint32>(hash);
}

} // namespace qm::SecurityNotifications
