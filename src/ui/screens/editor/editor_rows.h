#pragma once

#include <QLayout>
#include <QWidget>

namespace qm {

// Empties a list the editor's panels rebuild: its widgets go at once from sight and later from
// memory (a row may be the one whose tap asked for the rebuild).
inline void clearEditorRows(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace qm
