/*
 * Converts the C argument array to Qt strings, `entryArguments` passing each pointer after the
 * first to `argumentText`.
 */
#include "runner/entry_arguments.h"

#include <QStringDecoder>

#include <cstring>

namespace qm::runner {

QString argumentText(const char* argument)
{
    if (argument == nullptr) {
        return {};
    }
    // Stateless makes a sequence cut off at the end count as an error. Decoding happens on
    // assignment to `text`, so `hasError` must come after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(argument, qsizetype(std::strlen(argument))));
    if (decoder.hasError()) {
        return {};
    }
    if (text.size() > kMaxArgumentUnits) {
        // A high surrogate at index 32766 lowers the cut to 32766 units.
        qsizetype keep = kMaxArgumentUnits;
        // A pair cut in its middle would leave a character that is not one.
        if (text.at(keep - 1).isHighSurrogate()) {
            --keep;
        }
        text.truncate(keep);
    }
    return text;
}

QStringList entryArguments(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        arguments.append(argumentText(argv[i]));
    }
    return arguments;
}

} // namespace qm::runner
