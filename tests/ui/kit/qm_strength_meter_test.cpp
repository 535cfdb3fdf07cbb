/*
 * Checks the password estimate as plain functions, then the meter widget that shows it. The first
 * test runs a table through the bit count and the grade; the second sets a password and reads the
 * bars, the label, the accessible texts and one painted pixel.
 */
#include "ui/kit/qm_strength_meter.h"

#include "ui/kit/kit_fixture.h"

#include <QAccessible>

namespace qm {
namespace {

class StrengthMeterTest : public test::KitTest {};

TEST(PasswordStrength, EstimatesByLengthClassesRunsAndSequences)
{
    struct Case {
        QString password;
        double bits;
        PasswordStrength expected;
    };
    // Twelve times "a" gives 12 * log2(26) = 56.4, times 0.7 for the run: 39.5. "Password1234"
    // gives 12 * log2(62) = 71.4, halved once: 35.7.
    const Case cases[] = {
        {QString(12, u'a'), 39.5, PasswordStrength::weak},           // a run of three cuts by 0.7
        {QStringLiteral("aB3$eF7&iJ1"), 71.4, PasswordStrength::good},  // four classes, eleven long
        {QStringLiteral("xPassword1234"), 35.7 * 13 / 12, PasswordStrength::weak},
        {QStringLiteral("Password1234"), 35.7, PasswordStrength::weak},  // two sequences, one cut
        {QStringLiteral("8051739260481357"), 75.2, PasswordStrength::good},
        {QStringLiteral("aB3$eF7&iJ1kL"), 84.4, PasswordStrength::strong},
        {QStringLiteral("aB3$eF7&iJ111"), 59.1, PasswordStrength::fair},
        {QStringLiteral("MotDePasse!x"), 0, PasswordStrength::weak},
        {QString(), 0, PasswordStrength::weak},
    };
    for (const Case& c : cases) {
        // A 0 in the table means that the bits are not compared; those rows check the grade alone.
        if (c.bits > 0) {
            EXPECT_NEAR(strengthBits(c.password), c.bits, 0.1) << c.password.toStdString();
        }
        EXPECT_EQ(estimateStrength(c.password), c.expected) << c.password.toStdString();
    }
}

TEST_F(StrengthMeterTest, FillsBarsAndAnnouncesTheStrength)
{
    QmStrengthMeter meter(QString(), window.get());
    meter.resize(300, 20);
    meter.show();
    EXPECT_EQ(meter.filled(), 0);
    EXPECT_TRUE(meter.shownLabel().isEmpty());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&meter);
    // An empty password shows no label, yet a screen reader still hears "Weak".
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Weak"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("0/4"));
    meter.setPassword(QStringLiteral("aB3$eF7&iJ1kL"));
    EXPECT_EQ(meter.filled(), 4);
    EXPECT_EQ(meter.shownLabel(), QStringLiteral("Strong"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("4/4"));
    const QImage image = meter.grab().toImage();
    // The bars get (300 - 76) / 4 = 56 each. With gaps of 4 the fourth starts at 180, so the pixel
    // read is at 208, its middle.
    const qreal barW = (300 - 12 - 52 - 12) / 4.0;
    EXPECT_EQ(image.pixelColor(static_cast<int>(3 * (barW + 4) + barW / 2), 10).rgb(), tokens().colors.ink.rgb());
}

} // namespace
} // namespace qm
