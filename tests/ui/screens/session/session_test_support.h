#pragma once

// Small pieces the session screen tests share.

#include "platform/memory_preferences.h"
#include "terminal/vterm_terminal_model.h"
#include "ui/state/local_prefs.h"
#include "ui/state/settings_controller.h"

#include <memory>

namespace qm::test {

// Device preferences kept in `memory`, in place of the stored ones.
inline providers::Override memoryLocalPrefs(std::shared_ptr<MemoryPreferences> memory)
{
    return localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(std::make_shared<SharedPrefsLocalPrefs>(
        [memory = std::move(memory)] { return std::static_pointer_cast<KeyValuePreferences>(memory); })));
}

// True when a row of the model's visible screen reads `text`, blanks around it aside.
inline bool screenRowReads(const TerminalModel& model, const QString& text)
{
    for (int row = 0; row < model.rows(); ++row) {
        if (model.lineText(model.scrollbackCount() + row).trimmed() == text) {
            return true;
        }
    }
    return false;
}

} // namespace qm::test
