#pragma once

// The shell output both terminal benchmarks feed: about 1 MiB of what a busy shell prints,
// repeated to 100 MiB in reads of one SSH channel's size.

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <random>

namespace qm::bench {

constexpr qsizetype kTotalBytes = 100 * 1024 * 1024;
constexpr qsizetype kReadSize = 4096; // what one SSH channel read typically brings

// About 1 MiB of what a busy shell prints: plain and accented text, 256-colour and RGB SGR runs,
// cursor movement and line erasing (as progress bars and prompts use), wide characters.
inline QByteArray mixedOutput()
{
    std::mt19937 random(7);
    QByteArray out;
    out.reserve(1 << 20);
    const QByteArray words[] = {"build", "src/ssh/output_batcher.cpp", "warning:", "Übergröße", "ok", "done",
                                "\xe4\xb8\xad\xe6\x96\x87", "-rw-r--r--", "1.2M", "[100%]"};
    while (out.size() < (1 << 20)) {
        switch (random() % 6) {
        case 0:
            out += "\x1b[38;5;" + QByteArray::number(static_cast<int>(random() % 256)) + "m";
            break;
        case 1:
            out += "\x1b[1;38;2;" + QByteArray::number(static_cast<int>(random() % 256)) + ";10;200m";
            break;
        case 2:
            out += "\x1b[0m";
            break;
        case 3:
            out += "\r\x1b[K\x1b[" + QByteArray::number(static_cast<int>(random() % 20 + 1)) + "C";
            break;
        case 4:
            out += "\r\n";
            break;
        default:
            break;
        }
        for (int i = 0; i < 6; ++i) {
            out += words[random() % std::size(words)];
            out += ' ';
        }
    }
    return out;
}

inline const QByteArray& sample()
{
    static const QByteArray bytes = mixedOutput();
    return bytes;
}

template <typename Feed>
void feedAll(const Feed& feed, qsizetype total = kTotalBytes)
{
    const QByteArray& bytes = sample();
    qsizetype sent = 0;
    while (sent < total) {
        for (qsizetype at = 0; at < bytes.size() && sent < total; at += kReadSize) {
            const qsizetype n = std::min(kReadSize, bytes.size() - at);
            feed(QByteArrayView(bytes.constData() + at, n));
            sent += n;
        }
    }
}

} // namespace qm::bench
