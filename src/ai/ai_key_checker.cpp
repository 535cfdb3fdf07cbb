/*
 * Asks a provider's model list with the key and judges the key by the HTTP status alone. check()
 * takes the base address from AiProviderHosts, adds the path and headers for that provider and
 * maps the result to an AiKeyCheck; keyUrl() looks up the page for a key among the agents.
 */
#include "ai/ai_key_checker.h"

#include "ai/ai_agents.h"
#include "net/http_get.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace qm {

AiProviderHosts AiProviderHosts::defaults()
{
    return {QUrl(QStringLiteral(QM_AI_ANTHROPIC_API)), QUrl(QStringLiteral(QM_AI_OPENAI_API)),
            QUrl(QStringLiteral(QM_AI_GEMINI_API)), QUrl(QStringLiteral(QM_AI_ZAI_API))};
}

const QUrl& AiProviderHosts::of(AiProvider provider) const
{
    switch (provider) {
    case AiProvider::anthropic:
        return anthropic;
    case AiProvider::openai:
        return openai;
    case AiProvider::gemini:
        return gemini;
    // Leaves the switch so that the return below also covers a value outside the enum.
    case AiProvider::zai:
        break;
    }
    return zai;
}

AiKeyCheckerImpl::AiKeyCheckerImpl(std::shared_ptr<QNetworkAccessManager> client, AiProviderHosts hosts,
                                   std::chrono::milliseconds timeout)
    : client_(std::move(client)), hosts_(std::move(hosts)), timeout_(timeout)
{
}

QCoro::Task<AiKeyCheck> AiKeyCheckerImpl::check(AiProvider provider, QString key)
{
    const QUrl base = hosts_.of(provider);
    // Tested before the key goes into a request, so an http address or an empty host is never
    // contacted.
    if (base.scheme() != QLatin1String("https") || base.host().isEmpty()) {
        co_return AiKeyCheck::unreachable;
    }
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    const QByteArray raw = key.toUtf8();
    switch (provider) {
    case AiProvider::anthropic:
        path = QStringLiteral("/v1/models?limit=1");
        headers = {{"x-api-key", raw}, {"anthropic-version", "2023-06-01"}};
        break;
    case AiProvider::openai:
        path = QStringLiteral("/v1/models");
        headers = {{"Authorization", "Bearer " + raw}};
        break;
    case AiProvider::gemini:
        path = QStringLiteral("/v1beta/models?pageSize=1");
        headers = {{"x-goog-api-key", raw}};
        break;
    case AiProvider::zai:
        path = QStringLiteral("/api/anthropic/v1/models");
        headers = {{"x-api-key", raw}, {"Authorization", "Bearer " + raw}, {"anthropic-version", "2023-06-01"}};
        break;
    }
    QUrl url = base;
    // The base's own path and query are dropped: with base path /x and /v1/models the request goes
    // to /v1/models. Resolving the path as a URL keeps a part such as ?limit=1 as the query.
    url.setPath(QString());
    url.setQuery(QString());
    url = url.resolved(QUrl(path));
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    request.setRawHeader("User-Agent", "Quillmere");
    // A redirect would carry the key to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const HttpGetResult result = co_await httpGet(*client_, request, timeout_);
    if (result.error) {
        co_return AiKeyCheck::unreachable;
    }
    if (result.status == 200) {
        co_return AiKeyCheck::valid;
    }
    // Only these two speak against the key; a 429, a 500 or a redirect left unfollowed ends as
    // unknown.
    if (result.status == 401 || result.status == 403) {
        co_return AiKeyCheck::invalid;
    }
    co_return AiKeyCheck::unknown;
}

QUrl AiKeyCheckerImpl::keyUrl(AiProvider provider) const
{
    for (const AiAgentSpec& spec : AiAgents::all()) {
        // The first agent of the provider decides; with none the URL is empty.
        if (spec.provider == provider) {
            return spec.keyPage;
        }
    }
    return {};
}

} // namespace qm
