/*
 * Defines a typed key-value store and a version of it held in memory. The typed getters are built
 * on the virtual value(), so an implementation supplies only the raw operations.
 */
#pragma once

// PLACEHOLDER: the platform's key-value preferences store, with the interface of the platform
// layer, until that lands. Delete this file then and include "platform/key_value_preferences.h"
// and "platform/memory_preferences.h" instead.

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace qm {

using PrefValue = std::variant<QString, bool, qint64, double>;

class KeyValuePreferences {
public:
    virtual ~KeyValuePreferences() = default;
    virtual std::optional<PrefValue> value(const QString& key) const = 0;
    virtual QStringList keys() const = 0;
    virtual void setValue(const QString& key, const PrefValue& value) = 0;
    virtual void remove(const QString& key) = 0;

    // Never converts: a key holding the boolean true gives nullopt here, just as an absent key
    // does.
    std::optional<QString> string(const QString& key) const
    {
        auto v = value(key);
        if (v && std::holds_alternative<QString>(*v)) {
            return std::get<QString>(*v);
        }
        return std::nullopt;
    }
    std::optional<bool> boolean(const QString& key) const
    {
        auto v = value(key);
        if (v && std::holds_alternative<bool>(*v)) {
            return std::get<bool>(*v);
        }
        return std::nullopt;
    }
};

// Nothing reaches the disk, so the values vanish with the object.
class MemoryPreferences : public KeyValuePreferences {
public:
    std::optional<PrefValue> value(const QString& key) const override
    {
        auto it = values_.find(key);
        // The explicit optional gives both branches a common type; nullopt and a bare PrefValue
        // have none.
        return it == values_.end() ? std::nullopt : std::optional<PrefValue>(*it);
    }
    // QMap is ordered, so the keys come out sorted, not in order of insertion.
    QStringList keys() const override { return values_.keys(); }
    // Replaces an earlier value even when its type differs.
    void setValue(const QString& key, const PrefValue& value) override { values_.insert(key, value); }
    void remove(const QString& key) override { values_.remove(key); }

private:
    QMap<QString, PrefValue> values_;
};

} // namespace qm
