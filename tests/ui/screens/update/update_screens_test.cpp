// The update prompt and the updates host against the real update controller and installer,
// talking to the fake account server (the check over HTTP, the signed download over HTTPS), and
// screenshots at three widths in two themes.

#include "ui/screens/update/update_prompt.h"
#include "ui/screens/update/updates_host.h"
#include "ui/shell/shell_ports.h"
#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/app/main_window.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/shell/workspace_top_bar.h"
#include "ui/state/notifications.h"
#include "ui/state/nav_state.h"
#include "ui/screens/update/about_version.h"

#include "../../app/test_engine.h"
#include "platform/memory_preferences.h"
#include "support/fake_account_server.h"
#include "support/test_certificates.h"
#include "support/wait.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_route.h"
#include "ui/state/desktop_ports.h"
#include "ui/state/providers.h"
#include "update/app_updates_controller.h"
#include "update/update_download.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <sodium.h>

namespace qm::test {
namespace {

using selfupdate::AppBuildInfo;
using selfupdate::AppUpdatesController;
using selfupdate::HttpReleaseFetcher;
using selfupdate::KeyValueUpdatePrefs;
using selfupdate::ReleaseInfo;
using selfupdate::UpdateApplier;
using selfupdate::UpdateDownloadOptions;
using selfupdate::UpdateInstallMode;
using selfupdate::UpdateInstallPhase;
using selfupdate::VerifiedUpdateInstaller;
using selfupdate::updateManifest;
using namespace std::chrono_literals;

// Reports that it can apply an update, so installing is on offer, and then does nothing when asked
// to. The whole path from download to quitting can run without the test program being replaced.
class NeverApplies final : public UpdateApplier {
public:
    QCoro::Task<bool> canApply() override { co_return true; }
    QCoro::Task<> apply(QString, ReleaseInfo) override { co_return; }
};

// Runs the real updates controller and installer against two fake servers, one for the release
// check and one with a test certificate for the download. Each test makes its own signing key
// pair, so a release made by release() verifies only with the installer built in the same test.
class UpdateScreensTest : public KitTest {
protected:
    // The certificate must exist before a fixture object does, because downloadServer takes it in
    // its member initializer. GoogleTest calls this before it constructs the first fixture of the
    // suite.
    static void SetUpTestSuite() { SuiteTestCa::setUp(); }
    static void TearDownTestSuite() { SuiteTestCa::tearDown(); }
    void SetUp() override
    {
        KitTest::SetUp();
        // sodium_init returns 0 the first time, 1 when the library is already initialized and -1
        // on failure. Later tests in the same process get 1, so only a negative value is an error.
        ASSERT_GE(sodium_init(), 0);
        // Has to come before rebuildServices, which encodes the public key into the installer's
        // options.
        crypto_sign_keypair(publicKey, secretKey);
        rebuildServices();
    }
    void TearDown() override
    {
        // The host was built with a reference to the container, so it goes first, then the open
        // routes, and the container last. Tests that delete the host themselves set the pointer to
        // null, which makes this delete harmless.
        delete host;
        host = nullptr;
        closeRoutes();
        container.reset();
        KitTest::TearDown();
    }
    // Replaces the controller, the installer and the container, while the stored preferences, both
    // servers and the key pair stay. A test calls it again to get a controller without the results
    // of earlier checks. Whatever refers to the old container, such as a host or an about block,
    // must be deleted beforehand.
    void rebuildServices()
    {
        auto fetcher = std::make_shared<HttpReleaseFetcher>(http, server.baseUrl().toString() + QStringLiteral("/v1"));
        const AppBuildInfo build = AppBuildInfo::compiled();
        updates = std::make_shared<AppUpdatesController>(fetcher, std::make_shared<KeyValueUpdatePrefs>(prefs), build,
                                                          UpdateInstallMode::linuxArchive);
        // publicKey is an array member and not a pointer, so sizeof gives the length of the key.
        const QString key = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64());
        // The platform name given here must be the one release() signs into its manifest, or the
        // signatures would not match.
        installer = std::make_shared<VerifiedUpdateInstaller>(UpdateInstallMode::linuxArchive, std::make_shared<NeverApplies>(), http,
                                                              UpdateDownloadOptions{QStringLiteral("linux"), key},
                                                              [this](const ReleaseInfo&) { return downloads.path(); });
        EngineServices services = bundleWith(std::make_shared<ItemVault>());
        services.updates = updates;
        services.updateInstaller = installer;
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            appQuitProvider.overrideWithValue(AppQuitFunction([this]() -> QCoro::Task<> {
                // Counted and not carried out, so the test goes on running and can check that the
                // program asked to quit.
                ++quits;
                co_return;
            }))});
    }
    // A signed release of `payload`; the server then serves `served` in its place.
    ReleaseInfo release(const QByteArray& payload, std::optional<QByteArray> served = std::nullopt)
    {
        // The hash, size and signature below are taken from `payload` alone. When `served`
        // differs, the release looks proper until its bytes have been downloaded and checked.
        downloadServer.putDownload(QStringLiteral("q.tar.gz"), {served.value_or(payload), 0, true});
        ReleaseInfo r;
        r.version = QStringLiteral("1.4.0");
        r.notes = {{QStringLiteral("en"), QStringLiteral("Faster file transfers.\nA new theme.")}};
        r.url = downloadServer.downloadUrl(QStringLiteral("q.tar.gz"));
        r.sha256 = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
        r.size = payload.size();
        // The signature covers platform, build, hash, size and version together, so these fields
        // must be set before this line. Changing one of them afterwards makes the release
        // unverifiable, while the notes and the url can still change.
        const QByteArray manifest = updateManifest(QStringLiteral("linux"), r.build, *r.sha256, *r.size, r.version).toUtf8();
        unsigned char signature[crypto_sign_BYTES];
        // The null argument is where the signature's length would be written. A detached signature
        // fills crypto_sign_BYTES, so the length is not needed.
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(manifest.constData()),
                             static_cast<unsigned long long>(manifest.size()), secretKey);
        r.edSignature = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64());
        return r;
    }
    // The release check's answer: `offered` as the latest release, with the build token "b1x2y".
    void offerOnServer(const ReleaseInfo& offered, Json notes = Json::object())
    {
        // Reads the url, hash, size and signature without checking that they are there, so
        // `offered` must be a complete release, as release() returns it. The version is written
        // out here and has to stay equal to the one that release() signs.
        Json answer = Json::object();
        answer["latest"] = Json::object();
        answer["latest"]["version"] = "1.4.0";
        // Without notes the field is left out altogether and not sent as an empty object.
        if (!notes.empty()) {
            answer["latest"]["notes"] = std::move(notes);
        }
        answer["latest"]["url"] = offered.url->toStdString();
        answer["latest"]["sha256"] = offered.sha256->toStdString();
        answer["latest"]["size"] = *offered.size;
        answer["latest"]["ed_signature"] = offered.edSignature->toStdString();
        answer["latest"]["build_token"] = "b1x2y";
        server.releases = answer;
    }
    void closeRoutes()
    {
        // TearDown also gets here when a test ended without a window.
        if (!window) {
            return;
        }
        for (QmRoute* route : window->findChildren<QmRoute*>()) {
            route->pop();
        }
        // The condition never holds, so this waits out the full 250 ms and gives the popped routes
        // time to close.
        waitUntil([] { return false; }, 250);
    }
    void openPrompt(const ReleaseInfo& r)
    {
        showUpdatePrompt(window.get(), *container, r);
        // prompt() searches by name, so an earlier prompt that is still there would satisfy this
        // wait at once. Tests that open a second prompt first wait until the old one is gone.
        ASSERT_TRUE(waitUntil([&] { return prompt() != nullptr && prompt()->isVisible(); }));
        QTest::qWait(20);
    }
    QWidget* prompt() const { return window->findChild<QWidget*>(QStringLiteral("update-prompt")); }
    template <typename T = QWidget>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // False both for a widget that does not exist and for one that is hidden, so an EXPECT_FALSE
    // on it accepts either. isVisibleTo asks about visibility relative to the window, so the
    // answer does not depend on the window itself being on screen.
    bool shown(const char* name) const
    {
        const QWidget* w = find(name);
        return w != nullptr && w->isVisibleTo(window.get());
    }
    void press(const char* name)
    {
        auto* button = find<QmButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The servers, the network manager and the download folder are declared before the services
    // that use them. Members are destroyed in reverse order, so they outlive the controller, the
    // installer and the container.
    FakeAccountServer server;
    FakeAccountServer downloadServer{SuiteTestCa::server()};
    std::shared_ptr<QNetworkAccessManager> http = std::make_shared<QNetworkAccessManager>();
    // Shared by each controller that rebuildServices makes, which is how a test can set a stored
    // version and then start anew on top of it.
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    QTemporaryDir downloads;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    std::shared_ptr<AppUpdatesController> updates;
    std::shared_ptr<VerifiedUpdateInstaller> installer;
    std::unique_ptr<providers::ProviderContainer> container;
    // The window is its Qt parent. The pointer is kept so that the host can be deleted ahead of
    // the container, and it must be null once that has happened.
    AppUpdatesHost* host = nullptr;
    int quits = 0;
};

