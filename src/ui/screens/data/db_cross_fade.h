#pragma once

// A cross-fade of a widget whose content changes in place: a picture of what it showed fades out
// over it while the new content fades in, over the given time with an ease-out curve; at once
// under reduced motion. The picture ("data-fade-out") takes no pointer events.

#include <QPixmap>

class QWidget;

namespace qm {

// What `target` shows now, to fade out once it has changed; none where nothing would fade (hidden,
// or reduced motion).
QPixmap dbFadeSnapshot(QWidget* target, int ms);
// Fades `before` out over `target` while `target` fades in; nothing for an empty picture. A fade
// still running over `target` ends at once.
void dbCrossFadeFrom(QWidget* target, const QPixmap& before, int ms);

} // namespace qm
