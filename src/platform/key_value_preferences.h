#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace qm {

// One stored preference: text, switch, whole number or decimal number.
using PrefValue = std::variant<QString, bool, qint64, double>;

// The platform's per-user key-value preferences store. Values keep their type, survive restarts
// and are read back as written. Reads never fail; writes fail with `PreferencesException` and then
// leave the store as it was.
class KeyValuePreferences {
public:
    virtual ~KeyValuePreferences() = default;

    virtual std::optional<PrefValue> value(const QString& key) const = 0;
    // Every stored key, sorted.
    virtual QStringList keys() const = 0;
    virtual void setValue(const QString& key, const PrefValue& value) = 0;
    // Removing a missing key is not an error.
    virtual void remove(const QString& key) = 0;

    // Typed reads: none when the key is missing or holds another type.
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
};

// The application's keys in that store start with this.
inline constexpr const char* appPrefsPrefix = "qm.";

// Opens the platform's shared preferences store; throws when it cannot be opened.
using PreferencesOpener = std::function<std::shared_ptr<KeyValuePreferences>()>;

// Entries to write, in order; the empty text removes a key.
using PrefEntries = std::vector<std::pair<QString, QString>>;

// Reads the texts stored under `prefix` + each of `keys`. A value of another type is skipped for
// that key only. Never fails: a store that cannot be opened reads as empty.
QMap<QString, QString> readPrefixedTexts(const PreferencesOpener& open, const QString& prefix, const QStringList& keys);
// Stores each non-empty text under `prefix` + its key and removes each key given the empty text,
// in order. Never throws: a failing write ends the walk, the entries before it stay written, the
// failure's text is returned (none when everything was written) and the listeners of
// `onPrefsWriteFailed` (platform/prefs_write_failures.h) hear of it.
std::optional<QString> writePrefixedTexts(const PreferencesOpener& open, const QString& prefix,
                                          const PrefEntries& entries);

} // namespace qm
