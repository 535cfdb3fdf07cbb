#include "engine/passkey_platform.h"

#include "platform/passkey_authenticator.h"
#include "platform/platform_errors.h"

namespace qm {

NativePasskeyPlatform::NativePasskeyPlatform(StoreChannel channel, ClientFactory factory)
    : channel_(channel), factory_(std::move(factory))
{
}

std::shared_ptr<PasskeyAuthenticator> NativePasskeyPlatform::client()
{
    if (!client_ && factory_) {
        client_ = factory_();
    }
    return client_;
}

QCoro::Task<std::optional<Json>> NativePasskeyPlatform::registerCredential(Json options)
{
    return run(Operation::registration, std::move(options));
}

QCoro::Task<std::optional<Json>> NativePasskeyPlatform::authenticate(Json options)
{
    return run(Operation::assertion, std::move(options));
}

QCoro::Task<std::optional<Json>> NativePasskeyPlatform::run(Operation operation, Json options)
{
    auto authenticator = client();
    // A missing plug-in or a platform without passkeys is "unsupported", not a failure.
    if (!authenticator || !authenticator->isSupported()) {
        throw PasskeyPlatformException(PasskeyPlatformError::unsupported);
    }
    std::optional<Json> answer;
    try {
        auto request = operation == Operation::registration ? authenticator->registerCredential(std::move(options))
                                                            : authenticator->authenticate(std::move(options));
        answer = co_await std::move(request);
    } catch (const PasskeyAuthenticatorException& e) {
        // The codes the account adapter knows pass on; anything else the platform says is "failed".
        if (const auto known = enumFromName<PasskeyPlatformError>(e.code())) {
            throw PasskeyPlatformException(*known, e.message());
        }
        throw PasskeyPlatformException(PasskeyPlatformError::failed, e.code());
    }
    if (answer && !answer->is_object()) {
        throw PasskeyPlatformException(PasskeyPlatformError::failed, QStringLiteral("not a JSON object"));
    }
    co_return answer;
}

bool NativePasskeyPlatform::available() const
{
    const std::shared_ptr<PasskeyAuthenticator> authenticator = client_ ? client_ : (factory_ ? factory_() : nullptr);
    return authenticator && authenticator->isSupported();
}

} // namespace qm
