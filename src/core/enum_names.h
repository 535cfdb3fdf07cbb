/*
 * Converts enum members to their stored names and back by a linear search of the constexpr array
 * that `QM_ENUM_NAMES` attaches to the enum. Both directions read that same array, and the first
 * matching entry wins.
 */
#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <utility>

namespace qm {

// Enumerations stored by member name. Specialise `EnumNames<E>` with a static `entries` array of
// {member, "name"} pairs in declaration order.
template <typename E>
struct EnumNames;

template <typename E>
constexpr std::string_view enumName(E value)
{
    for (const auto& [member, name] : EnumNames<E>::entries) {
        if (member == value) {
            return name;
        }
    }
    // Reached when the table has no entry for the value, for instance after a member was added to
    // the enum alone; callers then get an empty name.
    return {};
}

template <typename E>
QString enumNameQ(E value)
{
    const auto name = enumName(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

template <typename E>
constexpr std::optional<E> enumFromName(std::string_view name)
{
    for (const auto& [member, n] : EnumNames<E>::entries) {
        if (n == name) {
            return member;
        }
    }
    return std::nullopt;
}

template <typename E>
std::optional<E> enumFromName(const QString& name)
{
    const QByteArray latin = name.toUtf8();
    return enumFromName<E>(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
}

} // namespace qm

// Use it at global scope: a `qm` template cannot be specialised inside an unrelated namespace.
#define QM_ENUM_NAMES(E, ...)                                                      \
    template <>                                                                    \
    struct qm::EnumNames<E> {                                                      \
        static constexpr std::pair<E, std::string_view> entries[] = {__VA_ARGS__}; \
    }
