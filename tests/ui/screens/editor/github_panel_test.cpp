// The GitHub tab, its connect and clone dialogs over a real vault, a GitHub API of ours on
// 127.0.0.1 over HTTPS (its certificate signed by the test's own CA, verified as always), real
// git on this computer, and real git on the sshd fixture's host.

#include "editor_shots.h"

#include "editor/editor_languages.h"
#include "editor/files_contract.h"
#include "editor/git_clone.h"
#include "editor/github.h"
#include "files/engine_sftp_browser.h"
#include "files/local_file_browser.h"
#include "platform/memory_preferences.h"
#include "ssh/chosen_shell_spawner.h"
#include "ssh/resilient_session_fixture.h"
#include "ssh/session_manager_impl.h"
#include "ssh/sys_sftp_browser.h"
#include "support/fake_github_server.h"
#include "support/test_certificates.h"
#include "support/test_files.h"
#include "support/vault_sessions.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "editor/editor_sessions.h"
#include "ui/app/test_engine.h"
#include "ui/kit/error_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/github_panel.h"
#include "ui/state/local_prefs.h"
#include "ui/state/settings_controller.h"
#include "ui/state/providers.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScrollArea>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace qm {
namespace {

using namespace std::chrono_literals;

const QString kToken = QStringLiteral("ghp_FirstToken000000000000000000000000");
const QString kHostId = QStringLiteral("3c2a1d7e-6f4b-4a55-9d59-0d8f2d3a7a11");
const QString kKeyId = QStringLiteral("9b7e8c55-56a2-4d0c-9d64-6a7f7e2a9b44");

const AppLocalizations& english()
{
    static const auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    return *l10n;
}

GithubAccountItem account(const QString& id, const QString& login, const QString& token = kToken)
{
    GithubAccountItem item;
    item.id = id;
    item.login = login;
    item.token = token;
    return item;
}

// ---- texts and small rules -------------------------------------------------------------------

TEST(GithubTexts, FailuresOfGithubAndOfTheClone)
{
    const AppLocalizations& l = english();
    const struct {
        GithubFailure failure;
        QString text;
    } github[] = {
        {GithubFailure::invalidToken, l.githubErrorToken()},   {GithubFailure::forbidden, l.githubErrorForbidden()},
        {GithubFailure::rateLimited, l.githubErrorRateLimited()}, {GithubFailure::network, l.githubErrorNetwork()},
        {GithubFailure::notFound, l.githubErrorUnexpected()},   {GithubFailure::unexpected, l.githubErrorUnexpected()},
    };
    for (const auto& c : github) {
        EXPECT_EQ(failureText(l, Failure(std::make_exception_ptr(GithubException(c.failure, "HTTP 500")))), c.text)
            << enumName(c.failure);
    }
    // A caught failure: GitHub's own by its failure, any other by its words.
    EXPECT_EQ(failureText(l, Failure(std::make_exception_ptr(GithubException(GithubFailure::rateLimited, "HTTP 429")))),
              l.githubErrorRateLimited());
    EXPECT_FALSE(failureText(l, Failure(std::make_exception_ptr(std::runtime_error("boom")))).isEmpty());

    const struct {
        GitCloneResult result;
        QString text;
    } clones[] = {
        {GitCloneResult::failed(GitCloneFailure::noGit), QStringLiteral("git is not installed on web.")},
        {GitCloneResult::failed(GitCloneFailure::oldGit, QStringLiteral("2.30")),
         QStringLiteral("git 2.30 is too old on web: version 2.31 or later is required.")},
        {GitCloneResult::failed(GitCloneFailure::oldGit), QStringLiteral("git ? is too old on web: version 2.31 or later is required.")},
        {GitCloneResult::failed(GitCloneFailure::exists), QStringLiteral("This folder already exists on web: choose another one.")},
        {GitCloneResult::failed(GitCloneFailure::auth, QStringLiteral("x")), l.githubCloneAuth()},
        {GitCloneResult::failed(GitCloneFailure::notFound), l.githubCloneNotFound()},
        {GitCloneResult::failed(GitCloneFailure::network), l.githubCloneNetwork(QStringLiteral("web"))},
        {GitCloneResult::failed(GitCloneFailure::notConnected), QStringLiteral("The session of web is not connected.")},
        {GitCloneResult::failed(GitCloneFailure::other, QStringLiteral("fatal")), l.githubCloneFailed()},
    };
    for (const auto& c : clones) {
        EXPECT_EQ(gitCloneFailureText(l, c.result, QStringLiteral("web")), c.text) << int(*c.result.failure);
    }
}

TEST(GithubTexts, FilterSortAndLoadKey)
{
    GithubRepo repo;
    repo.fullName = QStringLiteral("Octo/Quill-Core");
    repo.description = QStringLiteral("The Parser of things");
    GithubRepo bare = repo;
    bare.description.reset();
    const struct {
        const char* filter;
        bool repo;
        bool bare;
    } cases[] = {{"", true, true},          {"   ", true, true},      {"  QUILL-core ", true, true},
                 {"octo/", true, true},     {"PARSER", true, false},  {"nothing", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(githubRepoMatches(repo, QString::fromUtf8(c.filter)), c.repo) << c.filter;
        EXPECT_EQ(githubRepoMatches(bare, QString::fromUtf8(c.filter)), c.bare) << c.filter;
    }

    test::ItemVault vault;
    vault.setStatus(VaultStatus::unlocked);
    vault.arrive(VaultItem(account(QStringLiteral("a1"), QStringLiteral("bob"))));
    vault.arrive(VaultItem(account(QStringLiteral("a2"), QStringLiteral("Alice"))));
    vault.arrive(VaultItem(account(QStringLiteral("a3"), QStringLiteral("carol"))));
    QStringList logins;
    for (const auto& a : sortedGithubAccounts(&vault)) {
        logins << a.login;
    }
    EXPECT_EQ(logins, (QStringList{"Alice", "bob", "carol"}));
    EXPECT_TRUE(sortedGithubAccounts(nullptr).empty());

    const QString key = githubLoadKey(account(QStringLiteral("a1"), QStringLiteral("bob")));
    EXPECT_TRUE(key.startsWith(QStringLiteral("a1|")));
    EXPECT_FALSE(key.contains(kToken));
    EXPECT_EQ(key, githubLoadKey(account(QStringLiteral("a1"), QStringLiteral("other"))));
    EXPECT_NE(key, githubLoadKey(account(QStringLiteral("a1"), QStringLiteral("bob"), QStringLiteral("ghp_other"))));
}

// ---- the panel and its dialogs -----------------------------------------------------------------

class GithubPanelTest : public test::KitTest {
protected:
    static void SetUpTestSuite() { test::SuiteTestCa::setUp(); }
    static void TearDownTestSuite() { test::SuiteTestCa::tearDown(); }

    void SetUp() override
    {
        test::KitTest::SetUp();
        makeWindow(test::kitTheme(), {1000, 720});
        ASSERT_TRUE(dir.isValid());
        github = std::make_unique<test::FakeGithubServer>(kToken, test::SuiteTestCa::server());
        github->repos = test::FakeGithubServer::makeRepos(3);
        github->repos[1]["description"] = "Parser of things";
        prepareVault();
        startContainer();
    }

    void TearDown() override
    {
        closeRoutes();
        delete panel.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (container) {
            editorSessions(*container).closeAll();
        }
        if (manager) {
            test::waitForTask(manager->closeAll());
        }
        container.reset();
        manager.reset();
        test::KitTest::TearDown();
    }

    virtual void prepareVault()
    {
        vault = test::openTestVault(dir.filePath(QStringLiteral("vault")));
        test::waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
    }

    void startContainer()
    {
        EngineServices services = test::bundleWith(vault);
        if (manager) {
            services.sessions = manager;
        }
        services.sftpFor = std::make_shared<SessionSftpBrowsers>(&SysSftpBrowser::forSession, nullptr, &editorLanguageOf);
        services.editorModels = std::make_shared<EditorModelsImpl>();
        services.editorLanguages = std::make_shared<const EditorLanguagesImpl>();
        services.gitClone = std::make_shared<const GitCloneServiceImpl>();
        std::vector<providers::Override> overrides{
            engineProvider.overrideWithValue(services),
            githubApiProvider.overrideWithValue(std::make_shared<GithubApiImpl>(client, github->baseUrl())),
            localMachineNameProvider.overrideWithValue(QStringLiteral("devbox")),
            localPrefsProvider.overrideWithValue(std::shared_ptr<LocalPrefs>(std::make_shared<SharedPrefsLocalPrefs>(
                [store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); }))),
            localEditorBrowserProvider.overrideWithValue(LocalEditorBrowserFactory([]() -> std::shared_ptr<PaneSftpBrowser> {
                return std::make_shared<EngineSftpBrowser>(EngineSftpBrowser::over(std::make_shared<LocalFileBrowser>()),
                                                           nullptr, std::function<QString()>(), &editorLanguageOf);
            })),
        };
        for (auto& extra : extraOverrides) {
            overrides.push_back(extra);
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
    }

    void showPanel()
    {
        panel = new GithubPanel(*container, window.get());
        panel->setGeometry(0, 0, 320, window->height());
        panel->show();
        QCoreApplication::processEvents();
    }

    void store(GithubAccountItem item) { test::waitForTask(vault->upsert(VaultItem(std::move(item)))); }

    std::vector<std::shared_ptr<const GithubAccountItem>> stored() const { return vault->allOf<GithubAccountItem>(); }

    template <typename W = QWidget>
    W* inRoutes(const QString& key) const
    {
        for (QmRoute* route : routes()) {
            if (auto* w = route->findChild<W*>(key); w && w->isVisibleTo(route)) {
                return w;
            }
        }
        return nullptr;
    }
    template <typename W = QWidget>
    W* inPanel(const QString& key) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (W* w : panel->findChildren<W*>(key)) {
            if (w->isVisibleTo(panel)) {
                return w;
            }
        }
        return nullptr;
    }
    // Replaces the field's text the way a user would.
    void type(QmTextField* field, const QString& text)
    {
        field->focusEditor();
        QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->editor(), Qt::Key_Backspace);
        QTest::keyClicks(field->editor(), text);
        QCoreApplication::processEvents();
    }
    QStringList repoRows() const
    {
        QStringList out;
        if (auto* list = inPanel<QScrollArea>(QStringLiteral("github-repos"))) {
            for (auto* row : list->widget()->findChildren<QmInteractive*>()) {
                if (row->isVisibleTo(list->widget()) && row->objectName().startsWith(QLatin1String("github-repo-"))) {
                    out << row->accessibleName();
                }
            }
        }
        return out;
    }
    // The labels of the menu or select now open, then the entry with `label` picked (none: closed).
    QmMenuRoute* openMenu() const
    {
        for (QmRoute* route : routes()) {
            if (auto* menu = qobject_cast<QmMenuRoute*>(route)) {
                return menu;
            }
        }
        return nullptr;
    }
    QStringList pickInMenu(const std::optional<QString>& label)
    {
        QmMenuRoute* route = nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return (route = openMenu()) != nullptr; }));
        if (!route) {
            return {};
        }
        QmMenuList* menu = route->list();
        QStringList labels;
        int index = -1;
        for (int i = 0; i < menu->accessibleItemCount(); ++i) {
            labels << menu->accessibleItem(i).name;
            if (label && labels.last() == *label) {
                index = i;
            }
        }
        if (index >= 0) {
            EXPECT_TRUE(test::waitUntil([&] { return menu->entryRect(index).isValid(); }));
            menu->pressAccessibleItem(index);
        } else {
            route->pop();
        }
        EXPECT_TRUE(test::waitUntil([&] { return openMenu() == nullptr; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return labels;
    }
    void openSelect(const QString& key)
    {
        auto* select = inRoutes<QmSelectBase>(key);
        ASSERT_NE(select, nullptr) << key.toStdString();
        static_cast<QmInteractive*>(select)->activate();
    }
    // A bare repository on this computer with "main" (README) and "feature" (FEATURE too).
    QString localBareRepository()
    {
        const QString work = dir.filePath(QStringLiteral("work"));
        const QString bare = dir.filePath(QStringLiteral("origin.git"));
        const QString script = QStringLiteral(
                                   "set -e; git init -q -b main '%1'; cd '%1'; echo hello > README; git add README;"
                                   "git -c user.name=t -c user.email=t@example.org commit -qm one; git checkout -qb feature;"
                                   "echo more > FEATURE; git add FEATURE; git -c user.name=t -c user.email=t@example.org "
                                   "commit -qm two; git checkout -q main; git clone -q --bare . '%2'")
                                   .arg(work, bare);
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        EXPECT_TRUE(sh.waitForFinished(30000));
        EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
        return bare;
    }
    void cloneUrlOfAll(const QString& url)
    {
        for (auto& repo : github->repos) {
            repo["clone_url"] = url.toStdString();
        }
    }
    // Connects with the server's token through the panel's empty view.
    void connectThroughPanel()
    {
        auto* connect = inPanel<QmButton>(QStringLiteral("github-connect"));
        ASSERT_NE(connect, nullptr);
        connect->activate();
        QmTextField* field = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (field = inRoutes<QmTextField>(QStringLiteral("github-token"))) != nullptr; }));
        type(field, QStringLiteral("  ") + kToken + QStringLiteral(" "));
        QTest::keyClick(field->editor(), Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }, 10000));
    }

    QTemporaryDir dir;
    std::shared_ptr<QNetworkAccessManager> client = std::make_shared<QNetworkAccessManager>();
    std::unique_ptr<test::FakeGithubServer> github;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<SessionManagerImpl> manager;
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::vector<providers::Override> extraOverrides;
    std::unique_ptr<providers::ProviderContainer> container;
    QPointer<GithubPanel> panel;
};

