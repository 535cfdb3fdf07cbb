#include "core/redact.h"

#include <QRegularExpression>

#include <array>

namespace qm {

namespace {

// The patterns are written with ECMAScript's meaning of \s, which includes the Unicode spaces;
// PCRE's \s (without Unicode mode) knows only the ASCII ones, so it is spelled out.
constexpr auto kSpaces = u"\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
                         u"\\x{3000}\\x{FEFF}";

QString expand(const QString& pattern)
{
    const QString spaces = QString::fromUtf16(kSpaces);
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar next = pattern.at(++i);
            if (next == QLatin1Char('s')) {
                out += inClass ? spaces : QLatin1Char('[') + spaces + QLatin1Char(']');
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (c == QLatin1Char('[')) {
            inClass = true;
        } else if (c == QLatin1Char(']')) {
            inClass = false;
        }
        out += c;
    }
    return out;
}

// Each pattern is written so that a failed attempt never scans the same text again from a later
// start (no quadratic time on long runs of near-matches such as "PASSPASS…" or "eyJ-eyJ-…"):
// runs are taken possessively and, where a match needs a tail that may be missing, the run is
// matched without it and the optional `proof` group tells whether it is a secret.
struct SecretPattern {
    QRegularExpression regex;
    bool needsProof; // the `proof` group must have matched
};

// A value: single-quoted, double-quoted, or a run of neither white space nor quotes.
#define QM_VALUE R"((?<secret>'[^']*'|"[^"]*"|[^\s'"]+))"

const std::array<SecretPattern, 12>& patterns()
{
    static const auto compiled = [] {
        const auto make = [](const char* source, bool caseInsensitive, bool needsProof = false) {
            QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
            if (caseInsensitive) {
                options |= QRegularExpression::CaseInsensitiveOption;
            }
            QRegularExpression regex(expand(QString::fromLatin1(source)), options);
            Q_ASSERT(regex.isValid());
            regex.optimize();
            return SecretPattern{std::move(regex), needsProof};
        };
        return std::array<SecretPattern, 12>{
            // A private-key block, to its END line or, when that is missing, to the end of the text.
            make(R"(-----BEGIN [A-Z ]*PRIVATE KEY-----(?s:.*?)(?:-----END [A-Z ]*PRIVATE KEY-----|\z))", false),
            // The value glued to -p (database clients take their password that way).
            make(R"(\s-p)" QM_VALUE, false),
            make(R"(--?(?:password|passwd|pass|pwd|secret|token|api[-_]?key|access[-_]?key|private[-_]?key|client[-_]?secret)(?:=|\s++))" QM_VALUE,
                 true),
            // The name is checked to end in "=" before it is searched for the keyword.
            make(R"(\b(?=[A-Z0-9_]*+=)[A-Z0-9_]*(?:PASSWORD|PASSWD|PASS|SECRET|TOKEN|API_KEY|APIKEY|ACCESS_KEY|PRIVATE_KEY)[A-Z0-9_]*=)" QM_VALUE,
                 false),
            make(R"((?:Authorization|X-Api-Key|X-Auth-Token)\s*+:\s*+(?<secret>(?:Bearer\s++)?[^\s'"]++))", true),
            make(R"(\bBearer\s++(?<secret>[^\s'"]++))", false),
            make(R"(://[^/\s:@]++:(?<secret>[^@\s]++)(?<proof>@)?)", false, true),
            // Secret, restricted and publishable API keys of payment and AI providers.
            make(R"(\b(?:sk|rk|pk)[-_](?:live|test|ant|proj)?[-_]?[A-Za-z0-9_-]{16,})", false),
            // GitHub personal, OAuth, user-to-server, server-to-server and refresh tokens.
            make(R"(\bgh[pousr]_[A-Za-z0-9]{20,})", false),
            // AWS access key ids.
            make(R"(\bAKIA[A-Z0-9]{16}\b)", false),
            // Slack app, bot, user and refresh tokens.
            make(R"(\bxox[abpr]-[A-Za-z0-9-]{10,})", false),
            // JSON Web Tokens: the header always starts with the encoding of "{\"".
            make(R"(\beyJ[A-Za-z0-9_-]{7,}+(?<proof>\.[A-Za-z0-9_-]{10,}+\.[A-Za-z0-9_-]{5,}+)?)", false, true),
        };
    }();
    return compiled;
}

#undef QM_VALUE

} // namespace

QString redactSecrets(const QString& text)
{
    QString result = text;
    for (const auto& pattern : patterns()) {
        QString out;
        qsizetype copied = 0;
        auto matches = pattern.regex.globalMatch(result);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (pattern.needsProof && match.capturedStart(u"proof") < 0) {
                continue;
            }
            // The secret is the `secret` group when the pattern has one, else the whole match.
            qsizetype start = match.capturedStart(u"secret");
            qsizetype end = match.capturedEnd(u"secret");
            if (start < 0) {
                start = match.capturedStart();
                end = match.capturedEnd();
            }
            out += QStringView(result).mid(copied, start - copied);
            out += QStringView(kSecretMarker);
            copied = end;
        }
        if (copied > 0) {
            out += QStringView(result).mid(copied);
            result = std::move(out);
        }
    }
    return result;
}

QString redactAndTruncate(const QString& text, int max)
{
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString result = redactSecrets(oneLine);
    if (result.size() <= max) {
        return result;
    }
    qsizetype keep = qMax(0, max);
    // Never leave half of a surrogate pair at the cut.
    if (keep > 0 && result.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return result.left(keep) + QChar(0x2026);
}

} // namespace qm
