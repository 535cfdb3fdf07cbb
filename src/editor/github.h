#pragma once

#include "core/contracts/github.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qm {

// The GitHub REST API's answer for one repository; none unless the value is an object with text
// "full_name", "name" and "clone_url".
std::optional<GithubRepo> githubRepoFromJson(const Json& value);

// A small read-only client of the GitHub REST API.
class GithubApiImpl final : public GithubApi {
public:
    static constexpr std::chrono::milliseconds kTimeout{20000};
    static constexpr int kPageSize = 100;
    static constexpr int kMaxRepositories = 500;

    static QUrl defaultApiBase();

    // `apiBase` is GitHub's public API unless a test points it elsewhere. The token is only sent
    // over https (or to a loopback address, which never leaves this computer).
    explicit GithubApiImpl(std::shared_ptr<QNetworkAccessManager> client, QUrl apiBase = defaultApiBase(),
                           std::chrono::milliseconds timeout = kTimeout);

    QCoro::Task<GithubUser> viewer(QString token) override;
    QCoro::Task<QList<GithubRepo>> repositories(QString token) override;
    QCoro::Task<QStringList> branches(QString token, QString fullName, QString defaultBranch) override;

private:
    QCoro::Task<Json> get(QString token, QString path, QUrlQuery query = {});

    std::shared_ptr<QNetworkAccessManager> client_;
    QUrl apiBase_;
    std::chrono::milliseconds timeout_;
};

} // namespace qm
