#pragma once

// What the page agent reports, as immutable records. Each reader takes the agent's JSON and falls
// back to the field's default for a missing or wrongly typed member, so a page cannot make the
// inspector fail by answering oddly.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

using Quad = std::array<double, 4>;

struct BoxModel {
    Quad margin{};
    Quad border{};
    Quad padding{};
    double width = 0;
    double height = 0;
    static std::optional<BoxModel> fromJson(const QJsonValue& json);
    bool operator==(const BoxModel&) const = default;
};

struct CssDeclaration {
    QString name;
    QString value;
    bool important = false;
    bool overridden = false;
    bool disabled = false;
    static CssDeclaration fromJson(const QJsonObject& json);
    bool operator==(const CssDeclaration&) const = default;
};

struct CssRule {
    QString selector;
    QString source;
    std::optional<int> sheet;
    QList<int> path;
    QString media;
    std::vector<CssDeclaration> props;
    bool inline_ = false;
    QString inherited;
    static CssRule fromJson(const QJsonObject& json);
    // "element.style" for the inline rule, else the file name of the source without its query.
    QString shortSource() const;
    bool operator==(const CssRule&) const = default;
};

struct CssVariable {
    QString name;
    QString value;
    QString scope;
    static CssVariable fromJson(const QJsonObject& json);
    bool operator==(const CssVariable&) const = default;
};

struct EventListenerInfo {
    QString type;
    QString source;
    static EventListenerInfo fromJson(const QJsonObject& json);
    bool operator==(const EventListenerInfo&) const = default;
};

struct ElementDetails {
    QString id;
    QString selector;
    QString xpath;
    Quad rect{};
    std::optional<BoxModel> box;
    QMap<QString, QString> computed;
    std::vector<CssRule> rules;
    std::vector<CssVariable> vars;
    std::vector<EventListenerInfo> listeners;
    QMap<QString, QString> a11y;
    QStringList fonts;
    QSet<QString> pseudo;
    QString layout;
    QString html;
    // Also takes the JSON text a pick delivers; text that does not decode yields none.
    static std::optional<ElementDetails> fromJson(const QJsonValue& json);
    static std::optional<ElementDetails> fromJson(const QString& text);
    bool operator==(const ElementDetails&) const = default;
};

struct DomNode {
    QString id;
    QString tag;
    QString type = QStringLiteral("element");
    QList<std::pair<QString, QString>> attrs;
    int children = 0;
    QString text;
    bool hidden = false;
    static std::optional<DomNode> fromJson(const QJsonValue& json);
    bool isElement() const { return type == QLatin1String("element"); }
    bool isText() const { return type == QLatin1String("text"); }
    QString attr(const QString& name) const;
    // div#main.card.wide
    QString label() const;
    bool operator==(const DomNode&) const = default;
};

struct PerfReport {
    QMap<QString, double> timing;
    QMap<QString, double> paints;
    QMap<QString, std::pair<qint64, qint64>> byType; // count, bytes
    qint64 count = 0;
    qint64 bytes = 0;
    qint64 dom = 0;
    std::optional<qint64> memory;
    static std::optional<PerfReport> fromJson(const QJsonValue& json);
    bool operator==(const PerfReport&) const = default;
};

struct PageAnimation {
    int i = 0;
    QString target;
    QString name;
    double duration = 0;
    double currentTime = 0;
    QString playState;
    double rate = 1;
    static std::optional<PageAnimation> fromJson(const QJsonValue& json);
    bool operator==(const PageAnimation&) const = default;
};

struct FontInfo {
    QString family;
    QString style;
    QString weight;
    QString status;
    int uses = 0;
    static FontInfo fromJson(const QJsonObject& json);
    bool operator==(const FontInfo&) const = default;
};

struct SearchHit {
    QString id;
    static SearchHit fromJson(const QJsonObject& json);
    bool operator==(const SearchHit&) const = default;
};

// The records read from the object entries of a JSON list; other entries are passed over.
template <typename T>
std::vector<T> objectsOf(const QJsonValue& list)
{
    std::vector<T> out;
    for (const QJsonValue& e : list.toArray()) {
        if (e.isObject()) {
            out.push_back(T::fromJson(e.toObject()));
        }
    }
    return out;
}

// Any JSON value as text: strings as they are, numbers and flags written out, null as "".
QString jsonValueText(const QJsonValue& value);

} // namespace qm
