#pragma once

// Runs the current test again in a child process of the test program with its own home and
// session bus, so that neither the developer's keyring nor an earlier case changes the outcome:
// with `keyring`, on a private bus with an unlocked gnome-keyring; without, with no bus at all.
// The child finds `inKeyringChild()` true and runs the test's body.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {

inline constexpr char kKeyringChildMode[] = "QM_KEYCHAIN_CHILD";

inline bool inKeyringChild()
{
    return qEnvironmentVariableIsSet(kKeyringChildMode);
}

inline bool keyringAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty();
}

// `secrets`: texts that must not turn up in plain under the child's home.
inline void runInKeyringChild(bool keyring, const QStringList& secrets)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kKeyringChildMode), QStringLiteral("1"));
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
                            self, filter});
    } else {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        child.setProgram(self);
        child.setArguments({filter});
    }
    child.setProcessEnvironment(env);
    child.start();
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    for (const QString& secret : secrets) {
        for (const QString& dir : {home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("data"))}) {
            QProcess grep;
            grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), secret, dir});
            grep.waitForFinished();
            EXPECT_TRUE(grep.readAll().isEmpty()) << dir.toStdString();
        }
    }
}

} // namespace qm::test
