/*
 * Asks the GitHub REST API for the token's user, that user's repositories and the branches of one
 * repository. The three public calls go through get(), which checks the base address, builds the
 * URL, sends the token as a bearer header and turns any answer but a 200 with valid JSON into a
 * GithubException. The callers then check the shape of the JSON and raise
 * GithubFailure::unexpected when it lacks what they need. Nothing here changes the object's fields
 * after construction, so the calls share no state beyond the network manager.
 */
#include "editor/github.h"

#include "net/http_get.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace qm {

namespace {

// Passes https, and plain http for the name localhost or a loopback IP address. Other host names
// are refused without a DNS lookup, because text that is not an IP address makes a null
// QHostAddress, which is not loopback.
bool sendsSecretsSafely(const QUrl& base)
{
    if (base.scheme() == QStringLiteral("https")) {
        return true;
    }
    if (base.scheme() != QStringLiteral("http")) {
        return false;
    }
    const QString host = base.host();
    return host == QStringLiteral("localhost") || QHostAddress(host).isLoopback();
}

// A missing key and a value of another type, such as JSON null, both give none, so callers need
// one test for the two.
std::optional<QString> textAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return jsonString(*it);
}

// "owner/name" as two percent-encoded path segments; none for anything GitHub would not name a
// repository (and for "." and "..", which would change the path).
std::optional<QString> repositoryPath(const QString& fullName)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+$"));
    // The shape test lets ".." through, so a part made of dots alone is refused separately;
    // "owner/.github" still passes.
    static const QRegularExpression dotsOnly(QStringLiteral("^\\.+$"));
    if (!shape.match(fullName).hasMatch()) {
        return std::nullopt;
    }
    QStringList segments;
    for (const QString& part : fullName.split(QLatin1Char('/'))) {
        if (dotsOnly.match(part).hasMatch()) {
            return std::nullopt;
        }
        segments << QString::fromLatin1(QUrl::toPercentEncoding(part));
    }
    return segments.join(QLatin1Char('/'));
}

} // namespace

std::optional<GithubRepo> githubRepoFromJson(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto fullName = textAt(value, "full_name");
    const auto name = textAt(value, "name");
    const auto cloneUrl = textAt(value, "clone_url");
    if (!fullName || !name || !cloneUrl) {
        return std::nullopt;
    }
    GithubRepo repo;
    repo.fullName = *fullName;
    repo.name = *name;
    repo.cloneUrl = *cloneUrl;
    const auto owner = value.find("owner");
    std::optional<QString> login;
    if (owner != value.end() && owner->is_object()) {
        login = textAt(*owner, "login");
    }
    // Without a login the owner is the part before the slash: "acme/tool" gives "acme".
    repo.owner = login ? *login : fullName->section(QLatin1Char('/'), 0, 0);
    repo.defaultBranch = textAt(value, "default_branch").value_or(QStringLiteral("main"));
    const auto isPrivate = value.find("private");
    // The type is tested before the value is read, so a missing or non-boolean "private" counts as
    // false.
    repo.isPrivate = isPrivate != value.end() && isPrivate->is_boolean() && isPrivate->get<bool>();
    repo.description = textAt(value, "description");
    return repo;
}

QUrl GithubApiImpl::defaultApiBase()
{
    return QUrl(QStringLiteral(QM_GITHUB_API));
}

GithubApiImpl::GithubApiImpl(std::shared_ptr<QNetworkAccessManager> client, QUrl apiBase, std::chrono::milliseconds timeout)
    : client_(std::move(client)), apiBase_(std::move(apiBase)), timeout_(timeout)
{
}

