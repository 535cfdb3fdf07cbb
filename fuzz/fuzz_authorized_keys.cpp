// authorized_keys lines and the key installer's answers.
#include "fuzz_support.h"
#include "ssh/authorized_keys.h"

#include <stdexcept>

// Runs each line through four line parsers, then the whole text through the script builder and its
// two halves through the result parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace AK = qm::AuthorizedKeys;
    const QString text = qm::fuzz::text(data, size);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        (void)AK::parseLine(line);
        (void)AK::keyPrefixOfLine(line);
        (void)AK::commentOfLine(line);
        (void)AK::matchPrefix(line);
    }
    try {
        (void)AK::installScript(text);
    } catch (const std::invalid_argument&) {
    }
    // "abcde" gives "ab", "cde" and 97, its first byte; empty input passes nullopt as the number.
    const qsizetype half = text.size() / 2;
    (void)AK::parseInstallResult(text.left(half), text.mid(half), size > 0 ? std::optional<int>(data[0]) : std::nullopt);
    return 0;
}
