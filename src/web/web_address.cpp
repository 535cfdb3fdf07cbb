/*
 * Decides whether typed text is an address or a search, and derives a search address, a shell
 * command or a host from text. normalizeUrlInput finds something to open for any input that is not
 * blank, while looksLikeWebAddress only answers yes or no and accepts fewer texts. Both trim the
 * text, cut out its host with hostPart and test that with the small predicates.
 */
#include "web/web_address.h"

#include "core/shell_quote.h"

#include <QRegularExpression>
#include <QUrl>

namespace qm {

namespace {

// The slashes are required so that "localhost:3000" is not read as a scheme named localhost.
bool hasSchemeAndSlashes(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(text).hasMatch();
}

// These schemes carry no "//", so they are listed by name.
bool isOpaqueScheme(const QString& text)
{
    for (const char* prefix : {"about:", "data:", "javascript:"}) {
        if (text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool hasBlank(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace()) {
            return true;
        }
    }
    return false;
}

// The text before the first "/", then "?", then ":". A bracketed IPv6 literal keeps its brackets
// and its colons: "[::1]:3000" has the host part "[::1]".
QString hostPart(const QString& text)
{
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        return close < 0 ? text : text.left(close + 1);
    }
    // "localhost:3000/a?b" shrinks to "localhost:3000" at the slash and to "localhost" at the
    // colon.
    QString host = text.left(text.indexOf(QLatin1Char('/')) < 0 ? text.size() : text.indexOf(QLatin1Char('/')));
    host = host.left(host.indexOf(QLatin1Char('?')) < 0 ? host.size() : host.indexOf(QLatin1Char('?')));
    return host.left(host.indexOf(QLatin1Char(':')) < 0 ? host.size() : host.indexOf(QLatin1Char(':')));
}

bool isDottedQuad(const QString& host)
{
    static const QRegularExpression quad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return quad.match(host).hasMatch();
}

// The whole text is needed too: hostPart cuts a bare "::1" at its first colon and returns an empty
// host.
bool isLoopbackV6(const QString& text, const QString& host)
{
    return host == QLatin1String("[::1]") || text == QLatin1String("::1");
}

// Any dotted quad counts as local, not just the loopback, so typed numeric addresses open over
// http.
bool isLocalHost(const QString& text, const QString& host)
{
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1")
        || lower == QLatin1String("0.0.0.0") || isDottedQuad(lower) || lower.endsWith(QLatin1String(".local"))
        || lower.endsWith(QLatin1String(".test")) || lower.endsWith(QLatin1String(".localhost"))
        || isLoopbackV6(text, host);
}

// Anchored at the start only, and needs at least two labels. The Unicode option lets \w match
// letters beyond ASCII in a name.
const QRegularExpression& dottedNameStart()
{
    static const QRegularExpression re(QStringLiteral("^[\\w-]+(\\.[\\w-]+)+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

} // namespace

QString webSearchAddress(const QString& query)
{
    QByteArray encoded = query.toUtf8().toPercentEncoding(QByteArrayLiteral(" "));
    // Blanks were kept out of the percent encoding so they can become "+" here. A typed plus is
    // already "%2B" by then: "a+b c" gives "a%2Bb+c".
    encoded.replace(' ', '+');
    return QStringLiteral(QM_WEB_SEARCH_URL) + QStringLiteral("/?q=") + QString::fromLatin1(encoded);
}

QString normalizeUrlInput(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return {};
    }
    // Comes before the test for blanks, so a data: address with spaces in it passes unchanged.
    if (hasSchemeAndSlashes(t) || isOpaqueScheme(t)) {
        return t;
    }
    const QString host = hostPart(t);
    const bool local = isLocalHost(t, host);
    // Needed because hostPart does not stop at blanks and dottedNameStart only looks at the
    // beginning: "example.com reviews" would otherwise be opened as an address.
    if (hasBlank(t)) {
        return webSearchAddress(t);
    }
    if (!local && !dottedNameStart().match(host).hasMatch()) {
        return webSearchAddress(t);
    }
    if (t == QLatin1String("::1")) {
        // A bare IPv6 loopback is only an address inside brackets.
        return QStringLiteral("http://[::1]");
    }
    return (local ? QStringLiteral("http://") : QStringLiteral("https://")) + t;
}

bool looksLikeWebAddress(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || hasBlank(t)) {
        return false;
    }
    if (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return true;
    }
    const QString host = hostPart(t);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || isDottedQuad(host)
        || isLoopbackV6(t, host)) {
        return true;
    }
    // The last label must be letters, so "example.com" matches while "1.2" and "main.c" do not.
    static const QRegularExpression name(QStringLiteral("^([\\w-]+\\.)+[A-Za-z]{2,}$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return name.match(host).hasMatch();
}

QString curlFor(const QString& address)
{
    return QStringLiteral("curl -i ") + shellQuote(address);
}

QString hostOf(const QString& address)
{
    const QUrl url(address);
    if (url.isValid() && !url.host().isEmpty()) {
        return url.host();
    }
    return address;
}

} // namespace qm
