#pragma once

// Links the operating system hands the program: the "quillmere" scheme, https links of the
// account's web application, and vault export files opened from the file manager.

#include "core/event_stream.h"
#include "core/observable.h"
#include "core/social_identity.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

// The host of the account's web application (a build setting).
QString webAppHost();

// "quillmere://cli/activate?code=…" (host and word in any case) or
// "https://<web app>/cli/activate?code=…" (exact case): the trimmed code of 1 to 32 characters.
std::optional<QString> parseCliActivationLink(const QUrl& uri, const QString& webHost = webAppHost());
// "quillmere://security/events/<id>" (host and word in any case) or
// "https://<web app>/security/activity?event=<id>": the trimmed, lower-cased id when it is a UUID.
std::optional<QString> parseSecurityEventLink(const QUrl& uri, const QString& webHost = webAppHost());
// A security-event id as links and server data may carry it: the trimmed, lower-cased id when it
// is a UUID; none otherwise.
std::optional<QString> acceptedSecurityEventId(const QString& raw);

// Recognises each link and routes it: vault export files to the vault-file queue, CLI activation
// codes, security-event ids and browser sign-in returns to three broadcast streams. Anything else
// is ignored. One per engine, attached once; its streams are never closed.
class DeepLinkHandler {
public:
    // Takes a link when it is a vault export file (and queues it for import); false otherwise.
    // The vault's queue lives above this folder, so the engine hands it in.
    using VaultFileSink = std::function<bool(const QUrl&)>;
    // Subscribes a receiver to the platform's stream of later links.
    using LinkSource = std::function<Subscription(std::function<void(const QUrl&)>)>;

    explicit DeepLinkHandler(VaultFileSink vaultFiles = {}, QString webHost = webAppHost());
    ~DeepLinkHandler();
    DeepLinkHandler(const DeepLinkHandler&) = delete;
    DeepLinkHandler& operator=(const DeepLinkHandler&) = delete;

    // Feeds the link that started the program (when it completes with one) and every later link
    // to `handle`. A second attach replaces the first's subscription.
    void attach(QCoro::Task<std::optional<QUrl>> initialLink, const LinkSource& linkStream);
    void handle(const QUrl& uri);

    const std::shared_ptr<AuthReturnStream>& authReturns() const { return authReturns_; }
    const std::shared_ptr<EventStream<QString>>& cliActivations() const { return cliActivations_; }
    // A security id that arrives while nobody listens is kept (the latest only) and given to the
    // first listener.
    const std::shared_ptr<EventStream<QString>>& securityEvents();

private:
    void replayPendingSecurityEvent();

    VaultFileSink vaultFiles_;
    QString webHost_;
    std::shared_ptr<AuthReturnStream> authReturns_ = std::make_shared<AuthReturnStream>();
    std::shared_ptr<EventStream<QString>> cliActivations_ = std::make_shared<EventStream<QString>>();
    std::shared_ptr<EventStream<QString>> securityEvents_;
    std::optional<QString> pendingSecurityEvent_;
    Subscription links_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
