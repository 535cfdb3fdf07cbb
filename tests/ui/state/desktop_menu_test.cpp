/*
 * Checks the flat entry list that buildDesktopMenu derives from open sessions, editors, known
 * hosts and labels. Small builders make hosts and labels with fixed values, and keys() reduces a
 * menu to its entry keys, so one list comparison covers content, order and separators together.
 * Kind, label, detail, tray text and the enabled flag are then checked on single entries by index,
 * which relies on the key order having been compared first. The locked menu comes from a separate
 * function that takes labels alone.
 */
#include "ui/state/desktop_menu.h"

#include "ui/shell/shell_fakes.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// An empty user leaves username unset, and no minutesAgo leaves lastConnectedAt unset, which is
// how a host that was never connected is described.
std::shared_ptr<const HostItem> host(const QString& id, std::optional<int> minutesAgo, const QString& user = {},
                                     const QString& address = QStringLiteral("10.0.0.1"))
{
    HostItem h;
    h.id = id;
    h.label = QStringLiteral("Host ") + id;
    h.address = address;
    if (!user.isEmpty()) {
        h.username = user;
    }
    if (minutesAgo) {
        // Times count back from a fixed point, so no clock is involved and a smaller minutesAgo
        // means a more recent host.
        h.lastConnectedAt = UtcTime(std::chrono::hours(1000)) - std::chrono::minutes(*minutesAgo);
    }
    return std::make_shared<const HostItem>(h);
}

// checkUpdates stays unset without updates, and the menu then has no such entry; the other labels
// are filled in either way.
DesktopMenuLabels labels(bool updates)
{
    DesktopMenuLabels l;
    l.show = QStringLiteral("Show Quillmere");
    l.quit = QStringLiteral("Quit Quillmere");
    l.newLocalTerminal = QStringLiteral("Local terminal");
    l.newConnection = QStringLiteral("New connection…");
    l.editorPrefix = QStringLiteral("Editor");
    l.noSession = QStringLiteral("No open session");
    if (updates) {
        l.checkUpdates = QStringLiteral("Check for Updates…");
    }
    return l;
}

QStringList keys(const std::vector<DesktopMenuEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) {
        out << e.key();
    }
    return out;
}

TEST(DesktopMenuTest, KeysAndOrderOfAFullMenu)
{
    auto remote = std::make_shared<test::FakeSession>(QStringLiteral("s1"), QStringLiteral("h-open"));
    auto local = std::make_shared<test::FakeLocalSession>(QStringLiteral("l1"), QStringLiteral("lk"), false);
    const std::vector<TerminalSessionPtr> sessions{remote, local};
    const std::vector<DesktopEditorRef> editors{{QStringLiteral("e1"), QStringLiteral("site"), QStringLiteral("web-1")}};
    // h-open is the most recent host but has session s1, so it appears as a session and not as a
    // host. Of the others, h3 (2 minutes ago) comes before h2 (5 minutes ago), although h2 is
    // first in the input.
    const std::vector<std::shared_ptr<const HostItem>> hosts{host(QStringLiteral("h-open"), 1), host(QStringLiteral("h2"), 5),
                                                             host(QStringLiteral("h3"), 2, QStringLiteral("ada"))};

    const auto menu = buildDesktopMenu(editors, hosts, labels(true), true, sessions);
    EXPECT_EQ(keys(menu), (QStringList{"show", "sep", "session:s1", "session:l1", "editor:e1", "sep", "host:h3", "host:h2",
                                       "sep", "newLocalTerminal", "newConnection", "sep", "checkUpdates", "quit"}));
    EXPECT_EQ(menu[2].kind, DesktopMenuKind::terminal);
    // Tray text is the label and the detail joined by two spaces; for this fake session both parts
    // are the same text.
    EXPECT_EQ(menu[2].trayText(), QStringLiteral("ada@build.example  ada@build.example"));
    EXPECT_EQ(menu[3].kind, DesktopMenuKind::localTerminal);
    // An editor shows its name after the prefix, and never its location in the tray.
    EXPECT_EQ(menu[4].label, QStringLiteral("Editor · site"));
    EXPECT_EQ(menu[4].detail, QStringLiteral("web-1"));
    EXPECT_EQ(menu[4].trayText(), QStringLiteral("Editor · site"));
    EXPECT_EQ(menu[6].trayText(), QStringLiteral("Host h3  ada@10.0.0.1"));
    // A host without a user name shows its address alone.
    EXPECT_EQ(menu[7].trayText(), QStringLiteral("Host h2  10.0.0.1"));
    for (const auto& e : menu) {
        EXPECT_TRUE(e.enabled) << e.key().toStdString();
    }
}

