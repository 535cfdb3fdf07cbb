#pragma once

#include "core/coded_exception.h"
#include "core/enum_names.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qm {

enum class GithubFailure { network, invalidToken, forbidden, notFound, rateLimited, unexpected };


// Every failure of the GitHub client. The code is the failure's name; the message never holds
// the token ("HTTP 404", "invalid json", a network error's name).
class GithubException : public CodedException {
public:
    GithubException(GithubFailure failure, QString message);
    const char* className() const noexcept override { return "GithubException"; }
    GithubFailure failure() const { return failure_; }
    // "GithubException(notFound, HTTP 404)".
    QString toString() const;
    const char* what() const noexcept override;

private:
    GithubFailure failure_;
    mutable std::string what_;
};

struct GithubUser {
    QString login;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;

    bool operator==(const GithubUser&) const = default;
};

struct GithubRepo {
    QString fullName; // owner login, "/", repository name
    QString name;
    QString owner;
    QString cloneUrl;
    QString defaultBranch;
    bool isPrivate = false;
    std::optional<QString> description;

    bool operator==(const GithubRepo&) const = default;

    // None unless the value is an object with text "full_name", "name" and "clone_url".
    static std::optional<GithubRepo> fromJson(const Json& value);
};

// A small read-only client of the GitHub REST API, authorised with a personal access token.
class GithubApi {
public:
    static constexpr std::chrono::milliseconds kTimeout{20000};
    static constexpr int kPageSize = 100;
    static constexpr int kMaxRepositories = 500;

    static QUrl defaultApiBase();
    // The page on which the user creates a token for this program.
    static QUrl newTokenUrl();

    // `apiBase` is GitHub's public API unless a test points it elsewhere. The token is only sent
    // over https (or to a loopback address, which never leaves this computer).
    explicit GithubApi(std::shared_ptr<QNetworkAccessManager> client, QUrl apiBase = defaultApiBase(),
                       std::chrono::milliseconds timeout = kTimeout);

    QCoro::Task<GithubUser> viewer(QString token);
    // The user's repositories, most recently pushed first, at most about 500.
    QCoro::Task<QList<GithubRepo>> repositories(QString token);
    // Branch names of "owner/name" (first page), the default branch first when present.
    QCoro::Task<QStringList> branches(QString token, QString fullName, QString defaultBranch);

private:
    QCoro::Task<Json> get(QString token, QString path, QUrlQuery query = {});

    std::shared_ptr<QNetworkAccessManager> client_;
    QUrl apiBase_;
    std::chrono::milliseconds timeout_;
};

} // namespace qm

QM_ENUM_NAMES(qm::GithubFailure, {qm::GithubFailure::network, "network"}, {qm::GithubFailure::invalidToken, "invalidToken"},
              {qm::GithubFailure::forbidden, "forbidden"}, {qm::GithubFailure::notFound, "notFound"},
              {qm::GithubFailure::rateLimited, "rateLimited"}, {qm::GithubFailure::unexpected, "unexpected"});
