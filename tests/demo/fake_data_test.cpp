// The demo data set: fresh records relative to each call, the links between them, and the texts
// of the demo shell.
#include "demo/fake_data.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Checks the builders of the demo's records, the links between those records and the texts of its
// imitation shell. The builders are free functions that make new values on each call, with times
// counted back from that call, so the tests compare two calls or take one copy and work on it.
// Links are plain ids and addresses, checked by collecting the known ones and looking each
// reference up. Several checks use fixed positions in the lists, so inserting or reordering
// records means adjusting the indexes here.
TEST(FakeData, EveryCallBuildsFreshRecordsRelativeToItsOwnTime)
{
    const auto first = fakeHosts();
    std::this_thread::sleep_for(2ms); // two calls apart in time, not a synchronisation
    const auto second = fakeHosts();
    ASSERT_EQ(first.size(), 25u);
    ASSERT_EQ(second.size(), 25u);
    EXPECT_EQ(first[0].label, second[0].label);
    EXPECT_GT(second[0].updatedAt, first[0].updatedAt) << "relative to the call";
    const auto edge = first[0].updatedAt;
    EXPECT_LE(nowUtc() - edge - std::chrono::days(2), std::chrono::seconds(5));

    EXPECT_EQ(fakeGroups().size(), 5u);
    EXPECT_EQ(fakeIdentities().size(), 4u);
    EXPECT_EQ(fakeKeys().size(), 4u);
    EXPECT_EQ(fakeSnippets().size(), 7u);
    EXPECT_EQ(fakeForwards().size(), 6u);
    EXPECT_EQ(fakeKnownHosts().size(), 12u);
    EXPECT_EQ(fakeLiveSessions().size() + fakeKeptSessions().size(), 5u);
    EXPECT_EQ(fakeLogEntries().size(), 17u);
    EXPECT_EQ(fakeDevices().size(), 4u);
}

TEST(FakeData, RecordsPointAtEachOther)
{
    // Collected in a first pass, because hosts, forwards and sessions refer to ids that have to be
    // known before they can be looked up.
    const auto hosts = fakeHosts();
    std::set<QString> hostIds, groupIds, identityIds, keyIds, addresses;
    for (const auto& host : hosts) {
        EXPECT_EQ(host.id, QStringLiteral("h-") + host.label);
        hostIds.insert(host.id);
        addresses.insert(host.address);
        // These three ranges are reserved for documentation, so no demo host carries the address
        // of a real machine.
        EXPECT_TRUE(host.address.startsWith(QStringLiteral("192.0.2.")) || host.address.startsWith(QStringLiteral("198.51.100.")) ||
                    host.address.startsWith(QStringLiteral("203.0.113.")))
            << host.address.toStdString();
    }
    // A set drops duplicates, so 25 entries from 25 hosts means that no address occurs twice.
    EXPECT_EQ(addresses.size(), 25u) << "every host has its own address";
    for (const auto& group : fakeGroups()) {
        groupIds.insert(group.id);
    }
    for (const auto& identity : fakeIdentities()) {
        identityIds.insert(identity.id);
    }
    for (const auto& key : fakeKeys()) {
        keyIds.insert(key.id);
        EXPECT_EQ(key.privateKey.size(), 289);
        // The comment is dereferenced unchecked, so every demo key has to have one; the public key
        // ends with a space and that comment.
        EXPECT_TRUE(key.publicKey.endsWith(QLatin1Char(' ') + *key.comment));
    }
    for (const auto& host : hosts) {
        // A host may have no link at all, but one that is set must lead to an existing record.
        EXPECT_TRUE(!host.groupId || groupIds.count(*host.groupId)) << host.id.toStdString();
        EXPECT_TRUE(!host.identityId || identityIds.count(*host.identityId)) << host.id.toStdString();
        EXPECT_TRUE(!host.sshKeyId || keyIds.count(*host.sshKeyId)) << host.id.toStdString();
        // Without an identity the host needs a user name of its own, or there would be nobody to
        // log in as.
        EXPECT_TRUE(host.identityId || host.username) << "credentials of " << host.id.toStdString();
    }
    EXPECT_EQ(std::count_if(hosts.begin(), hosts.end(), [](const HostItem& h) { return h.tags.contains(QStringLiteral("key-changed")); }),
              1);
    EXPECT_EQ(hosts[16].paths.size(), 3u);
    for (const auto& forward : fakeForwards()) {
        EXPECT_TRUE(hostIds.count(forward.hostId)) << forward.id.toStdString();
    }
    for (const auto& live : fakeKeptSessions()) {
        EXPECT_TRUE(hostIds.count(live.hostId));
        // What sets a kept session apart is that it carries the time it was detached.
        EXPECT_TRUE(live.detachedAt.has_value());
    }
    // The identity of the lab and the home NAS log in with the same first name.
    EXPECT_EQ(fakeIdentities()[3].username, fakeFirstName());
    EXPECT_EQ(hosts[22].username, fakeFirstName());

    const auto entries = fakeLogEntries();
    // The endpoint repeats the host's address as text, so changing an address in one list without
    // the other breaks this.
    EXPECT_EQ(entries[0].endpoint, QStringLiteral("ops@") + hosts[0].address + QStringLiteral(":2222"));
    EXPECT_EQ(entries[12].endpoint, fakeFirstName() + QLatin1Char('@') + hosts[22].address + QStringLiteral(":2222"));
    EXPECT_EQ(entries[0].hostId, hosts[0].id);
    EXPECT_FALSE(entries[4].detail.has_value());
    const auto known = fakeKnownHosts();
    EXPECT_EQ(known[11].address, hosts[22].address);
    // Drops the first word of the detail and takes the rest as the beginning of the fingerprint,
    // so the log entry may show it shortened.
    EXPECT_TRUE(known[11].fingerprintSha256.startsWith(entries[11].detail->section(QLatin1Char(' '), 1)));
}

