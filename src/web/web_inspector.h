#pragma once

// The application side of the page agent: makes sure the agent is in the page, sends it commands
// through the page controller and turns its JSON answers into records. Nothing here fails loudly:
// a page without a view, a failed evaluation or an odd answer gives an empty result, and the views
// show their empty states.

#include "core/observable.h"
#include "web/inspector_records.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace qm {

class WebPage;

enum class DropPlace { before, after, inside };

class WebInspector {
public:
    // Between the two "indexedDb" requests: the page lists its databases asynchronously.
    static constexpr int indexedDbPauseMs = 120;

    explicit WebInspector(WebPage& page);
    WebInspector(const WebInspector&) = delete;
    WebInspector& operator=(const WebInspector&) = delete;

    Observable<std::optional<ElementDetails>> details;
    Observable<std::optional<QString>> selectedId;
    Observable<bool> outlines{false};
    Observable<bool> paintBlocks{false};
    Observable<bool> rulers{false};
    Observable<bool> measuring{false};
    Observable<bool> layoutOverlay{false};
    Observable<int> revision{0};

    bool installed() const { return installed_; }

    // The decoded answer; null for no page, a failure, or an answer of null, "" or "null".
    QCoro::Task<QJsonValue> call(QString command, QJsonObject args = {});

    QCoro::Task<std::optional<ElementDetails>> select(std::optional<QString> id);
    QCoro::Task<> refresh();
    void dispose();

    QCoro::Task<> setOutlines(bool on);
    QCoro::Task<> setPaintBlocks(bool on);
    QCoro::Task<> setRulers(bool on);
    QCoro::Task<> setMeasuring(bool on);
    QCoro::Task<> setLayoutOverlay(bool on);

    QCoro::Task<std::vector<DomNode>> children(std::optional<QString> id);
    QCoro::Task<QStringList> pathTo(QString id);
    QCoro::Task<std::vector<SearchHit>> search(QString query);
    QCoro::Task<QJsonValue> highlight(std::optional<QString> id);
    QCoro::Task<QJsonValue> scrollTo(QString id);
    QCoro::Task<bool> move(QString id, QString targetId, DropPlace place);
    QCoro::Task<> remove(QString id);
    QCoro::Task<> setHidden(QString id, bool on);
    QCoro::Task<std::optional<QString>> duplicate(QString id);
    QCoro::Task<> setAttribute(QString id, QString name, QString value);
    QCoro::Task<> removeAttribute(QString id, QString name);
    QCoro::Task<> setText(QString id, QString text);
    QCoro::Task<> setOuterHtml(QString id, QString html);
    // The whole outer HTML and text, which the details cut short.
    QCoro::Task<std::optional<QString>> fullHtml(QString id);
    QCoro::Task<std::optional<QString>> fullText(QString id);
    QCoro::Task<> setPseudo(QString id, QString state, bool on);
    QCoro::Task<> setInlineStyle(QString id, QString name, QString value);
    QCoro::Task<> setRuleProperty(CssRule rule, QString name, QString value, bool important = false);
    QCoro::Task<> toggleRuleProperty(CssRule rule, CssDeclaration declaration, bool on);
    QCoro::Task<> setVariable(QString name, QString value, std::optional<QString> id = std::nullopt);
    QCoro::Task<std::vector<CssVariable>> allVariables();
    QCoro::Task<std::vector<FontInfo>> fonts();
    QCoro::Task<std::vector<PageAnimation>> animations();
    // `name` is the row's animation name: with an index, the page acts only when they still match.
    QCoro::Task<QJsonValue> animationControl(QString action, std::optional<int> i, std::optional<double> value,
                                             std::optional<QString> name = std::nullopt);
    QCoro::Task<std::optional<PerfReport>> performance();
    QCoro::Task<QMap<QString, qint64>> resourceSizes();
    QCoro::Task<QMap<QString, qint64>> indexedDatabases();
    QCoro::Task<QJsonValue> deleteIndexedDatabase(QString name);

    // The script that sends `request`; the JSON text is itself a JavaScript object expression.
    static QString callScript(const QString& command, const QJsonObject& args);
    // An answer of the agent as JSON; none for nothing, "" or "null". Throws when it does not decode.
    static QJsonValue decodeAnswer(const std::optional<QString>& answer);

private:
    QCoro::Task<> ensureInstalled();
    QCoro::Task<> send(QString command, QJsonObject args);
    QCoro::Task<std::optional<QString>> textOf(QString command, QString id);
    // A structural change: the command, a new revision, then the selection read again.
    QCoro::Task<> edit(QString command, QJsonObject args);

    WebPage& page_;
    bool installed_ = false;
    bool disposed_ = false;
};

} // namespace qm
