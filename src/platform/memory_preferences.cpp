#include "platform/memory_preferences.h"

#include "platform/platform_errors.h"

namespace qm {

std::optional<PrefValue> MemoryPreferences::value(const QString& key) const
{
    const auto it = values_.constFind(key);
    if (it == values_.cend()) {
        return std::nullopt;
    }
    return *it;
}

QStringList MemoryPreferences::keys() const
{
    return values_.keys();
}

void MemoryPreferences::setValue(const QString& key, const PrefValue& value)
{
    auto next = values_;
    next.insert(key, value);
    persist(next);
    values_ = std::move(next);
}

void MemoryPreferences::remove(const QString& key)
{
    if (!values_.contains(key)) {
        return;
    }
    auto next = values_;
    next.remove(key);
    persist(next);
    values_ = std::move(next);
}

void MemoryPreferences::persist(const QMap<QString, PrefValue>&)
{
    if (writeFailCode_) {
        throw PreferencesException(*writeFailCode_, QStringLiteral("preferences refuse writes"));
    }
}

} // namespace qm
