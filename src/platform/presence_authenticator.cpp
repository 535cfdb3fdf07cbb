#include "platform/presence_authenticator.h"

#include "platform/local_authentication.h"
#include "platform/platform_errors.h"

namespace qm {

PresenceConfirmer::Confirm authenticatorPresenceConfirm(std::shared_ptr<LocalAuthentication> authenticator,
                                                        std::function<QString(const QString&)> reason)
{
    return [authenticator, reason](QString label) -> QCoro::Task<bool> {
        // Copies: the coroutine may outlive the callback object that started it.
        const auto auth = authenticator;
        const auto reasonFor = reason;
        if (!auth) {
            co_return true;
        }
        const bool supported = co_await auth->isDeviceSupported();
        if (!supported) {
            co_return true;
        }
        // A named value: GCC 12 destroys a conditional's temporary twice inside co_await.
        const QString text = reasonFor ? reasonFor(label) : label;
        try {
            const bool ok = co_await auth->authenticate(text);
            co_return ok;
        } catch (const LocalAuthenticationException& e) {
            throw PresenceException(e.code(), e.message());
        }
    };
}

} // namespace qm