TEST(FakeData, CommandOutputFollowsTheFirstWord)
{
    const QString user = QStringLiteral("ops");
    const QString host = QStringLiteral("edge-par-01");
    // Serves as the expected text for the sudo row below: whatever command follows sudo, the
    // output is that of apt.
    const QString update = fakeCommandOutput(QStringLiteral("apt"), user, host);
    struct Case {
        const char* line;
        QString output;
    };
    // The rows cover the edges of reading a line: blanks alone give no output, blanks around a
    // command are ignored, the case of the command counts, and echo drops the double quotes. An
    // unknown command is answered the way a shell would. netstat is an alias of ss, so its
    // expected text is built by calling ss.
    const Case cases[] = {
        {"   ", QString()},
        {"LS", QStringLiteral("-bash: LS: command not found\r\n")},
        {"sudo ls -la", update},
        {"echo \"hi\"", QStringLiteral("hi\r\n")},
        {"echo", QStringLiteral("\r\n")},
        {"cat /etc/hosts", QStringLiteral("quillmere fake shell: cat /etc/hosts\r\n")},
        {"  pwd  ", QStringLiteral("/home/ops\r\n")},
        {"whoami", QStringLiteral("ops\r\n")},
        {"hostname -f", QStringLiteral("edge-par-01\r\n")},
        {"clear", QStringLiteral("\033[2J\033[H")},
        {"logout", QStringLiteral("logout\r\n")},
        {"netstat -tlnp", fakeCommandOutput(QStringLiteral("ss"), user, host)},
        {"vim notes", QStringLiteral("-bash: vim: command not found\r\n")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fakeCommandOutput(QString::fromUtf8(c.line), user, host), c.output) << c.line;
    }
    EXPECT_TRUE(update.startsWith(QStringLiteral("Hit:1 http")));
    EXPECT_TRUE(update.contains(QStringLiteral("/ubuntu noble InRelease\r\n")));
    // Counts line ends, so each line of output has to finish with a carriage return and a line
    // feed.
    EXPECT_EQ(fakeCommandOutput(QStringLiteral("tail -f x"), user, host).count(QStringLiteral("\r\n")), 3);
    EXPECT_EQ(fakeCommandOutput(QStringLiteral("ss"), user, host).count(QStringLiteral("\r\n")), 4);
}

TEST(FakeData, LoginBannerAndHandoffScrollback)
{
    const QStringList plain = fakeLoginBanner(QStringLiteral("ops"), QStringLiteral("edge-par-01"), std::nullopt);
    // Without a multiplexer the banner has 13 entries, the last being the prompt, which has no
    // line end so that typing continues on it.
    EXPECT_EQ(plain.size(), 13);
    EXPECT_EQ(plain.last(), fakePrompt(QStringLiteral("ops"), QStringLiteral("edge-par-01")));
    EXPECT_EQ(plain.last(), QStringLiteral("\033[1;32mops@edge-par-01\033[0m:\033[1;34m~\033[0m$ "));
    EXPECT_TRUE(plain[6].endsWith(fakeHosts()[0].address + QStringLiteral("\r\n")));
    // A fixed date, unlike the records, whose times move with each call.
    EXPECT_TRUE(plain[11].startsWith(QStringLiteral("Last login: Sun Sep 20 22:41:07 2026 from 203.0.113.")));
    const QStringList tmux = fakeLoginBanner(QStringLiteral("ops"), QStringLiteral("h"), QStringLiteral("tmux"));
    // A multiplexer adds one entry, at index 12, just before the prompt: 13 + 1 = 14.
    ASSERT_EQ(tmux.size(), 14);
    EXPECT_EQ(tmux[12], QStringLiteral("\033[2mquillmere: tmux -L quillmere new-session -A -D -s qm-k7m2p9q4w1x8\033[0m\r\n"));
    // Only the command differs between the two multiplexers; the session name is the same.
    EXPECT_EQ(fakeLoginBanner(QStringLiteral("ops"), QStringLiteral("h"), QStringLiteral("screen"))[12],
              QStringLiteral("\033[2mquillmere: screen -xRR qm-k7m2p9q4w1x8\033[0m\r\n"));

    const QStringList scrollback = fakeHandoffScrollback(QStringLiteral("deploy"), QStringLiteral("app-par-01"));
    ASSERT_EQ(scrollback.size(), 16);
    EXPECT_EQ(scrollback[0], QStringLiteral("\033[1;32mdeploy@app-par-01\033[0m:\033[1;34m~/app\033[0m$ git pull --ff-only\r\n"));
    // Each doubled backslash in the literal is a single one in the text.
    EXPECT_TRUE(scrollback[12].contains(QStringLiteral("App\\Jobs\\SendInvoiceMail")));
}

} // namespace
} // namespace qm
