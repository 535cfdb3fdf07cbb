#pragma once

// The clone of a GitHub repository into a folder of a host or of this computer.

#include "core/contracts/session_manager.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace qm {

enum class GitCloneFailure { noGit, oldGit, exists, auth, notFound, network, notConnected, other };

struct GitCloneResult {
    // The absolute folder of the new working copy; set only on success.
    std::optional<QString> path;
    std::optional<GitCloneFailure> failure;
    // oldGit: the version; auth, notFound, network, other: the end of git's error output.
    std::optional<QString> detail;

    bool ok() const { return !failure; }
    bool operator==(const GitCloneResult&) const = default;

    static GitCloneResult success(QString path) { return GitCloneResult{std::move(path), std::nullopt, std::nullopt}; }
    static GitCloneResult failed(GitCloneFailure failure, std::optional<QString> detail = std::nullopt)
    {
        return GitCloneResult{std::nullopt, failure, std::move(detail)};
    }
};

// The token reaches git only through its environment, never on a command line.
class GitCloneService {
public:
    virtual ~GitCloneService() = default;

    // On the host of a terminal session, once its link is connected; only SSH sessions can clone:
    // any other gives notConnected.
    virtual QCoro::Task<GitCloneResult> remote(std::shared_ptr<TerminalSession> session, std::optional<QString> branch,
                                               QString folder, QString token, QString url) const = 0;
    // On this computer with the local git; throws when git cannot be run to the end.
    virtual QCoro::Task<GitCloneResult> local(std::optional<QString> branch, QString folder, QString token,
                                              QString url) const = 0;
};

} // namespace qm
