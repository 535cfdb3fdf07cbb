#pragma once

// Text wrapped to a number of lines, the last one cut with an ellipsis.

#include <QStringList>
#include <QWidget>

#include "ui/kit/qm_kit.h"

namespace qm {

// `text` wrapped to `width`, at most `maxLines` lines, the last one cut with an ellipsis.
QStringList clampLines(const QString& text, const QFont& font, int width, int maxLines);

class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, const QmTextStyle& style, int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setTextStyle(const QmTextStyle& style);
    QString text() const { return text_; }
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QmTextStyle style_;
    int maxLines_;
};

} // namespace qm
