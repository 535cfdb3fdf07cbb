#pragma once

#include "support/fake_terminal_session.h"

namespace qm::test {

// A session to "ada@build.example" (no vault host) that starts connecting; the tests of the root
// and the link views drive its link.
class DrivenSession : public FakeTerminalSession {
public:
    explicit DrivenSession(QString endpoint = QStringLiteral("ada@build.example"))
        : DrivenSession(QStringLiteral("s1"), std::move(endpoint))
    {
        keptId = QStringLiteral("k1");
    }

protected:
    DrivenSession(QString id, QString endpoint) : FakeTerminalSession(std::move(id))
    {
        ownTitle = endpoint;
        endpointText = std::move(endpoint);
        setLink(LinkStatus{});
    }
};

} // namespace qm::test
