#pragma once

#include "core/coded_exception.h"

#include <QString>

#include <functional>

namespace qm::test {

// The code of the coded exception `run` throws, or "none".
inline QString codeOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const CodedException& e) {
        return e.code();
    }
    return QStringLiteral("none");
}

} // namespace qm::test
