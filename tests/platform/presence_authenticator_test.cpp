/*
 * Checks the function that turns a local authenticator into a presence confirmation, with a fake
 * authenticator that records the reasons it is given. The outcomes are kept apart: yes or no as a
 * bool, an authenticator error as a PresenceException.
 */
#include "platform/presence_authenticator.h"

#include "platform/local_authentication.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class AuthenticatorConfirmTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeLocalAuthentication> auth = std::make_shared<FakeLocalAuthentication>();

    // Passes on whatever auth holds at the time of the call, so a test can change or clear it
    // before asking again.
    PresenceConfirmer::Confirm confirm()
    {
        return authenticatorPresenceConfirm(
            auth, [](const QString& label) { return QStringLiteral("Open a terminal on %1").arg(label); });
    }
};

TEST_F(AuthenticatorConfirmTest, AsksTheAuthenticatorWithTheReason)
{
    EXPECT_TRUE(test::waitForTask(confirm()(QStringLiteral("Laptop"))));
    EXPECT_EQ(auth->reasons, QStringList{QStringLiteral("Open a terminal on Laptop")});
    // A refusal is an answer, so it comes back as false and does not throw.
    auth->answer = false;
    EXPECT_FALSE(test::waitForTask(confirm()(QStringLiteral("Laptop"))));
}

TEST_F(AuthenticatorConfirmTest, AnAuthenticatorErrorBecomesAPresenceError)
{
    auth->failure = QStringLiteral("locked_out");
    try {
        test::waitForTask(confirm()(QStringLiteral("Laptop")));
        FAIL() << "no exception";
    } catch (const PresenceException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("locked_out"));
    }
}

// The click that opens the remote terminal is the proof: no second question inside the program.
TEST_F(AuthenticatorConfirmTest, WithoutAnAuthenticatorTheAnswerIsYesAtOnce)
{
    auth->supported = false;
    EXPECT_TRUE(test::waitForTask(confirm()(QStringLiteral("Laptop"))));
    // No recorded reason: the yes came without asking the authenticator.
    EXPECT_TRUE(auth->reasons.isEmpty());
    auth = nullptr;
    EXPECT_TRUE(test::waitForTask(confirm()(QStringLiteral("Laptop"))));
}

} // namespace
} // namespace qm
