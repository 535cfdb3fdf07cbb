#pragma once

#include "platform/file_drop.h"

#include <QPointer>
#include <QWidget>

namespace qm {

// Files dragged from the desktop onto a widget (normally the main window). Drags that carry no
// local file are left to the widget.
class WidgetFileDropSource : public FileDropSource {
    Q_OBJECT
public:
    explicit WidgetFileDropSource(QWidget* target, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> target_;
    bool dragging_ = false;
};

} // namespace qm
