#include "platform/key_value_preferences.h"

namespace qm {
namespace {

template <typename T>
std::optional<T> typed(const std::optional<PrefValue>& v)
{
    if (v && std::holds_alternative<T>(*v)) {
        return std::get<T>(*v);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> KeyValuePreferences::string(const QString& key) const
{
    return typed<QString>(value(key));
}

std::optional<bool> KeyValuePreferences::boolean(const QString& key) const
{
    return typed<bool>(value(key));
}

} // namespace qm
