#include "core/contracts/passkey_platform.h"

namespace qm {

QCoro::Task<std::optional<Json>> UnsupportedPasskeyPlatform::registerCredential(Json)
{
    throw PasskeyPlatformException(PasskeyPlatformError::unsupported);
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> UnsupportedPasskeyPlatform::authenticate(Json)
{
    throw PasskeyPlatformException(PasskeyPlatformError::unsupported);
    co_return std::nullopt;
}

} // namespace qm
