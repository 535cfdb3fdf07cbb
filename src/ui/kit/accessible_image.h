#pragma once

class QWidget;

namespace qm {

// Announces a drawn mark (a group's colour dot, a brand or file-kind icon) to assistive
// technology as an image named by its accessible name; without a name it stays hidden.
void markAsAccessibleImage(QWidget* widget);

} // namespace qm
