// The phone session page over a real session to the sshd fixture, in a narrow window: the key
// bar's Ctrl latch followed by "c" typed on the keyboard interrupts a running `sleep 100`. Also
// writes screenshots of the narrow session page and of the key-bar customise sheet in two themes.

#include "ssh/resilient_session_fixture.h"
#include "session_test_support.h"

#include "../../app/test_engine.h"
#include "support/minimal_services.h"
#include "l10n/app_locales.h"
#include "l10n/l10n_scope.h"
#include "platform/memory_preferences.h"
#include "ui/state/device_settings.h"
#include "ui/state/local_prefs.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/screens/session/key_bar_customise_sheet.h"
#include "ui/screens/session/phone_key_bar.h"
#include "ui/shell/phone_session_pages.h"
#include "ui/screens/session/terminal_pane.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_route.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include "support/settle.h"

namespace qm {
namespace {

// Builds the theme with touch density, so the page under test gets touch-sized controls although
// it runs in a desktop window. The id is read as Latin-1, which suits the plain ASCII ids used
// here.
std::shared_ptr<const AppTheme> phoneTheme(const char* id, Brightness brightness)
{
    return std::make_shared<AppTheme>(buildAppTheme(colorsForThemeId(QString::fromLatin1(id), brightness), QmDensity::touch,
                                                    true, true, QStringLiteral("Geist")));
}

// Joins the real SSH session of the base fixture to the phone page. The page reads its state from
// `container`, whose engine services include `manager`, so a session put into
// `manager->sessions()` is one the page can find. `page` is a raw pointer owned by `window` and
// dangles once the window is reset.
class PhoneOnHost : public test::ResilientSessionOnHost {
protected:
    void SetUp() override
    {
        ResilientSessionOnHost::SetUp();
        registerShippedFonts();
        EngineServices services = test::bundleWith(std::make_shared<test::ItemVault>());
        // The cast is unchecked: it relies on the test bundle holding an EmptySessionManager. It
        // shares the bundle's own object, so a change to its list reaches the providers.
        manager = std::static_pointer_cast<EmptySessionManager>(services.sessions);
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            test::memoryLocalPrefs(memory)});
        // Settings load asynchronously; waiting here lets each test change them from a known,
        // loaded state.
        test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave a sheet open, so routes still on the
        // window are dismissed first. The window may already be null, as the screenshot test
        // resets it after each theme. The conditional yields a copy of the child list, so a
        // dismissal that removes a child does not disturb the loop.
        for (QObject* child : window ? window->children() : QObjectList{}) {
            if (auto* route = qobject_cast<QmRoute*>(child)) {
                route->dismiss();
            }
        }
        // The page was built on `*container`, so the widgets go before the container does. Objects
        // handed to deleteLater are flushed explicitly between the two, while the container still
        // exists.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The list holds shared pointers to the session; emptying it lets go of them before the
        // base fixture shuts down.
        manager->sessions().set({});
        container.reset();
        ResilientSessionOnHost::TearDown();
    }

    // Localisation and theme are installed on the window before the page is created, so the page
    // can resolve both from its parent while it is being constructed. An ASSERT in this helper
    // returns from the helper only; the calling test carries on.
    void makeWindow(std::shared_ptr<const AppTheme> theme)
    {
        window = std::make_unique<QWidget>();
        window->resize(400, 760);
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        QmThemeHost::setScopedTheme(window.get(), std::move(theme));
        page = new PhoneSessionsPage(*container, window.get());
        // No layout manages the page, so its geometry is set by hand and must be set again
        // whenever the window is resized.
        page->setGeometry(window->rect());
        window->show();
        QApplication::setActiveWindow(window.get());
        // Keyboard focus takes effect only in an active window, and the tests depend on
        // `setFocus`.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The pointer rests over the terminal, away from the controls.
        const QPoint rest(window->width() / 2, window->height() / 2);
        QCursor::setPos(window->mapToGlobal(rest));
        QTest::mouseMove(window->windowHandle(), rest);
    }

    bool onScreen(const TerminalModel& model, const QString& text)
    {
        for (int row = 0; row < model.rows(); ++row) {
            if (model.lineText(model.scrollbackCount() + row).contains(text)) {
                return true;
            }
        }
        return false;
    }

