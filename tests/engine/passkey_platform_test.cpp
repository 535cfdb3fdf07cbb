/*
 * Drives NativePasskeyPlatform with a fake authenticator and checks what comes out: the JSON
 * answer, an empty optional, or a PasskeyPlatformException with a code. A test and its platform
 * share the fake through a shared_ptr, so setting its response or failure steers the next call.
 * Error cases go through failureCode, which runs the task to its end and reduces the exception to
 * a string that can be compared.
 */
#include "engine/passkey_platform.h"

#include "platform/passkey_authenticator.h"
#include "platform/platform_errors.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Returns "no error" for an empty optional as well as for an answer. Other exception types pass
// through and fail the test, and detail is written only when a PasskeyPlatformException is caught.
QString failureCode(QCoro::Task<std::optional<Json>> task, QString* detail = nullptr)
{
    try {
        test::waitForTask(std::move(task));
    } catch (const PasskeyPlatformException& e) {
        if (detail) {
            *detail = e.message();
        }
        return e.code();
    }
    return QStringLiteral("no error");
}

TEST(PasskeyPlatform, OptionsGoInAndTheAnswerComesBack)
{
    auto authenticator = std::make_shared<FakePasskeyAuthenticator>();
    const Json answer = Json::parse(R"({"id":"cred"})");
    authenticator->response = answer;
    int made = 0;
    // The factory captures by reference, so made and authenticator have to outlive platform.
    NativePasskeyPlatform platform(StoreChannel::direct, [&] {
        ++made;
        return authenticator;
    });
    const Json options = Json::parse(R"({"challenge":"abc"})");
    EXPECT_EQ(test::waitForTask(platform.authenticate(options)), answer);
    EXPECT_EQ(test::waitForTask(platform.registerCredential(Json::object())), answer);
    // Both kinds of call land in the same list, in call order. The assertion stops the test here
    // because the next line indexes the list.
    ASSERT_EQ(authenticator->requests.size(), 2u);
    EXPECT_EQ(authenticator->requests[0], options);

    // An answer that is not a JSON object is a failure of the platform.
    authenticator->response = Json::array();
    EXPECT_EQ(failureCode(platform.authenticate(Json::object())), QStringLiteral("failed"));
    authenticator->response = answer;
    // The client is made on first use and kept.
    EXPECT_EQ(made, 1);

    // A cancelled dialog is none, not an error.
    authenticator->response.reset();
    EXPECT_EQ(test::waitForTask(platform.registerCredential(Json::object())), std::nullopt);
}

TEST(PasskeyPlatform, PlatformFailuresEndInTheSixCodes)
{
    auto authenticator = std::make_shared<FakePasskeyAuthenticator>();
    NativePasskeyPlatform platform(StoreChannel::direct, [&] { return authenticator; });
    struct Case {
        const char* platformCode;
        const char* code;
        const char* detail;
    };
    // A known code keeps its name, with the authenticator's message as detail. An unknown one,
    // such as something_new, becomes failed, and the detail then carries the unknown code itself.
    // The sixth code, unsupported, is covered by the next test.
    const Case cases[] = {
        {"timeout", "timeout", "fake authenticator failed"},
        {"domain", "domain", "fake authenticator failed"},
        {"no_credential", "no_credential", "fake authenticator failed"},
        {"excluded", "excluded", "fake authenticator failed"},
        {"something_new", "failed", "something_new"},
    };
    for (const auto& c : cases) {
        authenticator->failure = QString::fromLatin1(c.platformCode);
        // Fresh for each row, so a detail left from the row before cannot satisfy the check.
        QString detail;
        EXPECT_EQ(failureCode(platform.authenticate(Json::object()), &detail), QString::fromLatin1(c.code)) << c.platformCode;
        EXPECT_EQ(detail, QString::fromLatin1(c.detail));
    }
}

TEST(PasskeyPlatform, NoPlugInOrNoSupportIsUnsupported)
{
    // A factory may return null; the call must still end in a coded exception.
    NativePasskeyPlatform missing(StoreChannel::direct, [] { return std::shared_ptr<PasskeyAuthenticator>(); });
    EXPECT_EQ(failureCode(missing.registerCredential(Json::object())), QStringLiteral("unsupported"));
    NativePasskeyPlatform desktop(StoreChannel::direct, [] { return std::make_shared<UnsupportedPasskeyAuthenticator>(); });
    EXPECT_EQ(failureCode(desktop.authenticate(Json::object())), QStringLiteral("unsupported"));
    UnsupportedPasskeyPlatform placeholder;
    EXPECT_EQ(failureCode(placeholder.authenticate(Json::object())), QStringLiteral("unsupported"));
    // None of them offers a passkey to the screens.
    EXPECT_FALSE(missing.available());
    EXPECT_FALSE(desktop.available());
    EXPECT_FALSE(placeholder.available());
    // Asked before any request is made, so the answer cannot depend on an earlier call.
    NativePasskeyPlatform supported(StoreChannel::direct, [] { return std::make_shared<FakePasskeyAuthenticator>(); });
    EXPECT_TRUE(supported.available());
}

TEST(PasskeyPlatform, ThePrintedFormNeverShowsTheDetail)
{
    // Only the code may appear in what(); the detail is still readable through message(), as
    // failureCode does.
    EXPECT_STREQ(PasskeyPlatformException(QStringLiteral("failed"), QStringLiteral("secret detail")).what(),
                 "PasskeyPlatformException(failed)");
}

} // namespace
} // namespace qm
