#pragma once

// What the account tests share: the fake account server, an in-memory secure storage under the
// account state store, and a helper that catches the AccountException of a call.

#include "api/account_state.h"
#include "api/api_client.h"
#include "core/contracts/exceptions.h"
#include "platform/fake_secure_storage.h"
#include "support/fake_account_server.h"
#include "support/wait_task.h"

#include <QNetworkAccessManager>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace qm::test {

// The exception a call fails with, or none when it succeeds (or fails otherwise).
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure " << e.what();
    }
    return std::nullopt;
}

template <typename T>
std::optional<AccountException> accountFailureOf(QCoro::Task<T> task)
{
    return failureOf<AccountException>(std::move(task));
}

inline Json jsonObject(std::initializer_list<std::pair<const char*, Json>> members)
{
    Json out = Json::object();
    for (const auto& [key, value] : members) {
        out[key] = value;
    }
    return out;
}

struct ApiHarness {
    explicit ApiHarness(ApiTimeouts timeouts = {}) : timeouts(timeouts) {}

    std::shared_ptr<ApiClient> newClient(const QString& baseUrl)
    {
        return std::make_shared<ApiClient>(baseUrl, http, QStringLiteral("de-DE"), store, timeouts);
    }

    ApiTimeouts timeouts;
    FakeAccountServer server;
    std::shared_ptr<FakeSecureStorage> storage = std::make_shared<FakeSecureStorage>();
    QStringList debugLines;
    std::shared_ptr<SecureAccountStateStore> store = std::make_shared<SecureAccountStateStore>(
        storage, [this](const QString& line) { debugLines << line; });
    std::shared_ptr<QNetworkAccessManager> http = std::make_shared<QNetworkAccessManager>();
    std::shared_ptr<ApiClient> client = newClient(server.baseUrl().toString());
};

} // namespace qm::test
