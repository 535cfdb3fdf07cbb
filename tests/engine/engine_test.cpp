/*
 * Starts the engine over fake platform services in temporary folders and checks what a start
 * leaves behind: the data folder, the vault and account state, the wired contracts and the routes
 * for links and resets. Starting twice in one folder stands for a restart of the program, so what
 * the second engine knows must come from files or the fake keyring. Tests that need to drive a
 * fake build their own platform and keep hold of it, while the others use the shared helpers.
 * Device names, server addresses and the network monitor are tested without a start.
 */
#include "engine/engine.h"
#include "support/minimal_services.h"
#include "core/contracts/session_linker.h"
#include "core/contracts/session_records.h"
#include "core/deep_links.h"
#include "relay/relay_machines_client.h"
#include "ssh/session_manager_impl.h"
#include "core/network_monitor.h"
#include "core/vault_export_file.h"
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"
#include "links/host_publisher.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/file_preferences.h"
#include "platform/platform_services.h"
#include "providers/provider.h"
#include "support/wait.h"
#include "web/browser_prefs.h"
#include "web/browser_tabs.h"
#include "support/wait_task.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm {
namespace {

// The FakePlatform here is a temporary, so a caller has no way to drive its fakes later. Tests
// that need to do so make their own and replace services.
EnginePlatform platformIn(const QString& folder)
{
    EnginePlatform platform;
    platform.appSupportFolder = folder;
    platform.services = FakePlatform().services();
    // A fixed name keeps the tests independent of the computer they run on.
    platform.hostName = [] { return QStringLiteral("workstation"); };
    return platform;
}

// Runs the start to its end before returning. A second call with the same folder finds the files
// that the first one left.
std::shared_ptr<Engine> boot(const QString& folder)
{
    return QCoro::waitFor(Engine::bootstrap(QStringLiteral("My devices"), QStringLiteral("This device"),
                                            QStringLiteral("en"), QStringLiteral("hint"), QStringLiteral("reason"),
                                            platformIn(folder)));
}

TEST(EngineBootstrap, CleanFolderGivesUninitializedAndAVaultFileGivesLocked)
{
    // Declared before the engines, so it is destroyed after them and the folder outlives whatever
    // still uses it.
    QTemporaryDir support;
    auto first = boot(support.path());
    const QString data = QDir(support.path()).filePath(QStringLiteral("quillmere"));
    EXPECT_EQ(first->dataFolder, data);
    ASSERT_TRUE(QFileInfo(data).isDir());
    // Only the user may enter it: no group or other bits.
    const auto perms = QFile::permissions(data);
    // In Qt's flags the group bits are 0x0070 and the bits for others 0x0007, so the mask covers
    // both and leaves out the owner's 0x7000.
    EXPECT_EQ(perms & 0x00FF, 0);
    // On a folder the execute bit is what lets the owner enter it.
    EXPECT_TRUE(perms.testFlag(QFileDevice::ExeOwner));
    EXPECT_EQ(first->contracts.vault->status().value(), VaultStatus::uninitialized);
    EXPECT_EQ(first->contracts.account->status().value(), AccountStatus::signedOut);
    // The host name wins over the text "This device" that the start was given.
    EXPECT_EQ(first->device.name, QStringLiteral("workstation"));

    // Creating the vault writes vault.json, and that file is what the next start goes by.
    QCoro::waitFor(first->contracts.vault->create(QStringLiteral("correct horse battery staple")));
    ASSERT_TRUE(QFile::exists(QDir(data).filePath(QStringLiteral("vault.json"))));
    // The first engine still exists, but the second shares only the folder with it. It finds the
    // vault file without the password, so it begins locked.
    auto second = boot(support.path());
    EXPECT_EQ(second->contracts.vault->status().value(), VaultStatus::locked);
}

// A "my devices" group that a device made in another language is the same group: after the
// start every catalogue language's name for it is known to the publisher, whichever language
// the engine started in.
TEST(EngineBootstrap, TheDevicesGroupIsKnownUnderItsNameInEveryLanguage)
{
    QTemporaryDir support;
    auto engine = boot(support.path());
    // The set is reached through the class and not through an engine, so the start has to come
    // first to fill it.
    const std::set<QString>& known = LocalHostPublisher::knownDevicesGroupLabels();
    for (const QString& code : AppLocalizationsDelegate::supportedLanguageCodes()) {
        const QString label = lookupAppLocalizations(AppLocale(code))->groupMyDevices();
        // The code and the label are printed on failure, so it is clear which language is missing.
        EXPECT_EQ(known.count(label), 1U) << qPrintable(code) << " " << qPrintable(label);
    }
}

// A session manager that only counts how often everything was closed; the engine reaches it
// through the contract alone.
class CountingSessionManager : public SessionManager {
public:
    int closeAllCalls = 0;

