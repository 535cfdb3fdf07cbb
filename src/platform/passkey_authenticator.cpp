#include "platform/passkey_authenticator.h"

#include "platform/platform_errors.h"

namespace qm {

QCoro::Task<std::optional<Json>> UnsupportedPasskeyAuthenticator::registerCredential(Json)
{
    throw PasskeyAuthenticatorException(QStringLiteral("unsupported"));
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> UnsupportedPasskeyAuthenticator::authenticate(Json)
{
    throw PasskeyAuthenticatorException(QStringLiteral("unsupported"));
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> FakePasskeyAuthenticator::registerCredential(Json options)
{
    return answer(std::move(options));
}

QCoro::Task<std::optional<Json>> FakePasskeyAuthenticator::authenticate(Json options)
{
    return answer(std::move(options));
}

QCoro::Task<std::optional<Json>> FakePasskeyAuthenticator::answer(Json options)
{
    requests.push_back(std::move(options));
    if (failure) {
        throw PasskeyAuthenticatorException(*failure, QStringLiteral("fake authenticator failed"));
    }
    // A copy: QCoro moves from a returned lvalue, which would empty the member.
    std::optional<Json> answer = response;
    co_return answer;
}

} // namespace qm
