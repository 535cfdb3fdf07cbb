/*
 * Boots an AppStartup several times in one process and checks what a restart keeps and what it
 * replaces. The hooks stand in for the engine build and the view start, so the tests can count
 * both and compare objects by address. The real engine and the system notifier survive from one
 * start to the next, while the container, the desktop lifecycle and the window's root are new each
 * time. The demo flag in the installed preferences decides which engine a boot uses, so it is set
 * before the boot it should affect. The last tests call realServices over a temporary folder, once
 * with a keyring that withholds its answer.
 */
#include "test_engine.h"
#include "support/local_share_defaults.h"

#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/app/boot.h"
#include "ui/state/browser_state.h"
#include "ui/state/demo_mode.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/app/app.h"
#include "ui/app/main_window.h"
#include "ui/screens/welcome/welcome_screen.h"
#include "platform/platform_services.h"
#include "core/contracts/pane_sftp_browser.h"
#include "core/file_kinds.h"
#include "core/contracts/remote_access.h"
#include "update/app_updates_controller.h"
#include "update/release_check.h"
#include "ui/desktop/system_notifications.h"
#include "ui/screens/files/files_pane.h"
#include "ui/screens/parc/hosts_section.h"
#include "ui/screens/session/file_drop_upload.h"
#include "ui/state/desktop_ports.h"

#include <QNetworkAccessManager>

#include <QPointer>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Counts containers that were disposed: every started view reads it, so each container holds one.
int g_disposedContainers = 0;
// The value 0 is of no interest; reading the provider is what registers the dispose callback in
// that container.
const providers::Provider<int> disposalProbe{"disposalProbe", [](providers::Ref& ref) {
                                             ref.onDispose([] { ++g_disposedContainers; });
                                             return 0;
                                         }};

// Holds what outlives a single start: the preferences, the one real vault and the counts that the
// hooks add to.
class BootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is global to the process, so the count of an earlier test would otherwise
        // upset the exact comparisons here.
        g_disposedContainers = 0;
        prefs = std::make_shared<MemoryPreferences>();
        // The installed function holds its own shared pointer, so the store stays alive even after
        // the fixture has gone.
        setAppPreferences([store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); });
    }

    // The hooks write to the fixture through this, so an AppStartup that uses them must not
    // outlive the test body. A test may replace single hooks before it hands them over.
    StartupHooks hooks()
    {
        StartupHooks h;
        h.realServices = [this]() -> QCoro::Task<EngineServices> {
            // Counts engine builds, not starts. It stays at 1 through restarts as long as the
            // engine is reused.
            ++realBuilds;
            co_return test::programBundleWith(realVault);
        };
        h.startView = [this](providers::ProviderContainer& container) {
            container.read(disposalProbe);
            auto lifecycle = container.read(desktopLifecycleProvider);
            // The old lifecycle is gone before the new one is installed; the old container is
            // disposed only after the next frame.
            for (const auto& old : lifecycles) {
                // The fixture keeps its own pointers to earlier lifecycles, so they can still be
                // asked after their container has gone.
                EXPECT_TRUE(old->disposed());
            }
            EXPECT_TRUE(lifecycle->installed());
            // Here started still counts the earlier starts only. On the first start it is 0 and on
            // the second 1, and both expect no disposal, since the previous container is still
            // there; on the third it is 2 and one disposal is expected.
            EXPECT_EQ(g_disposedContainers, started - 1 < 0 ? 0 : started - 1);
            lifecycles.push_back(lifecycle);
            // Raised last, because the disposal check above reckons with the number of starts
            // before this one.
            ++started;
        };
        return h;
    }

    std::shared_ptr<MemoryPreferences> prefs;
    // One vault object serves every real build, so comparing pointers is enough to tell the real
    // engine from the demo's.
    std::shared_ptr<test::DrivenVault> realVault = std::make_shared<test::DrivenVault>();
    std::vector<std::shared_ptr<DesktopLifecycle>> lifecycles;
    int realBuilds = 0;
    int started = 0;
};

