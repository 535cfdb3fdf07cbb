#pragma once

#include "ui/kit/app_themes.h"
#include "ui/kit/qm_icons.h"

#include <QWidget>

#include <functional>

namespace qm {

// The colour an icon takes from the theme where it is shown, read at paint time so that a theme
// switch recolours it.
using QmTint = std::function<QColor(const QmColors&)>;

// The tint of one colour of the theme.
QmTint qmTint(QColor QmColors::*role);

// One icon, `side` pixels square, filling the view in its tint (the ink when none).
class QmIconView : public QWidget {
public:
    QmIconView(QmIcon icon, int side, QWidget* parent = nullptr, QmTint tint = {});

    void setIcon(QmIcon icon);
    void setTint(QmTint tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QmIcon icon_;
    QmTint tint_;
};

} // namespace qm
