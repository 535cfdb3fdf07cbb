/*
 * Builds the text on the first what() call and caches it, so the returned pointer stays valid
 * afterwards.
 */
#include "core/crypto/message_exception.h"

namespace qm {

QString MessageException::toString() const
{
    return QString::fromLatin1(className()) + QLatin1Char('(') + message() + QLatin1Char(')');
}

const char* MessageException::what() const noexcept
{
    if (text_.empty()) {
        text_ = toString().toStdString();
    }
    return text_.c_str();
}

} // namespace qm
