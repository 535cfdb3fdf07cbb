/*
 * Puts the quit question and the notification prompt into a test window, answers them through
 * their buttons and checks what follows. Each test passes a DesktopWiring through wire() first,
 * because the widgets are built on the container found in it afterwards. They hang under the
 * fixture's window, where the lookups and screenshots find them. Answers take effect
 * asynchronously, so the checks that depend on them wait for a condition.
 */
#include "desktop_fixture.h"

#include "ui/state/device_settings.h"
#include "ui/desktop/system_notifications.h"
#include "ui/shell/fake_account.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"

#include <QDir>
#include <QImage>

namespace qm {
namespace {

// The two questions of this folder on screen: quitting with work open, and turning system
// notifications on after signing in.
class DesktopScreensTest : public test::KitTest {
protected:
    void SetUp() override
    {
        test::KitTest::SetUp();
        registerShippedFonts();
        out = QDir(QDir::current().filePath(QStringLiteral("desktop_screenshots")));
        // mkpath also succeeds when the folder exists, so a second run writes over the earlier
        // images. A failure here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    // The account and the overrides go in before make(), so that the container is built with them.
    // Two wirings in one test share the facility but not the container, so an answer stored
    // through one does not silence the other's prompt.
    void wire(test::DesktopWiring& wiring)
    {
        wiring.account = std::make_shared<test::FakeAccount>();
        wiring.extra.push_back(systemNotifierProvider.overrideWithValue(
            std::static_pointer_cast<SystemNotifier>(std::make_shared<LocalNotificationsNotifier>(facility))));
        // Fixed to true, so the outcome does not hang on which window the desktop has in front
        // during the run.
        wiring.extra.push_back(appInFrontProvider.overrideWithValue([](const QWidget*) { return true; }));
        wiring.make();
    }
    // Finds the prompt by object name under the window, or gives null. A closing route can still
    // have its widgets there, so it is passed over; otherwise an answered prompt would count as
    // open.
    QWidget* prompt() const
    {
        for (auto* w : window->findChildren<QWidget*>(QStringLiteral("notification-permission"))) {
            if (QmRoute::of(w) && !QmRoute::of(w)->isClosing()) {
                return w;
            }
        }
        return nullptr;
    }
    void save(const QString& name)
    {
        test::waitUntil([] { return false; }, 250); // the route's entrance
        const QImage image = window->grab().toImage();
        const QString file = out.filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }

    std::shared_ptr<FakeLocalNotifications> facility = std::make_shared<FakeLocalNotifications>();
    QDir out;
};

TEST_F(DesktopScreensTest, ThePromptComesOnceAfterSignInAndItsAnswerIsKept)
{
    test::DesktopWiring wiring;
    wire(wiring);
    auto* host = new SystemNotificationsHost(*wiring.container, new QWidget(), window.get());
    host->resize(window->size());
    host->show();
    ASSERT_TRUE(test::waitUntil([&] { return prompt() != nullptr; }));
    EXPECT_TRUE(host->prompting());
    auto* enable = prompt()->findChild<QmButton*>(QStringLiteral("notification-permission-enable"));
    ASSERT_NE(enable, nullptr);
    EXPECT_FALSE(enable->semanticLabel().isEmpty());
    enable->activate();
    ASSERT_TRUE(test::waitUntil([&] { return wiring.container->read(deviceSettingsProvider).systemNotifications == true; }));
    ASSERT_TRUE(test::waitUntil([&] { return !host->prompting(); }));
    delete host;

    // Narrow: a bottom sheet; "Later" stores off, and a new host asks no more.
    test::DesktopWiring narrow;
    wire(narrow);
    makeWindow(test::kitTheme(), QSize(480, 800));
    auto* second = new SystemNotificationsHost(*narrow.container, new QWidget(), window.get());
    second->resize(window->size());
    second->show();
    ASSERT_TRUE(test::waitUntil([&] { return prompt() != nullptr; }));
    // qobject_cast gives null for any other kind of route, so a non-null result proves the bottom
    // sheet.
    EXPECT_NE(qobject_cast<QmSheetRoute*>(QmRoute::of(prompt())), nullptr);
    prompt()->findChild<QmButton*>(QStringLiteral("notification-permission-later"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return narrow.container->read(deviceSettingsProvider).systemNotifications == false; }));
    ASSERT_TRUE(test::waitUntil([&] { return !second->prompting(); }));
    // Built on the same container as the second host, so it meets the answer stored there.
    auto* third = new SystemNotificationsHost(*narrow.container, new QWidget(), window.get());
    ASSERT_TRUE(test::waitUntil([&] { return third->booted(); }));
    // A missing prompt proves something only once the host has booted; the extra 200 ms gives a
    // late one time to show up.
    test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(prompt(), nullptr);
}

TEST_F(DesktopScreensTest, ScreenshotsAtThreeWidthsInTwoThemes)
{
    const std::pair<const char*, QSize> widths[] = {
        {"wide", QSize(1280, 800)}, {"medium", QSize(800, 700)}, {"narrow", QSize(420, 760)}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [name, size] : widths) {
            // Names such as quit_wide_graphite.png and permission_narrow_papier.png: two
            // questions, three sizes and two themes give twelve images.
            const QString suffix = QStringLiteral("%1_%2").arg(QString::fromLatin1(name), QString::fromLatin1(theme));
            makeWindow(test::kitTheme(theme), size);
            window->setAutoFillBackground(true);
            {
                test::DesktopWiring wiring;
                wire(wiring);
                auto* gate = new DesktopQuitGate(*wiring.container, new QWidget(), window.get());
                gate->resize(size);
                gate->show();
                wiring.container->notifier(quitRequestProvider).post(QuitRequest{2, 1, false});
                ASSERT_TRUE(test::waitUntil([&] { return gate->asking(); }));
                auto* cancel = window->findChild<QmButton*>(QStringLiteral("quit-cancel"));
                ASSERT_NE(cancel, nullptr);
                // The safe answer holds the focus.
                ASSERT_TRUE(test::waitUntil([&] { return cancel->hasFocus(); }));
                save(QStringLiteral("quit_") + suffix);
                cancel->activate();
                ASSERT_TRUE(test::waitUntil([&] { return !gate->asking(); }));
                delete gate;
            }
            {
                // A new container for each round: "later" below is stored, and with a shared
                // container the next prompt would not come.
                test::DesktopWiring wiring;
                wire(wiring);
                auto* host = new SystemNotificationsHost(*wiring.container, new QWidget(), window.get());
                host->resize(size);
                host->show();
                ASSERT_TRUE(test::waitUntil([&] { return prompt() != nullptr; }));
                save(QStringLiteral("permission_") + suffix);
                prompt()->findChild<QmButton*>(QStringLiteral("notification-permission-later"))->activate();
                ASSERT_TRUE(test::waitUntil([&] { return !host->prompting(); }));
                delete host;
            }
        }
    }
}

} // namespace
} // namespace qm
