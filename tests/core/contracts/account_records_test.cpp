#include "core/contracts/account_records.h"

#include <QSet>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

Json J(const char* text)
{
    return parseJson(QByteArray(text));
}

const UtcTime kNow = fromMillisSinceEpoch(1'800'000'000'000);

TEST(SecurityEvent, ReadsDefaultsFromAnIdAlone)
{
    const SecurityEvent e = SecurityEvent::fromJson(J(R"({"id":"e1"})"), kNow);
    EXPECT_EQ(e.id, QStringLiteral("e1"));
    EXPECT_EQ(e.type, QString());
    EXPECT_EQ(e.category, QStringLiteral("info"));
    EXPECT_EQ(e.status, QStringLiteral("seen"));
    EXPECT_TRUE(e.actions.isEmpty());
    EXPECT_EQ(e.at, kNow);
    EXPECT_EQ(e.flag, QString());
    EXPECT_FALSE(e.confirmation);
    EXPECT_FALSE(e.device);
    EXPECT_FALSE(e.pending());
}

TEST(SecurityEvent, ReadsAFullEvent)
{
    const SecurityEvent e = SecurityEvent::fromJson(J(R"({
        "id":"e2","type":"cli_confirmation_requested","category":"approval","status":"pending",
        "actions":["approve",1,true,null],"at":"2026-03-01T10:00:00+02:00","actor":"ci-box","flag":"🇩🇪",
        "decided_at":"nonsense","machine_id":"m1","web_url":"https://example.invalid/e2",
        "confirmation":{"id":"c1","machine":{"id":"m1","name":"build"},"command":"make","expires_at":"2026-03-01T08:05:00Z",
                        "host_id":"h1","reason":"destructive","tool":"run","created_at":null},
        "device":{"id":"d1","name":"laptop","revoked":"yes"}})"),
                                                    kNow);
    EXPECT_TRUE(e.pending());
    EXPECT_TRUE(e.isApproval());
    EXPECT_FALSE(e.isDecision());
    EXPECT_EQ(e.actions, (QStringList{QStringLiteral("approve"), QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("null")}));
    EXPECT_EQ(formatIsoUtc(e.at), QStringLiteral("2026-03-01T08:00:00.000Z"));
    EXPECT_EQ(e.decidedAt, std::nullopt);
    ASSERT_TRUE(e.confirmation);
    EXPECT_EQ(e.confirmation->machineName, QStringLiteral("build"));
    EXPECT_EQ(e.confirmation->command, QStringLiteral("make"));
    EXPECT_EQ(formatIsoUtc(e.confirmation->expiresAt), QStringLiteral("2026-03-01T08:05:00.000Z"));
    EXPECT_EQ(e.confirmation->reason, QStringLiteral("destructive"));
    ASSERT_TRUE(e.device);
    EXPECT_EQ(e.device->name, QStringLiteral("laptop"));
    EXPECT_FALSE(e.device->revoked);

    const SecurityEvent decided = e.copyWith({.status = QStringLiteral("seen"), .decidedBy = QStringLiteral("me")});
    EXPECT_FALSE(decided.pending());
    EXPECT_EQ(decided.decidedBy, QStringLiteral("me"));
    EXPECT_EQ(decided.actor, e.actor);
}

TEST(SecurityEvent, Confirmations)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<QString> machineName; // none: no confirmation
    };
    const std::vector<Case> cases = {
        {"machine name from the actor", R"({"id":"e","actor":"ci","confirmation":{"id":"c"}})", QStringLiteral("ci")},
        {"machine not an object", R"({"id":"e","actor":"ci","confirmation":{"id":"c","machine":"x"}})", QStringLiteral("ci")},
        {"no machine and no actor", R"({"id":"e","confirmation":{"id":"c"}})", QString()},
        {"numeric id means none", R"({"id":"e","actor":"ci","confirmation":{"id":7}})", std::nullopt},
        {"not an object", R"({"id":"e","confirmation":["c"]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SecurityEvent e = SecurityEvent::fromJson(J(c.json), kNow);
        ASSERT_EQ(e.confirmation.has_value(), c.machineName.has_value());
        if (e.confirmation) {
            EXPECT_EQ(e.confirmation->machineName, *c.machineName);
            EXPECT_EQ(e.confirmation->command, QString());
            EXPECT_EQ(e.confirmation->expiresAt, kNow);
        }
    }
}

