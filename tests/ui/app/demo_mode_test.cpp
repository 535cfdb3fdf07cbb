// Entering demo mode from the welcome sign-in form and leaving it by signing the demo account
// out, through the real start-up routine and window; what a demo session leaves of the real
// program's data.
#include "test_engine.h"

#include "demo/fake_account.h"
#include "demo/fake_vault.h"
#include "engine/engine.h"
#include "platform/file_preferences.h"
#include "platform/memory_preferences.h"
#include "platform/platform_services.h"
#include "support/recording_http_server.h"
#include "support/screen_checks.h"
#include "support/settle.h"
#include "support/test_files.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/app/main_window.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/browser/browser_actions.h"
#include "ui/screens/browser/in_app_page_view.h"
#include "ui/screens/welcome/welcome_screen.h"
#include "ui/state/app_gates.h"
#include "ui/state/browser_state.h"
#include "ui/state/demo_mode.h"
#include "ui/state/desktop_ports.h"
#include "ui/state/device_settings.h"
#include "ui/state/local_prefs.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/state/startup_providers.h"
#include "web/browser_prefs.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace qm {
namespace {

using Kind = RootPage::Kind;

// The window and the start-up go, then what the demo's clock still holds.
void endRun(std::unique_ptr<MainWindow>& window, std::unique_ptr<AppStartup>& startup)
{
    QmToasts::dismiss();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    startup.reset();
    // The demo answers after short waits on its clock: let those the screens started end, or
    // their suspended calls would outlive the test.
    EXPECT_TRUE(test::waitUntil([] { return QtSessionClock::pendingTimers() == 0; }, 5000));
}

class DemoModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        themeBefore = QmThemeHost::instance().current();
        prefs = std::make_shared<MemoryPreferences>();
        setAppPreferences([store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        DemoMode::setCredentials(QStringLiteral("demo@example.org"),
                                 QString::fromLatin1(QCryptographicHash::hash("demo pass", QCryptographicHash::Sha256).toHex()));
        window = std::make_unique<MainWindow>();
        window->resize(1200, 760);
        window->show();
        StartupHooks hooks;
        hooks.realServices = [this]() -> QCoro::Task<EngineServices> {
            ++realBuilds;
            co_return test::programBundleWith(realVault);
        };
        hooks.startView = [this](providers::ProviderContainer& container) {
            ++starts;
            window->showRoot(container);
        };
        startup = std::make_unique<AppStartup>(std::move(hooks));
        test::waitForTask(startup->boot());
    }

    void TearDown() override
    {
        endRun(window, startup);
        DemoMode::useBuildCredentials();
        if (themeBefore) {
            QmThemeHost::instance().apply(*themeBefore, false);
        }
    }

    providers::ProviderContainer& container() const { return *startup->container(); }
    AppRoot* root() const { return window->findChild<AppRoot*>(); }

    // Signs in on the welcome form; returns once the form's work has ended.
    void signInOnTheWelcomeForm(const QString& email, const QString& password)
    {
        container().notifier(welcomeChoiceProvider).choose(WelcomeChoice::signIn);
        ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<WelcomeSignInScreen*>(root()->front()) != nullptr; }, 2000));
        auto* form = qobject_cast<WelcomeSignInScreen*>(root()->front());
        window->findChild<QmTextField*>(QStringLiteral("sign-in-email"))->controller()->setText(email);
        window->findChild<QmTextField*>(QStringLiteral("sign-in-password"))->controller()->setText(password);
        test::waitForTask(form->submit());
    }

    std::shared_ptr<FakeVaultRepository> demoVault() const
    {
        return std::dynamic_pointer_cast<FakeVaultRepository>(container().read(vaultProvider));
    }

    // Writes the window at three widths in a light and a dark theme under build/demo_mode_screenshots.
    void shoot(const QString& name)
    {
        const QDir out(QDir::current().filePath(QStringLiteral("demo_mode_screenshots")));
        QDir().mkpath(out.path());
        auto& settings = container().notifier(settingsProvider);
        for (const QString& theme : {QStringLiteral("papier"), QStringLiteral("fjord")}) {
            test::waitForTask(settings.setTheme(theme));
            test::waitUntil([&] { return QmThemeHost::instance().current()->colors->id == theme; }, 2000);
            // Past the blend from the theme before.
            ASSERT_TRUE(test::waitForAnimations(QmThemeHost::instance()));
            for (const int width : {1200, 720, 380}) {
                window->resize(width, 760);
                QCoreApplication::processEvents();
                ASSERT_TRUE(test::waitForAnimations(*window));
                window->grab().save(out.filePath(QStringLiteral("%1-%2-%3.png").arg(name, theme).arg(width)));
            }
        }
        // Back to the default theme: later tests of this process expect it.
        test::waitForTask(settings.setTheme(AppSettings().appThemeId));
        window->resize(1200, 760);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<MemoryPreferences> prefs;
    std::shared_ptr<test::DrivenVault> realVault = std::make_shared<test::DrivenVault>();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppStartup> startup;
    std::shared_ptr<const AppTheme> themeBefore;
    int realBuilds = 0;
    int starts = 0;
};

