#pragma once

// What the code editor's GitHub tab reads of a GitHub account: the user, the repositories and
// their branches, authorised with a personal access token.

#include "core/coded_exception.h"
#include "core/enum_names.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>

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
};

// A read-only view of the user's GitHub account. Every failure is a `GithubException`.
class GithubApi {
public:
    virtual ~GithubApi() = default;

    // The page on which the user creates a token for this program.
    static QUrl newTokenUrl();

    virtual QCoro::Task<GithubUser> viewer(QString token) = 0;
    // The user's repositories, most recently pushed first, at most about 500.
    virtual QCoro::Task<QList<GithubRepo>> repositories(QString token) = 0;
    // Branch names of "owner/name" (first page), the default branch first when present.
    virtual QCoro::Task<QStringList> branches(QString token, QString fullName, QString defaultBranch) = 0;
};

} // namespace qm

QM_ENUM_NAMES(qm::GithubFailure, {qm::GithubFailure::network, "network"}, {qm::GithubFailure::invalidToken, "invalidToken"},
              {qm::GithubFailure::forbidden, "forbidden"}, {qm::GithubFailure::notFound, "notFound"},
              {qm::GithubFailure::rateLimited, "rateLimited"}, {qm::GithubFailure::unexpected, "unexpected"});
