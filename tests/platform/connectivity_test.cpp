#include "platform/connectivity.h"
#include "platform/network_connectivity.h"

#include "support/wait_task.h"

#include <QNetworkInformation>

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

    QList<QStringList> seen;
    {
        const Subscription subscription = source.subscribe([&](const QStringList& names) { seen.append(names); });
        fake->report({K::none});
        fake->report({K::satellite, K::wifi});
    }
    fake->report({K::mobile});
    EXPECT_EQ(seen, (QList<QStringList>{{"none"}, {"satellite", "wifi"}}));
}

} // namespace
} // namespace qm