TEST_F(GithubPanelTest, ConnectAfterARejectedTokenThenListFilterAndReconnect)
{
    showPanel();
    ASSERT_NE(inPanel(QStringLiteral("github-empty")), nullptr);
    EXPECT_EQ(inPanel(QStringLiteral("github-account")), nullptr);

    inPanel<QmButton>(QStringLiteral("github-connect"))->activate();
    QmTextField* field = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (field = inRoutes<QmTextField>(QStringLiteral("github-token"))) != nullptr; }));
    EXPECT_TRUE(field->isObscured());
    ASSERT_NE(inRoutes(QStringLiteral("github-new-token")), nullptr);
    // Blank: nothing is asked.
    type(field, QStringLiteral("   "));
    inRoutes<QmButton>(QStringLiteral("github-connect-ok"))->activate();
    QCoreApplication::processEvents();
    EXPECT_TRUE(github->requests().isEmpty());

    // A token GitHub refuses: the error under the field, nothing stored; typing clears it.
    type(field, QStringLiteral("ghp_wrong"));
    QTest::keyClick(field->editor(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return field->hasError(); }, 10000));
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(routes().size(), 1);
    type(field, QStringLiteral("x"));
    EXPECT_FALSE(field->hasError());

    // The right one, with blanks around it: stored trimmed with what GitHub says of the user.
    type(field, QStringLiteral("  ") + kToken + QStringLiteral("  "));
    inRoutes<QmButton>(QStringLiteral("github-connect-ok"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }, 10000));
    ASSERT_EQ(stored().size(), 1u);
    const GithubAccountItem first = *stored().front();
    EXPECT_EQ(first.login, QStringLiteral("octo"));
    EXPECT_EQ(first.token, kToken);
    EXPECT_EQ(first.name, QStringLiteral("Octo Cat"));
    EXPECT_EQ(first.avatarUrl, QStringLiteral("https://avatars.example/octo"));
    const auto asked = std::find_if(github->requests().rbegin(), github->requests().rend(),
                                    [](const test::RecordedRequest& r) { return r.path == QLatin1String("/user"); });
    ASSERT_NE(asked, github->requests().rend());
    EXPECT_EQ(asked->header("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_TRUE(github->baseUrl().scheme() == QLatin1String("https"));

    // The list, most recently pushed first.
    ASSERT_TRUE(test::waitUntil([&] { return repoRows().size() == 3; }, 10000));
    EXPECT_EQ(repoRows(), (QStringList{"octo/repo-0", "octo/repo-1", "octo/repo-2"}));
    EXPECT_EQ(inPanel(QStringLiteral("github-account"))->accessibleName(), QStringLiteral("@octo"));
    const int listed = int(github->requests().size());

    // The filter, trimmed and lower-cased, by full name or description.
    auto* filter = inPanel<QmTextField>(QStringLiteral("github-filter"));
    type(filter, QStringLiteral("  REPO-2 "));
    EXPECT_EQ(repoRows(), (QStringList{"octo/repo-2"}));
    type(filter, QStringLiteral("parser"));
    EXPECT_EQ(repoRows(), (QStringList{"octo/repo-1"}));
    type(filter, QStringLiteral("nothing like it"));
    EXPECT_NE(inPanel(QStringLiteral("github-no-repo")), nullptr);
    type(filter, QString());
    // A vault change that leaves the token alone asks nothing again.
    GithubAccountItem renamed = first;
    renamed.name = QStringLiteral("Renamed");
    store(renamed);
    QCoreApplication::processEvents();
    EXPECT_EQ(github->requests().size(), listed);

    // Reconnecting the same login in another case replaces the token under the same id; the list
    // is asked again because the token changed.
    const QString second = QStringLiteral("ghp_SecondToken11111111111111111111111");
    github->token = second;
    github->user["login"] = "OCTO";
    auto connecting = showGithubConnectDialog(window.get(), *container);
    ASSERT_TRUE(test::waitUntil([&] { return (field = inRoutes<QmTextField>(QStringLiteral("github-token"))) != nullptr; }));
    type(field, second);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    const std::optional<GithubAccountItem> again = test::waitForTask(std::move(connecting));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first.id);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().front()->login, QStringLiteral("OCTO"));
    EXPECT_EQ(stored().front()->token, second);
    ASSERT_TRUE(test::waitUntil([&] {
        return github->requests().last().path == QLatin1String("/user/repos")
               && github->requests().last().header("authorization") == "Bearer " + second.toUtf8() && repoRows().size() == 3;
    }, 10000)) << github->requests().last().path.toStdString() << " " << github->requests().last().header("authorization").toStdString()
               << " " << repoRows().join(',').toStdString();
}

