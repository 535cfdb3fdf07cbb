#pragma once

#include <QWidget>

namespace qm {

// The small badge that shows the terminal font size while the user zooms ("14 pt"). It lets
// pointer events through; the zooming view places it and feeds it the effective size.
class TerminalFontSizeIndicator : public QWidget {
public:
    explicit TerminalFontSizeIndicator(QWidget* parent = nullptr);

    void setFontSize(double size);
    double fontSize() const { return size_; }
    // The shown text, with the decimal separator of the formatting locale.
    QString text() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont textFont() const;
    double size_ = 13.0;
};

} // namespace qm