    Observable<std::vector<TerminalSessionPtr>>& sessions() override { return sessions_; }
    bool localTerminalSupported() const override { return false; }
    HostKeyDecider hostKeyDecider() const override { return {}; }
    void setHostKeyDecider(HostKeyDecider) override {}
    QCoro::Task<TerminalSessionPtr> openHost(const QString&, const std::optional<HostPath>&) override { return refuse<TerminalSessionPtr>(); }
    QCoro::Task<TerminalSessionPtr> openDirect(const QString&, int, const QString&, const std::optional<QString>&) override
    {
        return refuse<TerminalSessionPtr>();
    }
    QCoro::Task<TerminalSessionPtr> openLiveSession(const QString&) override { return refuse<TerminalSessionPtr>(); }
    QCoro::Task<std::shared_ptr<LocalTerminalSession>> openLocalTerminal(const std::optional<QString>&) override
    {
        return refuse<std::shared_ptr<LocalTerminalSession>>();
    }
    QCoro::Task<LocalTunnel> openTunnel(const QString&, const QString&, int) override { return refuse<LocalTunnel>(); }
    QCoro::Task<CommandResult> runCommand(const QString&, const QString&, std::chrono::milliseconds) override
    {
        return refuse<CommandResult>();
    }
    QCoro::Task<KeptTerminateOutcome> terminateKeptSession(const QString&) override { return refuse<KeptTerminateOutcome>(); }
    void onNetworkChanged() override {}
    void onAppPaused() override {}
    void onAppResumed() override {}
    bool closingAll() const override { return false; }
    // The count goes up when the hook calls this, with nothing to close, so a test can tell how
    // many resets got as far as the sessions.
    QCoro::Task<> closeAll() override
    {
        ++closeAllCalls;
        co_return;
    }

private:
    // Stands in for the operations these tests must not use. An unexpected call fails with an
    // exception instead of handing back a null session that would break something later.
    template <typename T>
    static QCoro::Task<T> refuse()
    {
        throw std::logic_error("not used here");
        // Not reached, but its presence makes this function a coroutine. The exception is then
        // kept in the task and raised when it is awaited; without this line it would leave the
        // call itself.
        co_return T{};
    }
    Observable<std::vector<TerminalSessionPtr>> sessions_;
};

// The account service runs the hook that bootstrap registered: every session closed through the
// session contract; the connection log emptied only when the device is wiped.
TEST(EngineBootstrap, DeviceResetRunsThroughTheAccountServiceAndTheSessionContract)
{
    QTemporaryDir support;
    auto engine = boot(support.path());
    auto sessions = std::make_shared<CountingSessionManager>();
    // The manager is swapped after the start, and the calls are still counted. The reset hook
    // therefore has to look up the contract when it runs and not keep the manager it was
    // registered with.
    engine->contracts.sessions = sessions;
    // One entry in the log, so an emptied log can be told from one that was empty all along.
    engine->contracts.connectionLog->add({.endpoint = QStringLiteral("ada@db1"), .event = QStringLiteral("connected")});

    QCoro::waitFor(engine->contracts.account->signOut(false)); // signed out already: nothing to reset
    EXPECT_EQ(sessions->closeAllCalls, 0);
    // With true the reset runs even though nobody is signed in: the sessions are closed and the
    // log is emptied.
    QCoro::waitFor(engine->contracts.account->signOut(true));
    EXPECT_EQ(sessions->closeAllCalls, 1);
    EXPECT_TRUE(engine->contracts.connectionLog->recent().isEmpty());

    engine->contracts.connectionLog->add({.endpoint = QStringLiteral("ada@db1"), .event = QStringLiteral("connected")});
    // Without a wipe the sessions are closed again, but the new log entry stays, so the size is
    // still 1.
    QCoro::waitFor(engine->resetDevice(false));
    EXPECT_EQ(sessions->closeAllCalls, 2);
    EXPECT_EQ(engine->contracts.connectionLog->recent().size(), 1);
    // The account service's own wipe goes the same way as a sign-out with true: a third close and
    // an empty log.
    QCoro::waitFor(engine->contracts.account->wipeDeviceData());
    EXPECT_EQ(sessions->closeAllCalls, 3);
    EXPECT_TRUE(engine->contracts.connectionLog->recent().isEmpty());
}

TEST(EngineBootstrap, TheSessionManagerIsTheRealOne)
{
    QTemporaryDir support;
    auto engine = boot(support.path());
    // The contract only promises the interface, so the cast shows which class is behind it. It
    // gives null for another class, and the ASSERT stops the test before the pointer is used.
    auto* sessions = dynamic_cast<SessionManagerImpl*>(engine->contracts.sessions.get());
    ASSERT_NE(sessions, nullptr);
    EXPECT_TRUE(sessions->localTerminalSupported());
    // The interface's bundle holds the same contracts, and pausing and resuming reach the engine;
    // without sessions they have nothing to reach and must not fail.
    const EngineServices bundle = engine->services();
    // The pointers are compared, not their contents: the interface and the engine must work on the
    // same objects, or a change made through one would be missing in the other.
    EXPECT_EQ(bundle.sessions, engine->contracts.sessions);
    EXPECT_EQ(bundle.vault, engine->contracts.vault);
    bundle.onAppPaused();
    bundle.onAppResumed();
    EXPECT_TRUE(sessions->sessions().value().empty());
    // Session links are offered, by the engine's own link manager.
    ASSERT_NE(bundle.sessionLinker, nullptr);
    EXPECT_NE(engine->links(), nullptr);
    EXPECT_TRUE(bundle.sessionLinker->deviceTargetSupported()) << "this computer is a target";
    // An unknown host is answered with a plan that carries a code and not with an exception, so
    // the interface can show it.
    EXPECT_EQ(bundle.sessionLinker->planFor(QStringLiteral("no-such-host")).detail, QStringLiteral("unknown_host"));
}

TEST(EngineBootstrap, TheRelayMachinesClientIsInTheBundleWithThePlatformPasskeys)
{
    QTemporaryDir support;
    auto engine = boot(support.path());
    // The concrete class is needed for passkeyAvailable and refreshCopies, which are called on it
    // below.
    auto* relay = dynamic_cast<RelayMachinesClient*>(engine->contracts.relayMachines.get());
    ASSERT_NE(relay, nullptr);
    EXPECT_TRUE(relay->passkeyAvailable());
    EXPECT_EQ(engine->services().relayMachines, engine->contracts.relayMachines);
    // Without a vault there is nothing to refresh, and nothing is asked of the server.
    EXPECT_EQ(QCoro::waitFor(relay->refreshCopies()), 0);
}

// The browser in the bundle keeps what it remembers in this device's preferences file, under the
// keys and in the texts the program has always written: a later start reads it back.
TEST(EngineBootstrap, TheBrowsersPreferencesAndTabsLastInThisDevicesPreferencesFile)
{
    QTemporaryDir support;
    // The path lies in the temporary folder, so both starts and the direct reads below use one
    // file.
    const QString file = FilePreferences::defaultPath(support.path());
    // Makes a start with preferences on disk in place of the fake ones from platformIn, which
    // would be new at the second start. Only the bundle is returned; the test does not hold the
    // engine itself.
    auto start = [&] {
        EnginePlatform platform = platformIn(support.path());
        platform.services.preferences = std::make_shared<FilePreferences>(file);
        return QCoro::waitFor(Engine::bootstrap(QStringLiteral("My devices"), QStringLiteral("This device"),
                                                QStringLiteral("en"), QStringLiteral("hint"), QStringLiteral("reason"),
                                                std::move(platform)))
            ->services();
    };
    // One container's browser, as the interface's providers make it.
    struct Browser {
        // The provider functions hold the bundle by reference and this object by its address. The
        // bundle therefore has to outlive the Browser, and the Browser has to stay where it was
        // built.
        explicit Browser(const EngineServices& bundle)
            : prefsProvider("browserPrefs", [&bundle] { return bundle.browserPrefs(); }),
              tabsProvider("browserTabs", [this, &bundle] {
                  // The tabs look up the preferences through the same container, so both work on
                  // one BrowserPrefs and not on two that would overwrite each other's state.
                  return bundle.browserTabs([this](providers::Ref& ref) -> BrowserPrefs& {
                      return ref.container().notifier(prefsProvider);
                  });
              })
        {
        }
        const providers::NotifierProvider<BrowserPrefs> prefsProvider;
        const providers::NotifierProvider<BrowserTabs> tabsProvider;
        // Declared last and so destroyed first, while the providers it was used with still exist.
        providers::ProviderContainer container;
        BrowserPrefs& prefs() { return container.notifier(prefsProvider); }
        BrowserTabs& tabs() { return container.notifier(tabsProvider); }
    };

    // The active tab is counted from zero, so 1 means the second address, the tab opened last.
    const QString tabsText = QStringLiteral(R"({"active":1,"urls":["https://example.org/a","https://example.org/b"]})");
    {
        const EngineServices bundle = start();
        ASSERT_TRUE(bundle.browserPrefs && bundle.browserTabs);
        Browser browser(bundle);
        // The stored preferences have to be loaded before they are changed; here the file has none
        // yet.
        test::waitForTask(browser.prefs().ready());
        test::waitForTask(browser.prefs().toggleBookmark(QStringLiteral("https://example.org/a"), QStringLiteral("A")));
        test::waitForTask(browser.prefs().setDock(DevToolsDock::right));
        browser.prefs().markRestored();
        browser.tabs().newTab(QStringLiteral("https://example.org/a"));
        browser.tabs().newTab(QStringLiteral("https://example.org/b"));
        // The open tabs are written a moment after the last change.
        ASSERT_TRUE(test::waitUntil(
            [&] { return FilePreferences(file).string(QStringLiteral("qm.browserTabs")) == tabsText; }, 5000));
    }
    // A separate object over the same path reads what reached the disk and not what the first
    // browser held in memory. By now that browser and its bundle are gone.
    const FilePreferences stored(file);
    // The text is compared as a whole, so another order of the keys or added spaces would fail as
    // well. Files already written in this form must stay readable.
    EXPECT_EQ(stored.string(QStringLiteral("qm.browserBookmarks")),
              QStringLiteral(R"([{"title":"A","url":"https://example.org/a"}])"));
    EXPECT_EQ(stored.string(QStringLiteral("qm.browserDock")), QStringLiteral("right"));

    // This start has only the file in common with the first, so the state checked below has been
    // read back from it.
    const EngineServices bundle = start();
    Browser browser(bundle);
    test::waitForTask(browser.prefs().ready());
    const BrowserPrefsState& state = browser.prefs().state();
    EXPECT_EQ(state.bookmarks, (std::vector<Bookmark>{{QStringLiteral("https://example.org/a"), QStringLiteral("A")}}));
    EXPECT_EQ(state.dock, DevToolsDock::right);
    // The tabs come back through the preferences state, although they are written under a key of
    // their own.
    EXPECT_EQ(state.tabUrls, (QStringList{QStringLiteral("https://example.org/a"), QStringLiteral("https://example.org/b")}));
    EXPECT_EQ(state.activeTab, 1);
}

// A vault with fixed items whose status the test sets.
class FixedVault : public StatusOnlyVault {
public:
    explicit FixedVault(std::vector<ItemPtr> items) : StatusOnlyVault(QString()), items_(std::move(items)) {}
    std::vector<ItemPtr> all() const override
    {
        // The method is const but status() is not, hence the cast, which only reads. Unless
        // unlocked, the vault looks as if it held no items, so callers see an empty list and not
        // an error.
        return const_cast<FixedVault*>(this)->status().value() == VaultStatus::unlocked ? items_ : std::vector<ItemPtr>{};
    }

private:
    std::vector<ItemPtr> items_;
};

TEST(EngineSources, DeviceNamesComeFromPresenceItemsOnlyWhileUnlocked)
{
    DevicePresenceItem laptop;
    laptop.id = QStringLiteral("p1");
    laptop.deviceId = QStringLiteral("dev-1");
    laptop.deviceName = QStringLiteral("Laptop");
    auto vault = std::make_shared<FixedVault>(std::vector<VaultRepository::ItemPtr>{std::make_shared<const VaultItem>(laptop)});
    // This engine was not bootstrapped, and the vault is the only contract set, so the lookup must
    // manage with that alone.
    Engine engine;
    engine.contracts.vault = vault;
    vault->status().set(VaultStatus::locked);
    // The item is there, but the vault is locked, so the id itself serves as the name.
    EXPECT_EQ(engine.deviceNameFor(QStringLiteral("dev-1")), QStringLiteral("dev-1"));
    vault->status().set(VaultStatus::unlocked);
    EXPECT_EQ(engine.deviceNameFor(QStringLiteral("dev-1")), QStringLiteral("Laptop"));
    // An id without a presence item gets the same fallback, even when the vault is unlocked.
    EXPECT_EQ(engine.deviceNameFor(QStringLiteral("dev-2")), QStringLiteral("dev-2"));
    // Without an account there is no id for this device, and asking for it must give nothing
    // instead of failing.
    EXPECT_FALSE(engine.deviceId().has_value());
}

TEST(DeviceInfo, FallsBackWhenTheHostNameIsMissing)
{
    EXPECT_EQ(DeviceInfo::detect([] { return QStringLiteral("box"); }).name, QStringLiteral("box"));
    // An empty host name is treated like a missing one, so a device is not left without a name.
    EXPECT_EQ(DeviceInfo::detect([] { return QString(); }).name, QStringLiteral("linux"));
    // A lookup that throws is caught inside detect, so a start does not fail over the name.
    EXPECT_EQ(DeviceInfo::detect([]() -> QString { throw std::runtime_error("no name"); }).name, QStringLiteral("linux"));
    EXPECT_EQ(DeviceInfo::detect([] { return QStringLiteral("box"); }).platform, QStringLiteral("linux"));
}

TEST(ApiBaseUrl, AcceptsHttpsAndLoopbackHttpOnly)
{
    const QString fallback = QStringLiteral("http://127.0.0.1:8000");
    struct Case {
        const char* configured;
        const char* expected; // nullptr: the fallback, with a warning
    };
    const Case cases[] = {
        {"https://api.example.org", "https://api.example.org"},
        {"  https://api.example.org/base/  ", "https://api.example.org/base/"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
        {"http://localhost:9000", "http://localhost:9000"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"http://api.example.org", nullptr},
        {"https://api.example.org/?x=1", nullptr},
        {"https://api%20x.example.org", nullptr},
        {"api.example.org", nullptr},
        {"ftp://api.example.org", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        QString warning;
        const QString result = Engine::checkedApiBaseUrl(QString::fromLatin1(c.configured), &warning);
        if (c.expected != nullptr) {
            EXPECT_EQ(result, QString::fromLatin1(c.expected)) << c.configured;
            // An accepted address leaves the warning untouched, so an empty warning means the
            // configured value is in use.
            EXPECT_TRUE(warning.isEmpty()) << c.configured;
        } else {
            EXPECT_EQ(result, fallback) << c.configured;
            // The warning must fit on one line of a log.
            EXPECT_FALSE(warning.contains(QLatin1Char('\n'))) << c.configured;
            EXPECT_TRUE(warning.startsWith(QStringLiteral("Quillmere: "))) << c.configured;
            EXPECT_TRUE(warning.contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(c.configured)))) << c.configured;
        }
    }
}

TEST(ApiBaseUrl, AccountClientBaseAddsV1Once)
{
    EXPECT_EQ(Engine::apiBase(QStringLiteral("https://a.example")), QStringLiteral("https://a.example/v1"));
    // The slash at the end is not doubled: the result has /v1 and not //v1.
    EXPECT_EQ(Engine::apiBase(QStringLiteral("https://a.example/")), QStringLiteral("https://a.example/v1"));
    // An address that already ends in /v1 is left as it is, so applying the function twice does no
    // harm.
    EXPECT_EQ(Engine::apiBase(QStringLiteral("https://a.example/v1")), QStringLiteral("https://a.example/v1"));
}

TEST(NetworkMonitor, SummarizesReports)
{
    using K = ConnectivityKind;
    struct Case {
        ConnectivityReport kinds;
        bool online;
        const char* summary;
    };
    // The kinds are reported in mixed order and summarised in alphabetical order: wifi and vpn
    // give "vpn+wifi". An empty report means the same as none, which is offline.
    const Case cases[] = {
        {{K::wifi, K::vpn}, true, "vpn+wifi"},
        {{K::ethernet, K::vpn, K::wifi}, true, "ethernet+vpn+wifi"},
        {{K::none}, false, "none"},
        {{}, false, "none"},
        {{K::satellite, K::other, K::bluetooth}, true, "bluetooth+other+satellite"},
    };
    for (const auto& c : cases) {
        auto connectivity = std::make_shared<FakeConnectivity>();
        // No row reports mobile, so seeing it in the summary proves that the first query has
        // answered. A late answer could otherwise replace the report under test.
        connectivity->current = {K::mobile};
        ConnectivityNetworkMonitor monitor(connectivitySource(connectivity));
        // The one-off query has answered.
        ASSERT_TRUE(test::waitUntil([&] { return monitor.summary() == QStringLiteral("mobile"); }));
        connectivity->report(c.kinds);
        // Checked without waiting, so a report has to take effect before report() returns.
        EXPECT_EQ(monitor.online().value(), c.online) << c.summary;
        EXPECT_EQ(monitor.summary(), QString::fromLatin1(c.summary));
    }
}

TEST(NetworkMonitor, OneChangeEventPerReportEvenWhenTheKindsStayTheSame)
{
    auto connectivity = std::make_shared<FakeConnectivity>();
    ConnectivityNetworkMonitor monitor(connectivitySource(connectivity));
    // Read straight after construction: the monitor counts as online without waiting for the first
    // query.
    EXPECT_TRUE(monitor.online().value());
    ASSERT_TRUE(test::waitUntil([&] { return monitor.summary() == QStringLiteral("wifi"); }));
    int changes = 0;
    // Listening starts once the first query has answered, so the count holds the four reports
    // below and nothing else.
    auto sub = monitor.changes().listen([&changes] { ++changes; });
    std::vector<bool> onlineSeen;
    auto onlineSub = monitor.online().subscribe([&onlineSeen](const bool& v) { onlineSeen.push_back(v); });
    connectivity->report({ConnectivityKind::ethernet});
    connectivity->report({ConnectivityKind::ethernet}); // another wired network: the link may be dead
    connectivity->report({ConnectivityKind::none});
    connectivity->report({ConnectivityKind::none});
    // Four reports give four events, although the second and the fourth repeat the kinds before
    // them.
    EXPECT_EQ(changes, 4);
    // The value starts as true. The two ethernet reports keep it there, the first none turns it to
    // false and the second none changes nothing, so one false is heard.
    EXPECT_EQ(onlineSeen, std::vector<bool>{false}); // listeners hear changes of value only
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST(EngineBootstrap, AppLinksReachTheDeepLinkStreamsAndTheVaultFileQueue)
{
    QTemporaryDir support;
    EnginePlatform platform = platformIn(support.path());
    FakePlatform fakes;
    // The link is set before the start, as when the program is opened by it. Its id is in capitals
    // on purpose, since the listener below gets it in small letters.
    fakes.appLinks->initial = QUrl(QStringLiteral("quillmere://security/events/0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // Replaces the services from platformIn, so the links sent through fakes reach this engine.
    platform.services = fakes.services();
    auto engine = QCoro::waitFor(Engine::bootstrap(QStringLiteral("My devices"), QStringLiteral("This device"),
                                                   QStringLiteral("en"), QStringLiteral("hint"), QStringLiteral("reason"),
                                                   platform));
    ASSERT_TRUE(engine->contracts.securityEventLinks && engine->contracts.cliActivationLinks);

    // The link that started the program waits for the interface's first listener.
    QStringList ids;
    auto events = engine->contracts.securityEventLinks->listen([&](const QString& id) { ids.append(id); });
    // The waiting link may be delivered after listen() has returned, so the test waits until an id
    // arrives.
    ASSERT_TRUE(test::waitUntil([&] { return !ids.isEmpty(); }));
    EXPECT_EQ(ids, QStringList{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")});

    QStringList codes;
    auto activations = engine->contracts.cliActivationLinks->listen([&](const QString& code) { codes.append(code); });
    // A link that comes in while the program runs reaches an existing listener at once; there is
    // no wait before the check.
    fakes.appLinks->receive(QUrl(QStringLiteral("quillmere://cli/activate?code=ABCD")));
    EXPECT_EQ(codes, QStringList{QStringLiteral("ABCD")});

    // The queue is one instance for the whole process. Emptying it first keeps a file left by
    // another test from being taken for this one.
    VaultFileOpens::instance().take();
    // A file address goes to the queue of vault files and not to the streams above.
    fakes.appLinks->receive(QUrl::fromLocalFile(QStringLiteral("/tmp/export.qe")));
    EXPECT_EQ(VaultFileOpens::instance().take(), QUrl::fromLocalFile(QStringLiteral("/tmp/export.qe")));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// A keyring whose unlock dialog stays open: the start goes on without it for this run, and the
// state it holds is still there for the next start.
TEST(EngineBootstrap, AKeyringThatDoesNotAnswerLeavesTheAccountStateInMemoryForThisStart)
{
    QTemporaryDir support;
    FakePlatform fakes;
    // The state of a known account whose email is not confirmed and which has no tokens. The last
    // start below has to recognise exactly this.
    const QString stored = QStringLiteral(
        R"({"device_id":"6f1c2b2e-1111-4222-8333-944445555666","email":"ada@example.org","email_verified":false,)"
        R"("access_token":null,"refresh_token":null,"last_synced_at":null})");
    fakes.secureStorage->entries().insert(QStringLiteral("quillmere.account"), stored);
    // From here on requests to the keyring stay open until answerHeld() is called, like a dialog
    // that nobody answers.
    fakes.secureStorage->holdAnswers();
    EnginePlatform platform = platformIn(support.path());
    platform.services = fakes.services();
    // Far below the 3000 ms that the test waits, so a start that ignores the limit is told apart
    // from one that is merely slow.
    platform.secureStorageStartLimit = std::chrono::milliseconds(200);

    // Capturing begins before the start, because the notice is printed while it runs.
    testing::internal::CaptureStderr();
    std::shared_ptr<Engine> engine;
    // The lambda captures nothing and gets what it needs as parameters. It is a temporary, gone
    // after this statement, while the coroutine goes on; captures would be gone with it. The
    // platform is copied into the coroutine, and engine is a local that has to outlive it.
    auto booting = [](EnginePlatform given, std::shared_ptr<Engine>& out) -> QCoro::Task<> {
        out = co_await Engine::bootstrap(QStringLiteral("My devices"), QStringLiteral("This device"),
                                         QStringLiteral("en"), QStringLiteral("hint"), QStringLiteral("reason"),
                                         std::move(given));
    }(platform, engine);
    const bool started = test::waitUntil([&] { return engine != nullptr; }, 3000);
    // Ends the capture before the checks, so the messages of a failing test are not swallowed.
    const std::string err = testing::internal::GetCapturedStderr();
    if (!started) {
        // The coroutine still writes to engine through a reference, so it is released and run to
        // its end before the test returns and that variable goes away.
        fakes.secureStorage->answerHeld();
        test::waitForTask(std::move(booting));
        FAIL() << "the start waited for the keyring";
    }
    // The match stops at the opening bracket, so the reason that follows it may vary.
    EXPECT_NE(err.find("Quillmere: secure storage unavailable, account state kept in memory ("), std::string::npos) << err;
    // The keyring holds an account, but it could not be read in time, so this run behaves as if
    // nobody had signed in.
    EXPECT_EQ(engine->contracts.account->status().value(), AccountStatus::signedOut);

    // The dialog is answered late: nothing of this start reaches the keyring.
    fakes.secureStorage->answerHeld();
    // Gives work that was waiting for the late answer the chance to run, so a write to the keyring
    // would show in the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(fakes.secureStorage->entries().value(QStringLiteral("quillmere.account")), stored);

    // The answers are no longer held, so the limit is not expected to matter now; it is generous
    // so that a slow computer does not fail the test.
    platform.secureStorageStartLimit = std::chrono::seconds(5);
    // The platform still carries the same keyring, and its entry is the only source for the
    // account state checked below.
    auto next = test::waitForTask(Engine::bootstrap(QStringLiteral("My devices"), QStringLiteral("This device"),
                                                    QStringLiteral("en"), QStringLiteral("hint"),
                                                    QStringLiteral("reason"), platform));
    // An account with an unconfirmed email gives this state, which shows that the stored text
    // survived the first start and was read by this one.
    EXPECT_EQ(next->contracts.account->status().value(), AccountStatus::awaitingEmailVerification);
    EXPECT_EQ(next->deviceId(), QStringLiteral("6f1c2b2e-1111-4222-8333-944445555666"));
}

} // namespace
} // namespace qm