TEST_F(GithubPanelTest, AccountsSortedSwitchedAddedAndDisconnected)
{
    store(account(QStringLiteral("id-bob"), QStringLiteral("bob")));
    store(account(QStringLiteral("id-alice"), QStringLiteral("Alice")));
    showPanel();
    EXPECT_EQ(panel->currentAccountId(), QStringLiteral("id-alice"));
    ASSERT_TRUE(test::waitUntil([&] { return panel->load() == GithubPanel::Load::done; }, 10000));

    auto* header = inPanel<QmInteractive>(QStringLiteral("github-account"));
    ASSERT_NE(header, nullptr);
    const auto beforeSwitch = github->requests().size();
    header->activate();
    EXPECT_EQ(pickInMenu(QStringLiteral("@bob")),
              (QStringList{"@bob", english().githubRefresh(), english().githubAddAccount(), english().githubDisconnect()}));
    ASSERT_TRUE(test::waitUntil([&] { return panel->currentAccountId() == QStringLiteral("id-bob"); }));
    // Bob's list is asked for once the switch has landed; the refresh below is counted after it.
    ASSERT_TRUE(test::waitUntil(
        [&] { return github->requests().size() > beforeSwitch && panel->load() == GithubPanel::Load::done; }, 10000));

    // Refresh asks again, whatever the key.
    const auto before = github->requests().size();
    header->activate();
    pickInMenu(english().githubRefresh());
    ASSERT_TRUE(test::waitUntil([&] { return github->requests().size() == before + 1; }, 10000));

    // Disconnecting the current account asks first; cancelled, nothing goes.
    header->activate();
    pickInMenu(english().githubDisconnect());
    ASSERT_TRUE(test::waitUntil([&] { return inRoutes(QStringLiteral("confirm-cancel")) || routes().size() == 1; }));
    closeRoutes();
    EXPECT_EQ(stored().size(), 2u);
    header->activate();
    pickInMenu(english().githubDisconnect());
    QmButton* confirm = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QmRoute* route : routes()) {
            for (auto* b : route->findChildren<QmButton*>()) {
                if (b->label() == english().githubDisconnect()) {
                    confirm = b;
                }
            }
        }
        return confirm != nullptr;
    }));
    confirm->activate();
    ASSERT_TRUE(test::waitUntil([&] { return stored().size() == 1 && panel->currentAccountId() == QStringLiteral("id-alice"); }, 10000));

    // The last one gone: the empty view.
    test::waitForTask(vault->remove(QStringLiteral("id-alice")));
    ASSERT_TRUE(test::waitUntil([&] { return inPanel(QStringLiteral("github-empty")) != nullptr; }));
    EXPECT_FALSE(panel->currentAccountId());
}

