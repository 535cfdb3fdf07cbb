/*
 * Tests the SVG path parser and the brand marks drawn from such path data. Parser results are
 * compared element by element with paths built through QPainterPath's own calls, while the shape
 * of an arc is judged by its bounding box because its curves are approximations. Bad input must
 * raise SvgPathFormatError with a message, the source and, where there is one, an offset; random
 * strings may either parse or raise it. The last tests check that the marks fit their box and are
 * painted centred.
 */
#include "ui/kit/brand_marks.h"
#include "ui/kit/svg_path_data.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>
#include <functional>

namespace qm {
namespace {

// A different element count ends this helper only; the calling test goes on with its next case.
// Without that stop, elementAt would be asked for elements the shorter path lacks.
void expectSamePath(const QPainterPath& actual, const QPainterPath& expected, const char* data)
{
    ASSERT_EQ(actual.elementCount(), expected.elementCount()) << data;
    for (int i = 0; i < actual.elementCount(); ++i) {
        const QPainterPath::Element a = actual.elementAt(i);
        const QPainterPath::Element e = expected.elementAt(i);
        EXPECT_EQ(a.type, e.type) << data << " element " << i;
        EXPECT_NEAR(a.x, e.x, 1e-6) << data << " element " << i;
        EXPECT_NEAR(a.y, e.y, 1e-6) << data << " element " << i;
    }
}

TEST(SvgPathDataTest, ParsesTheGrammar)
{
    struct Case {
        const char* data;
        std::function<void(QPainterPath&)> build;
    };
    // The smooth commands mirror the last control point about the current point: after C1 1 2 2 3
    // 3 the S curve starts with 2 * 3 - 2 = 4, and after Q1 1 2 0 the T curve bends at (2 * 2 - 1,
    // 0 - 1) = (3, -1). With no curve of that kind just before, the current point itself is used.
    // A zero radius gives a line, and an arc back to its own start adds nothing.
    const Case cases[] = {
        {"M10 10 20 20", [](QPainterPath& p) { p.moveTo(10, 10); p.lineTo(20, 20); }},
        {"m10 10 5 5", [](QPainterPath& p) { p.moveTo(10, 10); p.lineTo(15, 15); }},
        {"M0 0L10-5", [](QPainterPath& p) { p.moveTo(0, 0); p.lineTo(10, -5); }},
        {"M.5.5", [](QPainterPath& p) { p.moveTo(0.5, 0.5); }},
        {"M0 0 1e2 3", [](QPainterPath& p) { p.moveTo(0, 0); p.lineTo(100, 3); }},
        {"M1e-1 2E+1", [](QPainterPath& p) { p.moveTo(0.1, 20); }},
        {"M-1-2+3+4", [](QPainterPath& p) { p.moveTo(-1, -2); p.lineTo(3, 4); }},
        {"M1,2\tL3\n4\rL5 , 6", [](QPainterPath& p) { p.moveTo(1, 2); p.lineTo(3, 4); p.lineTo(5, 6); }},
        {"M0 0 H5 V5 h-2 v-2",
         [](QPainterPath& p) { p.moveTo(0, 0); p.lineTo(5, 0); p.lineTo(5, 5); p.lineTo(3, 5); p.lineTo(3, 3); }},
        {"M0 0 C1 1 2 2 3 3 S5 5 6 6",
         [](QPainterPath& p) { p.moveTo(0, 0); p.cubicTo(1, 1, 2, 2, 3, 3); p.cubicTo(4, 4, 5, 5, 6, 6); }},
        {"M1 1 S5 5 6 6", [](QPainterPath& p) { p.moveTo(1, 1); p.cubicTo(1, 1, 5, 5, 6, 6); }},
        {"M0 0 c1 1 2 2 3 3 s2 2 3 3",
         [](QPainterPath& p) { p.moveTo(0, 0); p.cubicTo(1, 1, 2, 2, 3, 3); p.cubicTo(4, 4, 5, 5, 6, 6); }},
        {"M0 0 C1 1 2 2 3 3 L4 4 S5 5 6 6",  // a line clears the cubic memory
         [](QPainterPath& p) { p.moveTo(0, 0); p.cubicTo(1, 1, 2, 2, 3, 3); p.lineTo(4, 4); p.cubicTo(4, 4, 5, 5, 6, 6); }},
        {"M0 0 Q1 1 2 0 T4 0",
         [](QPainterPath& p) { p.moveTo(0, 0); p.quadTo(1, 1, 2, 0); p.quadTo(3, -1, 4, 0); }},
        {"M0 0 q1 1 2 0 t2 0",
         [](QPainterPath& p) { p.moveTo(0, 0); p.quadTo(1, 1, 2, 0); p.quadTo(3, -1, 4, 0); }},
        {"M0 0 T4 0", [](QPainterPath& p) { p.moveTo(0, 0); p.quadTo(0, 0, 4, 0); }},
        {"M2 2 L5 5 Z l1 1",  // Z returns to the subpath start
         [](QPainterPath& p) { p.moveTo(2, 2); p.lineTo(5, 5); p.closeSubpath(); p.lineTo(3, 3); }},
        {"M0 0 A0 5 0 0 1 10 0", [](QPainterPath& p) { p.moveTo(0, 0); p.lineTo(10, 0); }},
        {"M3 3 A5 5 0 0 1 3 3", [](QPainterPath& p) { p.moveTo(3, 3); }},
        {"", [](QPainterPath&) {}},
        {" \n\t, ", [](QPainterPath&) {}},
    };
    for (const Case& c : cases) {
        QPainterPath expected;
        c.build(expected);
        expectSamePath(SvgPathData::parse(QString::fromLatin1(c.data)), expected, c.data);
    }
}

TEST(SvgPathDataTest, Arcs)
{
    // Flags need no separator after them.
    const QPainterPath joined = SvgPathData::parse(QStringLiteral("M0 0 a1 1 0 01 5 5"));
    const QPainterPath spaced = SvgPathData::parse(QStringLiteral("M0 0 a1 1 0 0 1 5 5"));
    expectSamePath(joined, spaced, "a1 1 0 01 5 5");
    EXPECT_EQ(joined.currentPosition(), QPointF(5, 5));

    // A half circle from (0,0) to (10,0): clockwise on screen passes above, through (5,-5).
    const QRectF cw = SvgPathData::parse(QStringLiteral("M0 0 A5 5 0 0 1 10 0")).boundingRect();
    // boundingRect follows the curve itself, not its control points, so a radius of 5 about (5, 0)
    // gives -5 up to the error of the curves.
    EXPECT_NEAR(cw.top(), -5, 0.05);
    EXPECT_NEAR(cw.bottom(), 0, 0.05);
    const QRectF ccw = SvgPathData::parse(QStringLiteral("M0 0 A5 5 0 0 0 10 0")).boundingRect();
    EXPECT_NEAR(ccw.bottom(), 5, 0.05);

    // The large-arc flag picks the longer way round.
    const QRectF small = SvgPathData::parse(QStringLiteral("M0 0 A10 10 0 0 1 10 0")).boundingRect();
    const QRectF large = SvgPathData::parse(QStringLiteral("M0 0 A10 10 0 1 1 10 0")).boundingRect();
    // Chord and radius are both 10, so the centre lies sqrt(75) = 8.66 from the chord: the short
    // arc is 10 - 8.66 = 1.34 high, the long one 18.66.
    EXPECT_LT(small.height(), 2);
    EXPECT_GT(large.height(), 18);
}

TEST(SvgPathDataTest, ReportsMalformedData)
{
    struct Case {
        const char* data;
        const char* message;
        std::optional<qsizetype> offset;
    };
    // Offsets count characters from 0 and point at the start of the bad token, or at the end of
    // the data when something is missing: M0 0 L has 6 characters and reports 6. An exponent
    // without digits is not part of the number, so M1e fails at the e. Finite numbers can be too
    // large as well: -2e9 is rejected here, whereas the test of vanishing radii has 1e9 accepted.
    const Case cases[] = {
        {"10 10", "path data starts without a command", std::nullopt},
        {"M0 0 Z 5 5", "path data starts without a command", std::nullopt},
        {"M0 0 A5 5 0 2 0 10 10", "invalid arc flag", 12},
        {"M0 0 A5 5 0 1", "invalid arc flag", 13},
        {"M0 0 L", "number expected", 6},
        {"M0 0 L1", "number expected", 7},
        {"M0 0 X1 1", "number expected", 5},
        {"M1e", "number expected", 2},
        {"M-", "invalid number", 1},
        {"M.", "invalid number", 1},
        {"M1 . L", "invalid number", 3},
        {"M1e999 0", "invalid number", 1},
        {"M0 0 L1e10 0", "invalid number", 6},
        {"M0 0 a1 1 0 0 0 -2e9 0", "invalid number", 16},
    };
    for (const Case& c : cases) {
        const QString data = QString::fromLatin1(c.data);
        try {
            SvgPathData::parse(data);
            // Reached only if parse() returned; an exception of another type would leave the test
            // and fail it.
            ADD_FAILURE() << c.data << " parsed";
        } catch (const SvgPathFormatError& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.data;
            EXPECT_EQ(e.source(), data);
            EXPECT_EQ(e.offset(), c.offset) << c.data;
        }
    }
}

// Radii so small that their squares vanish once gave a NaN sweep, converted to a segment count.
TEST(SvgPathDataTest, ArcsWithVanishingRadiiBecomeLines)
{
    for (const char* data : {"M0 0 A1e-300 1e-300 0 0 0 10 10", "M0 0 A1e-200 3 45 1 1 10 10", "M0 0 A1e9 1e-300 0 0 0 1e9 -1e9"}) {
        const QPainterPath path = SvgPathData::parse(QString::fromLatin1(data));
        EXPECT_TRUE(std::isfinite(path.boundingRect().width())) << data;
    }
}

TEST(SvgPathDataTest, ArbitraryInputNeverCrashes)
{
    const QString alphabet = QStringLiteral("MmLlHhVvCcSsQqTtAaZz0123456789.-+eE, \n01xX");
    // The fixed seed makes the same 3000 strings on each run, so a failing one can be reproduced.
    // They are 0 to 39 characters long.
    QRandomGenerator rng(12345);
    for (int i = 0; i < 3000; ++i) {
        QString data;
        const int length = static_cast<int>(rng.bounded(40));
        for (int j = 0; j < length; ++j) {
            data += alphabet[static_cast<qsizetype>(rng.bounded(alphabet.size()))];
        }
        try {
            const QPainterPath path = SvgPathData::parse(data);
            (void)path.boundingRect();
        } catch (const SvgPathFormatError&) {
        }
    }
}

TEST(BrandMarksTest, EveryMarkParsesIntoItsViewBox)
{
    for (const BrandMark mark : {BrandMark::claude, BrandMark::claudeCode, BrandMark::codex,
                                 BrandMark::gemini, BrandMark::github, BrandMark::openai,
                                 BrandMark::zai}) {
        SCOPED_TRACE(static_cast<int>(mark));
        const QPainterPath& path = brandMarkPath(mark);
        EXPECT_EQ(&path, &brandMarkPath(mark));  // parsed once
        EXPECT_EQ(path.fillRule(), brandMarkData(mark).fillType);
        const QRectF bounds = path.boundingRect();
        // An empty path has width 0 and would pass the four edge checks, so this line catches it.
        EXPECT_GT(bounds.width(), 10);
        EXPECT_GE(bounds.left(), -0.5);
        EXPECT_GE(bounds.top(), -0.5);
        EXPECT_LE(bounds.right(), 24.5);
        EXPECT_LE(bounds.bottom(), 24.5);
    }
}

TEST(BrandMarksTest, MarkIsCentredInAWideBox)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the scan below counts whatever is not fully
    // transparent.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintBrandMark(painter, QRectF(0, 0, 40, 20), BrandMark::zai, Qt::black);
    }
    // Start values outside the image: if nothing is painted the difference is -1 - 40 = -41 and
    // the last check fails.
    int minX = 40;
    int maxX = -1;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    }
    // The mark spans 20 x 20, from x = 10 to 30.
    EXPECT_GE(minX, 10);
    EXPECT_LE(maxX, 30);
    EXPECT_GT(maxX - minX, 15);
}

} // namespace
} // namespace qm
