/*
 * Drives the GitHub client against a local fake HTTP server and checks both what goes out (path,
 * query, headers) and what comes back (parsed values or a GithubException). The fixture owns the
 * network manager, the fake server and the client under test; a test sets the server's data, runs
 * a task to its end with waitForTask, then reads the recorded requests. Client errors are mostly
 * judged by failure kind and message text together. Two plain tests need no server: the JSON
 * reader for one repository and the exception's text form.
 */
#include "editor/github.h"

#include "support/fake_github_server.h"
#include "support/wait_task.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

class GithubApiTest : public ::testing::Test {
protected:
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    test::FakeGithubServer server;
    // Must stay declared after network and server: members are initialised in declaration order,
    // and server.baseUrl() is read right here.
    GithubApiImpl api{network, server.baseUrl()};
    const QString token = QStringLiteral("ghp_test");

    // Awaits the task inside the try block, because an exception thrown in a coroutine is kept in
    // its task and surfaces on awaiting. ADD_FAILURE records the error and goes on, as FAIL cannot
    // be used in a function that returns a value. The `unexpected` returned after it is a filler:
    // a task that succeeds fails the test even where `unexpected` was the kind hoped for.
    GithubFailure failureOf(QCoro::Task<GithubUser> task, QString* message = nullptr)
    {
        try {
            test::waitForTask(std::move(task));
        } catch (const GithubException& e) {
            if (message) {
                *message = e.message();
            }
            return e.failure();
        }
        ADD_FAILURE() << "no GithubException";
        return GithubFailure::unexpected;
    }
};

TEST_F(GithubApiTest, ViewerSendsTheTokenAndTheApiHeaders)
{
    const GithubUser user = test::waitForTask(api.viewer(token));
    EXPECT_EQ(user, (GithubUser{QStringLiteral("octo"), QStringLiteral("Octo Cat"), QStringLiteral("https://avatars.example/octo")}));
    // An ASSERT, since front() below needs a non-empty list.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path, QStringLiteral("/user"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ghp_test"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/vnd.github+json"));
    EXPECT_EQ(request.header("X-GitHub-Api-Version"), QByteArray("2022-11-28"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("Quillmere"));
}

TEST_F(GithubApiTest, ViewerReadsOnlyUsableFields)
{
    // An empty name and a numeric avatar each read as absent, and the viewer still loads.
    server.user = Json{{"login", "octo"}, {"name", ""}, {"avatar_url", 7}};
    const GithubUser user = test::waitForTask(api.viewer(token));
    EXPECT_FALSE(user.name.has_value());
    EXPECT_FALSE(user.avatarUrl.has_value());

    // The login is the one field whose absence fails the whole call.
    server.user = Json{{"name", "No Login"}};
    QString message;
    EXPECT_EQ(failureOf(api.viewer(token), &message), GithubFailure::unexpected);
    EXPECT_EQ(message, QStringLiteral("no login"));
}

struct StatusCase {
    int status;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    GithubFailure failure;
    const char* message;
};

TEST_F(GithubApiTest, StatusesBecomeFailures)
{
    // A 403 has two meanings, told apart by the remaining quota: "0" is a rate limit, while "12"
    // or no header at all is a plain refusal. A 429 is a rate limit even without the header. The
    // last row has a good status but a body that does not parse, so its message names the JSON and
    // not the status.
    const QList<StatusCase> cases = {
        {401, {}, "{}", GithubFailure::invalidToken, "HTTP 401"},
        {403, {{"x-ratelimit-remaining", "0"}}, "{}", GithubFailure::rateLimited, "HTTP 403"},
        {403, {{"x-ratelimit-remaining", "12"}}, "{}", GithubFailure::forbidden, "HTTP 403"},
        {403, {}, "{}", GithubFailure::forbidden, "HTTP 403"},
        {404, {}, "{}", GithubFailure::notFound, "HTTP 404"},
        {429, {}, "{}", GithubFailure::rateLimited, "HTTP 429"},
        {502, {}, "{}", GithubFailure::unexpected, "HTTP 502"},
        {200, {}, "<html>", GithubFailure::unexpected, "invalid json"},
    };
    for (const auto& c : cases) {
        server.override = test::FakeResponse{c.status, c.body, "application/json", c.headers};
        QString message;
        EXPECT_EQ(failureOf(api.viewer(token), &message), c.failure) << c.status;
        EXPECT_EQ(message, QString::fromLatin1(c.message));
    }
}

TEST_F(GithubApiTest, RepositoriesArePagedByHundredsUpToFiveHundred)
{
    server.repos = test::FakeGithubServer::makeRepos(250);
    auto repos = test::waitForTask(api.repositories(token));
    EXPECT_EQ(repos.size(), 250);
    // 250 entries come as pages of 100, 100 and 50; no fourth page is asked for.
    ASSERT_EQ(server.requests().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& query = server.requests()[i].query;
        EXPECT_EQ(server.requests()[i].path, QStringLiteral("/user/repos"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("page")), QString::number(i + 1));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("per_page")), QStringLiteral("100"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("sort")), QStringLiteral("pushed"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("affiliation")), QStringLiteral("owner,collaborator,organization_member"));
    }
    EXPECT_EQ(repos.front().fullName, QStringLiteral("octo/repo-0"));

    // A second server keeps its own request list, so the three requests above do not count towards
    // the five below.
    test::FakeGithubServer big;
    GithubApiImpl bigApi(network, big.baseUrl());
    big.repos = test::FakeGithubServer::makeRepos(700);
    repos = test::waitForTask(bigApi.repositories(token));
    // The cap cuts 700 down to 5 pages of 100. Names count from 0, so the last one kept is
    // repo-499.
    EXPECT_EQ(repos.size(), 500);
    EXPECT_EQ(big.requests().size(), 5);
    EXPECT_EQ(repos.back().name, QStringLiteral("repo-499"));
}