TEST_F(GithubPanelTest, AFailedListOffersRetry)
{
    store(account(QStringLiteral("id-1"), QStringLiteral("octo")));
    github->override = test::FakeResponse{403, "{}", "application/json", {{"x-ratelimit-remaining", "0"}}};
    showPanel();
    ASSERT_TRUE(test::waitUntil([&] { return panel->load() == GithubPanel::Load::failed; }, 10000));
    auto* message = inPanel<QLabel>(QStringLiteral("github-error"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), english().githubErrorRateLimited());

    github->override.reset();
    inPanel<QmButton>(QStringLiteral("github-retry"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return repoRows().size() == 3; }, 10000));
}

TEST_F(GithubPanelTest, ClonesOnThisComputerOnTheChosenBranchThenOpensIt)
{
    ASSERT_TRUE(test::waitForTask(GitClone::findLocalGit())) << "no git here";
    cloneUrlOfAll(QStringLiteral("file://") + localBareRepository());
    github->branches[QStringLiteral("octo/repo-0")] = Json::array({Json{{"name", "feature"}}, Json{{"name", "main"}}});
    showPanel();
    connectThroughPanel();
    ASSERT_TRUE(test::waitUntil([&] { return repoRows().size() == 3; }, 10000));

    inPanel<QmInteractive>(QStringLiteral("github-repo-octo/repo-0"))->activate();
    QmTextField* folder = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (folder = inRoutes<QmTextField>(QStringLiteral("github-clone-folder"))) != nullptr; }));
    EXPECT_EQ(folder->text(), QStringLiteral("~/repo-0"));
    // Only this computer: no host in the vault, so no notice either.
    openSelect(QStringLiteral("github-clone-target"));
    EXPECT_EQ(pickInMenu(std::nullopt), (QStringList{QStringLiteral("devbox (this computer)")}));
    EXPECT_EQ(inRoutes(QStringLiteral("github-clone-host-notice")), nullptr);
    // The branches as GitHub lists them, the default first.
    ASSERT_TRUE(test::waitUntil([&] {
        return github->requests().last().path == QLatin1String("/repos/octo/repo-0/branches");
    }, 10000));
    QStringList branches;
    ASSERT_TRUE(test::waitUntil([&] {
        openSelect(QStringLiteral("github-clone-branch"));
        branches = pickInMenu(std::nullopt);
        return branches.size() == 2;
    }, 10000));
    EXPECT_EQ(branches, (QStringList{"main", "feature"}));

    // The default branch: no branch named to git.
    const QString plain = dir.filePath(QStringLiteral("plain copy"));
    folder->controller()->setText(plain);
    QTest::keyClick(folder->editor(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }, 60000));
    ASSERT_TRUE(test::waitUntil([&] { return editorSessions(*container).forLocalRoot(plain) != nullptr; }, 10000));
    EXPECT_TRUE(QFile::exists(plain + QStringLiteral("/README")));
    EXPECT_FALSE(QFile::exists(plain + QStringLiteral("/FEATURE")));

    // Another branch, into the same folder: refused with the machine's name, inputs kept; then
    // another folder.
    inPanel<QmInteractive>(QStringLiteral("github-repo-octo/repo-0"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return (folder = inRoutes<QmTextField>(QStringLiteral("github-clone-folder"))) != nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] {
        openSelect(QStringLiteral("github-clone-branch"));
        return pickInMenu(QStringLiteral("feature")).size() == 2;
    }, 10000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return inRoutes<QmSelectBase>(QStringLiteral("github-clone-branch"))->shownText() == QLatin1String("feature"); }));
    folder->controller()->setText(plain);
    inRoutes<QmButton>(QStringLiteral("github-clone-ok"))->activate();
    QLabel* error = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (error = inRoutes<QLabel>(QStringLiteral("github-clone-error"))) != nullptr; }, 60000));
    EXPECT_EQ(error->text(), QStringLiteral("This folder already exists on devbox: choose another one."));
    EXPECT_EQ(folder->text(), plain);
    const QString branched = dir.filePath(QStringLiteral("branch copy"));
    folder->controller()->setText(branched);
    inRoutes<QmButton>(QStringLiteral("github-clone-ok"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }, 60000));
    ASSERT_TRUE(test::waitUntil([&] { return editorSessions(*container).forLocalRoot(branched) != nullptr; }, 10000));
    EXPECT_TRUE(QFile::exists(branched + QStringLiteral("/FEATURE")));
}

