#pragma once

// Small pieces shared by the kit's controls: the catalogue lookup, text painting and the window
// overlay that modal routes and toasts live in.

#include "l10n/generated/app_localizations.h"
#include "ui/kit/tokens.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

namespace qm {

struct Qm;

// A text style picked from the tokens of the theme that applies where the text is shown, so that a
// label built before it joins its window still draws in that window's theme.
using QmStyleRole = std::function<QmTextStyle(const Qm&)>;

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
    QmElidedLabel(const QString& text, QmStyleRole role, QWidget* parent = nullptr);

    void setText(const QString& text);
    // A fixed style keeps its colours through a theme change; a role is resolved at each paint.
    void setTextStyle(const QmTextStyle& style);
    void setTextRole(QmStyleRole role);
    QString text() const { return text_; }
    QmTextStyle textStyle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QmTextStyle style_;
    QmStyleRole role_;
};

// Text that wraps over at most `maxLines` lines, the last one cut with an ellipsis.
class QmClampedLabel : public QWidget {
    Q_OBJECT
public:
    QmClampedLabel(const QString& text, QmStyleRole role, int maxLines, QWidget* parent = nullptr);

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
    QmTextStyle style() const;

    QString text_;
    QmStyleRole role_;
    int maxLines_;
};

// A label that wraps its text, in a text style.
QLabel* makeWrappedLabel(const QString& text, const QmTextStyle& style, QWidget* parent = nullptr);

// A wrapping label whose style follows the theme where it is shown.
class QmWrappedLabel : public QLabel {
    Q_OBJECT
public:
    QmWrappedLabel(const QString& text, QmStyleRole role, QWidget* parent = nullptr);

    // Applies the role's font and colour for the theme that applies here now.
    void restyle();

protected:
    bool event(QEvent* event) override;

private:
    QmStyleRole role_;
};

// Read-only text the user can select and copy, wrapped at word boundaries or, for a token without
// spaces (a fingerprint, a key), anywhere: it never asks for more width than it is given. Its
// height follows its width; its style follows the theme where it is shown.
class QmSelectableText : public QPlainTextEdit {
    Q_OBJECT
public:
    QmSelectableText(const QString& text, QmStyleRole role, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void restyle();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QmStyleRole role_;
};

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