TEST_F(GithubApiTest, RepositoriesMustBeAList)
{
    // Valid JSON with status 200, but an object where an array is needed: it must raise an error,
    // not read as an empty list.
    server.override = test::FakeResponse{200, R"({"message":"x"})"};
    // failureOf takes a GithubUser task, so the exception is caught by hand here.
    try {
        test::waitForTask(api.repositories(token));
        FAIL() << "no exception";
    } catch (const GithubException& e) {
        EXPECT_EQ(e.failure(), GithubFailure::unexpected);
        EXPECT_EQ(e.message(), QStringLiteral("not a list"));
    }
}

TEST(GithubRepo, FromJsonTakesWhatIsUsable)
{
    // Without a clone_url there is no repository, and neither is there one in a value that is not
    // an object.
    EXPECT_FALSE(githubRepoFromJson(Json{{"full_name", "a/b"}, {"name", "b"}}).has_value());
    EXPECT_FALSE(githubRepoFromJson(Json::array()).has_value());
    // The gaps are filled in: the owner is the part of full_name before the slash, and the branch
    // falls back to "main". The string "yes" is not a JSON boolean, so it does not make the
    // repository private.
    const auto bare = githubRepoFromJson(Json{{"full_name", "team/tool"}, {"name", "tool"}, {"clone_url", "u"}, {"private", "yes"}});
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->owner, QStringLiteral("team"));
    EXPECT_EQ(bare->defaultBranch, QStringLiteral("main"));
    EXPECT_FALSE(bare->isPrivate);
    EXPECT_FALSE(bare->description.has_value());
    const auto full = githubRepoFromJson(Json{{"full_name", "team/tool"}, {"name", "tool"}, {"clone_url", "u"},
                                               {"owner", Json{{"login", "Team"}}}, {"default_branch", "trunk"},
                                               {"private", true}, {"description", "d"}});
    // An explicit owner login wins over the prefix of full_name: "Team", not "team".
    EXPECT_EQ(*full, (GithubRepo{QStringLiteral("team/tool"), QStringLiteral("tool"), QStringLiteral("Team"), QStringLiteral("u"),
                                 QStringLiteral("trunk"), true, QStringLiteral("d")}));
}

TEST_F(GithubApiTest, RepositoriesSkipUnusableEntries)
{
    server.repos = test::FakeGithubServer::makeRepos(3);
    // One broken entry costs only itself; its neighbours repo-0 and repo-2 stay, in order.
    server.repos[1].erase("clone_url");
    const auto repos = test::waitForTask(api.repositories(token));
    ASSERT_EQ(repos.size(), 2);
    EXPECT_EQ(repos[1].name, QStringLiteral("repo-2"));
}