TEST_F(DemoModeTest, DemoCredentialsRestartOnTheDemoEngineAndSigningOutLeavesIt)
{
    ASSERT_EQ(root()->page(), RootPage{Kind::welcome});
    providers::ProviderContainer* real = &container();

    // The demo address typed in another case and with spaces still is the demo account's.
    signInOnTheWelcomeForm(QStringLiteral("  Demo@Example.ORG "), QStringLiteral("demo pass"));
    ASSERT_NE(&container(), real);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(prefs->value(QStringLiteral("demo_mode")), std::optional<PrefValue>(PrefValue(true)));
    const auto vault = demoVault();
    ASSERT_NE(vault, nullptr) << "the bundle is the demo engine's";
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->allOf<HostItem>().size(), 25u) << "24 demo hosts and this computer";
    EXPECT_EQ(container().read(accountStatusProvider), AccountStatus::signedIn);
    EXPECT_EQ(container().read(accountProvider)->email(), QStringLiteral("demo@example.org"));
    EXPECT_EQ(container().read(connectionLogProvider)->recent().size(), 12);
    EXPECT_FALSE(container().read(updateMenuEnabledProvider)) << "no release checks in the demo";
    EXPECT_EQ(realVault->current(), VaultStatus::uninitialized) << "the real vault is untouched";
    ASSERT_TRUE(test::waitUntil([&] { return root()->page().kind == Kind::shell; }, 3000));
    shoot(QStringLiteral("1-demo-shell"));
    // The vault page with the demo account, answered from memory.
    container().notifier(navProvider).openVault();
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QWidget*>(QStringLiteral("account-signed-in")) != nullptr; }, 3000));
    shoot(QStringLiteral("2-demo-vault"));

    // Signing the demo account out removes the flag and restarts once, on the same real engine.
    providers::ProviderContainer* demo = &container();
    test::waitForTask(container().read(accountProvider)->signOut(false));
    ASSERT_TRUE(test::waitUntil([&] { return &container() != demo; }, 3000));
    EXPECT_EQ(starts, 3);
    EXPECT_FALSE(prefs->value(QStringLiteral("demo_mode")).has_value()) << "never stored as false";
    EXPECT_EQ(container().read(vaultProvider), realVault);
    EXPECT_EQ(realBuilds, 1);
    ASSERT_TRUE(test::waitUntil([&] { return root()->page() == RootPage{Kind::welcome}; }, 3000));

    // Entering again gives a fresh demo: what was changed before is gone.
    test::waitForTask(DemoMode::setOn(true));
    test::waitForTask(container().read(appRestartProvider)());
    const auto again = demoVault();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, vault);
    EXPECT_EQ(again->allOf<HostItem>().size(), 25u);
}