TEST_F(UpdateScreensTest, AnInstallableReleaseInstallsAndQuits)
{
    openPrompt(release(QByteArray(4000, 'u')));
    EXPECT_EQ(find<QmWrappedLabel>("update-prompt-title")->text(), QStringLiteral("Quillmere 1.4.0 is available"));
    EXPECT_TRUE(shown("update-prompt-install"));
    EXPECT_FALSE(shown("update-prompt-open"));
    EXPECT_FALSE(shown("update-prompt-sessions")); // no open sessions
    press("update-prompt-install");
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }, 10000));
    // The applier does nothing, so the installer's state is still the one reached before applying
    // and can be read here.
    EXPECT_EQ(installer->state().value().phase, UpdateInstallPhase::ready);
    EXPECT_FALSE(find<QmButton>("update-prompt-skip")->isEnabled());
}

TEST_F(UpdateScreensTest, AWrongHashShowsTheFailureAndTheDownloadPage)
{
    // Both payloads are 4000 bytes long, so the size agrees and the hash is what gives the
    // exchange away: the release promises the hash of the 'u' bytes and the server sends 'v'
    // bytes.
    openPrompt(release(QByteArray(4000, 'u'), QByteArray(4000, 'v')));
    press("update-prompt-install");
    ASSERT_TRUE(waitUntil([&] { return shown("update-prompt-failure"); }, 10000));
    EXPECT_EQ(find<QmWrappedLabel>("update-prompt-failure")->text(),
              QStringLiteral("The update could not be verified (size, checksum or signature). Nothing was installed."));
    EXPECT_FALSE(shown("update-prompt-install"));
    ASSERT_TRUE(shown("update-prompt-open"));
    EXPECT_EQ(find<QmButton>("update-prompt-open")->label(), QStringLiteral("Open the download page"));
    EXPECT_EQ(quits, 0);
    // The rejected download is not left behind in the folder.
    EXPECT_TRUE(QDir(downloads.path()).isEmpty());

    // Closed and opened again: the install button is back.
    press("update-prompt-later");
    // A closed prompt is deleted through the event queue. Sending the deferred deletes from inside
    // the condition makes sure that prompt() does not go on finding it.
    ASSERT_TRUE(waitUntil([&] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return prompt() == nullptr; }));
    // release() puts its payload under the same file name, so from here on the server sends bytes
    // that match the hash.
    openPrompt(release(QByteArray(4000, 'u')));
    ASSERT_TRUE(waitUntil([&] { return shown("update-prompt-install"); }));
}

