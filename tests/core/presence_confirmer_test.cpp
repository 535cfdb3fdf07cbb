#include "core/presence_confirmer.h"

#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

class PresenceConfirmerTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now{};
    PresenceConfirmer presence{PresenceConfirmer::kDefaultGrace, [this] { return now; }};
    int asks = 0;
    bool answer = true;
    QString lastLabel;

    void install()
    {
        presence.setConfirm([this](QString label) -> QCoro::Task<bool> {
            ++asks;
            lastLabel = label;
            co_return answer;
        });
    }
    bool dial(const QString& key = QStringLiteral("device-1"))
    {
        return test::waitForTask(presence.confirmRemoteTerminal(key, QStringLiteral("Laptop")));
    }
};

TEST_F(PresenceConfirmerTest, TheGraceSlidesWithUse)
{
    install();
    EXPECT_TRUE(dial());
    EXPECT_EQ(lastLabel, QStringLiteral("Laptop"));
    now += 10min;
    EXPECT_TRUE(dial());
    now += 14min; // 24 minutes after the proof, 14 after the last use
    EXPECT_TRUE(dial());
    EXPECT_EQ(asks, 1);
    now += 16min;
    EXPECT_TRUE(dial());
    EXPECT_EQ(asks, 2);
}

TEST_F(PresenceConfirmerTest, GraceEndsAtExactly900Seconds)
{
    install();
    dial();
    now += 900s - 1us;
    dial();
    now += 900s;
    dial();
    EXPECT_EQ(asks, 2);
}

TEST_F(PresenceConfirmerTest, TargetsAreConfirmedSeparately)
{
    install();
    dial(QStringLiteral("a"));
    dial(QStringLiteral("b"));
    EXPECT_EQ(asks, 2);
}

TEST_F(PresenceConfirmerTest, ARefusalStoresNothing)
{
    install();
    answer = false;
    EXPECT_FALSE(dial());
    EXPECT_FALSE(presence.remembers(QStringLiteral("device-1")));
    answer = true;
    EXPECT_TRUE(dial());
    EXPECT_EQ(asks, 2);
}

TEST_F(PresenceConfirmerTest, AnAuthenticatorErrorReachesTheCallerAndStoresNothing)
{
    presence.setConfirm([](QString) -> QCoro::Task<bool> {
        throw PresenceException(QStringLiteral("locked_out"));
        co_return true;
    });
    try {
        dial();
        FAIL() << "no exception";
    } catch (const PresenceException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("locked_out"));
    }
    EXPECT_FALSE(presence.remembers(QStringLiteral("device-1")));
}

TEST_F(PresenceConfirmerTest, ForgetAsksAgainAndRefreshRenewsEveryTarget)
{
    install();
    dial();
    presence.forget();
    dial();
    EXPECT_EQ(asks, 2);

    now += 20min;
    presence.refresh(); // the app lock was unlocked
    now += 5min;
    dial();
    EXPECT_EQ(asks, 2);
}

TEST_F(PresenceConfirmerTest, WithoutAWayToAskNothingIsAllowed)
{
    EXPECT_FALSE(dial());
    install();
    presence.clearConfirm();
    EXPECT_FALSE(dial());
    EXPECT_EQ(asks, 0);
    EXPECT_FALSE(presence.remembers(QStringLiteral("device-1")));
}

} // namespace
} // namespace qm
