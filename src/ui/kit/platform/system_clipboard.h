#pragma once

#include "platform/clipboard.h"

namespace qm {

// The desktop clipboard of the running QGuiApplication; without one it holds nothing and ignores
// writes.
class SystemClipboard : public Clipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override;
    QCoro::Task<void> writeText(QString text) override;
};

} // namespace qm
