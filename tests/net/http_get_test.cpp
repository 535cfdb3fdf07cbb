#include "net/http_get.h"

#include "support/recording_http_server.h"
#include "support/wait_task.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(HttpGet, ABodyOverTheLimitIsRefusedAndOneWithinItIsRead)
{
    test::RecordingHttpServer server([](const test::RecordedRequest& request) {
        return std::optional<test::FakeResponse>(
            test::FakeResponse{200, QByteArray(request.path == QStringLiteral("/big") ? 64 * 1024 : 512, 'x')});
    });
    QNetworkAccessManager client;

    const auto big = test::waitForTask(
        httpGet(client, QNetworkRequest(QUrl(server.baseUrl().toString() + QStringLiteral("/big"))), 5s, 4096));
    EXPECT_EQ(big.error, QStringLiteral("ResponseTooLarge"));
    EXPECT_TRUE(big.body.isEmpty());

    const auto small = test::waitForTask(
        httpGet(client, QNetworkRequest(QUrl(server.baseUrl().toString() + QStringLiteral("/small"))), 5s, 4096));
    EXPECT_FALSE(small.error.has_value());
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.body.size(), 512);
}

} // namespace
} // namespace qm