TEST_F(BootTest, ASecondRealStartReusesTheEngineAndSwapsTheContainer)
{
    AppStartup startup(hooks());
    QCoro::waitFor(startup.boot());
    auto* first = startup.container();
    ASSERT_NE(first, nullptr);
    auto notifier = first->read(systemNotifierProvider);
    EXPECT_EQ(first->read(vaultProvider), realVault);

    QCoro::waitFor(startup.boot());
    auto* second = startup.container();
    // Only the address of the first container is used from here on. It was still undisposed when
    // the second view started, so the two addresses cannot coincide by reuse.
    EXPECT_NE(second, first);
    EXPECT_EQ(realBuilds, 1);
    EXPECT_EQ(second->read(vaultProvider), realVault);
    EXPECT_EQ(second->read(systemNotifierProvider), notifier);
    EXPECT_EQ(started, 2);
    // The count was still 0 inside the second startView, so the old container went between that
    // call and the end of the boot task.
    EXPECT_EQ(g_disposedContainers, 1);
    EXPECT_FALSE(second->isDisposed());
}

// This computer's sharing as far as quitting sees it: how often it was taken offline.
class QuitShare final : public test::LocalShareDefaults {
public:
    Observable<LocalShareInfo>& info() override { return info_; }
    QCoro::Task<bool> installMultiplexer() override { co_return false; }
    QCoro::Task<> authorize(std::optional<QString>) override { co_return; }
    QCoro::Task<> revoke() override { co_return; }
    QCoro::Task<> goOffline() override
    {
        // Raised before the task completes, so whoever awaits it finds the call already counted.
        ++offline;
        co_return;
    }
    std::optional<SshKeyItem> quillmereKey() override { return std::nullopt; }
    std::optional<QString> authorizedLinePreview(const std::optional<SshKeyItem>&) override { return std::nullopt; }
    Observable<LocalShareInfo> info_;
    int offline = 0;
};

TEST_F(BootTest, TheProgramsContainerServesTheDesktopPortsFromTheEngine)
{
    auto share = std::make_shared<QuitShare>();
    auto updatePrefs = std::make_shared<MemoryPreferences>();
    std::vector<int> exits;
    auto h = hooks();
    // Replaces the fixture's hook altogether, so realBuilds does not count in this test.
    h.realServices = [&]() -> QCoro::Task<EngineServices> {
        EngineServices services = test::programBundleWith(realVault);
        services.localShare = share;
        // The engine's release checks, against an address nothing is asked of here.
        services.updates = std::make_shared<selfupdate::AppUpdatesController>(
            std::make_shared<selfupdate::HttpReleaseFetcher>(std::make_shared<QNetworkAccessManager>(),
                                                             QStringLiteral("http://127.0.0.1:9/v1")),
            std::make_shared<selfupdate::KeyValueUpdatePrefs>(updatePrefs), selfupdate::AppBuildInfo::compiled(),
            selfupdate::UpdateInstallMode::linuxArchive);
        co_return services;
    };
    // Only the exit function is supplied. It records the code instead of ending the process, which
    // lets the test go on after the quit.
    h.desktop = RealDesktopIntegration::Parts{nullptr, nullptr, nullptr, QString(), [&exits](int code) { exits.push_back(code); }};
    h.fileDrop = std::make_shared<FakeFileDropSource>();
    AppStartup startup(h);
    QCoro::waitFor(startup.boot());
    providers::ProviderContainer& real = *startup.container();
    const auto notifier = real.read(systemNotifierProvider);

    // The tray offers the update check; the quit gate reaches the engine's sharing; the host menu
    // can link into the current session (there is none yet); proofs of presence and the CLI
    // confirmations are the real ones.
    EXPECT_TRUE(real.read(updateMenuEnabledProvider));
    EXPECT_TRUE(real.read(localShareGoOfflineProvider));
    const CurrentSessionLinking linking = real.read(currentSessionLinkingProvider);
    // Both functions must be set before the next line calls one of them; an empty std::function
    // would throw.
    ASSERT_TRUE(linking.available && linking.link);
    EXPECT_FALSE(linking.available());
    EXPECT_NE(real.read(cliConfirmationsProvider), nullptr);
    EXPECT_FALSE(test::waitForTask(real.read(presenceProofProvider)(QPointer<QWidget>(), QStringLiteral("why"))))
        << "no proof without a view to ask in";
    // Desktop drops reach both the files pane and a local terminal.
    EXPECT_EQ(real.read(filesFileDropProvider), h.fileDrop);
    EXPECT_EQ(real.read(terminalFileDropProvider), h.fileDrop);

    // A confirmed quit takes this computer offline before the program ends.
    test::waitForTask(real.read(desktopLifecycleProvider)->confirmQuit(false));
    EXPECT_EQ(share->offline, 1);
    // Comparing the whole list also proves that the program was ended just once.
    EXPECT_EQ(exits, std::vector<int>{0});

    // The demo engine runs no release checks: the tray has no update entry.
    QCoro::waitFor(DemoMode::setOn(true));
    // The same AppStartup boots again, now with the flag set, so the notifier can be compared
    // across the real and the demo engine.
    QCoro::waitFor(startup.boot());
    EXPECT_FALSE(startup.container()->read(updateMenuEnabledProvider));
    EXPECT_EQ(startup.container()->read(systemNotifierProvider), notifier);
    // The demo's browser remembers in the demo's own preferences, never in this device's.
    BrowserPrefs& browser = startup.container()->notifier(browserPrefsProvider);
    test::waitForTask(browser.ready());
    test::waitForTask(browser.toggleBookmark(QStringLiteral("https://example.org/"), QStringLiteral("Example")));
    // This is the store installed in SetUp. No value under the key means that the toggle above did
    // not write to it.
    EXPECT_EQ(prefs->string(QStringLiteral("qm.browserBookmarks")), std::nullopt);
}

