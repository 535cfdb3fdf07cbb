/*
 * Offers each incoming link to one taker after another: the vault-file sink, then security events,
 * CLI activations and browser sign-in returns. The parse functions keep no state and return none
 * for a link that is not theirs, which lets handle() try them in turn. attach() feeds handle()
 * with the start-up link and the later ones. A security event without a listener waits in a single
 * slot until the stream gets its first one.
 */
#include "core/deep_links.h"

#include "core/log_categories.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

namespace qm {
namespace {

constexpr qsizetype kMaxActivationCode = 32;

bool sameWord(const QString& a, QLatin1String b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isScheme(const QUrl& uri, QLatin1String scheme)
{
    return uri.isValid() && sameWord(uri.scheme(), scheme);
}

// An empty web host switches https links off altogether.
bool isWebAppLink(const QUrl& uri, const QString& webHost)
{
    return isScheme(uri, QLatin1String("https")) && !webHost.isEmpty() &&
           uri.host().compare(webHost, Qt::CaseInsensitive) == 0;
}

// The non-empty segments of the path, each percent-decoded.
QStringList pathSegments(const QUrl& uri)
{
    QStringList segments;
    // Splitting comes before decoding, so an encoded slash stays inside its segment: "a%2Fb" is
    // the one segment "a/b".
    for (const QString& raw : uri.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        segments.append(QUrl::fromPercentEncoding(raw.toUtf8()));
    }
    return segments;
}

std::optional<QString> queryValue(const QUrl& uri, const QString& key)
{
    const QUrlQuery query(uri);
    if (!query.hasQueryItem(key)) {
        return std::nullopt;
    }
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

std::optional<QString> acceptedCode(const std::optional<QString>& raw)
{
    if (!raw) {
        return std::nullopt;
    }
    QString code = raw->trimmed();
    // The limit applies to the trimmed text, so surrounding spaces do not count.
    if (code.isEmpty() || code.size() > kMaxActivationCode) {
        return std::nullopt;
    }
    return code;
}

std::optional<QString> acceptedEventId(const std::optional<QString>& raw)
{
    if (!raw) {
        return std::nullopt;
    }
    return acceptedSecurityEventId(*raw);
}

} // namespace

std::optional<QString> acceptedSecurityEventId(const QString& raw)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QString id = raw.trimmed().toLower();
    // The pattern knows only a-f, hence the lower-casing first. Trimming also removes a final line
    // feed, which "$" would tolerate.
    if (!uuid.match(id).hasMatch()) {
        return std::nullopt;
    }
    return id;
}

QString webAppHost()
{
    return QStringLiteral(QM_WEB_APP_HOST);
}

std::optional<QString> parseCliActivationLink(const QUrl& uri, const QString& webHost)
{
    const QStringList segments = pathSegments(uri);
    if (isScheme(uri, QLatin1String("quillmere"))) {
        if (!sameWord(uri.host(), QLatin1String("cli")) || segments.size() != 1 ||
            !sameWord(segments[0], QLatin1String("activate"))) {
            return std::nullopt;
        }
        return acceptedCode(queryValue(uri, QStringLiteral("code")));
    }
    if (isWebAppLink(uri, webHost)) {
        if (segments != QStringList{QStringLiteral("cli"), QStringLiteral("activate")}) {
            return std::nullopt;
        }
        return acceptedCode(queryValue(uri, QStringLiteral("code")));
    }
    return std::nullopt;
}

std::optional<QString> parseSecurityEventLink(const QUrl& uri, const QString& webHost)
{
    const QStringList segments = pathSegments(uri);
    if (isScheme(uri, QLatin1String("quillmere"))) {
        // The size test must precede the indexing; the second segment is the id itself.
        if (!sameWord(uri.host(), QLatin1String("security")) || segments.size() != 2 ||
            !sameWord(segments[0], QLatin1String("events"))) {
            return std::nullopt;
        }
        return acceptedEventId(segments[1]);
    }
    if (isWebAppLink(uri, webHost)) {
        if (segments != QStringList{QStringLiteral("security"), QStringLiteral("activity")}) {
            return std::nullopt;
        }
        return acceptedEventId(queryValue(uri, QStringLiteral("event")));
    }
    return std::nullopt;
}

DeepLinkHandler::DeepLinkHandler(VaultFileSink vaultFiles, QString webHost)
    : vaultFiles_(std::move(vaultFiles)), webHost_(std::move(webHost))
{
}

// The start-up coroutine and the first-listener hook hold their own share of this flag, so they
// can still read it once the handler is gone.
DeepLinkHandler::~DeepLinkHandler()
{
    *alive_ = false;
}

void DeepLinkHandler::attach(QCoro::Task<std::optional<QUrl>> initialLink, const LinkSource& linkStream)
{
    // The lambda captures nothing on purpose: the closure dies at the end of this statement, while
    // parameters live on in the coroutine's frame.
    [](DeepLinkHandler* self, std::shared_ptr<bool> alive, QCoro::Task<std::optional<QUrl>> initial) -> QCoro::Task<> {
        std::optional<QUrl> link;
        try {
            link = co_await std::move(initial);
        } catch (...) {
            // A failing plug-in gives no initial link.
            logCaughtFailure(lcCore(), "reading the initial link");
            co_return;
        }
        // The handler may have been destroyed during the wait, so the flag is read before `self`
        // is touched.
        if (*alive && link) {
            self->handle(*link);
        }
    }(this, alive_, std::move(initialLink));

    // The old subscription ends even when the new source is empty. A start-up link still awaited
    // from an earlier attach is not cancelled.
    links_.cancel();
    if (linkStream) {
        links_ = linkStream([this](const QUrl& uri) { handle(uri); });
    }
}

void DeepLinkHandler::handle(const QUrl& uri)
{
    if (vaultFiles_ && vaultFiles_(uri)) {
        return;
    }
    if (auto id = parseSecurityEventLink(uri, webHost_)) {
        auto& stream = securityEvents();
        if (stream->isClosed()) {
            return;
        }
        if (stream->listenerCount() > 0) {
            stream->add(*id);
        } else {
            // A newer id overwrites a waiting one.
            pendingSecurityEvent_ = std::move(id);
        }
        return;
    }
    if (auto code = parseCliActivationLink(uri, webHost_)) {
        // Without a listener the code is lost: an activation is only meant for a waiting screen.
        cliActivations_->add(*code);
        return;
    }
    if (auto back = parseAuthLink(uri)) {
        authReturns_->add(*back);
    }
}

const std::shared_ptr<EventStream<QString>>& DeepLinkHandler::securityEvents()
{
    if (!securityEvents_) {
        securityEvents_ = std::make_shared<EventStream<QString>>();
        // The hook is set as the stream is created, before a caller can get hold of it and listen.
        securityEvents_->setOnFirstListener([this, alive = alive_] {
            if (*alive) {
                replayPendingSecurityEvent();
            }
        });
    }
    return securityEvents_;
}

void DeepLinkHandler::replayPendingSecurityEvent()
{
    // Emptying the slot first means an id is replayed once only.
    auto id = std::exchange(pendingSecurityEvent_, std::nullopt);
    if (!id) {
        return;
    }
    // Delivered after `listen` has returned, so the new listener holds its subscription by then.
    std::weak_ptr<EventStream<QString>> weak = securityEvents_;
    // The timer captures the id and a weak pointer, not `this`, because the handler may be gone
    // when it fires.
    QTimer::singleShot(0, [weak, id = *id] {
        if (auto stream = weak.lock()) {
            stream->add(id);
        }
    });
}

} // namespace qm
