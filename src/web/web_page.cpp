/*
 * Carries out a tab's actions by passing them to the attached controller and publishes the results
 * through observables that views can watch. Navigation calls do nothing while no controller is
 * attached, whereas console, storage and picking work runs as coroutines that wait for the page's
 * answer. Those that touch the page's state afterwards hold a shared pointer to it and test
 * `disposed_` once they resume. The console and resource lists are capped by dropping their oldest
 * entries. `dispose` is final: a later `attach` is ignored.
 */
#include "web/web_page.h"

#include "core/log_categories.h"
#include "web/web_address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <exception>

namespace qm {

namespace {

QString areaName(WebStorageKind kind)
{
    return kind == WebStorageKind::local ? QStringLiteral("localStorage") : QStringLiteral("sessionStorage");
}

// Turns any text into a quoted JavaScript string literal, so keys and values cannot end the
// literal early in the storage scripts. For example a"b becomes ["a\"b"] and, without the
// brackets, "a\"b".
QString jsonText(const QString& text)
{
    // A one-element array keeps the quoting to the JSON writer; the brackets are cut off.
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.mid(1, doc.size() - 2));
}

// Gives storage items as display text: strings unchanged, null as "null", and arrays or objects as
// compact JSON.
QString textOf(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return QString::number(value.toDouble());
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (value.isNull() || value.isUndefined()) {
        return QStringLiteral("null");
    }
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

} // namespace

// `url` is declared before `initialUrl_`, so it copies the parameter before the move empties it.
WebPage::WebPage(QString id, QString initialUrl)
    : url(initialUrl), id_(std::move(id)), initialUrl_(std::move(initialUrl))
{
}

WebPage::~WebPage() = default;

// The inspector keeps a reference to this page and is owned by it, so it cannot outlive the page.
WebInspector& WebPage::inspector()
{
    if (!inspector_) {
        inspector_ = std::make_unique<WebInspector>(*this);
    }
    return *inspector_;
}

void WebPage::attach(std::shared_ptr<PageController> controller)
{
    if (disposed_) {
        return;
    }
    controller_ = std::move(controller);
}

void WebPage::detach(const PageController* controller)
{
    if (controller_.get() == controller) {
        controller_.reset();
    }
}

QString WebPage::displayTitle() const
{
    if (!title.value().isEmpty()) {
        return title.value();
    }
    if (!url.value().isEmpty()) {
        return hostOf(url.value());
    }
    return {};
}

bool WebPage::effectiveDark() const
{
    switch (colorScheme.value()) {
    case WebColorScheme::dark: return true;
    case WebColorScheme::light: return false;
    case WebColorScheme::automatic: break;
    }
    return autoDark.value();
}

// Input that normalizes to nothing leaves the current address and error as they are. Without a
// controller the address is still kept in `initialUrl_`, for the view that is made later.
void WebPage::open(const QString& text)
{
    const QString address = normalizeUrlInput(text);
    if (address.isEmpty()) {
        return;
    }
    url.set(address);
    errorText.set(std::nullopt);
    initialUrl_ = address;
    if (controller_) {
        controller_->loadUrl(address);
    }
}

void WebPage::goBack()
{
    if (controller_) {
        controller_->goBack();
    }
}

void WebPage::goForward()
{
    if (controller_) {
        controller_->goForward();
    }
}

void WebPage::reload()
{
    if (controller_) {
        controller_->reload();
    }
}

void WebPage::stop()
{
    if (controller_) {
        controller_->stopLoading();
    }
}

void WebPage::setColorScheme(WebColorScheme scheme)
{
    // Must be stored first, since `effectiveDark` reads it on the way to the controller.
    colorScheme.set(scheme);
    if (controller_) {
        controller_->setDark(effectiveDark());
    }
}

void WebPage::startPicking()
{
    if (!controller_) {
        return;
    }
    picking.set(true);
    inspector().call(QStringLiteral("pick"), QJsonObject{{QStringLiteral("on"), true}});
}

void WebPage::stopPicking()
{
    picking.set(false);
    // Without this test, `inspector()` could make a new inspector for a page that is already gone.
    if (!disposed_) {
        inspector().call(QStringLiteral("pick"), QJsonObject{{QStringLiteral("on"), false}});
    }
}

QCoro::Task<> WebPage::pickAt(QString path)
{
    auto self = shared_from_this(); // the tab may close while the agent answers
    if (disposed_ || !picking.value() || path.isEmpty()) {
        co_return;
    }
    // Cleared before the first wait, so a second click arriving during the search returns at the
    // test above.
    picking.set(false);
    const std::vector<SearchHit> hits = co_await inspector().search(path);
    // The path has to match exactly one element; with none or several, nothing is picked.
    if (disposed_ || hits.size() != 1) {
        co_return;
    }
    QJsonObject args;
    args.insert(QStringLiteral("id"), hits.front().id);
    const QJsonValue answer = co_await inspector().call(QStringLiteral("select"), args);
    const std::optional<ElementDetails> details = ElementDetails::fromJson(answer);
    if (disposed_ || !details) {
        co_return;
    }
    // `picked` takes the agent's raw answer, while `select` below works from the id parsed out of
    // it.
    picked.set(answer.toObject());
    const std::optional<ElementDetails> selected = co_await inspector().select(details->id);
    Q_UNUSED(selected);
}

QCoro::Task<> WebPage::evaluate(QString source)
{
    auto self = shared_from_this(); // the tab may close while the script runs
    addConsole(ConsoleLevel::input, source);
    // A local copy keeps the controller alive if the view detaches while the script runs.
    auto controller = controller_;
    if (!controller) {
        addConsole(ConsoleLevel::error, QStringLiteral("no page"));
        co_return;
    }
    std::optional<QString> answer;
    QString failure;
    bool failed = false;
    try {
        // The page's bridge runs the command and gives its value's text as the console prints it;
        // where the bridge is missing or the page forbids eval, the command runs as a plain script.
        static const QString plain = QStringLiteral("\u2063plain");
        // The source travels as a one-element JSON array and the script reads item 0, so quotes
        // and line breaks in it survive. Passing both values to one `arg` call also keeps a "%2"
        // typed by the user from being replaced.
        const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{source}).toJson(QJsonDocument::Compact));
        answer = co_await controller->evaluate(
            QStringLiteral("(function(b){return b&&b.run?b.run(%1[0]):'%2';})(window.__quillmereBridge)").arg(quoted, plain));
        // An answer that is not a JSON object leaves `kind` empty; unless it equals `plain`, it is
        // then printed as it came.
        const QJsonObject bridged = answer ? QJsonDocument::fromJson(answer->toUtf8()).object() : QJsonObject();
        const QString kind = bridged.value(QStringLiteral("t")).toString();
        if (kind == QLatin1String("r")) {
            answer = bridged.value(QStringLiteral("v")).toString();
        } else if (kind == QLatin1String("u")) {
            // An empty answer is printed as "undefined" at the end.
            answer.reset();
        } else if (kind == QLatin1String("e")) {
            failed = true;
            failure = bridged.value(QStringLiteral("v")).toString();
        } else if (kind == QLatin1String("n") || answer == plain) {
            // Reached only when the bridge reports "n" or is missing, in which case the wrapper
            // returned `plain` without running the source.
            answer = co_await controller->evaluate(source);
        }
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        logCaughtFailure(lcWeb(), "page script");
        failed = true;
    }
    if (self->disposed_) {
        co_return;
    }
    if (failed) {
        addConsole(ConsoleLevel::error, failure);
    } else {
        addConsole(ConsoleLevel::result, answer.value_or(QStringLiteral("undefined")));
    }
}

