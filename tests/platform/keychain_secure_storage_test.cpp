/*
 * Tests KeychainSecureStorage once without a keyring and once against a real one. Both tests are
 * written for two passes: outside the keyring child they only start it through runInKeyringChild
 * and return, and the actual checks run where inKeyringChild() is true. A missing keyring must
 * show as an exception, a missing entry as an ordinary empty result.
 */
#include "platform/keychain_secure_storage.h"
#include "platform/platform_errors.h"

#include "support/keyring_child.h"
#include "support/wait_task.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

using test::inKeyringChild;

TEST(KeychainSecureStorage, WithoutAKeyringEveryCallFailsAsUnavailable)
{
    if (!inKeyringChild()) {
        test::runInKeyringChild(false, {QStringLiteral("s3cret-value")});
        return;
    }
    KeychainSecureStorage storage(QStringLiteral("quillmere-test"));
    // Wrapped as functions so that each call gets its own try block and timer, and one that
    // wrongly succeeds does not hide the others.
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"write", [&] { test::waitForTask(storage.write(QStringLiteral("quillmere.account"), QStringLiteral("s3cret-value"))); }},
        {"read", [&] { test::waitForTask(storage.read(QStringLiteral("quillmere.account"))); }},
        {"contains", [&] { test::waitForTask(storage.containsKey(QStringLiteral("quillmere.account"))); }},
        {"remove", [&] { test::waitForTask(storage.remove(QStringLiteral("quillmere.account"))); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        QElapsedTimer timer;
        timer.start();
        try {
            call();
            // Unlike FAIL this does not return, so the remaining calls are still checked.
            ADD_FAILURE() << "a keyring answered";
        } catch (const SecureStorageException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
        }
        // Unavailable has to be reported within ten seconds, not after a long wait for a bus that
        // isn't there.
        EXPECT_LT(timer.elapsed(), 10000);
    }
    // No session bus, no keyring: nothing of a keyring client was loaded to learn that.
    QFile maps(QStringLiteral("/proc/self/maps"));
    // This list names the files mapped into the process, so a loaded libsecret would appear in it.
    // It is read after the calls, because one of them could have loaded it.
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libsecret"));
}

TEST(KeychainSecureStorage, StoresReplacesAndRemovesEntriesInARealKeyring)
{
    if (!inKeyringChild()) {
        if (!test::keyringAvailable()) {
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-run-session is not installed";
        }
        test::runInKeyringChild(true, {QStringLiteral("s3cret-value")});
        return;
    }
    KeychainSecureStorage storage(QStringLiteral("quillmere-test"));
    const QString key = QStringLiteral("quillmere.vault_key.quick_unlock");
    EXPECT_EQ(test::waitForTask(storage.read(key)), std::nullopt);
    EXPECT_FALSE(test::waitForTask(storage.containsKey(key)));
    // Removing a missing entry is no error.
    test::waitForTask(storage.remove(key));

    test::waitForTask(storage.write(key, QStringLiteral("s3cret-value")));
    // This key begins with the whole of the other one. That it survives the removal below shows
    // that entries are matched by their full key.
    test::waitForTask(storage.write(key + QStringLiteral(".mode"), QStringLiteral("automatic")));
    EXPECT_EQ(test::waitForTask(storage.read(key)), QStringLiteral("s3cret-value"));
    // A second write to the same key replaces the value without an error.
    test::waitForTask(storage.write(key, QStringLiteral("s3cret-value-2")));
    EXPECT_EQ(test::waitForTask(storage.read(key)), QStringLiteral("s3cret-value-2"));
    // Another service name does not see the entries.
    EXPECT_EQ(test::waitForTask(KeychainSecureStorage(QStringLiteral("other")).read(key)), std::nullopt);

    test::waitForTask(storage.remove(key));
    EXPECT_EQ(test::waitForTask(storage.read(key)), std::nullopt);
    EXPECT_EQ(test::waitForTask(storage.read(key + QStringLiteral(".mode"))), QStringLiteral("automatic"));
}

} // namespace
} // namespace qm