TEST_F(UpdateScreensTest, AReleaseWithoutSignatureOffersTheDownloadOnly)
{
    ReleaseInfo r = release(QByteArray(10, 'x'));
    // The hash and size are still there. The missing signature alone is enough to take installing
    // away and leave the plain download.
    r.edSignature.reset();
    openPrompt(r);
    EXPECT_FALSE(shown("update-prompt-install"));
    ASSERT_TRUE(shown("update-prompt-open"));
    EXPECT_EQ(find<QmButton>("update-prompt-open")->label(), QStringLiteral("Download"));
    // For the second prompt below: with neither signature nor url there is nothing to install or
    // open, and only Skip and Later remain.
    r.url.reset();
    press("update-prompt-skip");
    ASSERT_TRUE(waitUntil([&] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return prompt() == nullptr; }));
    EXPECT_EQ(prefs->string(QStringLiteral("qm.updateSkippedVersion")), QStringLiteral("1.4.0"));
    // The version has just been skipped, yet the prompt opens: showUpdatePrompt called directly
    // does not hold a skipped version back.
    openPrompt(r);
    EXPECT_FALSE(shown("update-prompt-open"));
    EXPECT_TRUE(shown("update-prompt-skip"));
    EXPECT_TRUE(shown("update-prompt-later"));
}

