/*
 * Moves each letter of the trimmed, upper-cased code into the regional indicator range, giving up
 * at the first character outside A to Z.
 */
#include "ui/screens/account/country_flag.h"

namespace qm {

std::optional<QString> countryFlag(const std::optional<QString>& code)
{
    if (!code) {
        return std::nullopt;
    }
    const QString letters = code->trimmed().toUpper();
    if (letters.size() != 2) {
        return std::nullopt;
    }
    // Regional indicator A is U+1F1E6.
    constexpr char32_t kOffset = 0x1F1E6 - U'A';
    char32_t symbols[2];
    for (int i = 0; i < 2; ++i) {
        const char16_t unit = letters[i].unicode();
        if (unit < u'A' || unit > u'Z') {
            return std::nullopt;
        }
        // For F: 0x1F1E6 - 0x41 + 0x46 = 0x1F1EB.
        symbols[i] = kOffset + unit;
    }
    return QString::fromUcs4(symbols, 2);
}

} // namespace qm