TEST_F(GithubPanelTest, AFailedCloneShowsGitsLastLinesAndABranchListThatFailedKeepsTheDefault)
{
    cloneUrlOfAll(QStringLiteral("file://") + dir.filePath(QStringLiteral("no such repository")));
    github->branches.clear(); // the branch list answers 404
    showPanel();
    connectThroughPanel();
    ASSERT_TRUE(test::waitUntil([&] { return repoRows().size() == 3; }, 10000));
    inPanel<QmInteractive>(QStringLiteral("github-repo-octo/repo-1"))->activate();
    QmTextField* folder = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (folder = inRoutes<QmTextField>(QStringLiteral("github-clone-folder"))) != nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] { return github->requests().last().path.endsWith(QLatin1String("/branches")); }, 10000));
    QCoreApplication::processEvents();
    openSelect(QStringLiteral("github-clone-branch"));
    EXPECT_EQ(pickInMenu(std::nullopt), (QStringList{"main"}));

    folder->controller()->setText(dir.filePath(QStringLiteral("never")));
    inRoutes<QmButton>(QStringLiteral("github-clone-ok"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return inRoutes(QStringLiteral("github-clone-error")) != nullptr; }, 60000));
    auto* detail = inRoutes<QLabel>(QStringLiteral("github-clone-detail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_FALSE(detail->text().isEmpty());
    EXPECT_LE(detail->text().count(QLatin1Char('\n')), 3);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("never"))));
    // The dialog stays until cancelled.
    inRoutes<QmButton>(QStringLiteral("github-clone-cancel"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }));
    EXPECT_TRUE(editorSessions(*container).sessions().value().empty());
}

