#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace qm {

// How often a password occurs in public breach data. Advisory: every failure is "unknown".
class PwnedPasswordChecker {
public:
    virtual ~PwnedPasswordChecker() = default;
    // 0 = not found; none when the count is unknown.
    virtual QCoro::Task<std::optional<qint64>> breachCount(QString password) = 0;
};

} // namespace qm
