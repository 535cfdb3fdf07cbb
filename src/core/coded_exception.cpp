#include "core/coded_exception.h"

#include "core/contracts/sftp_browser.h"
#include "core/error_codes.h"

namespace qm {

CodedException::CodedException(QString code, QString message)
    : code_(std::move(code)), message_(std::move(message))
{
}

QString CodedException::toString() const
{
    return QString::fromLatin1(className()) + QLatin1Char('(') + code_ + QLatin1Char(')');
}

const char* CodedException::what() const noexcept
{
    if (what_.empty()) {
        what_ = toString().toStdString();
    }
    return what_.c_str();
}

QString printedError(const std::exception& error)
{
    if (typedCodeOf<ChannelError>(error) == ChannelError::connectionClosed) {
        return QStringLiteral("connection lost");
    }
    // A file failure's message is its only text form.
    if (const auto* file = dynamic_cast<const SftpFailure*>(&error)) {
        return file->message();
    }
    const auto* coded = dynamic_cast<const CodedException*>(&error);
    if (coded) {
        return coded->toString();
    }
    return QString::fromUtf8(error.what());
}

} // namespace qm
