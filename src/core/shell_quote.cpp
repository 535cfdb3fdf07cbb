#include "core/shell_quote.h"

#include <algorithm>

namespace qm {

QString shellQuote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        if (c == QLatin1Char('\'')) {
            out += QStringLiteral("'\\''");
        } else {
            out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QString shellWord(const QString& text)
{
    if (text.isEmpty()) {
        return shellQuote(text);
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                           || u == '_' || u == '.' || u == '=' || u == '-';
        if (!plain) {
            return shellQuote(text);
        }
    }
    return text;
}

QString shellPath(const QString& path)
{
    const QString home = QStringLiteral("\"$HOME\"");
    if (path == QLatin1String("~")) {
        return home;
    }
    if (path.startsWith(QLatin1String("~/"))) {
        return home + QLatin1Char('/') + shellQuote(path.mid(2));
    }
    return shellQuote(path);
}

bool holdsControlCharacter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7f && u <= 0x9f);
    });
}

QString shCommand(const QString& script)
{
    // Between single quotes fish reads "\\" and "\'", tcsh stops at a line break and expands "!";
    // inside the double quotes below sh expands "$", "`" and "\". Those, quotes, and every byte
    // outside printable ASCII go as "\0ddd", which printf %b turns back into the byte.
    QString encoded;
    const QByteArray bytes = script.toUtf8();
    encoded.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = c >= 0x20 && c < 0x7f && c != '\'' && c != '"' && c != '\\' && c != '$' && c != '`'
                           && c != '!';
        if (plain) {
            encoded += QLatin1Char(static_cast<char>(c));
        } else {
            encoded += QStringLiteral("\\0") + QStringLiteral("%1").arg(c, 3, 8, QLatin1Char('0'));
        }
    }
    return QStringLiteral("sh -c 'eval \"$(printf %b \"") + encoded + QStringLiteral("\")\"'");
}

} // namespace qm
