/*
 * Runs a browser sign-in from the PKCE pair to the identity handed to the account server. signIn()
 * creates a verifier and a state, listens for returns, opens the start page and then suspends on a
 * shared AuthFlowWait. A matching return, the timeout, a failed opener or cancel() completes that
 * wait, and the first of them decides the result. The wait is shared because it must outlive the
 * flow object, which may be destroyed while signIn() is suspended.
 */
#include "core/social_identity.h"

#include "core/api_base.h"
#include "core/crypto/bytes.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QTimer>
#include <QUrlQuery>

namespace qm {
namespace {

constexpr int kVerifierBytes = 32;
// 16 bytes become 22 base64url characters, well within kMaxState when the server sends them back.
constexpr int kStateBytes = 16;
constexpr qsizetype kMaxCode = 256;
constexpr qsizetype kMaxError = 64;
constexpr qsizetype kMaxState = 128;

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A query value, or none when it is missing, empty or longer than `limit`.
std::optional<QString> boundedValue(const QUrlQuery& query, const QString& key, qsizetype limit)
{
    if (!query.hasQueryItem(key)) {
        return std::nullopt;
    }
    // The limit applies to the decoded text, so "%41" counts as one character.
    QString value = query.queryItemValue(key, QUrl::FullyDecoded);
    if (value.isEmpty() || value.size() > limit) {
        return std::nullopt;
    }
    return value;
}

bool hasPathSegment(const QUrl& uri)
{
    // Empty parts are skipped: a lone "/" after the host counts as no path, while "/x" is a
    // segment and makes parseAuthLink() refuse the link.
    const auto segments = uri.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !segments.isEmpty();
}

} // namespace

QByteArray secureRandomBytes(int n)
{
    const SecretBytes bytes = randomBytes(static_cast<std::size_t>(n));
    return byteView(bytes).toByteArray();
}

QString randomUrlSafeText(int bytes, const RandomBytesSource& random)
{
    // A source that returns too many bytes is cut; one that returns too few gives a shorter text.
    return base64Url(random(bytes).left(bytes));
}

Pkce Pkce::generate(const RandomBytesSource& random)
{
    return fromVerifier(randomUrlSafeText(kVerifierBytes, random));
}

Pkce Pkce::fromVerifier(const QString& verifier)
{
    return Pkce{verifier, s256(verifier)};
}

QString Pkce::s256(const QString& verifier)
{
    // The raw 32-byte digest is encoded, not its hex form, which gives 43 characters.
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

QString AuthLinkReturn::toString() const
{
    return QStringLiteral("AuthLinkReturn(") + error.value_or(QStringLiteral("code")) + QStringLiteral(", state ") +
           (state ? QStringLiteral("present") : QStringLiteral("none")) + QLatin1Char(')');
}

std::optional<AuthLinkReturn> parseAuthLink(const QUrl& uri)
{
    if (!uri.isValid() || uri.scheme().compare(QLatin1String("quillmere"), Qt::CaseInsensitive) != 0 ||
        uri.host().compare(QLatin1String("auth"), Qt::CaseInsensitive) != 0 || hasPathSegment(uri)) {
        return std::nullopt;
    }
    const QUrlQuery query(uri);
    AuthLinkReturn result{boundedValue(query, QStringLiteral("code"), kMaxCode),
                          boundedValue(query, QStringLiteral("state"), kMaxState),
                          boundedValue(query, QStringLiteral("error"), kMaxError)};
    // A state alone is no answer: "?state=abc" gives none.
    if (!result.code && !result.error) {
        return std::nullopt;
    }
    if (result.error) {
        result.code.reset();
    }
    return result;
}

QUrl socialStartUri(const QString& apiBase, const QString& challenge, SocialProvider provider, const QString& state)
{
    QUrl uri(apiV1Base(apiBase) + QStringLiteral("/auth/") + enumNameQ(provider) + QStringLiteral("/start"));
    QUrlQuery query;
    // Only the challenge goes through the browser; the verifier stays in the program until
    // toJson() sends it with the code.
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    uri.setQuery(query);
    return uri;
}

SocialIdentity SocialIdentity::withEmail(const std::optional<QString>& newEmail) const
{
    SocialIdentity copy = *this;
    if (newEmail) {
        copy.email = newEmail;
    }
    return copy;
}

Json SocialIdentity::toJson() const
{
    return Json{{"code", code}, {"code_verifier", codeVerifier}};
}

QString SocialIdentity::toString() const
{
    return QStringLiteral("SocialIdentity(") + enumNameQ(provider) + QStringLiteral(", browser, ") +
           email.value_or(QStringLiteral("-")) + QStringLiteral(", secrets redacted)");
}

namespace detail {

void AuthFlowWait::complete(std::optional<SocialIdentity> value)
{
    if (done_) {
        return;
    }
    // Set before the signal, because the waiting coroutine can resume inside the emit and read
    // result().
    done_ = true;
    value_ = std::move(value);
    Q_EMIT completed();
}

void AuthFlowWait::fail(std::exception_ptr error)
{
    if (done_) {
        return;
    }
    done_ = true;
    error_ = std::move(error);
    Q_EMIT completed();
}

// Gives none before completion too, just as after a cancel, so read it only once done() is true.
std::optional<SocialIdentity> AuthFlowWait::result() const
{
    if (error_) {
        std::rethrow_exception(error_);
    }
    return value_;
}

} // namespace detail

BrowserAuthFlow::BrowserAuthFlow(QString apiBase, Opener opener, std::shared_ptr<AuthReturnStream> returns,
                                 std::chrono::milliseconds timeout, RandomBytesSource random)
    : apiBase_(std::move(apiBase)),
      opener_(std::move(opener)),
      returns_(std::move(returns)),
      timeout_(timeout),
      random_(std::move(random))
{
}

BrowserAuthFlow::~BrowserAuthFlow()
{
    *alive_ = false;
    // alive_ is already false here: completing the wait can resume signIn(), which must then leave
    // the members alone.
    cancel();
}

QCoro::Task<std::optional<SocialIdentity>> BrowserAuthFlow::signIn(SocialProvider provider)
{
    auto alive = alive_;
    // Members are read before the first wait: the flow may end meanwhile.
    const auto timeout = timeout_;
    // If the opener is a lambda coroutine, it reads its captures from the function object, so this
    // copy has to live until its task ends.
    const auto opener = opener_;
    // The earlier flow ends before pending_ gets the new wait; otherwise this call would cancel
    // itself.
    cancel();
    const Pkce pkce = Pkce::generate(random_);
    const QString state = randomUrlSafeText(kStateBytes, random_);
    auto wait = std::make_shared<detail::AuthFlowWait>();
    pending_ = wait;

    // Returns of another flow or an old link carry another state and are ignored.
    Subscription returns = returns_->listen([wait, state, provider, verifier = pkce.verifier](const AuthLinkReturn& back) {
        // A return without a state also differs from `state` and is ignored.
        if (wait->done() || back.state != state) {
            return;
        }
        if (back.error) {
            const QString& error = *back.error;
            if (error == QLatin1String("access_denied")) {
                wait->complete(std::nullopt);
            } else if (error == QLatin1String("unavailable") || error == QLatin1String("expired")) {
                // These two words are passed on as the exception's own code; any other word
                // becomes `failed` with the word attached.
                wait->fail(std::make_exception_ptr(SocialIdentityException(error)));
            } else {
                wait->fail(std::make_exception_ptr(SocialIdentityException(SocialIdentityError::failed, error)));
            }
        } else if (back.code) {
            wait->complete(SocialIdentity{provider, *back.code, verifier, std::nullopt});
        }
    });

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, wait.get(), [wait] {
        wait->fail(std::make_exception_ptr(SocialIdentityException(SocialIdentityError::timeout)));
    });

    const QUrl start = socialStartUri(apiBase_, pkce.challenge, provider, state);
    bool opened = false;
    try {
        // The listener is already in place, so a return that arrives while the opener is still
        // busy is kept in the wait.
        opened = co_await opener(start);
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened) {
        // Has no effect when the wait is already done: a flow cancelled during opening still ends
        // with none.
        wait->fail(std::make_exception_ptr(SocialIdentityException(SocialIdentityError::unsupported)));
    }
    // completed() is emitted once, so waiting for it after the end would never finish. The timeout
    // counts from here and leaves out the time the opener took.
    if (!wait->done()) {
        timer.start(timeout);
        co_await qCoro(wait.get(), &detail::AuthFlowWait::completed);
    }
    returns.cancel();
    // The flow may have gone while this waited (its end completes the wait).
    if (*alive && pending_ == wait) {
        pending_.reset();
    }
    auto result = wait->result();
    co_return result;
}

void BrowserAuthFlow::cancel()
{
    // pending_ is emptied first, since complete() can resume code that starts another sign-in.
    if (auto wait = std::exchange(pending_, nullptr)) {
        wait->complete(std::nullopt);
    }
}

} // namespace qm