TEST_F(GithubPanelTest, WithNowhereToCloneOnlyANoteShows)
{
    extraOverrides.push_back(localEditorSupportedProvider.overrideWithValue(false));
    startContainer();
    GithubRepo repo;
    repo.fullName = QStringLiteral("octo/repo-0");
    repo.name = QStringLiteral("repo-0");
    EXPECT_TRUE(githubCloneTargets(*container).empty());
    auto asking = cloneGithubRepo(window.get(), *container, account(QStringLiteral("id"), QStringLiteral("octo")), repo);
    ASSERT_TRUE(test::waitUntil([&] { return routes().size() == 1; }));
    EXPECT_EQ(inRoutes(QStringLiteral("github-clone-folder")), nullptr);
    bool noted = false;
    for (auto* label : routes().front()->findChildren<QLabel*>()) {
        noted = noted || label->text() == english().editorNoHost();
    }
    EXPECT_TRUE(noted);
    closeRoutes();
    test::waitForTask(std::move(asking));
}

TEST_F(GithubPanelTest, Screenshots)
{
    registerShippedFonts();
    const QDir out = test::editorShotsFolder();
    test::forEditorShots(420, [&](const char* theme, const QString& suffix, QSize size) {
        delete panel.data();
        makeWindow(test::kitTheme(theme), size);
        window->setAutoFillBackground(true);
        panel = new GithubPanel(*container, window.get());
        panel->setGeometry(0, 0, size.width(), size.height());
        panel->show();
        saveShot(out, QStringLiteral("github_empty_") + suffix);
    });
    store(account(QStringLiteral("id-1"), QStringLiteral("octo")));
    cloneUrlOfAll(QStringLiteral("file://") + dir.filePath(QStringLiteral("gone")));
    github->repos[0]["description"] = "A longer description of what this repository holds, cut at the row's end";
    test::forEditorShots(640, [&](const char* theme, const QString& suffix, QSize size) {
        closeRoutes();
        delete panel.data();
        makeWindow(test::kitTheme(theme), QSize(std::max(size.width(), 560), size.height()));
        window->setAutoFillBackground(true);
        panel = new GithubPanel(*container, window.get());
        panel->setGeometry(0, 0, size.width(), size.height());
        panel->show();
        ASSERT_TRUE(test::waitUntil([&] { return repoRows().size() == 3; }, 10000));
        saveShot(out, QStringLiteral("github_panel_") + suffix);

        auto connecting = showGithubConnectDialog(window.get(), *container);
        QmTextField* field = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (field = inRoutes<QmTextField>(QStringLiteral("github-token"))) != nullptr; }));
        type(field, QStringLiteral("ghp_wrong"));
        QTest::keyClick(field->editor(), Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return field->hasError(); }, 10000));
        saveShot(out, QStringLiteral("github_connect_") + suffix);
        closeRoutes();
        test::waitForTask(std::move(connecting));

        inPanel<QmInteractive>(QStringLiteral("github-repo-octo/repo-0"))->activate();
        QmTextField* folder = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (folder = inRoutes<QmTextField>(QStringLiteral("github-clone-folder"))) != nullptr; }));
        folder->controller()->setText(dir.filePath(QStringLiteral("shot")));
        inRoutes<QmButton>(QStringLiteral("github-clone-ok"))->activate();
        ASSERT_TRUE(test::waitUntil([&] { return inRoutes(QStringLiteral("github-clone-error")) != nullptr; }, 60000));
        saveShot(out, QStringLiteral("github_clone_") + suffix);
        inRoutes<QmButton>(QStringLiteral("github-clone-cancel"))->activate();
        ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }));
    });
}