TEST_F(UpdateScreensTest, ARequiredVersionCoversTheAppUntilARetrySaysOtherwise)
{
    // There is no "required" field here. The running version is 1.3.0, so a minimum of 1.4.0 is
    // enough to make the update required.
    server.releases = parseJson(R"({"latest":{"version":"1.5.0"},"minimum_supported":"1.4.0"})");
    auto* child = new QmButton(QStringLiteral("beneath"), QmButtonVariant::primary);
    child->setObjectName(QStringLiteral("beneath"));
    // The first duration is the delay before the host's own first check, kept short so that the
    // test does not have to ask for one.
    host = new AppUpdatesHost(*container, child, {20ms, 3600s}, window.get());
    host->setGeometry(window->rect());
    host->show();
    ASSERT_TRUE(waitUntil([&] { return host->requiredScreen() != nullptr; }));
    // The content is disabled and not merely covered, so the keyboard cannot work it from behind
    // the screen either.
    EXPECT_FALSE(child->isEnabled());
    EXPECT_TRUE(shown("update-required-no-link"));
    EXPECT_FALSE(shown("update-required-download"));
    EXPECT_TRUE(shown("update-required-quit"));

    // The minimum is still above the running version. The explicit "required": false outweighs it,
    // and the retry lifts the screen.
    server.releases = parseJson(R"({"latest":{"version":"1.5.0"},"minimum_supported":"1.4.0","required":false})");
    press("update-required-retry");
    ASSERT_TRUE(waitUntil([&] { return host->requiredScreen() == nullptr; }));
    EXPECT_TRUE(child->isEnabled());
}

TEST_F(UpdateScreensTest, ARequiredScreenNeverOffersAReleaseNotNewerThanThisOne)
{
    // A signed older release marked as the way forward: shown as ignored, nothing to press.
    for (const char* version : {"1.0.0", "1.3.0"}) {
        SCOPED_TRACE(version);
        rebuildServices();
        // The two versions sit on both sides of the limit: 1.0.0 is older than the running 1.3.0,
        // and 1.3.0 is equal to it. Neither counts as newer, so the link in the answer must not
        // become a button.
        server.releases = parseJson(QStringLiteral(R"({"latest":{"version":"%1","url":"https://dl.example.com/q.tgz"},)"
                                                   R"("minimum_supported":"1.4.0"})")
                                        .arg(QString::fromLatin1(version))
                                        .toUtf8());
        host = new AppUpdatesHost(*container, new QWidget(), {10ms, 3600s}, window.get());
        host->setGeometry(window->rect());
        host->show();
        ASSERT_TRUE(waitUntil([&] { return host->requiredScreen() != nullptr; }));
        EXPECT_FALSE(shown("update-required-download"));
        ASSERT_TRUE(shown("update-required-not-newer"));
        EXPECT_EQ(find<QmWrappedLabel>("update-required-not-newer")->text(),
                  QStringLiteral("The release offered (%1) is not newer than this one: it was ignored.").arg(QString::fromLatin1(version)));
        // Must happen before the next round, where rebuildServices replaces the container this
        // host refers to.
        delete host;
        host = nullptr;
    }
    // This is the last round's installer. It still has its initial state, so the ignored release
    // did not start a download.
    EXPECT_EQ(installer->state().value(), selfupdate::UpdateInstallState{});
}

