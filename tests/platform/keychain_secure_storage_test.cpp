#include "platform/keychain_secure_storage.h"
#include "platform/platform_errors.h"

#include "platform/run_task.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

// The test machine runs no keyring. Every call must fail promptly with "unavailable" (so that the
// account state falls back to memory and quick unlock reports automatic opening unavailable), and
// nothing may be written in the clear instead.
TEST(KeychainSecureStorage, WithoutAKeyringEveryCallFailsAsUnavailable)
{
    KeychainSecureStorage storage(QStringLiteral("quillmere-test"));
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"write", [&] { test::runTask(storage.write(QStringLiteral("quillmere.account"), QStringLiteral("{}"))); }},
        {"read", [&] { test::runTask(storage.read(QStringLiteral("quillmere.account"))); }},
        {"contains", [&] { test::runTask(storage.containsKey(QStringLiteral("quillmere.account"))); }},
        {"remove", [&] { test::runTask(storage.remove(QStringLiteral("quillmere.account"))); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        QElapsedTimer timer;
        timer.start();
        try {
            call();
            FAIL() << "a keyring answered; this test expects none";
        } catch (const SecureStorageException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
        }
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

} // namespace
} // namespace qm
