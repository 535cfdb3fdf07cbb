#pragma once

// Small pieces shared by the kit's controls: the catalogue lookup, text painting and the window
// overlay that modal routes and toasts live in.

#include "l10n/generated/app_localizations.h"
#include "ui/theme/tokens.h"

#include <QWidget>

class QLabel;

namespace qm {

// The catalogue of the scope above `context`; outside any scope (a control shown before the root
// installs one) the ambient catalogue, so that a control never fails while drawing.
const AppLocalizations& kitL10n(const QObject* context);

// Width of `text` in `style`, rounded up.
int textWidth(const QmTextStyle& style, const QString& text);

// One line of text in `rect`, cut with an ellipsis when it does not fit.
void paintElidedText(QPainter& painter, const QRectF& rect, const QmTextStyle& style,
                     const QColor& color, const QString& text, Qt::Alignment alignment);

// One line of text in a text style, cut with an ellipsis when narrower than the text.
class QmElidedLabel : public QWidget {
    Q_OBJECT
public:
    QmElidedLabel(const QString& text, const QmTextStyle& style, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setTextStyle(const QmTextStyle& style);
    QString text() const { return text_; }
    QmTextStyle textStyle() const { return style_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QmTextStyle style_;
};

// Text that wraps over at most `maxLines` lines, the last one cut with an ellipsis.
class QmClampedLabel : public QWidget {
    Q_OBJECT
public:
    QmClampedLabel(const QString& text, const QmTextStyle& style, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The lines drawn at `width`, the last one elided when the text is longer.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QmTextStyle style_;
    int maxLines_;
};

// A label that wraps its text, in a text style.
QLabel* makeWrappedLabel(const QString& text, const QmTextStyle& style, QWidget* parent = nullptr);

// A layer that covers its whole window and follows its size: the parent of modal routes and
// toasts. Created on top of everything the window shows.
class QmOverlayLayer : public QWidget {
    Q_OBJECT
public:
    explicit QmOverlayLayer(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Places the layer's content for the current size.
    virtual void layoutLayer() {}
};

} // namespace qm
