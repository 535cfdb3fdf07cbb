/*
 * Converts permission bits to the ls column and to octal text, and parses octal text back; the
 * functions share no state. File type bits in a mode are ignored, so the type character comes from
 * the flags alone.
 */
#include "core/file_modes.h"

#include <QRegularExpression>

namespace qm::FileModes {

QString modeText(std::optional<quint32> mode, bool isDirectory, bool isLink)
{
    QString out(isLink ? QLatin1Char('l') : isDirectory ? QLatin1Char('d') : QLatin1Char('-'));
    if (!mode) {
        return out + QStringLiteral("---------");
    }
    const quint32 m = *mode;
    struct Triplet {
        int shift;
        quint32 special;
        char set;
        char unset;
    };
    // A special bit takes over the execute position of its triplet, and the letter's case keeps
    // the execute bit readable: 04755 gives "rwsr-xr-x", 04644 gives "rwSr--r--".
    for (const Triplet& t : {Triplet{6, 04000, 's', 'S'}, Triplet{3, 02000, 's', 'S'}, Triplet{0, 01000, 't', 'T'}}) {
        const quint32 bits = (m >> t.shift) & 07;
        out += (bits & 04) ? QLatin1Char('r') : QLatin1Char('-');
        out += (bits & 02) ? QLatin1Char('w') : QLatin1Char('-');
        const bool execute = bits & 01;
        if (m & t.special) {
            out += QLatin1Char(execute ? t.set : t.unset);
        } else {
            out += execute ? QLatin1Char('x') : QLatin1Char('-');
        }
    }
    return out;
}

QString octalText(quint32 mode)
{
    const quint32 bits = mode & 07777;
    // Padding keeps leading zeros: 0644 gives "644", 05 gives "005" and 04755 gives "4755".
    return QString::number(bits, 8).rightJustified(bits > 0777 ? 4 : 3, QLatin1Char('0'));
}

std::optional<quint32> parseOctalMode(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-7]{3,4}$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    // The pattern admits at most 7777, so the conversion cannot fail or overflow.
    return trimmed.toUInt(nullptr, 8) & 07777;
}

} // namespace qm::FileModes
