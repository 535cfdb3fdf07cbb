#include "test_engine.h"

#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/app/app.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/kit/qm.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

namespace qm {

// The desktop's settings portal as the desktop serves it: its colour scheme, animations on. It
// answers on the bus's own thread: the appearance reads the portal with a blocking call.
class FakeSettingsPortal : public QDBusVirtualObject {
public:
    std::atomic<uint> scheme{1};

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != u"Read" || message.arguments().size() != 2) {
            return false;
        }
        const bool colorScheme = message.arguments().at(0).toString() == u"org.freedesktop.appearance"
            && message.arguments().at(1).toString() == u"color-scheme";
        const QVariant inner = colorScheme ? QVariant::fromValue(uint(scheme)) : QVariant::fromValue(true);
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(inner))))));
        return true;
    }
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.portal.Settings\"/>");
    }
};

namespace {

// A private session bus with the fake portal on it, answering from a thread of its own (the
// appearance reads the portal with a blocking call).
class DesktopSchemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus.setProgram(QStringLiteral("dbus-daemon"));
        bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        bus.start();
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine(); }));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

        portalThread.start();
        portal.moveToThread(&portalThread);
        portalBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("fake-portal")));
        ASSERT_TRUE(portalBus->isConnected());
        ASSERT_TRUE(portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(portalBus->registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
    }

    void TearDown() override
    {
        portalBus->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        portalThread.quit();
        portalThread.wait();
        bus.kill();
        bus.waitForFinished();
    }

    void announce(uint scheme)
    {
        portal.scheme = scheme;
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                 QStringLiteral("org.freedesktop.portal.Settings"),
                                                 QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))));
        ASSERT_TRUE(portalBus->send(signal));
    }

    QProcess bus;
    QString address;
    QThread portalThread;
    FakeSettingsPortal portal;
    std::unique_ptr<QDBusConnection> portalBus;
};

QString installedThemeId()
{
    const auto theme = QmThemeHost::instance().current();
    return theme ? theme->colors->id : QString();
}

TEST_F(DesktopSchemeTest, SystemThemeFollowsThePortalsColourScheme)
{
    // As the program starts: the desktop's settings asked for on a thread of their own, taken
    // by the first use.
    const PlatformAppearance::ReadAhead readAhead;
    auto& appearance = PlatformAppearance::instance();
    if (appearance.brightness() != Brightness::dark) {
        // Only another test in this process can have read it first.
        ASSERT_GT(::testing::UnitTest::GetInstance()->test_to_run_count(), 1) << "the portal's answer was not taken";
        GTEST_SKIP() << "the desktop appearance was read before this test's bus existed";
    }
    providers::ProviderContainer container({engineProvider.overrideWithValue(test::bundleWith(std::make_shared<test::DrivenVault>()))});
    QuillmereApp app(container, [] { return new QWidget(); });
    auto& settings = container.notifier(settingsProvider);
    ASSERT_TRUE(test::waitUntil([&] { return settings.settled(); }));
    ASSERT_EQ(container.read(settingsProvider).appThemeId, QStringLiteral("system"));
    ASSERT_TRUE(test::waitUntil([] { return installedThemeId() == u"graphite"; }, 2000));

    // The desktop turns light: the theme follows.
    announce(2);
    ASSERT_TRUE(test::waitUntil([&] { return appearance.brightness() == Brightness::light; }, 2000));
    ASSERT_TRUE(test::waitUntil([] { return installedThemeId() == u"papier"; }, 2000));

    // A fixed light theme stays light on a dark desktop.
    test::waitForTask(settings.setTheme(QStringLiteral("sable")));
    announce(1);
    ASSERT_TRUE(test::waitUntil([&] { return appearance.brightness() == Brightness::dark; }, 2000));
    QTest::qWait(50);
    ASSERT_TRUE(test::waitUntil([] { return installedThemeId() == u"sable"; }, 2000));
    container.dispose();
}

} // namespace
} // namespace qm

