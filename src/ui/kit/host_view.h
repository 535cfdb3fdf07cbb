#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace qm {

// A view that adds one cross-cutting behaviour around its child and shows the child unchanged.
class HostView : public QWidget {
    Q_OBJECT
public:
    HostView(const QString& name, QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

private:
    QPointer<QWidget> child_;
};

} // namespace qm
