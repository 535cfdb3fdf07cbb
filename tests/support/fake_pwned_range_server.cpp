/*
 * Answers range lookups from a table in memory, with switches to stall or replace the answer.
 */
#include "support/fake_pwned_range_server.h"

namespace qm::test {

FakePwnedRangeServer::FakePwnedRangeServer()
    : server_([this](const RecordedRequest& request) -> std::optional<FakeResponse> {
          // Tested first, so it wins over an override.
          if (hang) {
              return std::nullopt;
          }
          if (override) {
              return override;
          }
          const QString route = QStringLiteral("/v1/security/pwned-passwords/");
          if (request.method != "GET" || !request.path.startsWith(route)) {
              return FakeResponse{404, "not found", "text/plain"};
          }
          // The prefix is upper-cased before the lookup: "abcde" finds the body stored under
          // "ABCDE".
          return FakeResponse{200, ranges.value(request.path.mid(route.size()).toUpper()), "text/plain"};
      })
{
}

} // namespace qm::test
