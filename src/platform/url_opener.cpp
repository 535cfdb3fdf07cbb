/*
 * Records each address and answers with the preset `result`, opening nothing.
 */
#include "platform/url_opener.h"

namespace qm {

QCoro::Task<bool> FakeUrlOpener::openUrl(QUrl url)
{
    opened.append(url);
    co_return result;
}

} // namespace qm
