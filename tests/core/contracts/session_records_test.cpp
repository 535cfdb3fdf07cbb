/*
 * Checks the session contract records by comparing aliases, JSON and text forms and copies with
 * exact expected values. The copy functions return a new record, so a test fills one source record
 * and derives several variants from it. The link tests build their targets through one small
 * helper and compare them by toString. Tests share no mutable state and can run in any order.
 */
#include "core/contracts/exceptions.h"
#include "core/contracts/session_records.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(LinkAlias, FromLabels)
{
    struct Case {
        QString label;
        QString alias;
    };
    // The label is 50 characters long with a space as its 40th. That space becomes a hyphen, the
    // cut at 40 would leave it at the end, and it is dropped, so the alias has 39 characters.
    const QString fifty = QStringLiteral("abcdefghij") + QStringLiteral("klmnopqrst") + QStringLiteral("uvwxyzabcd")
                          + QStringLiteral("efghijklm ") + QStringLiteral("nopqrstuvw");
    // A run of characters outside a-z and 0-9 gives one hyphen, and hyphens at the ends go. In
    // "Café über" the é, the space and the ü form one such run, hence "caf-ber". A label with
    // nothing left falls back to "host".
    const std::vector<Case> cases = {
        {QStringLiteral("Prod DB #1"), QStringLiteral("prod-db-1")},
        {QStringLiteral("---"), QStringLiteral("host")},
        {QString(), QStringLiteral("host")},
        {QStringLiteral("  Web  Server!! "), QStringLiteral("web-server")},
        {QStringLiteral("Café über"), QStringLiteral("caf-ber")},
        {QStringLiteral("a_b.c"), QStringLiteral("a-b-c")},
        {fifty, QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklm")}, // 40th character is the hyphen
        {QString(50, QLatin1Char('x')), QString(40, QLatin1Char('x'))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linkAliasFor(c.label), c.alias) << c.label.toStdString();
    }
    EXPECT_EQ(linkAliasFor(fifty).size(), 39);
}

TEST(CommandResult, JsonKeyOrderNullExitAndTruncatedMilliseconds)
{
    CommandResult r;
    r.stdoutText = QStringLiteral("out");
    r.stderrText = QStringLiteral("err");
    // 1999.9 ms must come out as 1999: the fraction is cut, not rounded.
    r.duration = 1999900us;
    // Comparing the dumped string, not the parsed object, also fixes the key order. An exit code
    // that was not set is written as null and does not drop its key.
    EXPECT_EQ(r.toJson().dump(), R"({"exit_code":null,"stdout":"out","stderr":"err","truncated":false,"duration_ms":1999})");
    r.exitCode = 3;
    r.truncated = true;
    r.duration = 0us;
    EXPECT_EQ(r.toJson().dump(), R"({"exit_code":3,"stdout":"out","stderr":"err","truncated":true,"duration_ms":0})");
}

// Builds a target with the agent mechanism and no third field; tests that need another mechanism
// change it afterwards.
SessionLinkTarget target(const char* alias, SessionLinkState state, std::optional<QString> error = std::nullopt)
{
    return SessionLinkTarget{QString::fromLatin1(alias), LinkMechanism::agent, std::nullopt, state, std::move(error)};
}

TEST(SessionLink, TargetsActiveAliasesAndTextForms)
{
    SessionLink link;
    link.id = QStringLiteral("abcdefghijkl");
    link.state = SessionLinkState::active;
    // The failed target sits between two active ones, so the alias list must skip it and still
    // keep the stored order.
    link.targets = {target("db", SessionLinkState::active), target("web", SessionLinkState::failed, QStringLiteral("duplicate_alias")),
                    target("cache", SessionLinkState::active)};
    EXPECT_TRUE(link.hasActiveTargets());
    EXPECT_EQ(link.activeAliases(), (QStringList{QStringLiteral("db"), QStringLiteral("cache")}));

    // withTarget replaces by alias and does not append: an alias the link lacks leaves the three
    // targets as they were.
    const SessionLink unknown = link.withTarget(target("nope", SessionLinkState::active));
    ASSERT_EQ(unknown.targets.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(unknown.targets[i].toString(), link.targets[i].toString());
    }
    const SessionLink revoked = link.withTarget(target("db", SessionLinkState::revoked));
    EXPECT_EQ(revoked.activeAliases(), QStringList{QStringLiteral("cache")});
    EXPECT_EQ(revoked.targets[0].state, SessionLinkState::revoked);

    SessionLinkTarget eph = target("web", SessionLinkState::failed, QStringLiteral("duplicate_alias"));
    eph.mechanism = LinkMechanism::ephemeralKey;
    EXPECT_EQ(eph.toString(), QStringLiteral("SessionLinkTarget(web, ephemeralKey, failed, duplicate_alias)"));
    const SessionLink small = link.copyWith({.targets = std::vector<SessionLinkTarget>{target("db", SessionLinkState::active)}});
    EXPECT_EQ(small.toString(), QStringLiteral("SessionLink(abcdefghijkl, active, SessionLinkTarget(db, agent, active))"));
    // An empty vector is a value, unlike a field left out, so it replaces the three targets with
    // none.
    const SessionLink none = link.copyWith({.targets = std::vector<SessionLinkTarget>{}, .state = SessionLinkState::revoked});
    EXPECT_EQ(none.toString(), QStringLiteral("SessionLink(abcdefghijkl, revoked)"));
    EXPECT_FALSE(none.hasActiveTargets());
}

TEST(SessionRecords, CopyOperations)
{
    LocalShareInfo info;
    info.hostname = QStringLiteral("box");
    info.keyId = QStringLiteral("k1");
    info.error = QStringLiteral("old");
    // A clear flag beats a value given for the same field: keyId ends empty although "k2" is
    // passed along.
    const LocalShareInfo cleared =
        info.copyWith({.state = LocalShareState::shared, .keyId = QStringLiteral("k2"), .clearKey = true,
                       .error = QStringLiteral("new"), .clearError = true});
    EXPECT_EQ(cleared.state, LocalShareState::shared);
    EXPECT_EQ(cleared.keyId, std::nullopt);
    EXPECT_EQ(cleared.error, std::nullopt);
    EXPECT_EQ(cleared.hostname, QStringLiteral("box"));
    EXPECT_EQ(info.copyWith({.error = QStringLiteral("new")}).error, QStringLiteral("new"));
    EXPECT_EQ(info.copyWith({}).keyId, QStringLiteral("k1"));

    const HostPath p{QStringLiteral("lan"), QStringLiteral("a"), 22};
    LinkStatus status;
    status.attempt = 2;
    status.forcedPath = p;
    // Here nullopt means "keep the path", so this argument cannot remove a forced path.
    EXPECT_EQ(status.copyWith(std::nullopt).forcedPath, p);
    EXPECT_EQ(status.copyWith(HostPath{QString(), QStringLiteral("b"), 22}).forcedPath->address, QStringLiteral("b"));
    EXPECT_EQ(status.copyWith(std::nullopt).attempt, 2);

    const PathProbe probe{p, PathProbeState::trying, QStringLiteral("r"), 5ms, std::nullopt};
    const PathProbe failed = probe.copyWith(PathProbeState::failed, {.detail = QStringLiteral("refused")});
    EXPECT_EQ(failed.state, PathProbeState::failed);
    EXPECT_EQ(failed.reason, QStringLiteral("r"));
    EXPECT_EQ(failed.detail, QStringLiteral("refused"));
    EXPECT_EQ(failed.path, p);

    // what() carries the code but not the detail text.
    const CommandRunException e(QStringLiteral("timeout"), QStringLiteral("after 30 s"));
    EXPECT_STREQ(e.what(), "CommandRunException(timeout)");
}

} // namespace
} // namespace qm