// The program's composition installs the editor's language detection for the file icons: source
// files are code, styles and scripts, not "other" or plain text.
TEST_F(BootTest, FileIconsOfTheProgramFollowTheEditorsLanguageDetection)
{
    // The detector belongs to the whole process. Clearing it first means that the kinds below can
    // only come from the one the boot installs.
    FileKinds::setLanguageDetector({});
    AppStartup startup(hooks());
    QCoro::waitFor(startup.boot());
    struct Case {
        const char* name;
        const char* mode;
        FileKind kind;
    };
    // Dockerfile and .bashrc carry no ordinary extension, so they have to be recognised by their
    // whole name.
    for (const Case& c : {Case{"main.cpp", "-rw-r--r--", FileKind::code}, Case{"x.py", "-rw-r--r--", FileKind::code},
                          Case{"styles.scss", "-rw-r--r--", FileKind::style},
                          Case{"Dockerfile", "-rw-r--r--", FileKind::script},
                          Case{".bashrc", "-rw-r--r--", FileKind::script},
                          Case{"deploy.sh", "-rwxr-xr-x", FileKind::script},
                          Case{"notes.txt", "-rw-r--r--", FileKind::text}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileKinds::classify(false, false, QString::fromLatin1(c.mode), QString::fromLatin1(c.name)).kind,
                  c.kind);
    }
    // Leaves no detector behind for later tests in the same process.
    FileKinds::setLanguageDetector({});
}

TEST_F(BootTest, LeavingDemoModeBringsBackTheSameRealEngine)
{
    AppStartup startup(hooks());
    QCoro::waitFor(startup.boot());
    EXPECT_EQ(realBuilds, 1);

    // Entering demo mode: the flag, then the restart function that screens get.
    QCoro::waitFor(DemoMode::setOn(true));
    // The copy keeps the function alive while its own call replaces the container it was read
    // from.
    auto restart = startup.container()->read(appRestartProvider);
    QCoro::waitFor(restart());
    auto* demo = startup.container();
    EXPECT_NE(demo->read(vaultProvider), realVault);
    EXPECT_EQ(demo->read(accountStatusProvider), AccountStatus::signedIn);

    // Signing out of the demo account clears the flag and restarts in real mode.
    QCoro::waitFor(demo->read(accountProvider)->signOut(false));
    // Signing out does not hand back the restart's task, so the test waits for its effects. The
    // three starts are real, demo and real again.
    ASSERT_TRUE(test::waitUntil([&] { return startup.container() != demo && started == 3; }));
    EXPECT_FALSE(prefs->value(QStringLiteral("demo_mode")).has_value());
    EXPECT_EQ(startup.container()->read(vaultProvider), realVault);
    EXPECT_EQ(realBuilds, 1);
    // The first real container and the demo's are gone by then. The demo's goes only after the
    // third view has started, hence another wait.
    ASSERT_TRUE(test::waitUntil([] { return g_disposedContainers == 2; }));
}

