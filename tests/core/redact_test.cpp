#include "core/redact.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

struct RedactCase {
    const char* name;
    const char* input;
    const char* expected;
};

void PrintTo(const RedactCase& c, std::ostream* out)
{
    *out << c.name;
}

class RedactSecrets : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactSecrets, ReplacesOnlyTheSecret)
{
    const auto& c = GetParam();
    EXPECT_EQ(redactSecrets(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, RedactSecrets,
    ::testing::Values(
        RedactCase{"plain text", "ssh deploy@web-1 uptime", "ssh deploy@web-1 uptime"},
        RedactCase{"pem block", "key: -----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA\n-----END OPENSSH PRIVATE KEY----- done",
                   "key: [secret] done"},
        RedactCase{"pem block without end", "x -----BEGIN RSA PRIVATE KEY-----\nMIIE\nabc\n", "x [secret]"},
        RedactCase{"public key block stays", "-----BEGIN PUBLIC KEY-----", "-----BEGIN PUBLIC KEY-----"},
        RedactCase{"glued -p", "mysql -uroot -phunter2 db", "mysql -uroot -p[secret] db"},
        RedactCase{"glued -p quoted", "mysql -p'a b' db", "mysql -p[secret] db"},
        RedactCase{"--password=", "tool --password=hunter2 --verbose", "tool --password=[secret] --verbose"},
        RedactCase{"--TOKEN space", "tool --TOKEN abc123", "tool --TOKEN [secret]"},
        RedactCase{"--api-key", "tool --api-key=\"k v\"", "tool --api-key=[secret]"},
        RedactCase{"env assignment", "DB_PASSWORD=hunter2 ./run", "DB_PASSWORD=[secret] ./run"},
        RedactCase{"env assignment quoted", "export GITHUB_TOKEN=\"abc def\"", "export GITHUB_TOKEN=[secret]"},
        RedactCase{"env assignment lower case stays", "db_password=hunter2", "db_password=hunter2"},
        RedactCase{"authorization bearer", "curl -H 'Authorization: Bearer abc.def'", "curl -H 'Authorization: [secret]'"},
        RedactCase{"authorization header any case", "x-api-key:k123 next", "x-api-key:[secret] next"},
        RedactCase{"bare bearer", "sent Bearer abc123 ok", "sent Bearer [secret] ok"},
        RedactCase{"url credentials", "git clone https://bob:pa55@git.example/r.git",
                   "git clone https://bob:[secret]@git.example/r.git"},
        RedactCase{"url without credentials", "https://git.example:8443/r.git", "https://git.example:8443/r.git"},
        RedactCase{"user and colon without @ stays", "see ://a:b and ://c:d", "see ://a:b and ://c:d"},
        RedactCase{"url credentials after a near miss", "://a:b ://c:d@e", "://a:b ://c:[secret]@e"},
        RedactCase{"long env name", "MY_APP_DB_PASSWORD_FILE=/run/x", "MY_APP_DB_PASSWORD_FILE=[secret]"},
        RedactCase{"env name without = stays", "PASSWORD_FILE is set", "PASSWORD_FILE is set"},
        RedactCase{"api key", "use sk-proj-ABCDEFGHIJKLMNOPqrstu now", "use [secret] now"},
        RedactCase{"live api key", "sk_live_0123456789abcdefXYZ", "[secret]"},
        RedactCase{"github token", "ghp_0123456789abcdefghijABCD", "[secret]"},
        RedactCase{"aws key id", "id AKIAIOSFODNN7EXAMPLE end", "id [secret] end"},
        RedactCase{"aws-like but longer stays", "AKIAIOSFODNN7EXAMPLEX", "AKIAIOSFODNN7EXAMPLEX"},
        RedactCase{"slack token", "xoxb-1234567890-abcdef", "[secret]"},
        RedactCase{"jwt", "t=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N",
                   "t=[secret]"},
        RedactCase{"jwt near miss stays", "eyJhbGciOiJIUzI1NiJ9.short.dozjgNryP4", "eyJhbGciOiJIUzI1NiJ9.short.dozjgNryP4"},
        RedactCase{"jwt after a near miss",
                   "eyJaaaaaaaaa.short eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N",
                   "eyJaaaaaaaaa.short [secret]"},
        // Patterns run in order: the option rule takes the value before the token shape is looked at.
        RedactCase{"order", "--token ghp_0123456789abcdefghijABCD", "--token [secret]"},
        // ECMAScript white space includes no-break spaces.
        RedactCase{"unicode space", "mysql\xC2\xA0-phunter2", "mysql\xC2\xA0-p[secret]"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// Long runs of near-matches once took quadratic time; the result must still be exact.
TEST(RedactSecrets, LongRunsOfNearMatches)
{
    for (const char* unit : {"PASS", "eyJ-", "://a:", "-----BEGIN "}) {
        const QString run = QString::fromLatin1(unit).repeated(65536);
        EXPECT_EQ(redactSecrets(run + QStringLiteral(" GITHUB_TOKEN=abc")), run + QStringLiteral(" GITHUB_TOKEN=[secret]"))
            << unit;
    }
}

TEST(RedactAndTruncate, MakesOneShortLine)
{
    const QString text = QString(300, QLatin1Char('a'));
    const QString cut = redactAndTruncate(text, 200);
    EXPECT_EQ(cut.size(), 201);
    EXPECT_EQ(cut.back(), QChar(0x2026));
    EXPECT_EQ(redactAndTruncate(QStringLiteral("a\nTOKEN=x\nb")), QStringLiteral("a TOKEN=[secret] b"));
    EXPECT_EQ(redactAndTruncate(QString(120, QLatin1Char('b'))).size(), 120);
}

TEST(RedactAndTruncate, NeverSplitsASurrogatePair)
{
    const QString text = QString(4, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x94\x91") + QStringLiteral("tail");
    const QString cut = redactAndTruncate(text, 5);
    EXPECT_EQ(cut, QStringLiteral("aaaa") + QChar(0x2026));
}

} // namespace
} // namespace qm
