#include "core/contracts/json_fields.h"
#include "relay/relay_machines_client.h"
#include "relay/relay_readers.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

Json parsed(const char* text)
{
    return parseJson(QByteArray(text));
}

TEST(RelayReaders, MachineFieldsTakeOnlyExactValues)
{
    const RelayMachine m = RelayReaders::machine(parsed(R"({
        "id": 12, "name": "", "kind": "Setup", "access": "Full", "online": "true",
        "scopes": ["hosts", "nope", "mcp"], "expires_at": "2026-05-01T10:00:00+02:00",
        "sessions": [{"id": 5, "kind": ""}, "x", {"id": "s2", "kind": "shell", "command": "top"}],
        "item_ids": ["a", 3, null, "b"]})"));
    EXPECT_EQ(m.id, "12");
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.kind, CliMachineKind::machine);
    EXPECT_EQ(m.access, CliAccess::read);
    EXPECT_FALSE(m.online);
    EXPECT_EQ(m.scopes, (CliScopes{CliScope::hosts, CliScope::mcp}));
    ASSERT_TRUE(m.expiresAt);
    EXPECT_EQ(formatIsoUtc(*m.expiresAt), "2026-05-01T08:00:00.000Z");
    ASSERT_EQ(m.sessions.size(), 2u);
    EXPECT_EQ(m.sessions[0].id, "5");
    EXPECT_EQ(m.sessions[0].kind, "run");
    EXPECT_EQ(m.sessions[1].command, QStringLiteral("top"));
    EXPECT_EQ(m.itemIds, (QStringList{"a", "b"}));

    const RelayMachine exact = RelayReaders::machine(parsed(R"({"kind": "setup", "access": "full", "online": true})"));
    EXPECT_EQ(exact.id, "null");
    EXPECT_EQ(exact.kind, CliMachineKind::setup);
    EXPECT_EQ(exact.access, CliAccess::full);
    EXPECT_TRUE(exact.online);
}

TEST(RelayReaders, LogEntriesAndPages)
{
    const RelayLogPage page = RelayReaders::logPage(parsed(R"({
        "entries": [{"id": "e1", "decision": "maybe", "exit_code": 1.9, "duration_ms": "4"},
                    7, {"id": "e2", "at": "2026-01-02T03:04:05Z", "decision": "confirmed", "exit_code": "0"}],
        "has_more": "true", "next_to": "2026-01-01T00:00:00Z"})"));
    ASSERT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.entries[0].at, epochUtc());
    EXPECT_EQ(page.entries[0].decision, RelayDecision::denied);
    EXPECT_EQ(page.entries[0].exitCode, 1);
    EXPECT_FALSE(page.entries[0].durationMs);
    EXPECT_EQ(page.entries[1].decision, RelayDecision::confirmed);
    EXPECT_FALSE(page.entries[1].exitCode);
    EXPECT_FALSE(page.hasMore);
    EXPECT_TRUE(page.nextTo);

    // Numbers past what the fields hold read as absent, never as a wrapped or cast value.
    const RelayLogEntry huge = RelayReaders::logEntry(parsed(R"({"exit_code": 1e300, "duration_ms": 9223372036854775808.0})"));
    EXPECT_FALSE(huge.exitCode);
    EXPECT_FALSE(huge.durationMs);
    const RelayLogEntry edge = RelayReaders::logEntry(parsed(R"({"exit_code": 2147483648, "duration_ms": 18446744073709551615})"));
    EXPECT_FALSE(edge.exitCode);
    EXPECT_FALSE(edge.durationMs);
}

TEST(RelayReaders, ConfirmationNameCommandAndExpiry)
{
    const UtcTime now = *parseIsoTime(u"2026-03-01T10:00:00Z");
    struct Case {
        const char* json;
        const char* name;
        const char* command;
    };
    const Case cases[] = {
        {R"({"machine": {"name": ""}, "machine_name": "box", "command": ""})", "box", ""},
        {R"({"machine": "x", "command": 12})", "", ""},
        {R"({"machine": {"name": "m1"}, "machine_name": "box", "command": "ls -l"})", "m1", "ls -l"},
    };
    for (const auto& c : cases) {
        const CliConfirmation read = RelayReaders::confirmation(parsed(c.json), now);
        EXPECT_EQ(read.machineName, c.name) << c.json;
        EXPECT_EQ(read.command, c.command) << c.json;
        EXPECT_EQ(read.expiresAt, now + std::chrono::seconds(300)) << c.json;
    }
}

TEST(RelayReaders, TelegramFlagsAreExactTrue)
{
    const TelegramAlerts t = RelayReaders::telegram(parsed(R"({"telegram": {"linked": true, "own_bot": 1, "bot_available": "true"}})"));
    EXPECT_TRUE(t.linked);
    EXPECT_FALSE(t.ownBot);
    EXPECT_FALSE(t.botAvailable);
    EXPECT_FALSE(RelayReaders::telegram(parsed(R"({"telegram": []})")).linked);
}

TEST(RelayFreeOperations, UserCodes)
{
    struct Case {
        const char* in;
        std::optional<QString> out;
    };
    const Case cases[] = {
        {"abcd efgh", QStringLiteral("ABCD-EFGH")},
        {"  quillmere://activate?code=abcd-efgh ", QStringLiteral("ABCD-EFGH")},
        {"https://app.example.org/cli?x=1&code=wxyz-1234", QStringLiteral("WXYZ-1234")},
        {"abc123", std::nullopt},
        {"abcd-efgh-i", std::nullopt},
        // Without a "code" parameter the whole link counts: far too many characters.
        {"https://app.example.org/cli?c=abcdefgh", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeRelayUserCode(QString::fromUtf8(c.in)), c.out) << c.in;
    }
}

TEST(RelayFreeOperations, ExpiryAndFileName)
{
    const UtcTime now = *parseIsoTime(u"2026-03-01T12:00:00Z");
    EXPECT_FALSE(cliExpiryFrom(0, now));
    EXPECT_FALSE(cliExpiryFrom(-3, now));
    EXPECT_EQ(cliExpiryFrom(1, now), now + std::chrono::seconds(86'400));
    const QString date = QDateTime::fromMSecsSinceEpoch(toMillisSinceEpoch(now)).date().toString(QStringLiteral("yyyyMMdd"));
    EXPECT_EQ(relayLogFileName(QStringLiteral("Build Box #2"), now), "quillmere-cli-build-box-2-" + date + ".csv");
    EXPECT_EQ(relayLogFileName(QStringLiteral("#!?"), now), "quillmere-cli-machine-" + date + ".csv");
    EXPECT_EQ(relayCsvBytes(QStringLiteral("é")), QByteArray("\xc3\xa9"));
}

} // namespace
} // namespace qm