TEST_F(DemoModeTest, OtherCredentialsSignInNormallyAndADeletedDemoAccountAlsoLeaves)
{
    // A password with a trailing space is not the demo password: the real account service runs.
    signInOnTheWelcomeForm(QStringLiteral("demo@example.org"), QStringLiteral("demo pass "));
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(prefs->value(QStringLiteral("demo_mode")).has_value());
    EXPECT_EQ(container().read(vaultProvider), realVault);

    // Deleting the demo account ends the demo as signing out does.
    test::waitForTask(DemoMode::setOn(true));
    test::waitForTask(container().read(appRestartProvider)());
    ASSERT_NE(demoVault(), nullptr);
    providers::ProviderContainer* demo = &container();
    test::waitForTask(container().read(accountProvider)->deleteAccount(FakeVaultRepository::kMasterPassword));
    ASSERT_TRUE(test::waitUntil([&] { return &container() != demo; }, 3000));
    EXPECT_EQ(container().read(vaultProvider), realVault);
    EXPECT_FALSE(prefs->value(QStringLiteral("demo_mode")).has_value());
}

TEST(DemoSwitch, AStoreThatFailsLeavesDemoModeOffAndRefusesToSwitchOn)
{
    setAppPreferences([]() -> std::shared_ptr<KeyValuePreferences> { throw std::runtime_error("store unavailable"); });
    EXPECT_FALSE(test::waitForTask(DemoMode::isOn()));
    EXPECT_THROW(test::waitForTask(DemoMode::setOn(true)), std::runtime_error);
    auto prefs = std::make_shared<MemoryPreferences>();
    setAppPreferences([prefs] { return std::static_pointer_cast<KeyValuePreferences>(prefs); });
    EXPECT_FALSE(test::waitForTask(DemoMode::isOn()));
    test::waitForTask(DemoMode::setOn(true));
    EXPECT_TRUE(test::waitForTask(DemoMode::isOn()));
    test::waitForTask(DemoMode::setOn(false));
    EXPECT_FALSE(prefs->value(QStringLiteral("demo_mode")).has_value());
}

// A demo session over the real engine in a data folder of its own leaves the real program's data
// as it found it.
class DemoOwnDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        ASSERT_TRUE(support.isValid());
        dataFolder = Engine::ensureDataFolder(support.path());
        // This device's preferences in the data folder, as the runner installs them.
        filePrefs = std::make_shared<FilePreferences>(FilePreferences::defaultPath(dataFolder));
        setAppPreferences([store = filePrefs] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        // A bookmark of the user's own, from before.
        const QJsonArray bookmarks{realBookmark.toJson()};
        filePrefs->setValue(QStringLiteral("qm.browserBookmarks"),
                            PrefValue(QString::fromUtf8(QJsonDocument(bookmarks).toJson(QJsonDocument::Compact))));

        server = std::make_unique<test::RecordingHttpServer>([](const test::RecordedRequest& r) -> std::optional<test::FakeResponse> {
            test::FakeResponse out;
            out.contentType = "text/html; charset=utf-8";
            if (r.path == QLatin1String("/visit")) {
                // A site that remembers its visitor for a day, in a cookie and in its storage.
                out.headers.append(qMakePair(QByteArrayLiteral("Set-Cookie"), QByteArrayLiteral("seen=demo; Max-Age=86400; Path=/")));
                out.body = "<!doctype html><title>Visit</title><script>localStorage.setItem('seen', 'demo')</script>";
            } else {
                out.status = 404;
            }
            return out;
        });

        window = std::make_unique<MainWindow>();
        window->resize(1200, 760);
        window->show();
        StartupHooks hooks;
        hooks.realServices = [this]() -> QCoro::Task<EngineServices> {
            EnginePlatform platform;
            platform.appSupportFolder = support.path();
            platform.services = fake.services(dataFolder);
            platform.services.preferences = filePrefs;
            auto services = co_await realServices(platform);
            co_return services;
        };
        hooks.startView = [this](providers::ProviderContainer& container) { window->showRoot(container); };
        hooks.notifications = fake.notifications;
        startup = std::make_unique<AppStartup>(std::move(hooks));
        test::waitForTask(startup->boot());
        ASSERT_TRUE(test::waitUntil([&] { return root()->page() == RootPage{Kind::welcome}; }, 10000));
    }

    void TearDown() override { endRun(window, startup); }

    providers::ProviderContainer& container() const { return *startup->container(); }
    AppRoot* root() const { return window->findChild<AppRoot*>(); }

    QWidget* shownRoute(const QString& name) const
    {
        for (auto* w : window->findChildren<QWidget*>(name)) {
            if (QmRoute::of(w) && !QmRoute::of(w)->isClosing()) {
                return w;
            }
        }
        return nullptr;
    }

    // Opens `path` of the server in a new tab of the browser and waits until its title is set;
    // returns the page.
    WebPagePtr openPage(const char* path, const std::function<bool(const QString&)>& loaded)
    {
        test::waitForTask(openBrowserPage(container(), server->baseUrl().toString() + QLatin1String(path)));
        const WebPagePtr page = container().notifier(browserTabsProvider).state().active();
        EXPECT_TRUE(page);
        if (page) {
            EXPECT_TRUE(test::waitUntil([&] { return !page->loading.value() && loaded(page->title.value()); }, 30000))
                << page->title.value().toStdString();
        }
        return page;
    }

    // The engine's profile of the view that shows `page`.
    QWebEngineProfile* profileOf(const WebPagePtr& page) const
    {
        auto* shown = window->findChild<InAppPageView*>(QStringLiteral("web-") + page->id());
        auto* view = shown == nullptr ? nullptr : shown->findChild<QWebEngineView*>();
        return view == nullptr ? nullptr : view->page()->profile();
    }

    // The data folder's parent, and where the browser keeps its profile and its cache.
    std::vector<QString> realDataPlaces() const
    {
        return {support.path(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("browser"))};
    }
    std::vector<QMap<QString, QByteArray>> realData() const
    {
        std::vector<QMap<QString, QByteArray>> out;
        for (const QString& place : realDataPlaces()) {
            out.push_back(test::settledFilesUnder(place));
        }
        return out;
    }

    const Bookmark realBookmark{QStringLiteral("https://intranet.example/"), QStringLiteral("Intranet")};
    QTemporaryDir support;
    QString dataFolder;
    FakePlatform fake;
    std::shared_ptr<FilePreferences> filePrefs;
    std::unique_ptr<test::RecordingHttpServer> server;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppStartup> startup;
};

