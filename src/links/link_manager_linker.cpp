/*
 * Hands link and revoke calls on to the link manager when the terminal session is a
 * ResilientSession. Any other session, a null one included, gets a failed link built here, or a
 * revoke that ends quietly.
 */
#include "links/link_manager_linker.h"

namespace qm {

QCoro::Task<SessionLink> LinkManagerLinker::link(TerminalSessionPtr session, std::vector<LinkTargetRequest> requests,
                                                 std::chrono::seconds duration)
{
    if (auto ssh = std::dynamic_pointer_cast<ResilientSession>(session)) {
        SessionLink made = co_await manager_->link(std::move(ssh), std::move(requests), duration);
        co_return made;
    }
    // Only SSH sessions can be linked: anything else fails at once, target by target.
    const UtcTime now = nowUtc();
    // One instant serves as both creation and expiry, so the failed link spans no time. A null
    // session leaves sessionId empty, and an empty request list gives a link without targets.
    SessionLink failed;
    failed.id = QStringLiteral("none");
    failed.sessionId = session ? session->id() : QString();
    failed.createdAt = now;
    failed.expiresAt = now;
    failed.state = SessionLinkState::failed;
    failed.errorCode = QStringLiteral("not_connected");
    for (const LinkTargetRequest& request : requests) {
        SessionLinkTarget target;
        target.alias = request.alias;
        target.mechanism = LinkMechanism::ephemeralKey;
        target.hostId = request.hostId;
        target.state = SessionLinkState::failed;
        target.errorCode = QStringLiteral("not_connected");
        failed.targets.push_back(std::move(target));
    }
    co_return failed;
}

QCoro::Task<> LinkManagerLinker::revoke(QString linkId, TerminalSessionPtr session, std::optional<QString> alias)
{
    // The manager's new snapshot is dropped.
    if (auto ssh = std::dynamic_pointer_cast<ResilientSession>(session)) {
        co_await manager_->revoke(std::move(ssh), std::move(linkId), std::move(alias));
    }
}

} // namespace qm
