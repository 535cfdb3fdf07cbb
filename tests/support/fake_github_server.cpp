/*
 * Serves canned GitHub answers from public fields that are read when a request arrives, so a test
 * can change them between two calls. Each request passes the same gates in order: a forced answer,
 * the bearer token, the known routes, then a 404. Both constructors install the same handler,
 * which leads to answer().
 */
#include "support/fake_github_server.h"

#include <QRegularExpression>

namespace qm::test {

namespace {

FakeResponse jsonResponse(const Json& body, int status = 200)
{
    return FakeResponse{status, dumpJson(body)};
}

} // namespace

FakeGithubServer::FakeGithubServer(QString accepted)
    : token(std::move(accepted)), server_([this](const RecordedRequest& request) { return std::optional(answer(request)); })
{
}

FakeGithubServer::FakeGithubServer(QString accepted, const QSslConfiguration& tls)
    : token(std::move(accepted)),
      server_([this](const RecordedRequest& request) { return std::optional(answer(request)); }, tls)
{
}

Json FakeGithubServer::makeRepos(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string name = "repo-" + std::to_string(i);
        // Even indexes are private: makeRepos(3) gives private, public, private.
        list.push_back(Json{{"full_name", "octo/" + name},
                            {"name", name},
                            {"owner", Json{{"login", "octo"}}},
                            {"clone_url", "https://github.example/octo/" + name + ".git"},
                            {"default_branch", "main"},
                            {"private", i % 2 == 0},
                            {"description", nullptr}});
    }
    return list;
}

FakeResponse FakeGithubServer::answer(const RecordedRequest& request) const
{
    // Comes before the token check, so a forced answer also reaches requests with a wrong token or
    // none.
    if (override) {
        return *override;
    }
    if (request.header("Authorization") != "Bearer " + token.toUtf8()) {
        return jsonResponse(Json{{"message", "Bad credentials"}}, 401);
    }
    if (request.path == QStringLiteral("/user")) {
        return jsonResponse(user);
    }
    if (request.path == QStringLiteral("/user/repos")) {
        // A missing or non-numeric value parses as 0 and is raised to 1, so without "per_page" a
        // page holds one repository; 500 is cut to 100.
        const int perPage = qBound(1, request.query.queryItemValue(QStringLiteral("per_page")).toInt(), 100);
        const int page = qMax(1, request.query.queryItemValue(QStringLiteral("page")).toInt());
        Json slice = Json::array();
        // With 5 repositories, page=3 and per_page=2 start at index 4 and return one entry; page=4
        // starts at 6 and returns an empty array.
        for (std::size_t i = std::size_t(page - 1) * perPage; i < repos.size() && slice.size() < std::size_t(perPage); ++i) {
            slice.push_back(repos[i]);
        }
        return jsonResponse(slice);
    }
    static const QRegularExpression branchPath(QStringLiteral("^/repos/([^/]+)/([^/]+)/branches$"));
    if (const auto match = branchPath.match(request.path); match.hasMatch()) {
        const auto it = branches.constFind(match.captured(1) + QLatin1Char('/') + match.captured(2));
        // An owner/name without an entry falls through to the 404 below.
        if (it != branches.constEnd()) {
            return jsonResponse(*it);
        }
    }
    return jsonResponse(Json{{"message", "Not Found"}}, 404);
}

} // namespace qm::test