TEST(AccountRecords, StrictReadsFailWithATypeError)
{
    struct Case {
        const char* what;
        const char* json;
    };
    const std::vector<Case> securityEvents = {
        {"no id", R"({})"},
        {"null id", R"({"id":null})"},
        {"numeric id", R"({"id":5})"},
        {"typed text", R"({"id":"e","type":5})"},
        {"typed flag", R"({"id":"e","flag":false})"},
        {"typed time", R"({"id":"e","at":1700000000})"},
        {"actions not a list", R"({"id":"e","actions":"approve"})"},
        {"confirmation command", R"({"id":"e","confirmation":{"id":"c","command":["ls"]}})"},
        {"confirmation tool", R"({"id":"e","confirmation":{"id":"c","tool":1}})"},
        {"confirmation machine id", R"({"id":"e","confirmation":{"id":"c","machine":{"id":1}}})"},
        {"event machine id without one on the machine", R"({"id":"e","machine_id":3,"confirmation":{"id":"c"}})"},
        {"device name", R"({"id":"e","device":{"name":1}})"},
    };
    for (const auto& c : securityEvents) {
        EXPECT_THROW(SecurityEvent::fromJson(J(c.json), kNow), Json::type_error) << c.what;
    }
    const std::vector<Case> accountEvents = {
        {"string id", R"({"id":"12"})"},
        {"no id", R"({})"},
        {"huge id", R"({"id":1e300})"},
        {"typed count", R"({"id":1,"count":"3"})"},
        {"typed platform", R"({"id":1,"platform":2})"},
        {"typed device", R"({"id":1,"device":{}})"},
    };
    for (const auto& c : accountEvents) {
        EXPECT_THROW(AccountEvent::fromJson(J(c.json), kNow), Json::type_error) << c.what;
    }
    EXPECT_THROW(AccountPasskey::fromJson(J(R"({"id":"p","transports":"usb"})")), Json::type_error);
    EXPECT_THROW(AccountPasskey::fromJson(J(R"({"id":"p","name":3})")), Json::type_error);
}

TEST(AccountEvent, Reads)
{
    const AccountEvent e = AccountEvent::fromJson(
        J(R"({"id":12.0,"event":"sign_in","this_device":true,"count":3.7,"flag":"","security_event_id":"s1"})"), kNow);
    EXPECT_EQ(e.id, 12);
    EXPECT_EQ(e.event, QStringLiteral("sign_in"));
    EXPECT_EQ(e.at, kNow);
    EXPECT_TRUE(e.thisDevice);
    EXPECT_EQ(e.count, 3);
    EXPECT_EQ(e.securityEventId, QStringLiteral("s1"));
    EXPECT_EQ(AccountEvent::fromJson(J(R"({"id":9007199254740993,"count":null})"), kNow).id, 9007199254740993LL);
}

