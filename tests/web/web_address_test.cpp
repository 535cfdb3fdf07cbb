/*
 * Pins down how typed text becomes an address, a search or nothing, and checks the helpers beside
 * it: recognising an address, quoting it for curl and taking its host. Each test passes fixed text
 * to free functions and compares what they return, so the tests share no changing state and need
 * no order. Table loops print the failing input.
 */
#include "web/web_address.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

const QString search = QStringLiteral("https://duckduckgo.com/?q=");

TEST(WebAddress, NormalizesTypedText)
{
    // The rows fix which rule wins. "localhost:3000" gets http, yet "localhost:3000 docs" is
    // searched because of its inner space. An existing scheme passes through with its case kept,
    // and blank input gives an empty string.
    const struct {
        const char* typed;
        QString expected;
    } cases[] = {
        {"localhost:3000", QStringLiteral("http://localhost:3000")},
        {"  192.168.1.20:8080/a?b=1 ", QStringLiteral("http://192.168.1.20:8080/a?b=1")},
        {"printer.local/status", QStringLiteral("http://printer.local/status")},
        {"app.test", QStringLiteral("http://app.test")},
        {"api.dev.localhost:5173", QStringLiteral("http://api.dev.localhost:5173")},
        {"0.0.0.0:80", QStringLiteral("http://0.0.0.0:80")},
        {"Example.org/Path?Q=A", QStringLiteral("https://Example.org/Path?Q=A")},
        {"HTTP://Example.org", QStringLiteral("HTTP://Example.org")},
        {"ftp://files.example.org", QStringLiteral("ftp://files.example.org")},
        {"about:blank", QStringLiteral("about:blank")},
        {"data:text/html,<b>x</b>", QStringLiteral("data:text/html,<b>x</b>")},
        {"javascript:alert(1)", QStringLiteral("javascript:alert(1)")},
        {"hello world", search + QStringLiteral("hello+world")},
        {"localhost:3000 docs", search + QStringLiteral("localhost%3A3000+docs")},
        {"kubernetes", search + QStringLiteral("kubernetes")},
        {"c++ & café?", search + QStringLiteral("c%2B%2B+%26+caf%C3%A9%3F")},
        {"a-b_c.d~", QStringLiteral("https://a-b_c.d~")},
        {"[::1]:3000", QStringLiteral("http://[::1]:3000")},
        {"::1", QStringLiteral("http://[::1]")},
        {"   ", QString()},
        {"", QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeUrlInput(QString::fromUtf8(c.typed)), c.expected) << c.typed;
    }
}

TEST(WebAddress, SearchKeepsOnlyUnreservedCharactersAndUpperCaseEscapes)
{
    EXPECT_EQ(webSearchAddress(QStringLiteral("a-._~z /")), search + QStringLiteral("a-._~z+%2F"));
    // U+00E9 is the two UTF-8 bytes C3 A9, hence two escapes for one character.
    EXPECT_EQ(webSearchAddress(QStringLiteral("\xE9")), search + QStringLiteral("%C3%A9"));
}

TEST(WebAddress, LooksLikeWebAddress)
{
    // Stricter than normalizeUrlInput, which keeps an ftp address that is refused here.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"example.org", true},     {"docs.example.co.uk/x", true}, {"example.x", false},
        {"kubernetes", false},     {"10.0.0.1", true},             {"localhost:8080", true},
        {"https://a b", false},    {"https://x", true},            {"HTTP://X", true},
        {"example.org now", false}, {"", false},                   {"  ", false},
        {"[::1]:3000", true},      {"ftp://example.org", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looksLikeWebAddress(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(WebAddress, CurlQuotesTheAddressAsOneShellWord)
{
    // A shell has no escape inside single quotes, so the word is closed, a quoted ' is added and
    // the word is opened again.
    EXPECT_EQ(curlFor(QStringLiteral("a'b")), QStringLiteral("curl -i 'a'\\''b'"));
    EXPECT_EQ(curlFor(QStringLiteral("https://x/?a=1&b=$(id)")), QStringLiteral("curl -i 'https://x/?a=1&b=$(id)'"));
}

TEST(WebAddress, HostOf)
{
    EXPECT_EQ(hostOf(QStringLiteral("https://docs.example.org:8443/a")), QStringLiteral("docs.example.org"));
    // Without a scheme no host is recognised and the text comes back whole.
    EXPECT_EQ(hostOf(QStringLiteral("example.org/a")), QStringLiteral("example.org/a"));
    EXPECT_EQ(hostOf(QString()), QString());
}

} // namespace
} // namespace qm
