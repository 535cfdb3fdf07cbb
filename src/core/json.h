#pragma once

// The one JSON type of the program: insertion-ordered, because several stored formats fix their
// key order, with conversions for Qt's text and byte types.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace qm {

using Json = nlohmann::ordered_json;

// Every JSON text read by the program comes through these, which refuse nesting deeper than 256
// levels (in time linear in the text).
// Parses UTF-8 JSON text; throws Json::parse_error on bad input, Json::out_of_range when nested
// too deeply.
Json parseJson(const QByteArray& utf8);
// Parses UTF-8 JSON text; none on bad input.
std::optional<Json> tryParseJson(const QByteArray& utf8);
// The same over raw bytes (for text held in secret buffers, which must not be copied around).
std::optional<Json> tryParseJson(const char* begin, const char* end);
// Serialises to UTF-8. `indent` < 0 writes compact text.
QByteArray dumpJson(const Json& value, int indent = -1);

inline QString jsonString(const Json& value)
{
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace qm

namespace nlohmann {

template <>
struct adl_serializer<QString> {
    static void to_json(ordered_json& j, const QString& s) { j = s.toStdString(); }
    static void to_json(json& j, const QString& s) { j = s.toStdString(); }
    template <typename BasicJson>
    static void from_json(const BasicJson& j, QString& s)
    {
        s = QString::fromStdString(j.template get<std::string>());
    }
};

template <>
struct adl_serializer<QByteArray> {
    static void to_json(ordered_json& j, const QByteArray& b) { j = b.toStdString(); }
    static void to_json(json& j, const QByteArray& b) { j = b.toStdString(); }
    template <typename BasicJson>
    static void from_json(const BasicJson& j, QByteArray& b)
    {
        b = QByteArray::fromStdString(j.template get<std::string>());
    }
};

template <>
struct adl_serializer<QStringList> {
    static void to_json(ordered_json& j, const QStringList& list)
    {
        j = ordered_json::array();
        for (const auto& s : list) {
            j.push_back(s.toStdString());
        }
    }
    template <typename BasicJson>
    static void from_json(const BasicJson& j, QStringList& list)
    {
        list.clear();
        for (const auto& e : j) {
            list.push_back(QString::fromStdString(e.template get<std::string>()));
        }
    }
};

} // namespace nlohmann
