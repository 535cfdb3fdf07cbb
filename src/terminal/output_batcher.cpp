#include "terminal/output_batcher.h"

#include "core/contracts/terminal_model.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace qm {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the sequence a lead byte starts (0: no lead byte) and the range its second byte
// must lie in, which rules out overlong forms, surrogates and code points above U+10FFFF.
struct Lead {
    int length;
    unsigned char low;
    unsigned char high;
};

Lead leadOf(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    if (c == 0xED) return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

} // namespace

qsizetype TerminalOutputBatcher::appendValidUtf8(QByteArray& out, QByteArrayView bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype at = 0;
    qsizetype run = 0; // start of the valid bytes not yet appended
    while (at < n) {
        // ASCII, by far the most common, eight bytes at a time.
        while (at + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + at, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            at += 8;
        }
        if (at >= n) {
            break;
        }
        if (s[at] < 0x80) {
            ++at;
            continue;
        }
        const Lead lead = leadOf(s[at]);
        int good = lead.length == 0 ? 0 : 1; // bytes of the sequence that are right so far
        while (good > 0 && good < lead.length && at + good < n) {
            const unsigned char c = s[at + good];
            const bool fits = good == 1 ? c >= lead.low && c <= lead.high : (c & 0xC0) == 0x80;
            if (!fits) {
                break;
            }
            ++good;
        }
        if (good > 0 && good == lead.length) {
            at += good;
            continue;
        }
        if (good > 0 && at + good == n) {
            break; // the start of a character whose other bytes come with the next read
        }
        out.append(bytes.sliced(run, at - run));
        out.append(kReplacement, 3);
        at += std::max(good, 1);
        run = at;
    }
    out.append(bytes.sliced(run, at - run));
    return at;
}

TerminalOutputBatcher::TerminalOutputBatcher(TerminalModel& terminal)
    : sink_([&terminal](QByteArrayView bytes, Clock::time_point deadline) { return terminal.writeUntil(bytes, deadline); })
{
    setUpTimer();
}

TerminalOutputBatcher::TerminalOutputBatcher(std::function<void(QByteArrayView)> sink)
    : sink_([sink = std::move(sink)](QByteArrayView bytes, Clock::time_point) {
          sink(bytes);
          return bytes.size();
      })
{
    setUpTimer();
}

TerminalOutputBatcher::~TerminalOutputBatcher() = default;

void TerminalOutputBatcher::setUpTimer()
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

void TerminalOutputBatcher::add(QByteArrayView bytes)
{
    if (disposed_ || bytes.isEmpty()) {
        return;
    }
    if (!pending_.isEmpty()) {
        // Finish the split character with the first bytes of this read (a character has at most
        // four), then go on after the bytes it took.
        const qsizetype held = pending_.size();
        const qsizetype joined = std::min<qsizetype>(bytes.size(), 4 - held);
        pending_.append(bytes.first(joined));
        const qsizetype used = appendValidUtf8(buffer_, pending_);
        if (used < pending_.size() && joined == bytes.size()) {
            pending_.remove(0, used); // still unfinished, and this read is all taken
            bytes = {};
        } else {
            bytes = bytes.sliced(used - held);
            pending_.clear();
        }
    }
    if (!bytes.isEmpty()) {
        const qsizetype used = appendValidUtf8(buffer_, bytes);
        if (used < bytes.size()) {
            pending_ = bytes.sliced(used).toByteArray();
        }
    }
    if (buffer_.size() > kBacklogLimit) {
        drainTo(kBacklogLimit);
    }
    if (buffer_.size() > kSizeLimit - 1) {
        flush();
    } else if (!buffer_.isEmpty()) {
        scheduleFlush();
    }
}

void TerminalOutputBatcher::drainTo(qsizetype limit)
{
    if (buffer_.size() > limit) {
        // Taken out first: what the sink's callbacks add meanwhile goes after the rest.
        const QByteArray oldest = buffer_.first(buffer_.size() - limit);
        buffer_.remove(0, oldest.size());
        sink_(oldest, Clock::time_point::max());
    }
}

void TerminalOutputBatcher::addText(const QString& text)
{
    if (disposed_ || text.isEmpty()) {
        return;
    }
    buffer_ += text.toUtf8();
    scheduleFlush();
}

void TerminalOutputBatcher::flush()
{
    write(Clock::now() + kWriteBudget);
}

void TerminalOutputBatcher::write(Clock::time_point deadline)
{
    timer_.stop();
    if (buffer_.isEmpty()) {
        return;
    }
    QByteArray bytes = std::exchange(buffer_, QByteArray());
    const qsizetype taken = sink_(bytes, deadline);
    if (taken < bytes.size()) {
        // The rest, with what arrived meanwhile, on the next turn: input and painting first.
        bytes.remove(0, taken);
        bytes.append(buffer_);
        buffer_ = std::move(bytes);
        timer_.start(0);
        return;
    }
    if (buffer_.isEmpty()) {
        // Nothing was added while the sink ran: the next batch reuses this storage.
        bytes.resize(0);
        buffer_ = std::move(bytes);
    }
}

void TerminalOutputBatcher::dispose()
{
    if (disposed_) {
        return;
    }
    write(Clock::time_point::max());
    disposed_ = true;
    timer_.stop();
    pending_.clear();
}

void TerminalOutputBatcher::scheduleFlush()
{
    if (!timer_.isActive()) {
        timer_.start(kFlushDelayMs);
    }
}

} // namespace qm
