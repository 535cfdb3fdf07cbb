/*
 * Estimates how strong a password is and shows the result as four bars and a word. Length and
 * character variety give a bit count, repeats and common sequences reduce it, and fixed thresholds
 * turn it into a level. The meter stores only the password and works out bars and texts from it on
 * demand, so setPassword() needs just a refresh.
 */
#include "ui/kit/qm_strength_meter.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QPainter>

#include <cmath>

namespace qm {

double strengthBits(const QString& password)
{
    // Needed before the logarithm below: an empty password has no classes, and 0 times log2(0) is
    // not a number.
    if (password.isEmpty()) {
        return 0;
    }
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    bool run = false;
    for (qsizetype i = 0; i < password.size(); ++i) {
        const QChar c = password.at(i);
        if (c >= u'a' && c <= u'z') {
            lower = true;
        } else if (c >= u'A' && c <= u'Z') {
            upper = true;
        } else if (c >= u'0' && c <= u'9') {
            digit = true;
        } else {
            // Whatever is outside the ASCII letters and digits lands here, including spaces and
            // accented letters.
            other = true;
        }
        // Looks for three equal characters in a row; "aa" passes, "aaa" does not.
        if (i >= 2 && password.at(i - 1) == c && password.at(i - 2) == c) {
            run = true;
        }
    }
    const int classes = int(lower) + int(upper) + int(digit) + int(other);
    // Indexed by how many classes occur, not by which ones: eight lower-case letters count as 8 *
    // log2(26), about 37.6 bits.
    static constexpr int pools[] = {0, 26, 36, 62, 90};
    double bits = static_cast<double>(password.size()) * std::log2(pools[classes]);
    if (run) {
        bits *= 0.7;
    }
    static const QStringList sequences{QStringLiteral("0123"), QStringLiteral("1234"), QStringLiteral("2345"),
                                       QStringLiteral("3456"), QStringLiteral("4567"), QStringLiteral("5678"),
                                       QStringLiteral("6789"), QStringLiteral("abcd"), QStringLiteral("qwer"),
                                       QStringLiteral("azer"), QStringLiteral("password"), QStringLiteral("motdepasse")};
    const QString folded = password.toLower();
    // The penalty applies once, however many sequences match, and multiplies with the one for
    // repeats. "Password" has two classes, about 41.4 bits, and drops to 20.7.
    if (std::any_of(sequences.begin(), sequences.end(), [&](const QString& s) { return folded.contains(s); })) {
        bits *= 0.5;
    }
    return bits;
}

// Each threshold belongs to the higher level, so exactly 40 bits is fair. Ten characters from
// three classes give about 59.5 and stay fair; eleven reach 65.5 and are good.
PasswordStrength estimateStrength(const QString& password)
{
    const double bits = strengthBits(password);
    if (bits < 40) {
        return PasswordStrength::weak;
    }
    if (bits < 60) {
        return PasswordStrength::fair;
    }
    if (bits < 80) {
        return PasswordStrength::good;
    }
    return PasswordStrength::strong;
}

namespace {

QString strengthName(const AppLocalizations& l, PasswordStrength s)
{
    switch (s) {
    case PasswordStrength::weak:
        return l.vaultStrengthWeak();
    case PasswordStrength::fair:
        return l.vaultStrengthFair();
    case PasswordStrength::good:
        return l.vaultStrengthGood();
    case PasswordStrength::strong:
        return l.vaultStrengthStrong();
    }
    return l.vaultStrengthWeak();
}

} // namespace

QmStrengthMeter::QmStrengthMeter(const QString& password, QWidget* parent) : QWidget(parent), password_(password)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

void QmStrengthMeter::setPassword(const QString& password)
{
    password_ = password;
    refresh();
}

int QmStrengthMeter::filled() const
{
    // Adding 1 turns the level into a bar count, which needs the levels numbered upwards from 0
    // for weak. An empty password fills no bar.
    return password_.isEmpty() ? 0 : static_cast<int>(estimateStrength(password_)) + 1;
}

QString QmStrengthMeter::shownLabel() const
{
    // With no password nothing is painted, while announcedLabel() still yields the weak name for
    // the accessible name.
    return password_.isEmpty() ? QString() : announcedLabel();
}

QString QmStrengthMeter::announcedLabel() const
{
    return strengthName(kitL10n(this), estimateStrength(password_));
}

void QmStrengthMeter::refresh()
{
    // Told only when it changes: Qt sends an event for every call, and this runs on every key.
    const QString name = announcedLabel();
    if (accessibleName() != name) {
        setAccessibleName(name);
    }
    const QString description = QStringLiteral("%1/4").arg(filled());
    if (accessibleDescription() != description) {
        setAccessibleDescription(description);
    }
    update();
}

QSize QmStrengthMeter::sizeHint() const
{
    const QmTextStyle style = qm(this).type.smallMuted();
    return {240, static_cast<int>(std::ceil(style.lineHeightPx()))};
}

void QmStrengthMeter::paintEvent(QPaintEvent*)
{
    const Qm t = qm(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal barsWidth = std::max(0, width() - 12 - labelWidth);
    // Three gaps of 4 separate the bars: 132 pixels give bars of 30, starting at 0, 34, 68 and
    // 102. Too little room gives width 0, not a negative one.
    const qreal barW = std::max<qreal>(0, (barsWidth - 3 * 4) / 4);
    const qreal y = (height() - 3) / 2.0;
    const int n = filled();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i < n ? t.colors.ink : t.colors.line);
        p.drawRoundedRect(QRectF(i * (barW + 4), y, barW, 3), 2, 2);
    }
    const QmTextStyle style = t.type.smallMuted();
    paintElidedText(p, QRectF(width() - labelWidth, 0, labelWidth, height()), style, style.color, shownLabel(),
                    Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace qm
