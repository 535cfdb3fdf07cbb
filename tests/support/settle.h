#pragma once

#include "support/wait.h"

#include <QAbstractAnimation>
#include <QObject>
#include <QVariantAnimation>

namespace qm::test {

// Whether an animation under `root` is still running; endless ones (a pulsing status dot) never
// settle and are left out.
inline bool animating(const QObject& root)
{
    for (const QVariantAnimation* animation : root.findChildren<QVariantAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() != -1) {
            return true;
        }
    }
    return false;
}

// Runs the event loop until every finite animation under `root` has finished (entrances of
// sheets, pages and menus), then once more so that their last frame is laid out and painted.
inline bool waitForAnimations(const QObject& root, int timeoutMs = 5000)
{
    const bool settled = waitUntil([&] { return !animating(root); }, timeoutMs);
    QCoreApplication::processEvents();
    return settled;
}

} // namespace qm::test
