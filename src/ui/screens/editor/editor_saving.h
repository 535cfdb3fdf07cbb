#pragma once

// Saving the editor's tabs: over a tab's own file, as another name, a draft to a place picked for
// it, and the choice when the file changed on the host meanwhile.

#include <QObject>

#include "ui/screens/editor/editor_screen_parts.h"

#include <optional>

namespace qm {

class EditorSaving final : public QObject {
    Q_OBJECT
public:
    EditorSaving(EditorScreenParts parts, QObject* parent);

    // `force` writes over a file that changed on the host since it was read.
    QCoro::Task<> save(EditorTabPtr tab, bool force = false);
    QCoro::Task<> saveAs(EditorTabPtr tab);
    QCoro::Task<> saveDraft(EditorTabPtr tab);
    QCoro::Task<> resolveConflict(EditorTabPtr tab);

Q_SIGNALS:
    // A file was written at `path` that the explorer may not show yet.
    void savedTo(const QString& path);

private:
    QCoro::Task<bool> confirmOverwrite(QString path);
    QCoro::Task<std::optional<QString>> askFileName(QString initial);
    void toast(const QString& text);

    EditorScreenParts parts_;
};

} // namespace qm
