/*
 * Visibility changes before closeRequested is emitted, so directly connected slots see the result.
 */
#include "platform/window_manager.h"

namespace qm {

void FakeWindowManager::pressClose()
{
    if (!preventClose) {
        visible = false;
    }
    Q_EMIT closeRequested();
}

} // namespace qm
