#pragma once

// Checks for screenshot tests: that what a screenshot is meant to show is on screen whole (shown,
// inside its parent, its text neither cut nor elided) and drawn in the theme's colours, sampled
// from the grabbed image.

#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QWidget>

namespace qm::test {

inline QString describe(const QWidget* widget)
{
    if (widget == nullptr) {
        return QStringLiteral("(none)");
    }
    const QString name = widget->objectName().isEmpty() ? widget->accessibleName() : widget->objectName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

inline QString describe(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// `widget`'s rectangle in `ancestor`'s coordinates.
inline QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Shown (as far as `ancestor`), not empty, and its whole rectangle inside `ancestor`'s.
inline ::testing::AssertionResult fullyInside(const QWidget* widget, const QWidget* ancestor)
{
    if (widget == nullptr || ancestor == nullptr) {
        return ::testing::AssertionFailure() << "no widget";
    }
    if (widget != ancestor && !ancestor->isAncestorOf(widget)) {
        return ::testing::AssertionFailure() << qPrintable(describe(widget)) << " is not inside "
                                             << qPrintable(describe(ancestor));
    }
    if (!widget->isVisibleTo(ancestor) || !ancestor->isVisible()) {
        return ::testing::AssertionFailure() << qPrintable(describe(widget)) << " is hidden";
    }
    const QRect r = rectIn(widget, ancestor);
    if (r.isEmpty()) {
        return ::testing::AssertionFailure() << qPrintable(describe(widget)) << " is empty " << qPrintable(describe(r));
    }
    if (!ancestor->rect().contains(r)) {
        return ::testing::AssertionFailure() << qPrintable(describe(widget)) << " at " << qPrintable(describe(r))
                                             << " reaches out of " << qPrintable(describe(ancestor)) << " "
                                             << qPrintable(describe(ancestor->rect()));
    }
    return ::testing::AssertionSuccess();
}

// A plain label shows its whole text: one line no wider than its contents, or wrapped lines that
// its height holds.
inline ::testing::AssertionResult textFits(const QLabel* label)
{
    const QRect inner = label->contentsRect();
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height()) {
            return ::testing::AssertionFailure() << "\"" << qPrintable(label->text()) << "\" needs " << needed
                                                 << " px of height, has " << label->height();
        }
        return ::testing::AssertionSuccess();
    }
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (needed > inner.width()) {
        return ::testing::AssertionFailure() << "\"" << qPrintable(label->text()) << "\" needs " << needed
                                             << " px, has " << inner.width();
    }
    return ::testing::AssertionSuccess();
}

// A one-line kit label shows its text without the ellipsis.
inline ::testing::AssertionResult textFits(const QmElidedLabel* label)
{
    const int needed = textWidth(label->textStyle(), label->text());
    if (needed > label->contentsRect().width()) {
        return ::testing::AssertionFailure() << "\"" << qPrintable(label->text()) << "\" needs " << needed
                                             << " px, has " << label->contentsRect().width();
    }
    return ::testing::AssertionSuccess();
}

// A text button is as wide as its label needs (else the label is elided).
inline ::testing::AssertionResult textFits(const QmButton* button)
{
    const int needed = button->sizeHint().width();
    if (needed > button->width()) {
        return ::testing::AssertionFailure() << "\"" << qPrintable(button->shownText()) << "\" needs " << needed
                                             << " px, has " << button->width();
    }
    return ::testing::AssertionSuccess();
}

// Lines drawn for `text` by a label that wraps and clamps: all of it, none cut with an ellipsis.
inline ::testing::AssertionResult linesShowAll(const QString& text, const QStringList& lines)
{
    const QChar ellipsis(0x2026);
    if (!text.isEmpty() && lines.isEmpty()) {
        return ::testing::AssertionFailure() << "\"" << qPrintable(text) << "\" shows no line";
    }
    if (!lines.isEmpty() && lines.last().endsWith(ellipsis) && !text.trimmed().endsWith(ellipsis)) {
        return ::testing::AssertionFailure() << "\"" << qPrintable(text) << "\" is cut to \""
                                             << qPrintable(lines.join(QLatin1Char('|'))) << "\"";
    }
    return ::testing::AssertionSuccess();
}

// Runs pending paints, grabs `window` and writes the image to `file` for review by eye; the image
// is what the checks sample.
inline QImage grabTo(QWidget* window, const QString& file)
{
    QCoreApplication::processEvents();
    const QImage image = window->grab().toImage();
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return image;
}

// The colour of `image` (a grab of `grabbed`) at `point` of `widget`.
inline QColor colourAt(const QImage& image, const QWidget* widget, QPoint point, const QWidget* grabbed)
{
    const QPoint at = widget->mapTo(grabbed, point) * image.devicePixelRatio();
    return image.pixelColor(at);
}

inline QColor colourAt(const QImage& image, QPoint point)
{
    return image.pixelColor(point * image.devicePixelRatio());
}

// Equal within `tolerance` on each channel: blending over a background rounds.
inline ::testing::AssertionResult sameColour(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    const bool close = std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance && std::abs(actual.blue() - expected.blue()) <= tolerance;
    if (!close) {
        return ::testing::AssertionFailure() << qPrintable(actual.name()) << " is not " << qPrintable(expected.name());
    }
    return ::testing::AssertionSuccess();
}

// Some pixel of `rect` (in the image's coordinates) is `colour` laid over `background` with at least
// `coverage`: an icon or mark drawn in that colour, whose thin strokes are smoothed into the
// background.
inline ::testing::AssertionResult drawsColour(const QImage& image, const QRect& rect, const QColor& colour,
                                              const QColor& background, double coverage = 0.5)
{
    const QRect area = QRect(rect.topLeft() * image.devicePixelRatio(), rect.size() * image.devicePixelRatio())
                           .intersected(image.rect());
    const int fg[] = {colour.red(), colour.green(), colour.blue()};
    const int bg[] = {background.red(), background.green(), background.blue()};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int px[] = {pixel.red(), pixel.green(), pixel.blue()};
            // The share of `colour` each channel shows; a blend shows the same share in all of them.
            double low = 1.0;
            double high = 0.0;
            bool blend = true;
            for (int i = 0; i < 3; ++i) {
                const int span = fg[i] - bg[i];
                if (std::abs(span) < 24) {
                    blend = blend && std::abs(px[i] - bg[i]) <= std::abs(span) + 3;
                    continue;
                }
                const double share = double(px[i] - bg[i]) / span;
                low = std::min(low, share);
                high = std::max(high, share);
            }
            if (blend && low >= coverage && high <= 1.05 && high - low <= 0.1) {
                return ::testing::AssertionSuccess();
            }
        }
    }
    return ::testing::AssertionFailure() << "no pixel of " << qPrintable(colour.name()) << " over "
                                         << qPrintable(background.name()) << " in " << qPrintable(describe(rect));
}

} // namespace qm::test