TEST_F(UpdateScreensTest, UserRequestsShareTheCheckAndAnswerOnce)
{
    server.releases = parseJson(R"({"latest":{"version":"1.3.0"}})");
    // With an hour before the first timer, the two requests below are the only reason for a check
    // during this test.
    host = new AppUpdatesHost(*container, new QWidget(), {3600s, 3600s}, window.get());
    host->setGeometry(window->rect());
    host->show();
    container->notifier(updateCheckRequestProvider).request();
    container->notifier(updateCheckRequestProvider).request();
    ASSERT_TRUE(waitUntil([&] { return shown("update-check-result"); }));
    EXPECT_EQ(find<QmWrappedLabel>("update-check-result-message")->text(), QStringLiteral("Quillmere is up to date."));
    // Leaves time for a second request or a second message to turn up before both are counted. Two
    // requests made back to back must end in one check and one answer.
    QTest::qWait(200);
    EXPECT_EQ(server.count("GET", QStringLiteral("/app/releases")), 1);
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("update-check-result")).size(), 1);
}

// The program turning active as it starts is no resume (the first check has its own timer); a
// return to it after leaving is.
TEST_F(UpdateScreensTest, OnlyAReturnToTheProgramChecksOnResume)
{
    server.releases = parseJson(R"({"latest":{"version":"1.3.0"}})");
    host = new AppUpdatesHost(*container, new QWidget(), {3600s, 3600s}, window.get());
    const auto checks = [&] { return server.count("GET", QStringLiteral("/app/releases")); };
    // The signal is emitted by hand, so the test does not depend on how the platform reports
    // activation. Nothing was left before it, so it must not count as a return.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(200);
    EXPECT_EQ(checks(), 0);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    // Inactive followed by active is a return, and it starts a check long before the one-hour
    // timer would.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(waitUntil([&] { return checks() == 1; }));
}

TEST_F(UpdateScreensTest, WhatsNewShowsOnceAfterAnUpgrade)
{
    // Stored before the services are rebuilt, so the new controller finds 1.2.9 as the last
    // version seen while 1.3.0 is running, which makes this start the first one after an upgrade.
    prefs->setValue(QStringLiteral("qm.lastSeenVersion"), QStringLiteral("1.2.9"));
    rebuildServices();
    server.releases = parseJson(R"({"current":{"version":"1.3.0","notes":{"en":"What changed."}}})");
    host = new AppUpdatesHost(*container, new QWidget(), {20ms, 3600s}, window.get());
    host->setGeometry(window->rect());
    host->show();
    ASSERT_TRUE(waitUntil([&] { return shown("whats-new"); }));
    // The new version is written down while the notes are still showing, not when Continue is
    // pressed.
    EXPECT_EQ(prefs->string(QStringLiteral("qm.lastSeenVersion")), QStringLiteral("1.3.0"));
    press("whats-new-continue");
    ASSERT_TRUE(waitUntil([&] { return !shown("whats-new"); }));
}