    void save(const QString& name)
    {
        QDir out(QDir::current().filePath(QStringLiteral("session_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        // Handling one event can post another, such as a layout request, so several rounds run
        // before the animations are waited for and the window is grabbed.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(test::waitForAnimations(*window));
        const QString file = out.filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
    }

    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::shared_ptr<EmptySessionManager> manager;
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    PhoneSessionsPage* page = nullptr;
};

TEST_F(PhoneOnHost, CtrlLatchThenCInterruptsSleep)
{
    auto session = open(SessionPersistence::none);
    // The session is listed before navigation points at it, because the pager is shown only for a
    // session that the manager knows.
    manager->sessions().set({session});
    container->notifier(navProvider).openSession(session->id());
    // Direct mode sends keys straight to the terminal; with the mode unset the page would show its
    // compose field instead.
    test::waitForTask(container->notifier(deviceSettingsProvider).setInputMode(TerminalInputMode::direct));
    makeWindow(phoneTheme("graphite", Brightness::dark));
    PhonePager* pager = page->pager();
    ASSERT_NE(pager, nullptr);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));

    TerminalView* view = pager->page(session->id())->view();
    ASSERT_TRUE(test::waitUntil([&] { return view->isVisible(); }, 2000));
    // Give the shell a moment to print its prompt; keys typed before it are kept by the terminal
    // all the same.
    test::waitUntil([&] { return !session->terminal().allText().trimmed().isEmpty(); }, 3000);
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("sleep 100"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return onScreen(session->terminal(), QStringLiteral("sleep 100")); }, 15000));

    // A real click on the bar's Ctrl key, then "c" on the keyboard.
    KeyBarKeyCap* ctrl = pager->keyBar()->keyItem(QStringLiteral("ctrl"));
    ASSERT_NE(ctrl, nullptr);
    // The click goes to the native window and is routed by position, so unlike calling
    // `activate()` it would fail if another widget covered the key.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, ctrl->mapTo(window.get(), QPoint(8, 8)));
    ASSERT_TRUE(pager->keyBar()->ctrlLatched());
    // The terminal is given the focus again in case the click took it, so that "c" arrives there.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C);
    // The latch serves a single key. Were it still on, the "e" of the next command would go out as
    // a control character too.
    EXPECT_FALSE(pager->keyBar()->ctrlLatched());

    // The shell is back at its prompt long before the 100 s are up.
    QTest::keyClicks(view, QStringLiteral("echo back$((40+2))"));
    QTest::keyClick(view, Qt::Key_Return);
    // The typed line shows `back$((40+2))`, so "back42" can come only from the shell evaluating
    // it, which it cannot do while `sleep` holds the foreground.
    ASSERT_TRUE(test::waitUntil([&] { return onScreen(session->terminal(), QStringLiteral("back42")); }, 15000))
        << session->terminal().allText().toStdString();
    // The terminal driver echoes the interrupt character as "^C", which shows that a control
    // character was sent and not a letter.
    EXPECT_TRUE(onScreen(session->terminal(), QStringLiteral("^C")));
}

TEST_F(PhoneOnHost, NarrowPageAndCustomiseSheetScreenshots)
{
    auto session = open(SessionPersistence::none);
    manager->sessions().set({session});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    const std::pair<const char*, Brightness> themes[] = {{"graphite", Brightness::dark}, {"papier", Brightness::light}};
    for (const auto& [theme, brightness] : themes) {
        const QString suffix = QString::fromLatin1(theme);
        // After the first theme the navigation state still points at the session; closing it
        // brings the list back for its picture.
        container->notifier(navProvider).closePhoneSession();
        makeWindow(phoneTheme(theme, brightness));
        save(QStringLiteral("phone_list_") + suffix);

        container->notifier(navProvider).openSession(session->id());
        // The previous pass left a custom key set without "tab", which is looked up further down,
        // so the default keys are restored.
        test::waitForTask(container->notifier(deviceSettingsProvider).resetKeyBarKeys());
        ASSERT_TRUE(test::waitForAnimations(*window));
        ASSERT_NE(page->pager(), nullptr);
        session->sendText(QStringLiteral("printf '\\033[1;32mready\\033[0m %s\\n' \"$((6*7))\"\n"));
        ASSERT_TRUE(test::waitUntil([&] { return onScreen(session->terminal(), QStringLiteral("ready 42")); }, 15000));
        page->pager()->keyBar()->keyItem(QStringLiteral("ctrl"))->activate();
        save(QStringLiteral("phone_session_") + suffix);
        page->pager()->keyBar()->keyItem(QStringLiteral("ctrl"))->activate();
        // Keyboard focus on a key of the bar.
        page->pager()->keyBar()->keyItem(QStringLiteral("tab"))->setFocus(Qt::TabFocusReason);
        save(QStringLiteral("phone_session_focus_") + suffix);

        auto sheet = showKeyBarCustomizeSheet(window.get(), *container);
        ASSERT_TRUE(test::waitUntil([&] { return window->findChild<KeyBarCustomizeSheet*>() != nullptr; }));
        // The keys change while the sheet is already open, so its picture shows this set of six.
        test::waitForTask(container->notifier(deviceSettingsProvider).setKeyBarKeys(
            {QStringLiteral("esc"), QStringLiteral("ctrl"), QStringLiteral("enter"), QStringLiteral("paste"),
             QStringLiteral("f5"), QStringLiteral("pipe")}));
        save(QStringLiteral("phone_keybar_sheet_") + suffix);
        for (QObject* child : window->children()) {
            if (auto* route = qobject_cast<QmRoute*>(child)) {
                route->dismiss();
            }
        }
        // The sheet's task is awaited only after its route is dismissed; in the other order the
        // wait would be for a sheet that nobody closes.
        test::waitForTask(std::move(sheet));

        // The session sheet from the header's menu button.
        auto actions = page->pager()->openSheet();
        ASSERT_TRUE(test::waitUntil([&] { return window->findChild<PhoneSessionSheet*>() != nullptr; }));
        save(QStringLiteral("phone_session_sheet_") + suffix);
        for (QObject* child : window->children()) {
            if (auto* route = qobject_cast<QmRoute*>(child)) {
                route->dismiss();
            }
        }
        test::waitForTask(std::move(actions));

        // A wide window: the customise sheet at the right side.
        window->resize(900, 640);
        page->setGeometry(window->rect());
        auto wide = showKeyBarCustomizeSheet(window.get(), *container);
        ASSERT_TRUE(test::waitUntil([&] { return window->findChild<KeyBarCustomizeSheet*>() != nullptr; }));
        save(QStringLiteral("phone_keybar_sheet_wide_") + suffix);
        for (QObject* child : window->children()) {
            if (auto* route = qobject_cast<QmRoute*>(child)) {
                route->dismiss();
            }
        }
        test::waitForTask(std::move(wide));
        window.reset();
    }
}

} // namespace
} // namespace qm