TEST(AccountPasskey, Reads)
{
    struct Case {
        const char* json;
        QString id;
        std::optional<QString> createdAt;
    };
    const std::vector<Case> cases = {
        {R"({"id":"p1","created_at":"2026-03-01T10:00:00+02:00"})", QStringLiteral("p1"), QStringLiteral("2026-03-01T08:00:00.000Z")},
        {R"({"id":5,"created_at":"not a date"})", QStringLiteral("5"), std::nullopt},
        {R"({"created_at":null})", QStringLiteral("null"), std::nullopt},
        {R"({"id":1.5,"created_at":20260301})", QStringLiteral("1.5"), QStringLiteral("2026-03-01")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const AccountPasskey p = AccountPasskey::fromJson(J(c.json));
        EXPECT_EQ(p.id, c.id);
        ASSERT_EQ(p.createdAt.has_value(), c.createdAt.has_value());
        if (c.createdAt && c.createdAt->endsWith(QLatin1Char('Z'))) {
            EXPECT_EQ(formatIsoUtc(*p.createdAt), *c.createdAt);
        }
    }
    const AccountPasskey p = AccountPasskey::fromJson(J(R"({"id":"p","name":"Key","backed_up":true,"transports":["usb",1,"nfc"]})"));
    EXPECT_TRUE(p.backedUp);
    EXPECT_EQ(p.transports, (QStringList{QStringLiteral("usb"), QStringLiteral("nfc")}));
    EXPECT_EQ(p.toString(), QStringLiteral("AccountPasskey(p)"));
}

TEST(SecurityEventsFilter, Query)
{
    SecurityEventsFilter f;
    f.limit = 50;
    EXPECT_EQ(f.toQuery(), (QList<QPair<QString, QString>>{{QStringLiteral("limit"), QStringLiteral("50")}}));
    f.types = {QStringLiteral("new_device"), QStringLiteral("passkey_added")};
    f.status = QStringLiteral("pending");
    f.from = *parseIsoTime(u"2026-03-01T08:15:00Z");
    f.before = QStringLiteral("cur");
    f.limit = 20;
    EXPECT_EQ(f.toQuery(), (QList<QPair<QString, QString>>{{QStringLiteral("type"), QStringLiteral("new_device,passkey_added")},
                                                            {QStringLiteral("status"), QStringLiteral("pending")},
                                                            {QStringLiteral("from"), QStringLiteral("2026-03-01T08:15:00.000Z")},
                                                            {QStringLiteral("before"), QStringLiteral("cur")},
                                                            {QStringLiteral("limit"), QStringLiteral("20")}}));
}

TEST(AccountRecords, TextFormsNeverShowSecrets)
{
    const QuickUnlockInfo info{true, QuickUnlockKind::windowsHello, false, QuickUnlockMode::authenticator};
    EXPECT_EQ(info.toString(),
              QStringLiteral("QuickUnlockInfo(available: true, kind: windowsHello, mode: authenticator, automaticAvailable: false)"));
    EXPECT_EQ(info.copyWith(QuickUnlockMode::off).mode, QuickUnlockMode::off);
    EXPECT_EQ(info.copyWith(QuickUnlockMode::off).kind, QuickUnlockKind::windowsHello);
    EXPECT_EQ(QSet<QuickUnlockInfo>({info, info, info.copyWith(QuickUnlockMode::off)}).size(), 2);

    EXPECT_EQ(PasswordChangeOptions::withoutAccount().toString(),
              QStringLiteral("PasswordChangeOptions(revokeOtherDevices: true, totp: none)"));
    EXPECT_EQ((PasswordChangeOptions{false, QStringLiteral("123456")}).toString(),
              QStringLiteral("PasswordChangeOptions(revokeOtherDevices: false, totp: redacted)"));
    EXPECT_EQ((TotpEnrolment{QStringLiteral("S3CR3T"), QStringLiteral("otpauth://x")}).toString(),
              QStringLiteral("TotpEnrolment(redacted)"));
    const RelayTicket ticket{QStringLiteral("tkt"), QStringLiteral("wss://relay.invalid/r"), *parseIsoTime(u"2026-03-01T08:15:00Z")};
    EXPECT_EQ(ticket.toString(),
              QStringLiteral("RelayTicket(url: wss://relay.invalid/r, expiresAt: 2026-03-01T08:15:00.000Z, ticket: redacted)"));
}

TEST(RelayMachine, ExpiryAndCopies)
{
    RelayMachine m;
    m.name = QStringLiteral("ci");
    EXPECT_FALSE(m.expiredAt(kNow));
    m.expiresAt = kNow;
    EXPECT_TRUE(m.expiredAt(kNow));
    EXPECT_FALSE(m.expiredAt(kNow - 1us));
    const RelayMachine open = m.copyWith({.expiresAt = kNow + 1h, .clearExpiry = true});
    EXPECT_EQ(open.expiresAt, std::nullopt);
    const RelayMachine wider = m.copyWith({.scopes = CliScopes{CliScope::hosts}, .access = CliAccess::full});
    EXPECT_EQ(wider.access, CliAccess::full);
    EXPECT_EQ(wider.expiresAt, kNow);
    EXPECT_EQ(wider.name, QStringLiteral("ci"));
}

} // namespace
} // namespace qm