// ---- on a host ---------------------------------------------------------------------------------

class GithubCloneOnHostTest : public GithubPanelTest {
protected:
    void prepareVault() override
    {
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        vault = test::openTestVault(dir.filePath(QStringLiteral("vault")));
        test::createWithFixtureKey(*vault, sshd, kKeyId);
        test::waitForTask(vault->upsert(VaultItem(test::fixtureHost(sshd, kHostId, QStringLiteral("fixture"), kKeyId))));
        manager = std::make_shared<SessionManagerImpl>(
            test::vaultSessionServices(*vault, connector, network, log, accountStatus, spawner));
        manager->setHostKeyDecider([](const HostKeyPrompt&) -> QCoro::Task<bool> { co_return true; });
    }
    // Runs a command as the session user on the host; its standard output.
    QString onHost(const QString& command)
    {
        QProcess sh;
        sshd.startAsSessionUser(sh, QStringLiteral("sh"), {QStringLiteral("-c"), command});
        EXPECT_TRUE(sh.waitForFinished(30000));
        EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
        return QString::fromUtf8(sh.readAllStandardOutput()).trimmed();
    }

    test::SshdServer sshd;
    SysSshConnector connector;
    ConnectivityNetworkMonitor network{ConnectivitySource{
        [](std::function<void(const QStringList&)>) { return Subscription(); }, [] { return test::onlineNow(); }}};
    test::RecordingLog log;
    Observable<AccountStatus> accountStatus{AccountStatus::signedOut};
    QTemporaryDir shellHome;
    test::ChosenShellSpawner spawner{test::userShellAt(shellHome.path())};
};

