#pragma once

// Google and Apple sign-in through the system browser. The account server is the OAuth client
// towards the identity provider; the program starts the flow with a PKCE challenge (S256) and a
// random state, opens the server's start page and waits for the server to send the browser back
// with a "quillmere://auth" link that carries a code or an error.

#include "core/coded_exception.h"
#include "core/error_codes.h"
#include "core/enum_names.h"
#include "core/event_stream.h"
#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

// The provider's member name is its path word towards the account server.
enum class SocialProvider { google, apple };

// `n` bytes from a random source; the secure one by default.
using RandomBytesSource = std::function<QByteArray(int n)>;
QByteArray secureRandomBytes(int n);

// `bytes` random bytes as base64url without padding.
QString randomUrlSafeText(int bytes, const RandomBytesSource& random = secureRandomBytes);

// A PKCE pair (RFC 7636, method S256).
struct Pkce {
    QString verifier;
    QString challenge;

    // A verifier of 32 random bytes (43 characters) and its challenge.
    static Pkce generate(const RandomBytesSource& random = secureRandomBytes);
    static Pkce fromVerifier(const QString& verifier);
    // SHA-256 of the verifier's ASCII bytes as base64url without padding.
    static QString s256(const QString& verifier);

    QString toString() const { return QStringLiteral("Pkce(redacted)"); }
};

// What the server's redirect back to the program carried.
struct AuthLinkReturn {
    std::optional<QString> code;
    std::optional<QString> state;
    std::optional<QString> error;

    // "AuthLinkReturn(<error or code>, state present|none)"; never the code itself.
    QString toString() const;
    friend bool operator==(const AuthLinkReturn&, const AuthLinkReturn&) = default;
};

using AuthReturnStream = EventStream<AuthLinkReturn>;

// A "quillmere://auth" link without a path, with a code or an error; none for anything else.
// Values that are empty or longer than their limit (code 256, error 64, state 128) count as
// absent; an error drops the code.
std::optional<AuthLinkReturn> parseAuthLink(const QUrl& uri);

// The account server's start page: <api base>/v1/auth/<provider>/start?code_challenge=…
// &code_challenge_method=S256&state=…
QUrl socialStartUri(const QString& apiBase, const QString& challenge, SocialProvider provider, const QString& state);

// The proof of an identity that the account service exchanges for a session.
struct SocialIdentity {
    SocialProvider provider = SocialProvider::google;
    QString code;
    QString codeVerifier;
    // The account that the server reported for this identity, filled in later.
    std::optional<QString> email;

    // A copy with the e-mail replaced; none keeps the current one.
    SocialIdentity withEmail(const std::optional<QString>& newEmail) const;
    // {"code": …, "code_verifier": …}, for the server.
    Json toJson() const;
    // "SocialIdentity(<provider>, browser, <email or ->, secrets redacted)".
    QString toString() const;
    friend bool operator==(const SocialIdentity&, const SocialIdentity&) = default;
};

// Failures of the browser flow: "unsupported" (no browser), "timeout", "unavailable", "expired",
// "failed".
QM_TYPED_CODED_EXCEPTION(SocialIdentityException, SocialIdentityError);

namespace detail {

// The completion of one browser flow: a value, none, or an error, whichever comes first.
class AuthFlowWait : public QObject {
    Q_OBJECT
public:
    bool done() const { return done_; }
    void complete(std::optional<SocialIdentity> value);
    void fail(std::exception_ptr error);
    std::optional<SocialIdentity> result() const;

Q_SIGNALS:
    void completed();

private:
    bool done_ = false;
    std::optional<SocialIdentity> value_;
    std::exception_ptr error_;
};

} // namespace detail

// One browser sign-in at a time: a new one cancels the one in progress.
class BrowserAuthFlow {
public:
    using Opener = std::function<QCoro::Task<bool>(QUrl)>;
    static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(600);

    // `apiBase` with or without "/v1"; `opener` hands an address to the system browser;
    // `returns` are the sign-in returns of the deep links.
    BrowserAuthFlow(QString apiBase, Opener opener, std::shared_ptr<AuthReturnStream> returns,
                    std::chrono::milliseconds timeout = kTimeout, RandomBytesSource random = secureRandomBytes);
    ~BrowserAuthFlow();
    BrowserAuthFlow(const BrowserAuthFlow&) = delete;
    BrowserAuthFlow& operator=(const BrowserAuthFlow&) = delete;

    // The identity; none when the user refused at the provider or the flow was cancelled.
    // Fails with `SocialIdentityException`.
    QCoro::Task<std::optional<SocialIdentity>> signIn(SocialProvider provider);
    // Ends a pending wait with none.
    void cancel();
    bool waiting() const { return pending_ != nullptr; }

private:
    QString apiBase_;
    Opener opener_;
    std::shared_ptr<AuthReturnStream> returns_;
    std::chrono::milliseconds timeout_;
    RandomBytesSource random_;
    std::shared_ptr<detail::AuthFlowWait> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

QM_ENUM_NAMES(qm::SocialProvider, {qm::SocialProvider::google, "google"}, {qm::SocialProvider::apple, "apple"});
