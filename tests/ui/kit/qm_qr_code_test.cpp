/*
 * Shows QR codes as widgets and checks them from outside: one test hands a grabbed image to the
 * zbarimg program and compares the text read back, the others look at the module matrix,
 * accessibility data and single pixels. Sizes follow from one relation, box width divided by
 * module count plus eight, since four empty modules border the symbol on either side.
 */
#include "ui/kit/qm_qr_code.h"

#include "ui/kit/kit_fixture.h"

#include <QAccessible>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace qm {
namespace {

class QrCodeTest : public test::KitTest {
protected:
    // What a real QR decoder reads from `image`.
    static QString decode(const QImage& image)
    {
        // The directory and the saved image go away when this object leaves scope, so the
        // decoder's output is read before the return.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("code.png"));
        EXPECT_TRUE(image.save(file));
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        EXPECT_TRUE(zbar.waitForFinished(10000));
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }
};

TEST_F(QrCodeTest, DecodesBackToItsTextDarkOnLightInEveryTheme)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        GTEST_SKIP() << "zbarimg is missing: run scripts/setup";
    }
    const QString uri = QStringLiteral(
        "otpauth://totp/Quillmere:ada@example.com?secret=JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI&issuer=Quillmere");
    for (const char* id : {"graphite", "papier", "fjord"}) {
        makeWindow(test::kitTheme(id));
        QmQrCode code(uri, QStringLiteral("Scan with your authenticator"), 168, window.get());
        code.show();
        const QmColors c = tokens().colors;
        // In a dark theme ink is the light colour, so it becomes the ground there.
        EXPECT_EQ(code.background(), c.isDark() ? c.ink : c.surface) << id;
        EXPECT_GT(code.background().lightness(), code.foreground().lightness()) << id << ": dark on light";
        const QImage image = code.grab().toImage();
        EXPECT_EQ(image.size(), QSize(168, 168));
        // The quiet zone of four modules is plain ground.
        const qreal m = 168.0 / (code.matrix().count + 8);
        // The middle point is the last pixel column lying wholly left of the symbol, at half
        // height, where a symbol set too far left would show.
        for (const QPoint p : {QPoint(1, 1), QPoint(static_cast<int>(4 * m) - 1, 84), QPoint(166, 166)}) {
            EXPECT_EQ(image.pixelColor(p).rgb(), code.background().rgb()) << id;
        }
        EXPECT_EQ(decode(image), uri) << id;
    }
}

TEST_F(QrCodeTest, EncodesWithErrorCorrectionMInTheSmallestVersion)
{
    const QrMatrix small = encodeQr(QStringLiteral("hello"));
    EXPECT_EQ(small.count, 21) << "version 1";
    // The first two format bits, unmasked (mask 101…), give the level: M is 00.
    EXPECT_TRUE(small.isDark(8, 0));
    // M is 00, and 00 xor the mask's 10 gives 10: the first module dark, the second light.
    EXPECT_FALSE(small.isDark(8, 1));
    QmQrCode code(QStringLiteral("hello"), QStringLiteral("code"), 168, window.get());
    // 21 + 8 = 29 modules share the box, and 168 / 29 is 5.793.
    EXPECT_NEAR(168.0 / (code.matrix().count + 8), 5.79, 0.01);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&code);
    EXPECT_EQ(iface->role(), QAccessible::Graphic);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("code"));
}

TEST_F(QrCodeTest, TooLongDataLeavesABlankBox)
{
    // Lower-case letters need byte mode, and 8000 bytes exceed even the largest QR version.
    QmQrCode code(QString(8000, u'x'), QStringLiteral("code"), 168, window.get());
    code.show();
    EXPECT_EQ(code.matrix().count, 0);
    EXPECT_EQ(code.size(), QSize(168, 168));
    const QImage image = code.grab().toImage();
    EXPECT_NE(image.pixelColor(84, 84).rgb(), code.background().rgb()) << "no ground drawn";
    EXPECT_EQ(image.pixelColor(84, 84), image.pixelColor(1, 1)) << "nor any module";
}

} // namespace
} // namespace qm
