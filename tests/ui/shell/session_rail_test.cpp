/*
 * Checks the plain functions behind the session rail without a window: filing sessions into
 * blocks, naming the blocks, hiding kept sessions and choosing the entries of the open menu.
 * railBlocks follows each session from its host id to a host and from there to a group, and the
 * first test feeds it the ways in which that chain can break. The block keys that result are the
 * values railGroupLabel turns into text.
 */
#include "ui/shell/session_rail.h"

#include "l10n/generated/app_localizations.h"
#include "l10n/app_locales.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

HostItem railHost(const QString& id, std::optional<QString> group)
{
    HostItem host;
    host.id = id;
    host.groupId = std::move(group);
    return host;
}

GroupItem railGroup(const QString& id, const QString& label)
{
    GroupItem group;
    group.id = id;
    group.label = label;
    return group;
}

TEST(SessionRailBlocks, FileSessionsByGroupInRailOrder)
{
    // "b" sorts before "a" in the vault's order; "gone" is a group id no group has any more.
    const std::vector<GroupItem> groups{railGroup(QStringLiteral("b"), QStringLiteral("Beta")),
                                        railGroup(QStringLiteral("a"), QStringLiteral("Alpha"))};
    const std::vector<HostItem> hosts{railHost(QStringLiteral("ha"), QStringLiteral("a")),
                                      railHost(QStringLiteral("hb"), QStringLiteral("b")),
                                      railHost(QStringLiteral("plain"), std::nullopt),
                                      railHost(QStringLiteral("orphan"), QStringLiteral("gone"))};
    auto session = [](const QString& id, std::optional<QString> host) -> TerminalSessionPtr {
        return std::make_shared<test::FakeSession>(id, std::move(host));
    };
    // The local session comes first here and its block comes last, so the order of blocks cannot
    // be the order of sessions. Inside a block the given order is kept, as in-a and in-a-2 show.
    const std::vector<TerminalSessionPtr> sessions{
        std::make_shared<test::FakeLocalSession>(QStringLiteral("local"), QStringLiteral("lk"), false),
        session(QStringLiteral("direct"), std::nullopt),
        session(QStringLiteral("in-a"), QStringLiteral("ha")),
        session(QStringLiteral("deleted-host"), QStringLiteral("nowhere")),
        session(QStringLiteral("in-b"), QStringLiteral("hb")),
        session(QStringLiteral("no-group"), QStringLiteral("plain")),
        session(QStringLiteral("missing-group"), QStringLiteral("orphan")),
        session(QStringLiteral("in-a-2"), QStringLiteral("ha")),
    };
    const std::vector<RailBlock> blocks = railBlocks(sessions, hosts, groups);
    std::vector<std::pair<std::optional<QString>, QStringList>> shown;
    for (const RailBlock& block : blocks) {
        QStringList ids;
        for (const auto& s : block.sessions) {
            ids.append(s->id());
        }
        shown.emplace_back(block.key, ids);
    }
    // Three kinds of session share the block without a key: one whose host id matches no host, one
    // whose host has no group, and one whose group id matches no group. A session with no host id
    // at all is different and goes to __direct.
    const std::vector<std::pair<std::optional<QString>, QStringList>> expected{
        {QStringLiteral("b"), {QStringLiteral("in-b")}},
        {QStringLiteral("a"), {QStringLiteral("in-a"), QStringLiteral("in-a-2")}},
        {std::nullopt, {QStringLiteral("deleted-host"), QStringLiteral("no-group"), QStringLiteral("missing-group")}},
        {QStringLiteral("__direct"), {QStringLiteral("direct")}},
        {QStringLiteral("__local"), {QStringLiteral("local")}},
    };
    EXPECT_EQ(shown, expected);

    // Held in a variable of its own because l10n is a reference into it. The language is fixed to
    // English since the labels are compared with English words.
    const auto catalogue = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const AppLocalizations& l10n = *catalogue;
    EXPECT_EQ(railGroupLabel(l10n, std::nullopt, groups), QStringLiteral("Ungrouped"));
    EXPECT_EQ(railGroupLabel(l10n, kRailDirectKey, groups), QStringLiteral("Hosts"));
    EXPECT_EQ(railGroupLabel(l10n, kRailLocalKey, groups), QStringLiteral("Local"));
    EXPECT_EQ(railGroupLabel(l10n, QStringLiteral("a"), groups), QStringLiteral("Alpha"));
    // Groups and hosts alone make no blocks, so a group without sessions gets no header.
    EXPECT_TRUE(railBlocks({}, hosts, groups).empty());
}

TEST(SessionRailBlocks, KeptSessionsOfferedAsPreviousSessionsAreHidden)
{
    auto kept = [](const QString& keptId) {
        KeptSession k;
        k.item.id = QStringLiteral("rec-") + keptId;
        k.item.sessionId = keptId;
        return k;
    };
    RememberedSession previous;
    previous.id = QStringLiteral("e");
    previous.session = QStringLiteral("k2");
    // The match is on the session id, not on the record's id: previous.session is k2, which equals
    // the sessionId of the record rec-k2. That record drops out and k1 remains.
    const auto shown = shownKeptSessions({kept(QStringLiteral("k1")), kept(QStringLiteral("k2"))}, {previous});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].item.sessionId, QStringLiteral("k1"));
}

// The two fixed entries are connect and editor. The first flag puts local between them, giving
// three, and with the second flag also set editor_local is appended, giving four.
TEST(SessionRailBlocks, TheOpenMenuHasTwoToFourItemsByCapability)
{
    EXPECT_EQ(railOpenMenuValues(false, false), (QStringList{QStringLiteral("connect"), QStringLiteral("editor")}));
    EXPECT_EQ(railOpenMenuValues(true, false),
              (QStringList{QStringLiteral("connect"), QStringLiteral("local"), QStringLiteral("editor")}));
    EXPECT_EQ(railOpenMenuValues(true, true), (QStringList{QStringLiteral("connect"), QStringLiteral("local"),
                                                           QStringLiteral("editor"), QStringLiteral("editor_local")}));
}

} // namespace
} // namespace qm