void WebPage::addConsole(ConsoleLevel level, const QString& text)
{
    std::vector<ConsoleEntry> next = console.value();
    next.push_back({level, text});
    if (next.size() > static_cast<size_t>(consoleLimit)) {
        // Keeps the last `consoleLimit` entries: with 501 in the list, the first one goes.
        next.erase(next.begin(), next.end() - consoleLimit);
    }
    console.set(std::move(next));
}

void WebPage::clearConsole()
{
    console.set({});
}

void WebPage::beginResourceLoad()
{
    // Remembers the list's length as the insertion point. With 40 entries present, the navigation
    // entry later goes to index 40, ahead of scripts already added at 40 and 41.
    loadStart_ = resources.value().size();
}

void WebPage::addResource(ResourceEntry entry)
{
    size_t dropped = 0;
    resources.modify([&](std::vector<ResourceEntry>& list) {
        // The position is capped at the list's size, so the insert stays in range even if the list
        // has become shorter.
        if (entry.kind == QLatin1String("navigation")) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(loadStart_, list.size())), std::move(entry));
        } else {
            list.push_back(std::move(entry));
        }
        if (list.size() > static_cast<size_t>(resourceLimit)) {
            dropped = list.size() - static_cast<size_t>(resourceLimit);
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(dropped));
            // The start moves down with the entries that left: 3 becomes 2 after one drop. The cap
            // stops the unsigned value from wrapping below zero.
            loadStart_ -= std::min(loadStart_, dropped);
        }
    });
    if (dropped > 0) {
        resourcesDropped.set(resourcesDropped.value() + static_cast<int>(dropped));
    }
}

