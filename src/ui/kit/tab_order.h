#pragma once

#include <QList>

class QWidget;

namespace qm {

// Widgets built after the rest of their window join its focus chain at the end, so Tab reaches
// them last. This puts `controls` (each with its focusable insides, in order) right after the
// last focusable widget that comes before `anchor` in the chain: where they stand on screen.
void placeInTabOrder(QWidget* anchor, const QList<QWidget*>& controls);

} // namespace qm
