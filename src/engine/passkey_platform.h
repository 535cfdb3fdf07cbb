#pragma once

// The passkey bridge over the operating system's authenticator.

#include "core/contracts/passkey_platform.h"
#include "core/store_channel.h"

#include <functional>
#include <memory>

namespace qm {

class PasskeyAuthenticator;

// Passes the account server's options to the platform authenticator and its answer back, and
// turns every platform failure into one of the six codes. A cancelled dialog gives none.
class NativePasskeyPlatform : public PasskeyPlatform {
public:
    // Makes the platform's authenticator client; none when the platform has no passkey support.
    using ClientFactory = std::function<std::shared_ptr<PasskeyAuthenticator>()>;

    NativePasskeyPlatform(StoreChannel channel, ClientFactory factory);

    QCoro::Task<std::optional<Json>> registerCredential(Json options) override;
    QCoro::Task<std::optional<Json>> authenticate(Json options) override;
    // False where the platform has no authenticator that supports passkeys.
    bool available() const override;

    StoreChannel channel() const { return channel_; }

private:
    enum class Operation { registration, assertion };
    QCoro::Task<std::optional<Json>> run(Operation operation, Json options);
    // The client, made on first use and then kept.
    std::shared_ptr<PasskeyAuthenticator> client();

    StoreChannel channel_;
    ClientFactory factory_;
    std::shared_ptr<PasskeyAuthenticator> client_;
};

} // namespace qm
