#pragma once

#include "support/recording_http_server.h"

#include <QHash>

namespace qm::test {

// The account server's breached-password range route over real HTTP on 127.0.0.1:
// "/v1/security/pwned-passwords/<5 hex>" answers the "SUFFIX:COUNT" lines stored for the prefix.
class FakePwnedRangeServer {
public:
    FakePwnedRangeServer();

    QUrl baseUrl() const { return server_.baseUrl(); }
    const QList<RecordedRequest>& requests() const { return server_.requests(); }

    // Range bodies by upper-case prefix; a prefix without one gets an empty body.
    QHash<QString, QByteArray> ranges;
    // When set, every request gets this answer instead.
    std::optional<FakeResponse> override;
    // When true, requests are never answered.
    bool hang = false;

private:
    RecordingHttpServer server_;
};

} // namespace qm::test
