#pragma once

#include <QWidget>

#include <memory>
#include <vector>

namespace qm {

// The modules of an encoded QR code: `count` x `count`, row by row, true for dark.
struct QrMatrix {
    int count = 0;
    std::vector<bool> dark;

    bool isDark(int row, int column) const { return dark[static_cast<std::size_t>(row * count + column)]; }
};

// Encodes `data` with error correction M in the smallest version that fits; empty (count 0)
// when it does not fit any version.
QrMatrix encodeQr(const QString& data);

// A text as a QR code, always dark modules on a light ground whatever the theme, with a quiet
// zone of four modules. A text too long to encode leaves the box blank.
class QmQrCode : public QWidget {
    Q_OBJECT
public:
    QmQrCode(const QString& data, const QString& semanticLabel, int size = 168, QWidget* parent = nullptr);

    const QrMatrix& matrix() const { return matrix_; }
    // Ground and module colours under the theme that applies here.
    QColor background() const;
    QColor foreground() const;

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QrMatrix matrix_;
    int size_;
};

} // namespace qm
