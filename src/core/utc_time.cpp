/*
 * Converts between UTC time points in microseconds, millisecond counts and ISO-8601 text.
 * Formatting splits a time into its day and the time within that day. Parsing moves one cursor
 * through the text, checks the fields, builds a wall time and subtracts the zone offset, which is
 * the written one or else the local zone's. Text that breaks the grammar or a field's range gives
 * none, as does a result outside the years 0 to 9999.
 */
#include "core/utc_time.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace qm {

using namespace std::chrono;

UtcTime nowUtc()
{
    return time_point_cast<microseconds>(system_clock::now());
}

UtcTime epochUtc()
{
    return UtcTime{};
}

UtcTime fromMillisSinceEpoch(qint64 ms)
{
    // Saturates instead of overflowing on counts no clock reaches.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000;
    // The clamp has to come before the multiplication: the largest count kept is 9223372036854775
    // ms, and a thousand times that still fits 64 bits.
    return UtcTime{microseconds{std::clamp(ms, -limit, limit) * 1000}};
}

qint64 toMillisSinceEpoch(UtcTime t)
{
    // Rounds toward the past, not toward zero: one microsecond before 1970 gives -1, where a plain
    // duration cast would give 0.
    return floor<milliseconds>(t.time_since_epoch()).count();
}

QString formatIsoUtc(UtcTime t)
{
    // Flooring keeps the time within the day from going negative before 1970: -1 microsecond falls
    // on 1969-12-31 at 23:59:59.999999.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> tod{t - day};
    const auto micros = tod.subseconds().count();
    QString text = QString::asprintf("%04d-%02u-%02uT%02ld:%02ld:%02lld.%03lld", static_cast<int>(ymd.year()),
                                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                     static_cast<long>(tod.hours().count()), static_cast<long>(tod.minutes().count()),
                                     static_cast<long long>(tod.seconds().count()), static_cast<long long>(micros / 1000));
    // 120000 microseconds stop at ".120", while 123456 print as ".123" followed by "456".
    if (micros % 1000 != 0) {
        text += QString::asprintf("%03lld", static_cast<long long>(micros % 1000));
    }
    text += QLatin1Char('Z');
    return text;
}

