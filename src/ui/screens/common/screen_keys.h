#pragma once

// The keys of a screen: which key events are meant for it, and its actions bound to the keys of
// the keymap.

#include <QKeyEvent>

#include "ui/state/keymap.h"

#include <functional>
#include <utility>
#include <vector>

class QEvent;
class QObject;
class QWidget;

namespace qm {

// The key event when it is a press or a shortcut override meant for `screen` (sent to it, or to
// its focus when that is inside it) while the screen shows; else none.
QKeyEvent* screenKeyEvent(QWidget* screen, QObject* watched, QEvent* event);

// True when the event is one of the keys bound to the screen's intents, so that the screen takes
// its shortcut override as well; `act` runs on the press alone.
using ScreenKeys = std::function<bool(QKeyEvent*)>;

template <typename Intent>
ScreenKeys screenKeys(const Keymap& keymap, const std::vector<std::pair<AppAction, Intent>>& table, bool apple,
                      std::function<void(Intent)> act)
{
    return [map = keymap.intents(table, apple), apple, act = std::move(act)](QKeyEvent* event) {
        const auto combo = KeyCombo::fromEvent(*event);
        if (!combo) {
            return false;
        }
        const Intent* intent = map.find(combo->activator(apple));
        if (intent == nullptr) {
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            act(*intent);
        }
        return true;
    };
}

} // namespace qm