TEST_F(GithubCloneOnHostTest, ClonesIntoTheHostsHomeAndOpensTheFolderThere)
{
    onHost(QStringLiteral("set -e; cd; rm -rf gh-seed gh-src.git gh-clones; git init -q -b main gh-seed; cd gh-seed;"
                          "echo hi > README; git add README; git -c user.name=t -c user.email=t@example.org commit -qm one;"
                          "cd; git clone -q --bare gh-seed gh-src.git"));
    cloneUrlOfAll(sshd.homeDir() + QStringLiteral("/gh-src.git"));
    showPanel();
    connectThroughPanel();
    ASSERT_TRUE(test::waitUntil([&] { return repoRows().size() == 3; }, 10000));
    inPanel<QmInteractive>(QStringLiteral("github-repo-octo/repo-2"))->activate();
    QmTextField* folder = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (folder = inRoutes<QmTextField>(QStringLiteral("github-clone-folder"))) != nullptr; }));
    openSelect(QStringLiteral("github-clone-target"));
    EXPECT_EQ(pickInMenu(QStringLiteral("fixture")), (QStringList{"devbox (this computer)", "fixture"}));
    ASSERT_TRUE(test::waitUntil([&] { return inRoutes(QStringLiteral("github-clone-host-notice")) != nullptr; }));
    folder->controller()->setText(QStringLiteral("~/gh-clones/repo two"));
    inRoutes<QmButton>(QStringLiteral("github-clone-ok"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return inRoutes(QStringLiteral("github-cloning")) != nullptr || routes().isEmpty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }, 60000));
    const QString path = sshd.homeDir() + QStringLiteral("/gh-clones/repo two");
    EditorSessionPtr session;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& s : editorSessions(*container).sessions().value()) {
            if (s->terminal() && s->root().value() == path) {
                session = s;
            }
        }
        return session != nullptr;
    }, 20000));
    EXPECT_EQ(onHost(QStringLiteral("cat ~/gh-clones/'repo two'/README")), QStringLiteral("hi"));
    onHost(QStringLiteral("cd; rm -rf gh-seed gh-src.git gh-clones"));
}

} // namespace
} // namespace qm
