/*
 * Turns times, sizes, numbers, names and codes into the text that screens show, and reads typed
 * endpoints and search queries back in. Date routines go through `dateOr` or `localeForm`, which
 * ask ICU for the locale's own pattern; when there is no default locale or ICU fails, a fixed
 * day/month form built from Qt values is used instead. Both routes start from `localOf`, so they
 * agree on the zone offset. Numbers take the same care in `formatDecimal`, which `humanSize`
 * relies on. Catalogue labels are chosen by table or switch, and no call depends on an earlier
 * one.
 */
#include "ui/kit/format.h"

#include "l10n/app_locales.h"

#include <QDateTime>
#include <QRegularExpression>

#include <unicode/decimfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <chrono>
#include <memory>

namespace qm {

namespace {

// Both sides store UTF-16, so the units are copied without conversion. The length is passed
// because ICU does not promise a terminating null in this buffer.
QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::Locale icuLocale(const QString& name)
{
    return icu::Locale(name.toLatin1().constData());
}

QDateTime localOf(UtcTime time, ShownClock clock = ShownClock::local)
{
    const qint64 ms = toMillisSinceEpoch(time);
    return clock == ShownClock::utc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

// Pads to at least two digits and never cuts: 7 gives "07", while 123 stays "123".
QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The locale form of `skeleton`, or none when there is no default locale or ICU fails.
std::optional<QString> localeForm(UtcTime time, const char16_t* skeleton, ShownClock clock = ShownClock::local)
{
    const QString name = defaultFormattingLocale();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(name);
    // The generator picks the field order and separators the locale prefers, so a skeleton names
    // only the fields wanted: "Md" may come out day first or month first.
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) {
        return std::nullopt;
    }
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // ICU reads the system zone once per process; the fallback forms follow the C library, which
    // sees a zone change. Both use the offset the C library gives for this instant.
    const int offsetMs = localOf(time, clock).offsetFromUtc() * 1000;
    // The formatter takes ownership of the zone, so it must not be deleted here. A fixed offset is
    // enough because the formatter lives for this one instant; reused for another time, it would
    // miss a daylight saving change.
    format.adoptTimeZone(new icu::SimpleTimeZone(offsetMs, icu::UnicodeString(u"local")));
    icu::UnicodeString out;
    format.format(static_cast<UDate>(toMillisSinceEpoch(time)), out, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return fromIcu(out);
}

// The caller has already built `fallback`, so it must have used the same `clock` as the one passed
// here; otherwise the shown zone would depend on whether ICU succeeded.
QString dateOr(UtcTime time, const char16_t* skeleton, const QString& fallback, ShownClock clock = ShownClock::local)
{
    return localeForm(time, skeleton, clock).value_or(fallback);
}

// An explicitly empty locale also ends up as "en"; the default formatting locale is consulted only
// when no locale is given.
QString formattingLocaleOr(const std::optional<QString>& locale)
{
    QString name = locale.value_or(defaultFormattingLocale());
    return name.isEmpty() ? QStringLiteral("en") : name;
}

} // namespace

QString shortDateTime(UtcTime time)
{
    const QDateTime t = localOf(time);
    const auto day = localeForm(time, u"Md");
    const auto clock = localeForm(time, u"Hm");
    // Both halves must come from ICU, or neither is used, so a locale date is never joined to a
    // fallback time. The fallback for 5 March at 09:07 is "05/03 09:07".
    if (day && clock) {
        return *day + QLatin1Char(' ') + *clock;
    }
    return two(t.date().day()) + QLatin1Char('/') + two(t.date().month()) + QLatin1Char(' ') + two(t.time().hour())
         + QLatin1Char(':') + two(t.time().minute());
}

QString shortDate(UtcTime time, ShownClock clock)
{
    const QDate d = localOf(time, clock).date();
    return dateOr(time, u"yMd", two(d.day()) + QLatin1Char('/') + two(d.month()) + QLatin1Char('/') + QString::number(d.year()),
                  clock);
}

QString shortDayMonth(UtcTime time, ShownClock clock)
{
    const QDate d = localOf(time, clock).date();
    return dateOr(time, u"Md", two(d.day()) + QLatin1Char('/') + two(d.month()), clock);
}

QString hourMinuteOf(UtcTime time)
{
    const QTime t = localOf(time).time();
    return dateOr(time, u"Hm", two(t.hour()) + QLatin1Char(':') + two(t.minute()));
}

QString timeOfDay(UtcTime time, ShownClock clock)
{
    const QTime t = localOf(time, clock).time();
    return dateOr(time, u"Hms", two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') + two(t.second()), clock);
}

QString relativeTime(const AppLocalizations& l10n, std::optional<UtcTime> time, UtcTime now)
{
    if (!time) {
        return l10n.never();
    }
    // The divisions below drop the remainder, so ages round down: 90 minutes gives 90 minutes, 1
    // hour and 0 days, and reads as 1 hour. A future time gives a negative or zero minute count
    // and is caught by the first test.
    const qint64 micros = (now - *time).count();
    const qint64 minutes = micros / 60'000'000LL;
    const qint64 hours = micros / 3'600'000'000LL;
    const qint64 days = micros / 86'400'000'000LL;
    if (minutes < 1) {
        return l10n.now();
    }
    if (hours < 1) {
        return l10n.minutesAgo(minutes);
    }
    // Days are tested before hours because `hours` is the total age, not the rest after whole
    // days: at 49 hours it is 49 while `days` is 2.
    if (days > 0) {
        return l10n.daysAgo(days);
    }
    return l10n.hoursAgo(hours);
}

// Small values keep one decimal and larger ones drop it: 1,536 bytes read as 1.5 KB and 10,240 as
// 10 KB. Gigabytes keep one digit more, and as the last unit they also take everything above:
// 2,048 GB stays in gigabytes.
QString humanSize(qint64 bytes)
{
    const auto l10n = ambientL10n();
    if (bytes < 1024) {
        return l10n->i18nSizeBytes(QString::number(bytes));
    }
    // The unit is chosen before rounding: 1,048,575 bytes read as 1024 KB.
    const double kb = static_cast<double>(bytes) / 1024.0;
    if (kb < 1024) {
        return l10n->i18nSizeKilobytes(formatDecimal(kb, kb < 10 ? 1 : 0));
    }
    const double mb = kb / 1024.0;
    if (mb < 1024) {
        return l10n->i18nSizeMegabytes(formatDecimal(mb, mb < 10 ? 1 : 0));
    }
    const double gb = mb / 1024.0;
    return l10n->i18nSizeGigabytes(formatDecimal(gb, gb < 10 ? 2 : 1));
}

// Digits are fixed, so 3 with two digits gives 3.00 in the locale's own notation. Ties round away
// from zero, where ICU's default would go to the even neighbour: 2.5 with no digits gives 3, not
// 2. If ICU fails, the result is a plain number with a point.
QString formatDecimal(double value, int digits, std::optional<QString> locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto formatter = icu::number::NumberFormatter::withLocale(icuLocale(formattingLocaleOr(locale)))
                               .precision(icu::number::Precision::fixedFraction(digits))
                               .roundingMode(UNUM_ROUND_HALFUP)
                               .grouping(UNUM_GROUPING_OFF);
    // ICU calls do nothing once `status` holds a failure, so a single check after the whole chain
    // is enough.
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) {
        return QString::number(value, 'f', digits);
    }
    return fromIcu(text);
}

QString decimalSeparatorFor(const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icuLocale(locale), status);
    if (U_FAILURE(status)) {
        return QStringLiteral(".");
    }
    return fromIcu(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

// A run of separators counts as one, and parts after the second are ignored: "web--prod-01" gives
// "wp". A name that is empty or made only of separators has no parts and gives "?".
QString initials(const QString& name)
{
    static const QRegularExpression separators(QStringLiteral("[-_. ]+"));
    const QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return QStringLiteral("?");
    }
    QString out;
    if (parts.size() == 1) {
        out = parts.front().left(2);
    } else {
        out = parts[0].left(1) + parts[1].left(1);
    }
    return out.toLower();
}

// Without a user the address stands alone, with no "@" before it.
QString endpointOf(const HostItem& host, const IdentityItem* identity)
{
    const std::optional<QString> user = identity ? std::optional<QString>(identity->username) : host.username;
    const QString address = host.address + (host.port == 22 ? QString() : QLatin1Char(':') + QString::number(host.port));
    return user ? *user + QLatin1Char('@') + address : address;
}

std::optional<DirectEndpoint> parseDirectEndpoint(const QString& text)
{
    // The host group is lazy so that a trailing ":2222" goes to the port group instead of being
    // swallowed by the host, whose character set also allows ":" and digits. "root@[::1]:2222"
    // gives host "[::1]" and port 2222.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([A-Za-z0-9._-]+)@([A-Za-z0-9.\\-:\\[\\]]+?)(?::(\\d{1,5}))?\\s*$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    DirectEndpoint endpoint;
    endpoint.user = match.captured(1);
    endpoint.host = match.captured(2);
    // An unbracketed IPv6 address ("fe80::1") is one host: reading its last group as a port would
    // connect somewhere else entirely. Brackets are how a port is given with such an address.
    const QString whole = text.trimmed().mid(endpoint.user.size() + 1);
    if (!whole.contains(QLatin1Char('[')) && whole.count(QLatin1Char(':')) >= 2) {
        endpoint.host = whole;
        return endpoint;
    }
    if (match.hasCaptured(3)) {
        const int port = match.captured(3).toInt();
        if (port < 1 || port > 65535) {
            return std::nullopt;
        }
        endpoint.port = port;
    }
    return endpoint;
}

// A substring match scores near 1000, less for a longer text or a later position: "db" in "my-db"
// gives 1000 + 2 - 5 - 6 = 991. Otherwise the characters are matched greedily from the left, and
// scattered matches score far lower. An empty query matches everything with 0.
std::optional<int> fuzzyScore(const QString& query, const QString& text)
{
    const QString q = query.toLower();
    const QString t = text.toLower();
    if (q.isEmpty()) {
        return 0;
    }
    const auto index = t.indexOf(q);
    if (index >= 0) {
        return static_cast<int>(1000 + q.size() - t.size() - 2 * index);
    }
    int score = 0;
    qsizetype next = 0;
    // Starts at -2 so that a match on the very first character is not counted as following an
    // earlier one; -1 would give it the bonus.
    qsizetype last = -2;
    for (qsizetype i = 0; i < t.size() && next < q.size(); ++i) {
        if (t[i] == q[next]) {
            // A character right after the previous match earns 8, any other 3. "web1" in "web-01"
            // gives 3 + 8 + 8 + 3 = 22, less 6 / 4 = 1 for the length, so 21.
            score += (i == last + 1) ? 8 : 3;
            last = i;
            ++next;
        }
    }
    if (next < q.size()) {
        return std::nullopt;
    }
    return static_cast<int>(score - t.size() / 4);
}

QString logEventLabel(const AppLocalizations& l10n, const QString& code)
{
    using Label = QString (AppLocalizations::*)() const;
    // The table holds member pointers rather than texts, so it can be static and still answer in
    // the language of whichever catalogue is passed in.
    static const std::pair<const char*, Label> labels[] = {
        {"connected", &AppLocalizations::logConnected},
        {"reconnected", &AppLocalizations::logReconnected},
        {"disconnected", &AppLocalizations::logDisconnected},
        {"failed", &AppLocalizations::logFailed},
        {"host_key_added", &AppLocalizations::logHostKeyAdded},
        {"host_key_blocked", &AppLocalizations::logHostKeyBlocked},
        {"link_created", &AppLocalizations::logLinkCreated},
        {"link_revoked", &AppLocalizations::logLinkRevoked},
        {"link_failed", &AppLocalizations::logLinkFailed},
        {"attempt_failed", &AppLocalizations::logAttemptFailed},
        {"waiting_network", &AppLocalizations::logWaitingNetwork},
        {"resumed", &AppLocalizations::logResumed},
        {"path_forced", &AppLocalizations::logPathForced},
        {"mcp_command", &AppLocalizations::logMcpCommand},
    };
    for (const auto& [name, label] : labels) {
        if (code == QLatin1String(name)) {
            return (l10n.*label)();
        }
    }
    return code;
}

QString themeLabel(const AppLocalizations& l10n, const QString& themeId)
{
    using Label = QString (AppLocalizations::*)() const;
    static const std::pair<const char*, Label> labels[] = {
        {"graphite", &AppLocalizations::themeGraphite}, {"papier", &AppLocalizations::themePapier},
        {"minuit", &AppLocalizations::themeMinuit},     {"fjord", &AppLocalizations::themeFjord},
        {"orchidee", &AppLocalizations::themeOrchidee}, {"sable", &AppLocalizations::themeSable},
        {"brume", &AppLocalizations::themeBrume},       {"sepia", &AppLocalizations::themeSepia},
        {"polaire", &AppLocalizations::themePolaire},   {"lagune", &AppLocalizations::themeLagune},
        {"ardoise", &AppLocalizations::themeArdoise},   {"foret", &AppLocalizations::themeForet},
        {"basalte", &AppLocalizations::themeBasalte},   {"encre", &AppLocalizations::themeEncre},
        {"aurore", &AppLocalizations::themeAurore},
    };
    for (const auto& [id, label] : labels) {
        if (themeId == QLatin1String(id)) {
            return (l10n.*label)();
        }
    }
    // Every id without a row gets the system theme's label, so a new theme needs a row above to be
    // shown under its own name.
    return l10n.settingsThemeSystem();
}

QString forwardKindLabel(const AppLocalizations& l10n, PortForwardKind kind)
{
    switch (kind) {
    case PortForwardKind::local: return l10n.kindLocal();
    case PortForwardKind::remote: return l10n.kindRemote();
    case PortForwardKind::dynamic: return l10n.kindDynamic();
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets the
    // compiler warn when a new kind has no label.
    return {};
}

QString activePersistenceLabel(const AppLocalizations& l10n, ActivePersistence persistence)
{
    switch (persistence) {
    case ActivePersistence::unknown: return l10n.sessionPersistenceUnknown();
    case ActivePersistence::tmux: return l10n.sessionPersistenceTmux();
    case ActivePersistence::screen: return l10n.sessionPersistenceScreen();
    case ActivePersistence::none: return l10n.sessionPersistenceNone();
    }
    return {};
}

QString languageName(const AppLocalizations& l10n, const DetectedLanguage& language)
{
    return language.isPlainText() ? l10n.editorPlainText() : language.name;
}

} // namespace qm
