#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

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

} // namespace qm