void WebPage::clearResources()
{
    resources.set({});
    resourcesDropped.set(0);
    loadStart_ = 0;
}

// Reads the whole area in one script as [key, value] pairs. A failed script, an empty answer or
// text that is not a JSON array gives an empty list.
QCoro::Task<QList<std::pair<QString, QString>>> WebPage::storage(WebStorageKind kind)
{
    auto self = shared_from_this();
    QList<std::pair<QString, QString>> out;
    auto controller = controller_;
    if (!controller) {
        co_return out;
    }
    std::optional<QString> answer;
    try {
        const QString script = QStringLiteral("JSON.stringify(Object.entries(window.%1))").arg(areaName(kind));
        answer = co_await controller->evaluate(script);
    } catch (...) {
        logCaughtFailure(lcWeb(), "reading page storage");
        co_return out;
    }
    if (!answer || answer->isEmpty()) {
        co_return out;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        co_return out;
    }
    for (const QJsonValue& pair : doc.array()) {
        const QJsonArray items = pair.toArray();
        if (!pair.isArray() || items.size() < 2) {
            // One malformed pair discards the pairs read so far, so callers never get a partial
            // list.
            co_return QList<std::pair<QString, QString>>{};
        }
        out.append({textOf(items.at(0)), textOf(items.at(1))});
    }
    co_return out;
}

// Does nothing without a controller. Unlike `storage`, the three writing calls do not catch a
// script error, so it reaches whoever awaits them.
QCoro::Task<> WebPage::setStorage(WebStorageKind kind, QString key, QString value)
{
    if (auto controller = controller_) {
        const QString script = QStringLiteral("window.%1.setItem(%2, %3)").arg(areaName(kind), jsonText(key), jsonText(value));
        co_await controller->evaluate(script);
    }
}

QCoro::Task<> WebPage::removeStorage(WebStorageKind kind, QString key)
{
    if (auto controller = controller_) {
        const QString script = QStringLiteral("window.%1.removeItem(%2)").arg(areaName(kind), jsonText(key));
        co_await controller->evaluate(script);
    }
}

QCoro::Task<> WebPage::clearStorage(WebStorageKind kind)
{
    if (auto controller = controller_) {
        const QString script = QStringLiteral("window.%1.clear()").arg(areaName(kind));
        co_await controller->evaluate(script);
    }
}

void WebPage::dispose()
{
    if (inspector_) {
        inspector_->dispose();
    }
    // Coroutines still waiting see this flag when they resume and leave the page's state alone.
    disposed_ = true;
    controller_.reset();
}

} // namespace qm
