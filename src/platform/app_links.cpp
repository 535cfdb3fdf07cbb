#include "platform/app_links.h"

namespace qm {

QCoro::Task<std::optional<QUrl>> FakeAppLinks::initialLink()
{
    // A copy: QCoro moves from a returned lvalue, which would empty the member.
    std::optional<QUrl> link = initial;
    co_return link;
}

} // namespace qm
