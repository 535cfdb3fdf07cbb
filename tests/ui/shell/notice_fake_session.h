#pragma once

#include "support/fake_terminal_session.h"

namespace qm::test {

// A session whose title, endpoint and link status the notices and the rail read; it starts
// connecting.
class NoticeFakeSession final : public FakeTerminalSession {
public:
    NoticeFakeSession(QString id, std::optional<QString> hostId, QString title = QStringLiteral("web-1"),
                      QString endpoint = QStringLiteral("ada@10.0.0.5:22"))
        : FakeTerminalSession(std::move(id), FakeTerminalShape{QString()})
    {
        host = std::move(hostId);
        ownTitle = std::move(title);
        endpointText = std::move(endpoint);
        setLink(LinkStatus{});
    }
};

} // namespace qm::test