TEST(DesktopMenuTest, RecentHostsAreTheTenNewestNotOpenAndEverConnected)
{
    std::vector<std::shared_ptr<const HostItem>> hosts;
    for (int i = 0; i < 12; ++i) {
        // h0 was connected 100 minutes ago and h11 89 minutes ago, so the input runs from oldest
        // to newest and the menu has to reverse it.
        hosts.push_back(host(QStringLiteral("h%1").arg(i), 100 - i)); // h11 is the newest
    }
    hosts.push_back(host(QStringLiteral("never"), std::nullopt));
    // Three sessions on the most recent host: it is open, so it is not "recent".
    std::vector<TerminalSessionPtr> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(std::make_shared<test::FakeSession>(QStringLiteral("s%1").arg(i), QStringLiteral("h11")));
    }
    const auto menu = buildDesktopMenu({}, hosts, labels(false), false, sessions);
    QStringList recent;
    for (const auto& e : menu) {
        if (e.kind == DesktopMenuKind::recentHost) {
            recent << e.id;
        }
    }
    // Of 13 hosts, h11 is open and "never" has no connection time. That leaves h10 down to h0,
    // eleven hosts, and the limit of ten drops the oldest, h0.
    EXPECT_EQ(recent, (QStringList{"h10", "h9", "h8", "h7", "h6", "h5", "h4", "h3", "h2", "h1"}));
}

TEST(DesktopMenuTest, SeparatorsAreNeverFirstLastOrDoubled)
{
    struct Case {
        const char* name;
        bool showAndQuit;
        bool local;
        bool updates;
        bool withHost;
        QStringList expected;
    };
    // Each case empties different groups, because a separator may stand only between two groups
    // that have entries. Without sessions or editors the header takes their place, so that group
    // is filled even when a recent host follows it.
    const Case cases[] = {
        {"nothing at all", true, false, false, false, {"show", "sep", "header", "sep", "newConnection", "sep", "quit"}},
        {"without show and quit", false, true, false, false, {"header", "sep", "newLocalTerminal", "newConnection"}},
        {"without show and quit, a host", false, false, false, true, {"header", "sep", "host:h1", "sep", "newConnection"}},
        {"update check", true, true, true, false,
         {"show", "sep", "header", "sep", "newLocalTerminal", "newConnection", "sep", "checkUpdates", "quit"}},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<const HostItem>> hosts;
        if (c.withHost) {
            hosts.push_back(host(QStringLiteral("h1"), 3));
        }
        const auto menu = buildDesktopMenu({}, hosts, labels(c.updates), c.local, {}, c.showAndQuit);
        EXPECT_EQ(keys(menu), c.expected) << c.name;
    }
    // Leaving out the last argument keeps show and quit, so index 2 is the header after "show" and
    // its separator. The header is plain text and must not be clickable.
    const auto bare = buildDesktopMenu({}, {}, labels(false), false, {});
    ASSERT_EQ(bare[2].kind, DesktopMenuKind::header);
    EXPECT_FALSE(bare[2].enabled);
    EXPECT_EQ(bare[2].label, QStringLiteral("No open session"));
}

TEST(DesktopMenuTest, TheLockedMenuOffersOnlyShowAndQuit)
{
    // The labels include an update check, so its absence shows that the locked menu leaves it out
    // even when it is available.
    EXPECT_EQ(keys(lockedDesktopMenu(labels(true))), (QStringList{"show", "sep", "quit"}));
}

} // namespace
} // namespace qm