TEST_F(BootTest, AFailedRealStartLeavesTheCacheEmpty)
{
    auto h = hooks();
    int attempts = 0;
    h.realServices = [&attempts]() -> QCoro::Task<EngineServices> {
        ++attempts;
        throw std::runtime_error("unreadable vault file");
        // Never reached, but co_return makes the lambda a coroutine: the exception is stored in
        // the task and surfaces when it is awaited, not when the hook is called.
        co_return EngineServices{};
    };
    AppStartup startup(h);
    EXPECT_THROW(test::waitForTask(startup.boot()), std::runtime_error);
    EXPECT_EQ(startup.container(), nullptr);
    EXPECT_FALSE(startup.cachedRealServices().has_value());
    EXPECT_THROW(test::waitForTask(startup.boot()), std::runtime_error);
    // The second boot called the hook again, so a failed build is neither remembered nor taken for
    // a finished one.
    EXPECT_EQ(attempts, 2);
}

TEST_F(BootTest, EveryStartShowsANewRootInTheMainWindow)
{
    MainWindow window;
    auto h = hooks();
    // A copy of the fixture's hook, taken before h.startView is overwritten, so that the new hook
    // can call the old one and keep its checks and counts.
    auto record = h.startView;
    h.startView = [&window, record](providers::ProviderContainer& container) {
        record(container);
        window.showRoot(container);
    };
    AppStartup startup(h);
    QCoro::waitFor(startup.boot());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillmere"));
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    // A QPointer turns null when the widget is deleted, which is how the end of the test sees the
    // old root go.
    QPointer<QuillmereApp> first = window.root();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(&first->container(), startup.container());

    QCoro::waitFor(startup.boot());
    // Checked before the comparison below, because first may already be null by now and two null
    // pointers would say nothing about a new root.
    ASSERT_NE(window.root(), nullptr);
    EXPECT_NE(window.root(), first.data());
    EXPECT_EQ(&window.root()->container(), startup.container());
    ASSERT_TRUE(test::waitUntil([&] { return first.isNull(); }));
}

TEST(RealServices, BuildsTheBundleOverAFreshDataFolder)
{
    QTemporaryDir support;
    EnginePlatform platform;
    platform.appSupportFolder = support.path();
    const auto services = QCoro::waitFor(realServices(platform));
    ASSERT_NE(services.vault, nullptr);
    ASSERT_NE(services.account, nullptr);
    ASSERT_NE(services.sessions, nullptr);
    ASSERT_NE(services.connectionLog, nullptr);
    EXPECT_TRUE(services.onAppPaused);
    EXPECT_TRUE(services.onAppResumed);
    EXPECT_EQ(services.vault->status().value(), VaultStatus::uninitialized);
    ASSERT_NE(services.sftpFor, nullptr);
    // The pane factory exists without any session, but it refuses a null one with an exception
    // instead of returning an empty pane.
    EXPECT_THROW(services.sftpFor->paneFor(nullptr), std::invalid_argument);
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// A locked keyring holds its answer as long as its own dialog is open: the first frame comes
// without it.
TEST(FirstFrame, ShowsWhileTheKeyringDoesNotAnswer)
{
    QTemporaryDir support;
    FakePlatform fakes;
    // Set before the boot, so that the start's first question to the keyring is already left
    // without an answer.
    fakes.secureStorage->holdAnswers();
    EnginePlatform platform;
    platform.appSupportFolder = support.path();
    platform.services = fakes.services(support.path());
    // The start may wait 300 ms for the keyring, well inside the 2500 ms that the test allows for
    // the first frame.
    platform.secureStorageStartLimit = std::chrono::milliseconds(300);
    setAppPreferences([prefs = fakes.preferences] { return std::static_pointer_cast<KeyValuePreferences>(prefs); });

    MainWindow window;
    StartupHooks h;
    h.realServices = [platform] { return realServices(platform); };
    h.startView = [&window](providers::ProviderContainer& container) { window.showRoot(container); };
    AppStartup startup(h);
    QElapsedTimer clock;
    clock.start();
    // The task is kept and not awaited yet, because the window has to be looked at while the start
    // may still be waiting for the keyring.
    auto booting = startup.boot();
    // The result is stored, not asserted at once: leaving the test here would skip the release of
    // the held answer and abandon a boot that is still under way.
    const bool shown = test::waitUntil([&] { return window.findChild<WelcomeScreen*>() != nullptr; }, 2500);
    fakes.secureStorage->answerHeld();
    test::waitForTask(std::move(booting));
    EXPECT_TRUE(shown) << "no first frame while the keyring was held";
    // The clock also covers releasing the answer and finishing the boot, so the whole start has to
    // fit the limit.
    EXPECT_LT(clock.elapsed(), 2500);
}

} // namespace
} // namespace qm
