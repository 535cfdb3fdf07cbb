#include "platform/app_links.h"

namespace qm {

QCoro::Task<std::optional<QUrl>> FakeAppLinks::initialLink()
{
    co_return initial;
}

} // namespace qm
