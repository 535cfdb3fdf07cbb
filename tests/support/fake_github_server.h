#pragma once

#include "support/recording_http_server.h"

#include "core/json.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace qm::test {

// The few GitHub REST routes the client calls, over real HTTP or HTTPS on 127.0.0.1: "/user",
// "/user/repos" (paged by "page" and "per_page") and "/repos/<owner>/<name>/branches".
// Requests without "Authorization: Bearer <token>" get 401.
class FakeGithubServer {
public:
    explicit FakeGithubServer(QString token = QStringLiteral("ghp_test"));
    // The same over HTTPS with this server configuration (its certificate and key).
    FakeGithubServer(QString token, const QSslConfiguration& tls);

    QUrl baseUrl() const { return server_.baseUrl(); }
    const QList<RecordedRequest>& requests() const { return server_.requests(); }

    // The token every route accepts; a test may replace it.
    QString token;
    Json user = Json{{"login", "octo"}, {"name", "Octo Cat"}, {"avatar_url", "https://avatars.example/octo"}};
    // The repositories "/user/repos" pages through, in order.
    Json repos = Json::array();
    // Branch lists by "owner/name".
    QHash<QString, Json> branches;
    // When set, every request gets this answer instead.
    std::optional<FakeResponse> override;

    // `count` repositories "octo/repo-<i>".
    static Json makeRepos(int count);

private:
    FakeResponse answer(const RecordedRequest& request) const;

    RecordingHttpServer server_;
};

} // namespace qm::test
