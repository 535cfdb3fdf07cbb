#pragma once

#include <QString>
#include <QWidget>

namespace qm {

// The one transient message channel: one short message near the bottom of the window for four
// seconds. A new message replaces the one on screen at once and restarts the four seconds.
class QmToasts {
public:
    static constexpr int durationMs = 4000;

    // Shows `message` over the window of `context`, above everything open there (dialogs
    // included). Without a window nothing happens and a toast already on screen stays.
    static void show(QWidget* context, const QString& message);
    // Removes the toast on screen, if any.
    static void dismiss();

    // The toast on screen, for tests and screenshots.
    static QWidget* current();
};

} // namespace qm