TEST_F(UpdateScreensTest, Screenshots)
{
    registerShippedFonts();
    // The images go into a folder below the working directory, three for each pair of theme and
    // width: 2 themes, 3 widths and 3 views make 18 files, named like
    // update_prompt_graphite_wide.png.
    QDir out(QDir::current().filePath(QStringLiteral("update_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    const std::pair<const char*, int> widths[] = {{"wide", 900}, {"medium", 640}, {"narrow", 380}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [widthName, width] : widths) {
            // Routes are looked up in the current window, so they have to be closed before
            // makeWindow puts another one in its place.
            closeRoutes();
            makeWindow(kitTheme(theme, true), QSize(width, 640));
            // The bytes served do not match the hash, so the picture shows the prompt with its
            // failure text and the button for the download page.
            openPrompt(release(QByteArray(4000, 'u'), QByteArray(4000, 'v')));
            press("update-prompt-install");
            ASSERT_TRUE(waitUntil([&] { return shown("update-prompt-failure"); }, 10000));
            QTest::qWait(200);
            ASSERT_TRUE(window->grab().toImage().save(out.filePath(
                QStringLiteral("update_prompt_%1_%2.png").arg(QString::fromLatin1(theme), QString::fromLatin1(widthName)))));
            closeRoutes();

            server.releases = parseJson(R"({"latest":{"version":"1.5.0","url":"https://dl.example.com/q.tgz"},"minimum_supported":"1.4.0"})");
            // Null in each round, because the host is deleted and cleared further down, so this
            // has no effect unless that order changes.
            delete host;
            host = new AppUpdatesHost(*container, new QWidget(), {10ms, 3600s}, window.get());
            host->setGeometry(window->rect());
            host->show();
            ASSERT_TRUE(waitUntil([&] { return host->requiredScreen() != nullptr; }));
            QTest::qWait(200);
            ASSERT_TRUE(window->grab().toImage().save(out.filePath(
                QStringLiteral("update_required_%1_%2.png").arg(QString::fromLatin1(theme), QString::fromLatin1(widthName)))));
            delete host;
            host = nullptr;
            installer->reset();

            // The settings page's about block after a check started there found a release.
            rebuildServices();
            offerOnServer(release(QByteArray(100, 'b')));
            auto* about = new AboutVersion(*container, window.get());
            // A margin of 24 on both sides: in the narrow window of 380 the block is 380 - 48 =
            // 332 wide.
            about->setGeometry(24, 24, width - 48, 200);
            about->show();
            press("about-check-updates");
            ASSERT_TRUE(waitUntil([&] { return shown("about-update-download"); }, 10000));
            QTest::qWait(200);
            ASSERT_TRUE(window->grab().toImage().save(out.filePath(
                QStringLiteral("about_block_%1_%2.png").arg(QString::fromLatin1(theme), QString::fromLatin1(widthName)))));
            // The next round builds a new window and a new container, and this block refers to the
            // present ones.
            delete about;
        }
    }
}

TEST_F(UpdateScreensTest, TheShellBannerFollowsTheEngineCheck)
{
    ShellUpdates shell(updates);
    // No check has run yet, so there is no release to show.
    EXPECT_FALSE(shell.bannerRelease().value());
    const ReleaseInfo offered = release(QByteArray(100, 'b'));
    offerOnServer(offered);
    // The task is held and not waited for. The wait below lets the check proceed until the shell
    // has picked up its result.
    auto checking = updates->check();
    ASSERT_TRUE(waitUntil([&] { return shell.bannerRelease().value().has_value(); }));
    const auto banner = *shell.bannerRelease().value();
    // The label joins the version with the build token from the server's answer.
    EXPECT_EQ(banner.label(), QStringLiteral("1.4.0 \u00b7 b1x2y"));
    // Installable because the release is signed, the install mode is an archive and the applier
    // says that it can apply. The label therefore says "Install" and not "Download".
    EXPECT_TRUE(installableHere(*container, banner));
    EXPECT_EQ(updateActionLabelFor(kitL10n(window.get()), *container, banner), QStringLiteral("Install\u2026"));
    EXPECT_TRUE(shell.check().value()->check.updateAvailable);
    updates->snooze();
    // Snoozing empties the banner at once, with no wait in between.
    EXPECT_FALSE(shell.bannerRelease().value());
}

// The program's composition in the main window: the tray's check reaches the updates host, the
// shell shows the banner of the engine's check with its two actions, and the notice sources
// raise the update notice.
TEST_F(UpdateScreensTest, TheProgramsWindowShowsTheBannerAndTheNoticeOfTheEnginesCheck)
{
    auto vault = std::make_shared<ItemVault>();
    // Unlocked from the start, so the main window can go straight to the shell, where the banner
    // lives.
    vault->setStatus(VaultStatus::unlocked);
    EngineServices services = test::programBundleWith(vault);
    services.updates = updates;
    services.updateInstaller = installer;
    std::vector<providers::Override> overrides{
        engineProvider.overrideWithValue(services),
        desktopPlatformProvider.overrideWithValue(RealDesktopIntegration::Parts{nullptr, nullptr, nullptr, QString(), [](int) {}})};
    // Added to the test's own overrides, so this container is composed like the program's, with
    // the fake services and an empty desktop platform in place.
    for (providers::Override& added : programOverrides()) {
        overrides.push_back(std::move(added));
    }
    auto program = std::make_unique<providers::ProviderContainer>(std::move(overrides));
    waitForTask(installDesktopLifecycle(*program));
    auto main = std::make_unique<MainWindow>();
    main->resize(1280, 800);
    main->showRoot(*program);
    main->show();
    UpdateBanner* banner = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (banner = main->findChild<UpdateBanner*>()) != nullptr; }, 10000));
    // The banner widget is part of the shell from the beginning and stays hidden until a check
    // finds a release.
    EXPECT_FALSE(banner->isVisible());
    const auto popRoutes = [&] {
        for (QmRoute* route : main->findChildren<QmRoute*>()) {
            route->pop();
        }
        // The deferred deletes are sent here because a popped prompt can still be found by name
        // until they run, and promptShown would then take it for the next one.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return main->findChild<QWidget*>(QStringLiteral("update-prompt")) == nullptr;
        }));
    };
    const auto promptShown = [&] {
        return waitUntil([&] {
            const auto* shown = main->findChild<QWidget*>(QStringLiteral("update-prompt"));
            return shown != nullptr && shown->isVisible();
        }, 10000);
    };

    const ReleaseInfo offered = release(QByteArray(100, 'b'));
    offerOnServer(offered, Json{{"en", "Faster file transfers."}});

    // "Check for updates" in the tray: the host checks now and offers the release.
    // Once the app lock knows it stays off, the tray offers more than Show and Quit.
    ASSERT_TRUE(waitUntil([&] { return !program->read(appLockedProvider); }, 10000));
    program->read(desktopLifecycleProvider)->onMenuKey(QStringLiteral("checkUpdates"));
    ASSERT_TRUE(promptShown());
    popRoutes();

    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->text(), QStringLiteral("Quillmere 1.4.0 \u00b7 b1x2y is available"));
    const NoticeList notices = program->read(notificationsProvider);
    // The version is part of the id, so a notice belongs to one release and can be looked for and
    // removed by it.
    const auto notice = std::find_if(notices.begin(), notices.end(),
                                     [](const QmNotice& n) { return n.id == QStringLiteral("update_available:1.4.0"); });
    ASSERT_NE(notice, notices.end());
    EXPECT_EQ(notice->code, QStringLiteral("update_available"));
    EXPECT_EQ(notice->kind, QmNoticeKind::info);
    EXPECT_EQ(notice->args.value(QStringLiteral("version")), QStringLiteral("1.4.0"));
    EXPECT_EQ(notice->args.value(QStringLiteral("notes_en")), QStringLiteral("Faster file transfers."));
    EXPECT_EQ(notice->args.value(QStringLiteral("url")), *offered.url);
    // "install" tells that this release can be installed from within the program, in step with the
    // label of the banner's button.
    EXPECT_EQ(notice->args.value(QStringLiteral("channel")), QStringLiteral("install"));

    // The banner's install action opens the same prompt; "Later" hides the banner for this version.
    ASSERT_NE(banner->downloadButton(), nullptr);
    EXPECT_EQ(banner->downloadButton()->label(), QStringLiteral("Install\u2026"));
    QTest::mouseClick(banner->downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(promptShown());
    popRoutes();
    // Only a finished check raises the update notice: after the user cleared it, neither "Later"
    // nor skipping the version brings it back.
    const QString noticeId = QStringLiteral("update_available:1.4.0");
    const auto noticeShown = [&] {
        // Pending events are handled first, so a notice that is just about to be raised is seen
        // and not missed.
        QCoreApplication::processEvents();
        const NoticeList now = program->read(notificationsProvider);
        return std::any_of(now.begin(), now.end(), [&](const QmNotice& n) { return n.id == noticeId; });
    };
    waitForTask(program->notifier(notificationsProvider).remove(noticeId));
    // Focus is only real in an active window. The Later button gets it on purpose, so that hiding
    // the banner takes away the very widget that has the keyboard.
    QApplication::setActiveWindow(main.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    banner->laterButton()->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(banner->laterButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
    // The keyboard does not leave with the banner: the shell's keys still work.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && focus->isVisible();
    }));
    // Ctrl+Comma opens the settings through the shell, which proves that the new focus widget
    // still passes the shell's keys on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(std::holds_alternative<SettingsTarget>(program->read(navProvider).target));
    EXPECT_FALSE(program->read(updateBannerReleaseProvider).has_value());
    EXPECT_FALSE(noticeShown());

    program->read(desktopLifecycleProvider)->onMenuKey(QStringLiteral("checkUpdates"));
    // "Later" hid only the banner: a check asked for from the tray still offers the same version.
    ASSERT_TRUE(promptShown());
    EXPECT_TRUE(waitUntil(noticeShown)); // the check finished again
    waitForTask(program->notifier(notificationsProvider).remove(noticeId));
    auto* skip = main->findChild<QmButton*>(QStringLiteral("update-prompt-skip"));
    ASSERT_NE(skip, nullptr);
    QTest::mouseClick(skip, Qt::LeftButton);
    // The skip reaches the controller's state after the click, so wait for it first. Looking for
    // the notice any earlier would prove nothing about skipping.
    ASSERT_TRUE(waitUntil([&] { return updates->state().value().skipped == std::optional<QString>(QStringLiteral("1.4.0")); }));
    EXPECT_FALSE(noticeShown());
    popRoutes();

    // The settings page's about block is the self-update's, with its own check.
    program->notifier(navProvider).openSettings();
    EXPECT_TRUE(waitUntil([&] {
        const auto* check = main->findChild<QWidget*>(QStringLiteral("about-check-updates"));
        return check != nullptr && check->isVisible();
    }, 10000));

    // The window's widgets use the container, so the window goes first, then the deletes it left
    // in the queue, and the container is disposed of last.
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    program->dispose();
}

