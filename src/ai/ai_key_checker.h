#pragma once

// Tries an AI provider's API key against the provider's model list before it is stored: only
// whether the provider accepts the key is read, never the answer's body.

#include "core/contracts/ai_chat.h"

#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace qm {

// The providers' API addresses (build settings); a key goes only to its own provider, over HTTPS.
struct AiProviderHosts {
    QUrl anthropic;
    QUrl openai;
    QUrl gemini;
    QUrl zai;

    static AiProviderHosts defaults();
    const QUrl& of(AiProvider provider) const;
};

class AiKeyCheckerImpl final : public AiKeyChecker {
public:
    static constexpr std::chrono::milliseconds kTimeout{15000};

    explicit AiKeyCheckerImpl(std::shared_ptr<QNetworkAccessManager> client, AiProviderHosts hosts = AiProviderHosts::defaults(),
                              std::chrono::milliseconds timeout = kTimeout);

    QCoro::Task<AiKeyCheck> check(AiProvider provider, QString key) override;
    QUrl keyUrl(AiProvider provider) const override;

private:
    std::shared_ptr<QNetworkAccessManager> client_;
    AiProviderHosts hosts_;
    std::chrono::milliseconds timeout_;
};

} // namespace qm
