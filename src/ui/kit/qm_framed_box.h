#pragma once

#include <QWidget>

namespace qm {

// A surface-filled box with a one-pixel border and rounded corners, around what it holds.
class QmFramedBox : public QWidget {
    Q_OBJECT
public:
    explicit QmFramedBox(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace qm