TEST_F(UpdateScreensTest, TheAboutBlockShowsOnlyChecksStartedThere)
{
    auto* about = new AboutVersion(*container, window.get());
    about->setGeometry(0, 0, 400, 200);
    about->show();
    EXPECT_EQ(about->findChild<QmWrappedLabel*>(QStringLiteral("about-version"))->text(),
              QStringLiteral("Quillmere \u00b7 Version 1.3.0 \u00b7 xugox"));
    auto* result = about->findChild<QWidget*>(QStringLiteral("about-update-result"));
    // A scheduled check shows nothing here.
    server.releases = parseJson(R"({"latest":{"version":"1.3.0"}})");
    // Started on the controller directly, as a timer would do it and not through the block's
    // button. Waiting for the phase `done` makes sure the result is in before the block is seen to
    // stay silent.
    auto scheduled = updates->check();
    ASSERT_TRUE(waitUntil([&] { return updates->state().value().phase == selfupdate::UpdateCheckPhase::done; }));
    EXPECT_FALSE(result->isVisibleTo(about));

    server.releases = parseJson(R"({"latest":{"version":"1.4.0","url":"https://dl.example.com/q.tgz"}})");
    QTest::mouseClick(about->findChild<QmButton*>(QStringLiteral("about-check-updates")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return about->findChild<QmButton*>(QStringLiteral("about-update-download"))->isVisibleTo(about); }));
    // This answer has a url but neither hash nor signature, so the newer 1.4.0 can be downloaded
    // but not installed from here.
    EXPECT_EQ(about->findChild<QmButton*>(QStringLiteral("about-update-download"))->label(), QStringLiteral("Download"));

    // Demo mode: the version line alone.
    EngineServices demo = bundleWith(std::make_shared<ItemVault>());
    // These services are given no updates controller, and without one the block leaves out its
    // check button.
    providers::ProviderContainer demoContainer({engineProvider.overrideWithValue(demo)});
    // Declared after demoContainer and so destroyed before it. Leaving the scope also takes it out
    // of the window, its parent, which therefore does not delete it a second time.
    AboutVersion bare(demoContainer, window.get());
    EXPECT_EQ(bare.findChild<QmButton*>(QStringLiteral("about-check-updates")), nullptr);
    // Deleted here because TearDown drops the container it refers to.
    delete about;
}

} // namespace
} // namespace qm::test
