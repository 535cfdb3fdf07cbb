#include "platform/clipboard.h"

namespace qm {

QCoro::Task<std::optional<QString>> FakeClipboard::readText()
{
    // A copy: QCoro moves from a plain name given to co_return, which would empty the member.
    co_return std::optional<QString>(text);
}

QCoro::Task<void> FakeClipboard::writeText(QString value)
{
    writes.append(value);
    text = std::move(value);
    co_return;
}

} // namespace qm
