#pragma once

// Key combinations of the shortcut actions: the built-in defaults, the user's choices on this
// device (stored in the device settings under each action's id), their text form, labels, the
// platform-resolved activators that screens bind, and conflicts between actions.

#include "providers/provider.h"
#include "ui/state/app_action.h"
#include "ui/state/device_settings.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;

namespace qm {

// A logical key: printable keys carry the code point of their lower-case character, other keys a
// fixed id above 32 bits.
struct LogicalKey {
    quint64 id = 0;
    // The key's display label: the character of a printable key, a name ("Enter") for the others.
    QString label;

    bool operator==(const LogicalKey& other) const { return id == other.id; }

    // The known key with that id: a named key, or a printable character.
    static std::optional<LogicalKey> fromId(quint64 id);
    // The key that types `c`, lower-cased.
    static LogicalKey printable(char32_t c);
};

namespace keys {
inline constexpr quint64 tab = 0x100000009;
inline constexpr quint64 enter = 0x10000000d;
inline constexpr quint64 escape = 0x10000001b;
inline constexpr quint64 f5 = 0x100000805;
inline constexpr quint64 f12 = 0x10000080c;
inline constexpr quint64 numpadEnter = 0x20000020d;
inline constexpr quint64 numpadAdd = 0x20000022b;
inline constexpr quint64 numpadSubtract = 0x20000022d;
inline constexpr quint64 numpad0 = 0x200000230;
} // namespace keys

// The platform-resolved form of a combination.
struct KeyActivator {
    quint64 key = 0;
    bool meta = false;
    bool control = false;
    bool shift = false;
    bool alt = false;

    bool operator==(const KeyActivator&) const = default;
    auto operator<=>(const KeyActivator&) const = default;
};

struct KeyCombo {
    LogicalKey key;
    // The platform's command modifier: Meta on Apple platforms, Control elsewhere.
    bool primary = false;
    bool meta = false;
    bool control = false;
    bool shift = false;
    bool alt = false;

    // Modifier tokens in the order primary, meta, control, alt, shift, then the key token.
    QString encode() const;
    static std::optional<KeyCombo> decode(const QString& text);
    // None for a lone modifier key. A recorded combination names control or meta, never primary.
    static std::optional<KeyCombo> fromEvent(const QKeyEvent& event);
    KeyActivator activator(bool isApple) const;
    bool sameAs(const KeyCombo& other, bool isApple) const { return activator(isApple) == other.activator(isApple); }
    QStringList labelKeys(bool isApple) const;
    QString label(bool isApple) const { return labelKeys(isApple).join(QLatin1Char(' ')); }

    // Equal when the text forms are.
    bool operator==(const KeyCombo& other) const { return encode() == other.encode(); }
};

inline size_t qHash(const KeyCombo& combo, size_t seed = 0)
{
    return qHash(combo.encode(), seed);
}

// The built-in combination of an action, and the ones that also trigger it while not overridden.
KeyCombo appActionDefault(AppAction action);
std::vector<KeyCombo> appActionAlternatives(AppAction action);

// Activators in the order they were first bound; a later binding of the same activator replaces
// the value and keeps the position.
template <typename T>
class ActivatorMap {
public:
    void insert(const KeyActivator& activator, T value)
    {
        for (auto& entry : entries_) {
            if (entry.first == activator) {
                entry.second = std::move(value);
                return;
            }
        }
        entries_.emplace_back(activator, std::move(value));
    }
    const T* find(const KeyActivator& activator) const
    {
        for (const auto& entry : entries_) {
            if (entry.first == activator) {
                return &entry.second;
            }
        }
        return nullptr;
    }
    const std::vector<std::pair<KeyActivator, T>>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<KeyActivator, T>> entries_;
};

class Keymap {
public:
    // Every action with its default, then the device's overrides (action id -> text; the empty text
    // is "no key"; an undecodable text keeps the default but still counts as overridden).
    static Keymap from(const ShortcutOverrides& overrides);

    std::optional<KeyCombo> of(AppAction action) const { return combos_.at(action); }
    bool isOverridden(AppAction action) const { return overridden_.contains(action); }
    std::vector<KeyActivator> activatorsOf(AppAction action, bool isApple) const;
    std::vector<AppAction> conflictsOf(AppAction action, bool isApple) const;

    // Overridden actions are bound after the others, so a user's choice beats a default on the
    // same keys; among equals the later table entry wins.
    template <typename T>
    ActivatorMap<T> resolve(const std::vector<std::pair<AppAction, T>>& table, bool isApple) const
    {
        ActivatorMap<T> map;
        for (const bool overriddenPass : {false, true}) {
            for (const auto& [action, value] : table) {
                if (isOverridden(action) != overriddenPass) {
                    continue;
                }
                for (const auto& activator : activatorsOf(action, isApple)) {
                    map.insert(activator, value);
                }
            }
        }
        return map;
    }
    template <typename Callback>
    ActivatorMap<Callback> bindings(const std::vector<std::pair<AppAction, Callback>>& table, bool isApple) const
    {
        return resolve(table, isApple);
    }
    template <typename Intent>
    ActivatorMap<Intent> intents(const std::vector<std::pair<AppAction, Intent>>& table, bool isApple) const
    {
        return resolve(table, isApple);
    }

    const std::map<AppAction, std::optional<KeyCombo>>& combos() const { return combos_; }
    bool operator==(const Keymap&) const = default;

private:
    std::map<AppAction, std::optional<KeyCombo>> combos_;
    std::set<AppAction> overridden_;
};

// Rebuilt only when the device's shortcut overrides change.
extern const providers::Provider<Keymap> keymapProvider;

// The label of the action's effective combination on this platform; the empty text without one.
QString keymapLabel(providers::Ref& ref, AppAction action);

} // namespace qm
