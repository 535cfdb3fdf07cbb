#include "core/security_notifications.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace SecurityNotifications;
using Category = SecurityNotificationCategory;

TEST(SecurityNotifications, CategoriesCarryTheirNativeIdsAndActions)
{
    EXPECT_EQ(nativeCategoryId(Category::approval), QStringLiteral("QUILLMERE_APPROVAL"));
    EXPECT_EQ(nativeCategoryId(Category::decision), QStringLiteral("QUILLMERE_DECISION"));
    EXPECT_EQ(nativeCategoryId(Category::info), QStringLiteral("QUILLMERE_INFO"));
    EXPECT_EQ(actions(Category::approval), (QStringList{QStringLiteral("approve"), QStringLiteral("deny")}));
    EXPECT_EQ(actions(Category::decision), (QStringList{QStringLiteral("was_me"), QStringLiteral("not_me")}));
    EXPECT_EQ(actions(Category::info), QStringList{QStringLiteral("seen")});
}

TEST(SecurityNotifications, EventTypesAndServerCategories)
{
    EXPECT_EQ(forEventType(QStringLiteral("cli_confirmation_requested")), Category::approval);
    EXPECT_EQ(forEventType(QStringLiteral("new_device")), Category::decision);
    EXPECT_EQ(forEventType(QStringLiteral("apple_linked")), Category::decision);
    EXPECT_EQ(forEventType(QStringLiteral("device_revoked")), Category::info);

    EXPECT_EQ(fromServer(QStringLiteral(" Quillmere_DECISION")), Category::decision);
    EXPECT_EQ(fromServer(QStringLiteral("approval")), Category::approval);
    EXPECT_EQ(fromServer(QStringLiteral("QUILLMERE_APPROVAL ")), Category::approval);
    EXPECT_EQ(fromServer(QStringLiteral("urgent")), Category::info);
    EXPECT_EQ(fromServer(std::nullopt), Category::info);
}

TEST(SecurityNotifications, ActionsFromTheOperatingSystem)
{
    EXPECT_EQ(actionFromNative(QStringLiteral(" QUILLMERE_WAS_ME ")), QStringLiteral("was_me"));
    EXPECT_EQ(actionFromNative(QStringLiteral("Approve")), QStringLiteral("approve"));
    EXPECT_EQ(actionFromNative(QStringLiteral("quillmere_seen")), QStringLiteral("seen"));
    EXPECT_EQ(actionFromNative(QStringLiteral("QUILLMERE_OPEN")), std::nullopt);
    EXPECT_EQ(actionFromNative(QString()), std::nullopt);
    EXPECT_EQ(actionFromNative(std::nullopt), std::nullopt);
}

// FNV-1a over UTF-16 code units, reduced to 31 bits, computed independently.
qint32 referenceId(const QString& text)
{
    quint32 hash = 2166136261u;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 16777619u; // modulo 2^32; the low 31 bits are what counts
    }
    hash &= 0x7fffffffu;
    return hash == 0 ? 1 : static_cast<qint32>(hash);
}

TEST(SecurityNotifications, NotificationIdsAreStable31BitHashes)
{
    for (const auto& text : {QStringLiteral("event-1"), QStringLiteral("cli:3f2a"), QStringLiteral("Ünïcödé 🔑"),
                             QStringLiteral("a")}) {
        const qint32 id = notificationIdFor(text);
        EXPECT_EQ(id, referenceId(text)) << text.toStdString();
        EXPECT_GT(id, 0);
    }
    // The published 32-bit FNV-1a of "a" is 0xe40c292c.
    EXPECT_EQ(notificationIdFor(QStringLiteral("a")), 0xe40c292c & 0x7fffffff);
    // The empty text is reduced like every other value.
    EXPECT_EQ(notificationIdFor(QString()), 18652613);
}

} // namespace
} // namespace qm
