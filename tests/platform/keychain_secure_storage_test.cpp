#include "platform/keychain_secure_storage.h"
#include "platform/platform_errors.h"

#include "support/wait_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

// Each case runs in a child process of this test program with its own session bus and home, so
// that neither the developer's keyring nor an earlier case can change the outcome.
const char* childMode = "QM_KEYCHAIN_CHILD";

QString currentTestFilter()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
}

// Runs the current test again in a child: with `keyring`, on a private bus with an unlocked
// gnome-keyring; without, with no bus at all.
void runInChild(bool keyring)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childMode), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QCoreApplication::applicationFilePath();
    if (keyring) {
        child.setProgram(QStringLiteral("dbus-run-session"));
        child.setArguments({QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("eval \"$(printf test | gnome-keyring-daemon --unlock --components=secrets "
                                           "--daemonize)\" && exec \"$0\" \"$1\""),
                            self, currentTestFilter()});
    } else {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        child.setProgram(self);
        child.setArguments({currentTestFilter()});
    }
    child.setProcessEnvironment(env);
    child.start();
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    // Plain text must not turn up anywhere under the home instead of the keyring.
    for (const QString& dir : {home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("data"))}) {
        QProcess grep;
        grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("s3cret-value"), dir});
        grep.waitForFinished();
        EXPECT_TRUE(grep.readAll().isEmpty()) << dir.toStdString();
    }
}

bool inChild()
{
    return qEnvironmentVariableIsSet(childMode);
}

TEST(KeychainSecureStorage, WithoutAKeyringEveryCallFailsAsUnavailable)
{
    if (!inChild()) {
        runInChild(false);
        return;
    }
    KeychainSecureStorage storage(QStringLiteral("quillmere-test"));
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
            ADD_FAILURE() << "a keyring answered";
        } catch (const SecureStorageException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
        }
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

TEST(KeychainSecureStorage, StoresReplacesAndRemovesEntriesInARealKeyring)
{
    if (!inChild()) {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()) {
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-run-session is not installed";
        }
        runInChild(true);
        return;
    }
    KeychainSecureStorage storage(QStringLiteral("quillmere-test"));
    const QString key = QStringLiteral("quillmere.vault_key.quick_unlock");
    EXPECT_EQ(test::waitForTask(storage.read(key)), std::nullopt);
    EXPECT_FALSE(test::waitForTask(storage.containsKey(key)));
    // Removing a missing entry is no error.
    test::waitForTask(storage.remove(key));

    test::waitForTask(storage.write(key, QStringLiteral("s3cret-value")));
    test::waitForTask(storage.write(key + QStringLiteral(".mode"), QStringLiteral("automatic")));
    EXPECT_EQ(test::waitForTask(storage.read(key)), QStringLiteral("s3cret-value"));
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
