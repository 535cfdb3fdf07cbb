/*
 * Turns network state into connectivity reports and follows those reports to a listener. The first
 * two cases work without a running monitor: one calls the static mapping, the other passes a
 * fake's reports through a ConnectivitySource as lists of names. The remaining cases run a
 * NetworkConnectivity with its backend turned off, so what it reports depends on an address list
 * the test edits and, in the last case, on sleep signals sent over a private bus. A QSignalSpy
 * counts the reports, and polls are counted too, so that silence can be told from not having
 * looked yet.
 */
#include "platform/connectivity.h"
#include "platform/network_connectivity.h"

#include "platform/private_session_bus.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QDBusMessage>
#include <QNetworkInformation>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qm {
namespace {

using K = ConnectivityKind;
using R = QNetworkInformation::Reachability;
using T = QNetworkInformation::TransportMedium;

TEST(NetworkConnectivity, ReportNamesTheLinkAndNeverClaimsOfflineWhenUnsure)
{
    struct Case {
        R reachability;
        T medium;
        ConnectivityReport report;
    };
    // Among these rows only Disconnected gives none, even with WiFi as the medium. Local and Site
    // still name their link, and an unknown medium or reachability becomes other, since none would
    // tell the user they are offline.
    const QList<Case> cases{
        {R::Disconnected, T::WiFi, {K::none}},
        {R::Online, T::Ethernet, {K::ethernet}},
        {R::Site, T::WiFi, {K::wifi}},
        {R::Online, T::Cellular, {K::mobile}},
        {R::Local, T::Bluetooth, {K::bluetooth}},
        {R::Unknown, T::Unknown, {K::other}},
        {R::Online, T::Unknown, {K::other}},
    };
    for (const auto& c : cases) {
        // One number names the failing row: the medium stays below ten, so the two values can't
        // run into each other. Online with Cellular is 4 * 10 + 2 = 42.
        SCOPED_TRACE(static_cast<int>(c.reachability) * 10 + static_cast<int>(c.medium));
        EXPECT_EQ(NetworkConnectivity::reportFor(static_cast<int>(c.reachability), static_cast<int>(c.medium)), c.report);
    }
}

TEST(ConnectivitySource, ReportsReachTheMonitorAsKindNamesUntilTheSubscriptionEnds)
{
    auto fake = std::make_shared<FakeConnectivity>();
    fake->current = {K::ethernet, K::vpn};
    const ConnectivitySource source = connectivitySource(fake);
    EXPECT_EQ(test::waitForTask(source.check()), (QStringList{"ethernet", "vpn"}));
    // A second engine over the same fake (a restart in one process) hears the same answer.
    EXPECT_EQ(test::waitForTask(source.check()), (QStringList{"ethernet", "vpn"}));

    QList<QStringList> seen;
    {
        // The callback writes into seen, which is declared outside the block and so outlives the
        // subscription. Leaving the block destroys the subscription, and that alone ends delivery:
        // the mobile report made afterwards must not show up.
        const Subscription subscription = source.subscribe([&](const QStringList& names) { seen.append(names); });
        fake->report({K::none});
        fake->report({K::satellite, K::wifi});
    }
    fake->report({K::mobile});
    EXPECT_EQ(seen, (QList<QStringList>{{"none"}, {"satellite", "wifi"}}));
}

// A machine without a network backend: the interfaces' addresses are the test's to change.
struct AddressesOnly {
    // The address callback keeps a pointer to this object, so it has to outlive the
    // NetworkConnectivity built from the options. The tests declare the machine first, which
    // destroys it last.
    NetworkConnectivityOptions options(QDBusConnection bus = QDBusConnection(QString()))
    {
        NetworkConnectivityOptions options;
        options.systemBus = std::move(bus);
        options.useBackend = false;
        options.addressPoll = std::chrono::milliseconds(5);
        options.addresses = [this] {
            // Counts how often the addresses were read, which lets a test wait for real polls
            // instead of guessing a time.
            ++polls;
            return addresses;
        };
        return options;
    }