namespace {

// QChar::isDigit also takes the digits of other scripts, whose code minus '0' is no digit value.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads exactly `count` digits. `pos` and `out` change on success alone, so a failed read leaves
// the cursor where it was.
bool readDigits(QStringView s, qsizetype& pos, int count, int& out)
{
    if (pos + count > s.size()) {
        return false;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s[pos + i];
        if (!isAsciiDigit(c)) {
            return false;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    pos += count;
    out = value;
    return true;
}

} // namespace

std::optional<UtcTime> parseIsoTime(QStringView text)
{
    const QStringView s = text.trimmed();
    qsizetype pos = 0;
    int y = 0, mo = 0, d = 0;
    // Four-digit years only: the writer cannot express expanded years, so reading them would give
    // times that do not survive a round trip.
    if (!readDigits(s, pos, 4, y)) {
        return std::nullopt;
    }
    // Both "2026-03-01" and "20260301" are ISO-8601 dates.
    const bool dashes = pos < s.size() && s[pos] == QLatin1Char('-');
    // The first dash commits the date to the dashed form: "2026-0301" is refused for lack of the
    // second, and "202603-01" because its day would start with a dash.
    if (dashes) {
        ++pos;
    }
    if (!readDigits(s, pos, 2, mo)) {
        return std::nullopt;
    }
    if (dashes) {
        if (pos >= s.size() || s[pos] != QLatin1Char('-')) {
            return std::nullopt;
        }
        ++pos;
    }
    if (!readDigits(s, pos, 2, d)) {
        return std::nullopt;
    }
    // The calendar check of std::chrono knows year 0 (1 BC), which the writer produces and
    // QDate cannot represent.
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }

    int h = 0, mi = 0, sec = 0;
    qint64 micros = 0;
    // Empty means that no zone was written, which leads to local time; "Z" sets it to 0 instead.
    std::optional<int> offsetSeconds;
    if (pos < s.size()) {
        if (s[pos] != QLatin1Char('T') && s[pos] != QLatin1Char('t') && s[pos] != QLatin1Char(' ')) {
            return std::nullopt;
        }
        ++pos;
        if (!readDigits(s, pos, 2, h)) {
            return std::nullopt;
        }
        const bool colons = pos < s.size() && s[pos] == QLatin1Char(':');
        if (colons) {
            ++pos;
        }
        if (!readDigits(s, pos, 2, mi)) {
            return std::nullopt;
        }
        // In the compact form a further digit announces the seconds: "081500Z" has them, while in
        // "0815Z" the "Z" is left for the zone step.
        const bool hasSeconds = colons ? (pos < s.size() && s[pos] == QLatin1Char(':'))
                                       : (pos + 1 < s.size() && isAsciiDigit(s[pos]));
        if (hasSeconds) {
            if (colons) {
                ++pos;
            }
            if (!readDigits(s, pos, 2, sec)) {
                return std::nullopt;
            }
            if (pos < s.size() && (s[pos] == QLatin1Char('.') || s[pos] == QLatin1Char(','))) {
                ++pos;
                int digits = 0;
                // The first fraction digit is worth 100000 microseconds. Digits past the sixth are
                // consumed but dropped, so ".1234567" gives 123456, cut and not rounded.
                qint64 scale = 100000;
                while (pos < s.size() && isAsciiDigit(s[pos])) {
                    if (digits < 6) {
                        micros += (s[pos].unicode() - '0') * scale;
                        scale /= 10;
                    }
                    ++digits;
                    ++pos;
                }
                if (digits == 0) {
                    return std::nullopt;
                }
            }
        }
        // Hour 24 is accepted as the end of the day and rolls over when the hours are added:
        // 2026-03-01T24:00Z is 2026-03-02T00:00Z. A leap second written as 60 is refused.
        if (h > 24 || mi > 59 || sec > 59 || (h == 24 && (mi != 0 || sec != 0 || micros != 0))) {
            return std::nullopt;
        }
        if (pos < s.size()) {
            if (s[pos] == QLatin1Char('Z') || s[pos] == QLatin1Char('z')) {
                offsetSeconds = 0;
                ++pos;
            } else if (s[pos] == QLatin1Char('+') || s[pos] == QLatin1Char('-')) {
                const int sign = s[pos] == QLatin1Char('-') ? -1 : 1;
                ++pos;
                int oh = 0, om = 0;
                if (!readDigits(s, pos, 2, oh)) {
                    return std::nullopt;
                }
                if (pos < s.size() && s[pos] == QLatin1Char(':')) {
                    ++pos;
                }
                // The minutes may be absent: "+02", "+0200" and "+02:00" all give 7200 seconds.
                if (pos < s.size() && !readDigits(s, pos, 2, om)) {
                    return std::nullopt;
                }
                if (oh > 23 || om > 59) {
                    return std::nullopt;
                }
                offsetSeconds = sign * (oh * 3600 + om * 60);
            } else {
                return std::nullopt;
            }
        }
        // Leftover text after the zone makes the whole input invalid.
        if (pos != s.size()) {
            return std::nullopt;
        }
    }

    const auto dayPoint = sys_days{ymd};
    auto wall = UtcTime{dayPoint} + hours{h} + minutes{mi} + seconds{sec} + microseconds{micros};
    // An offset can carry the time out of the years the writer can write.
    const auto writable = [](UtcTime t) -> std::optional<UtcTime> {
        // 9999-12-31T23:30-01:00 would land in the year 10000 and so gives none.
        const year y{year_month_day{floor<days>(t)}.year()};
        if (y < year{0} || y > year{9999}) {
            return std::nullopt;
        }
        return t;
    };
    if (offsetSeconds) {
        // The offset is how far the wall clock is ahead of UTC, hence the subtraction: 08:15+02:00
        // is 06:15 UTC.
        return writable(wall - seconds{*offsetSeconds});
    }
    // No offset: the wall time is local. Ask Qt for the local zone's offset at that moment.
    // QDate counts 1 BC as year -1.
    const QDateTime local(QDate(y == 0 ? -1 : y, mo, d), QTime(0, 0), Qt::LocalTime);
    const QDateTime atTime = local.addSecs(static_cast<qint64>(h) * 3600 + mi * 60 + sec);
    const int offset = atTime.offsetFromUtc();
    return writable(wall - seconds{offset});
}

} // namespace qm