TEST_F(GithubApiTest, BranchesPutTheDefaultBranchFirst)
{
    // The default branch stands last here, so finding it first proves that it was moved. The entry
    // without a name is left out.
    server.branches[QStringLiteral("octo/hello")] =
        Json::array({Json{{"name", "dev"}}, Json{{"nameless", true}}, Json{{"name", "feature"}}, Json{{"name", "main"}}});
    EXPECT_EQ(test::waitForTask(api.branches(token, QStringLiteral("octo/hello"), QStringLiteral("main"))),
              (QStringList{QStringLiteral("main"), QStringLiteral("dev"), QStringLiteral("feature")}));
    // A default branch that the server does not list is not made up: "trunk" is absent from the
    // result and the server's order stands.
    EXPECT_EQ(test::waitForTask(api.branches(token, QStringLiteral("octo/hello"), QStringLiteral("trunk"))),
              (QStringList{QStringLiteral("dev"), QStringLiteral("feature"), QStringLiteral("main")}));
    const auto& request = server.requests().front();
    EXPECT_EQ(request.path, QStringLiteral("/repos/octo/hello/branches"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("per_page")), QStringLiteral("100"));
}

TEST_F(GithubApiTest, BranchesRefuseNamesThatAreNoRepository)
{
    // The name becomes part of the request path, where "..", an extra slash, a blank or a "?"
    // would lead to another address.
    for (const auto& name : {QStringLiteral("../x"), QStringLiteral("a/b/c"), QStringLiteral("a/.."), QStringLiteral("a b/c"),
                             QStringLiteral("a/b?x=1")}) {
        try {
            test::waitForTask(api.branches(token, name, QStringLiteral("main")));
            ADD_FAILURE() << name.toStdString();
        } catch (const GithubException& e) {
            EXPECT_EQ(e.failure(), GithubFailure::notFound);
        }
    }
    // The refusal comes before any traffic: notFound here is the client's own verdict, not a 404
    // from the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(GithubApiTest, NoResponseIsANetworkFailure)
{
    QUrl closed;
    {
        // The inner block destroys the server while its address is kept, which leaves a port where
        // nobody listens.
        test::RecordingHttpServer gone;
        closed = gone.baseUrl();
    }
    GithubApiImpl refused(network, closed);
    QString message;
    EXPECT_EQ(failureOf(refused.viewer(token), &message), GithubFailure::network);
    EXPECT_EQ(message, QStringLiteral("ConnectionRefusedError"));

    // This handler returns no response, so the request stays open until the client's 200 ms run
    // out.
    test::RecordingHttpServer silent([](const test::RecordedRequest&) { return std::optional<test::FakeResponse>(); });
    GithubApiImpl slow(network, silent.baseUrl(), 200ms);
    EXPECT_EQ(failureOf(slow.viewer(token), &message), GithubFailure::network);
    EXPECT_EQ(message, QStringLiteral("TimeoutError"));
}

TEST_F(GithubApiTest, TheTokenNeverTravelsInTheClear)
{
    // Plain http to a named host ends as a network failure; the message alone tells it from a lost
    // connection.
    GithubApiImpl plain(network, QUrl(QStringLiteral("http://api.github.example")));
    QString message;
    EXPECT_EQ(failureOf(plain.viewer(token), &message), GithubFailure::network);
    EXPECT_EQ(message, QStringLiteral("insecure api base"));
}

TEST(GithubException, TextFormNamesFailureAndMessage)
{
    const GithubException e(GithubFailure::rateLimited, QStringLiteral("HTTP 429"));
    EXPECT_STREQ(e.what(), "GithubException(rateLimited, HTTP 429)");
    EXPECT_EQ(e.code(), QStringLiteral("rateLimited"));
    EXPECT_EQ(GithubApi::newTokenUrl().toString(),
              QStringLiteral("https://github.com/settings/tokens/new?scopes=repo&description=Quillmere"));
}

} // namespace
} // namespace qm