    QStringList addresses{QStringLiteral("eth0 10.0.0.2")};
    int polls = 0;
};

TEST(NetworkConnectivity, WithoutABackendEveryChangeOfTheAddressesIsReported)
{
    AddressesOnly machine;
    NetworkConnectivity connectivity(machine.options());
    QSignalSpy reports(&connectivity, &Connectivity::connectivityChanged);

    const QList<QStringList> changes{
        {QStringLiteral("eth0 10.0.0.3")}, // another wired network
        {},                                // cable out
        {QStringLiteral("wlan0 192.168.1.20"), QStringLiteral("wlan0 fe80::1")},
    };
    for (const auto& next : changes) {
        const auto before = reports.size();
        machine.addresses = next;
        ASSERT_TRUE(test::waitUntil([&] { return reports.size() == before + 1; })) << next.join(u',').toStdString();
        // Without a backend nothing names the link, so the answer is other even for the empty
        // list.
        EXPECT_EQ(reports.last().at(0).value<ConnectivityReport>(), ConnectivityReport{ConnectivityKind::other});
    }

    // Polls that find the same addresses report nothing.
    const int polled = machine.polls;
    ASSERT_TRUE(test::waitUntil([&] { return machine.polls >= polled + 3; }));
    EXPECT_EQ(reports.size(), changes.size());
}

TEST(NetworkConnectivity, StartedLaterItPollsNothingBeforeAndAnswersOtherUntilThen)
{
    AddressesOnly machine;
    NetworkConnectivityOptions options = machine.options();
    options.startAtOnce = false;
    NetworkConnectivity connectivity(std::move(options));
    QSignalSpy reports(&connectivity, &Connectivity::connectivityChanged);
    EXPECT_EQ(test::waitForTask(connectivity.checkConnectivity()), ConnectivityReport{ConnectivityKind::other});
    // Six poll intervals of 5 ms: had polling begun, the counter would no longer be 0.
    QTest::qWait(30);
    EXPECT_FALSE(connectivity.started());
    EXPECT_EQ(machine.polls, 0);

    connectivity.start();
    EXPECT_TRUE(connectivity.started());
    // The polls before the change make the old address the known state, so that the new one counts
    // as a difference.
    ASSERT_TRUE(test::waitUntil([&] { return machine.polls >= 3; }));
    machine.addresses = {QStringLiteral("wlan0 192.168.1.20")};
    ASSERT_TRUE(test::waitUntil([&] { return reports.size() == 1; }));
    // Time for about six more polls, in which a repeated report of the same change would show.
    QTest::qWait(30);
    EXPECT_EQ(reports.size(), 1);
}

TEST(NetworkConnectivity, AWakeUpAnnouncedByLogindIsReported)
{
    test::PrivateSessionBus bus;
    if (!bus.running()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    // Owning this bus name is all that sets logind apart from the impostor; both send the same
    // path, interface and signal name.
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    // The signal's argument is true before the machine sleeps and false after it has woken.
    const auto prepareForSleep = [](QDBusConnection& from, bool sleeping) {
        auto message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                  QStringLiteral("org.freedesktop.login1.Manager"),
                                                  QStringLiteral("PrepareForSleep"));
        message.setArguments({sleeping});
        from.send(message);
    };

    // The addresses stay the same throughout this test, so no report can come from polling.
    AddressesOnly machine;
    NetworkConnectivity connectivity(machine.options(bus.connect(QStringLiteral("app"))));
    QSignalSpy reports(&connectivity, &Connectivity::connectivityChanged);

    // Going to sleep is not news, and neither is a look-alike signal from another sender.
    prepareForSleep(impostor, false);
    // Five signals must give two reports, one for each false sent by logind. An accepted signal
    // from the impostor or a reported true would raise the count.
    prepareForSleep(logind, true);
    prepareForSleep(logind, false);
    ASSERT_TRUE(test::waitUntil([&] { return reports.size() >= 1; }));
    prepareForSleep(logind, true);
    prepareForSleep(logind, false);
    ASSERT_TRUE(test::waitUntil([&] { return reports.size() >= 2; }));
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last().at(0).value<ConnectivityReport>(), ConnectivityReport{ConnectivityKind::other});
}

} // namespace
} // namespace qm