// The notifications prompt of the demo account reads in every theme: its texts take the colours
// of the card they sit on, and the shell behind it keeps the theme (screenshots at three widths in a light and a dark theme under
// build/demo_mode_screenshots).
TEST_F(DemoOwnDataTest, TheNotificationsPromptReadsInALightAndADarkTheme)
{
    test::waitForTask(DemoMode::setOn(true));
    test::waitForTask(container().read(appRestartProvider)());
    ASSERT_TRUE(test::waitUntil([&] { return root()->page().kind == Kind::shell; }, 5000));
    ASSERT_TRUE(test::waitUntil([&] { return shownRoute(QStringLiteral("notification-permission")) != nullptr; }, 5000));
    const QDir out(QDir::current().filePath(QStringLiteral("demo_mode_screenshots")));
    QDir().mkpath(out.path());
    auto& settings = container().notifier(settingsProvider);
    for (const QString& theme : {QStringLiteral("fjord"), QStringLiteral("papier")}) {
        test::waitForTask(settings.setTheme(theme));
        ASSERT_TRUE(test::waitUntil([&] { return QmThemeHost::instance().current()->colors->id == theme; }, 2000));
        ASSERT_TRUE(test::waitForAnimations(QmThemeHost::instance()));
        for (const int width : {1200, 720, 380}) {
            SCOPED_TRACE((theme + QStringLiteral(" ") + QString::number(width)).toStdString());
            window->resize(width, 760);
            QCoreApplication::processEvents();
            ASSERT_TRUE(test::waitForAnimations(*window));
            QWidget* sheet = shownRoute(QStringLiteral("notification-permission"));
            ASSERT_NE(sheet, nullptr);
            const QImage image = test::grabTo(window.get(), out.filePath(QStringLiteral("notification-prompt-%1-%2.png").arg(theme).arg(width)));
            const QColor card = test::colourAt(image, sheet, QPoint(4, 4), window.get());
            EXPECT_EQ(card.lightnessF() < 0.5, QmThemeHost::instance().current()->colors->isDark())
                << "the card is " << card.name().toStdString();
            // The shell behind the barrier keeps the theme's darkness: the barrier is tinted by the
            // theme in force, not by the one the prompt opened in.
            const QColor behind = test::colourAt(image, QPoint(2, 2));
            if (QmThemeHost::instance().current()->colors->isDark()) {
                EXPECT_LT(behind.lightnessF(), 0.25) << "the shell behind is " << behind.name().toStdString();
            } else {
                EXPECT_GT(behind.lightnessF(), 0.6) << "the shell behind is " << behind.name().toStdString();
            }
            for (QLabel* text : sheet->findChildren<QLabel*>()) {
                if (text->text().isEmpty()) {
                    continue;
                }
                const QColor ink = text->palette().color(QPalette::WindowText);
                EXPECT_GT(std::abs(ink.lightnessF() - card.lightnessF()), 0.4)
                    << text->text().toStdString() << ": " << ink.name().toStdString() << " on " << card.name().toStdString();
                const QRect box(text->mapTo(window.get(), QPoint(0, 0)), text->size());
                EXPECT_TRUE(test::drawsColour(image, box, ink, card)) << text->text().toStdString();
            }
        }
    }
}

