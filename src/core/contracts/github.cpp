#include "core/contracts/github.h"

namespace qm {

GithubException::GithubException(GithubFailure failure, QString message)
    : CodedException(enumNameQ(failure), std::move(message)), failure_(failure)
{
}

QString GithubException::toString() const
{
    return QStringLiteral("GithubException(") + code() + QStringLiteral(", ") + message() + QLatin1Char(')');
}

const char* GithubException::what() const noexcept
{
    if (what_.empty()) {
        what_ = toString().toStdString();
    }
    return what_.c_str();
}

QUrl GithubApi::newTokenUrl()
{
    return QUrl(QStringLiteral("https://github.com/settings/tokens/new?scopes=repo&description=Quillmere"));
}

} // namespace qm