// `path` must start with a slash and already be percent-encoded. The parameters are taken by
// value, so the coroutine's frame keeps them alive while it waits for the answer.
QCoro::Task<Json> GithubApiImpl::get(QString token, QString path, QUrlQuery query)
{
    if (!sendsSecretsSafely(apiBase_)) {
        throw GithubException(GithubFailure::network, QStringLiteral("insecure api base"));
    }
    QUrl url = apiBase_;
    QString basePath = url.path(QUrl::FullyEncoded);
    // A base path of "/api/v3/" joined with "/user" gives "/api/v3/user", without a double slash.
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    // TolerantMode keeps percent-encoded sequences as they are; the default mode would encode
    // their percent sign a second time.
    url.setPath(basePath + path, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        url.setQuery(query);
    }

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setRawHeader("X-GitHub-Api-Version", "2022-11-28");
    request.setRawHeader("User-Agent", "Quillmere");
    // The token must not follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    const HttpGetResult response = co_await httpGet(*client_, request, timeout_);
    if (response.error) {
        throw GithubException(GithubFailure::network, *response.error);
    }
    if (response.status == 200) {
        auto json = tryParseJson(response.body);
        if (!json) {
            throw GithubException(GithubFailure::unexpected, QStringLiteral("invalid json"));
        }
        co_return std::move(*json);
    }
    GithubFailure failure = GithubFailure::unexpected;
    switch (response.status) {
    case 401:
        failure = GithubFailure::invalidToken;
        break;
    case 403:
        // GitHub answers 403 for a used-up quota as well as for a refusal, and this header tells
        // the two apart.
        failure = response.header("x-ratelimit-remaining") == "0" ? GithubFailure::rateLimited : GithubFailure::forbidden;
        break;
    case 404:
        failure = GithubFailure::notFound;
        break;
    case 429:
        failure = GithubFailure::rateLimited;
        break;
    default:
        break;
    }
    throw GithubException(failure, QStringLiteral("HTTP %1").arg(response.status));
}

QCoro::Task<GithubUser> GithubApiImpl::viewer(QString token)
{
    const Json json = co_await get(std::move(token), QStringLiteral("/user"));
    const auto login = json.is_object() ? textAt(json, "login") : std::nullopt;
    if (!login) {
        throw GithubException(GithubFailure::unexpected, QStringLiteral("no login"));
    }
    GithubUser user{*login, textAt(json, "name"), textAt(json, "avatar_url")};
    // An empty name becomes none, so callers have one case for a user without a name.
    if (user.name && user.name->isEmpty()) {
        user.name.reset();
    }
    co_return user;
}

QCoro::Task<QList<GithubRepo>> GithubApiImpl::repositories(QString token)
{
    QList<GithubRepo> repos;
    // The limit is tested before a page is requested: with 100 usable entries a page, five pages
    // reach 500 and no sixth is asked for.
    for (int page = 1; repos.size() < kMaxRepositories; ++page) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("per_page"), QString::number(kPageSize));
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
        query.addQueryItem(QStringLiteral("sort"), QStringLiteral("pushed"));
        query.addQueryItem(QStringLiteral("affiliation"), QStringLiteral("owner,collaborator,organization_member"));
        // The token is copied, not moved, because the next page needs it again.
        const Json json = co_await get(token, QStringLiteral("/user/repos"), query);
        if (!json.is_array()) {
            throw GithubException(GithubFailure::unexpected, QStringLiteral("not a list"));
        }
        for (const auto& element : json) {
            if (auto repo = githubRepoFromJson(element)) {
                repos.push_back(std::move(*repo));
            }
        }
        // Counts the entries received, not those kept, so a full page with a few unusable entries
        // does not end the loop. With exactly 200 repositories the third page is empty and ends
        // it.
        if (json.size() < static_cast<std::size_t>(kPageSize)) {
            break;
        }
    }
    co_return repos;
}

QCoro::Task<QStringList> GithubApiImpl::branches(QString token, QString fullName, QString defaultBranch)
{
    const auto path = repositoryPath(fullName);
    if (!path) {
        throw GithubException(GithubFailure::notFound, QStringLiteral("invalid repository name"));
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("per_page"), QString::number(kPageSize));
    const Json json = co_await get(std::move(token), QStringLiteral("/repos/") + *path + QStringLiteral("/branches"), query);
    if (!json.is_array()) {
        throw GithubException(GithubFailure::unexpected, QStringLiteral("not a list"));
    }
    QStringList names;
    for (const auto& element : json) {
        if (element.is_object()) {
            if (const auto name = textAt(element, "name")) {
                names << *name;
            }
        }
    }
    // Zero means the default branch is already first and -1 that it is not in the answer.
    // Otherwise the rest keep their order: a, b, main becomes main, a, b.
    if (const qsizetype at = names.indexOf(defaultBranch); at > 0) {
        names.move(at, 0);
    }
    co_return names;
}

} // namespace qm
