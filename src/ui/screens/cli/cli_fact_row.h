#pragma once

// One fact of a CLI machine: a muted label in a fixed column left of a selectable value, or above
// it when the room is narrow.

#include <QWidget>

class QBoxLayout;
class QLabel;

namespace qm {

class CliFactRow : public QWidget {
    Q_OBJECT
public:
    CliFactRow(const QString& label, const QString& value, bool mono, int labelWidth, QWidget* parent = nullptr);

    void setWide(bool wide);
    QString value() const;

private:
    QBoxLayout* layout_;
    QLabel* label_;
    QLabel* value_;
    int labelWidth_;
};

} // namespace qm
