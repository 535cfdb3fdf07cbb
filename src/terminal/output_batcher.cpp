#include "terminal/output_batcher.h"

#include "terminal/terminal_model.h"

#include <utility>

namespace qm {

namespace {

// The number of bytes at the end that start a UTF-8 sequence still missing bytes (0 to 3).
qsizetype incompleteTail(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype i = 1; i <= 3 && i <= n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[n - i]);
        if ((b & 0xC0) == 0x80) {
            continue; // a continuation byte: look further back for its lead byte
        }
        if (b < 0xC0 || b >= 0xF8) {
            return 0;
        }
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        return length > i ? i : 0;
    }
    return 0;
}

} // namespace

TerminalOutputBatcher::TerminalOutputBatcher(TerminalModel& terminal)
    : TerminalOutputBatcher([&terminal](const QString& text) { terminal.write(text); })
{
}

TerminalOutputBatcher::TerminalOutputBatcher(std::function<void(const QString&)> sink) : sink_(std::move(sink))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kFlushDelayMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

TerminalOutputBatcher::~TerminalOutputBatcher() = default;

void TerminalOutputBatcher::add(QByteArrayView bytes)
{
    if (disposed_ || bytes.isEmpty()) {
        return;
    }
    QByteArray joined;
    if (!pending_.isEmpty()) {
        joined = std::exchange(pending_, QByteArray());
        joined.append(bytes);
        bytes = joined;
    }
    const qsizetype keep = incompleteTail(bytes);
    const QByteArrayView complete = bytes.first(bytes.size() - keep);
    // Decode straight into the buffer's spare room.
    const qsizetype used = buffer_.size();
    buffer_.resize(used + decoder_.requiredSpace(complete.size()));
    QChar* end = decoder_.appendToBuffer(buffer_.data() + used, complete);
    buffer_.truncate(end - buffer_.constData());
    if (keep > 0) {
        pending_ = bytes.last(keep).toByteArray();
    }
    if (buffer_.size() > kSizeLimit - 1) {
        flush();
    } else {
        scheduleFlush();
    }
}

void TerminalOutputBatcher::addText(const QString& text)
{
    if (disposed_ || text.isEmpty()) {
        return;
    }
    buffer_ += text;
    scheduleFlush();
}

void TerminalOutputBatcher::flush()
{
    timer_.stop();
    if (buffer_.isEmpty()) {
        return;
    }
    const QString text = std::exchange(buffer_, QString());
    sink_(text);
}

void TerminalOutputBatcher::dispose()
{
    if (disposed_) {
        return;
    }
    flush();
    disposed_ = true;
    timer_.stop();
    pending_.clear();
}

void TerminalOutputBatcher::scheduleFlush()
{
    if (!timer_.isActive()) {
        timer_.start();
    }
}

} // namespace qm