// Answering the notifications prompt with "Later", the events the demo account shows, a page
// opened and bookmarked: none of it reaches the data folder or the browser's profile on disk; the
// demo's pages run on a profile in memory and its browser starts with nothing of the user's.
TEST_F(DemoOwnDataTest, ADemoSessionLeavesTheDataFolderAndTheBrowserProfileAsTheyWere)
{
    const auto before = realData();
    ASSERT_FALSE(before.front().isEmpty());

    test::waitForTask(DemoMode::setOn(true));
    test::waitForTask(container().read(appRestartProvider)());
    ASSERT_TRUE(test::waitUntil([&] { return root()->page().kind == Kind::shell; }, 5000));
    // Signed in to the demo account, the program asks once about notifications.
    ASSERT_TRUE(test::waitUntil([&] { return shownRoute(QStringLiteral("notification-permission")) != nullptr; }, 5000));
    shownRoute(QStringLiteral("notification-permission"))
        ->findChild<QmButton*>(QStringLiteral("notification-permission-later"))
        ->activate();
    ASSERT_TRUE(test::waitUntil([&] { return container().read(deviceSettingsProvider).systemNotifications == false; }, 5000));

    // The demo's browser starts with nothing of the user's.
    test::waitForTask(container().notifier(browserPrefsProvider).ready());
    EXPECT_TRUE(container().notifier(browserPrefsProvider).state().bookmarks.empty());
    const WebPagePtr visited = openPage("/visit", [](const QString& title) { return title == QLatin1String("Visit"); });
    ASSERT_TRUE(visited);
    QWebEngineProfile* demoProfile = profileOf(visited);
    ASSERT_NE(demoProfile, nullptr);
    EXPECT_TRUE(demoProfile->isOffTheRecord());
    auto* star = window->findChild<QmInteractive*>(QStringLiteral("browser-bookmark"));
    ASSERT_NE(star, nullptr);
    star->activate();
    ASSERT_TRUE(container().notifier(browserPrefsProvider).state().isBookmarked(visited->url.value()));

    // Signing the demo account out brings the real program back.
    providers::ProviderContainer* demo = &container();
    test::waitForTask(container().read(accountProvider)->signOut(false));
    ASSERT_TRUE(test::waitUntil([&] { return &container() != demo; }, 5000));
    ASSERT_TRUE(test::waitUntil([&] { return root()->page() == RootPage{Kind::welcome}; }, 5000));
    EXPECT_FALSE(container().read(deviceSettingsProvider).systemNotifications.has_value());

    const auto after = realData();
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i], before[i]) << realDataPlaces()[i].toStdString();
    }

    // The real browser still has the user's bookmark, and only that.
    test::waitForTask(container().notifier(browserPrefsProvider).ready());
    EXPECT_EQ(container().notifier(browserPrefsProvider).state().bookmarks, std::vector<Bookmark>{realBookmark});
}

} // namespace
} // namespace qm
