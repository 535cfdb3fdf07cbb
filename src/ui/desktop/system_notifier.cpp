/*
 * Turns notifications into the texts the platform's local notifications carry, and clicks on them
 * back into a payload and an action. The payload travels as JSON, both on the notification itself
 * and inside the argument of each of its buttons. Clicks made while the program runs and the one
 * that launched it are read by the same tapOf, so both give the same result. Until initialize has
 * finished, showing and cancelling do nothing and no launch click is reported.
 */
#include "ui/desktop/system_notifier.h"

#include "core/deep_links.h"
#include "l10n/generated/app_localizations.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

namespace qm {

namespace {

const QString kActionPrefix = QStringLiteral("QUILLMERE_");

// A security event id exactly as the server writes it: a lower-case UUID.
std::optional<QString> strictEventId(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString raw = value.toString();
    const auto accepted = acceptedSecurityEventId(raw);
    // Being accepted is not enough: the result must equal the input, so text that the check
    // accepts only in altered form counts as no id.
    if (!accepted || *accepted != raw) {
        return std::nullopt;
    }
    return accepted;
}

std::optional<QString> nonEmptyText(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

QString NotificationPayload::encode() const
{
    // Written by hand: the key order is part of the format, and QJsonObject sorts its keys.
    auto quoted = [](const QString& text) {
        // A QJsonDocument holds an object or an array, not a bare string, hence the wrapper. For
        // the text ab the JSON is 10 bytes, {"x":"ab"}; the 4 bytes from position 5 are "ab" with
        // its quotes. The serializer also escapes line breaks, so an encoded payload never
        // contains a raw one, and tapOf can split at the first line break.
        QJsonObject wrapper{{QStringLiteral("x"), text}};
        const QByteArray json = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
        // {"x":"..."}: keep the quoted value.
        return QString::fromUtf8(json.mid(5, json.size() - 6));
    };
    QString text = QStringLiteral("{\"v\":1");
    if (eventId) {
        text += QStringLiteral(",\"event_id\":") + quoted(*eventId);
    }
    if (confirmationId) {
        text += QStringLiteral(",\"confirmation_id\":") + quoted(*confirmationId);
    }
    text += QStringLiteral(",\"category\":") + quoted(SecurityNotifications::nativeCategoryId(category));
    if (noticeId) {
        text += QStringLiteral(",\"notice_id\":") + quoted(*noticeId);
    }
    text += QLatin1Char('}');
    return text;
}

std::optional<NotificationPayload> NotificationPayload::decode(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    if (text->startsWith(QLatin1Char('{'))) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            return std::nullopt;
        }
        const QJsonObject object = doc.object();
        NotificationPayload payload;
        // A missing, mistyped, empty or malformed id is dropped on its own. The rest still
        // decodes, so a payload may come back with no id at all.
        payload.eventId = strictEventId(object.value(QStringLiteral("event_id")));
        payload.confirmationId = nonEmptyText(object.value(QStringLiteral("confirmation_id")));
        payload.noticeId = nonEmptyText(object.value(QStringLiteral("notice_id")));
        const QJsonValue category = object.value(QStringLiteral("category"));
        payload.category = SecurityNotifications::fromServer(category.isString() ? std::optional<QString>(category.toString())
                                                                                 : std::nullopt);
        return payload;
    }
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QStringLiteral("quillmere"), Qt::CaseInsensitive) != 0
        || url.host().compare(QStringLiteral("security"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The first split drops empty parts and this one keeps them, so requiring two of each refuses
    // stray slashes: "/events//<id>" and "/events/<id>/" both give 2 parts there but 3 here.
    // mid(1) removes the leading slash, which would otherwise add an empty part of its own.
    const QStringList raw = url.path().mid(1).split(QLatin1Char('/'));
    if (segments.size() != 2 || raw.size() != 2 || segments.at(0) != QStringLiteral("events")) {
        return std::nullopt;
    }
    // A link's id is lowered before the check, so its letter case does not matter; the JSON form
    // takes the id as written.
    const QString lowered = segments.at(1).toLower();
    const auto id = acceptedSecurityEventId(lowered);
    if (!id || *id != lowered) {
        return std::nullopt;
    }
    NotificationPayload payload;
    payload.eventId = id;
    return payload;
}

SystemNotificationLabels SystemNotificationLabels::of(const AppLocalizations& l10n)
{
    // Filled by position: the order must follow the struct's fields. All are strings, so a swapped
    // pair would compile and put the wrong text on a button.
    return SystemNotificationLabels{l10n.decisionAllow(),      l10n.decisionRefuse(), l10n.securityEventWasMe(),
                                    l10n.securityEventNotMe(), l10n.notifyActionSee(), l10n.notifyActionOpen(),
                                    l10n.settingsSecurity(),   l10n.notificationChannelSecurityHint()};
}

QString SystemNotificationLabels::labelOf(const QString& action) const
{
    if (action == QStringLiteral("approve")) {
        return approve;
    }
    if (action == QStringLiteral("deny")) {
        return deny;
    }
    if (action == QStringLiteral("was_me")) {
        return wasMe;
    }
    if (action == QStringLiteral("not_me")) {
        return notMe;
    }
    // Every other action name gets this label too, so an unknown action still has a button text.
    return view;
}

LocalNotificationsNotifier::LocalNotificationsNotifier(std::shared_ptr<LocalNotifications> facility)
    : facility_(std::move(facility))
{
}

LocalNotificationsNotifier::~LocalNotificationsNotifier()
{
    // The connected lambda holds this object's address while the facility is shared and may live
    // longer, so the connection must end here. If initialize never ran, the handle is empty and
    // disconnecting it does nothing.
    QObject::disconnect(responses_);
}

QCoro::Task<> LocalNotificationsNotifier::initialize(SystemNotificationLabels labels)
{
    labels_ = std::move(labels);
    auto initializing = facility_->initialize(QStringLiteral("Quillmere"));
    co_await initializing;
    // A later call, for instance with labels in another language, replaces the labels but must not
    // connect again: a second connection would report each click twice.
    if (!listening_) {
        listening_ = true;
        responses_ = QObject::connect(facility_.get(), &LocalNotifications::responded, facility_.get(),
                                      [this](const NotificationResponse& response) { taps_.add(tapOf(response)); });
    }
    // Set only after the facility's own start has completed; calls made during that wait still
    // find the notifier not ready.
    ready_ = true;
}

QCoro::Task<> LocalNotificationsNotifier::show(SystemNotification notification)
{
    if (!ready_ || !labels_) {
        co_return;
    }
    const QString payload = notification.payload.encode();
    LocalNotification shown;
    shown.id = notification.id;
    shown.title = notification.title;
    shown.body = notification.body;
    shown.payload = payload;
    for (const auto& action : notification.actions) {
        // The button's argument: the action and the payload, so one text says everything.
        shown.actions.append(NotificationAction{kActionPrefix + action.toUpper() + QLatin1Char('\n') + payload,
                                                labels_->labelOf(action)});
    }
    auto showing = facility_->show(std::move(shown));
    co_await showing;
}

QCoro::Task<> LocalNotificationsNotifier::cancel(int id)
{
    if (!ready_) {
        co_return;
    }
    co_await facility_->cancel(id);
}

QCoro::Task<std::optional<NotificationTap>> LocalNotificationsNotifier::launchTap()
{
    if (!ready_) {
        co_return std::nullopt;
    }
    const auto response = co_await facility_->launchResponse();
    if (!response) {
        co_return std::nullopt;
    }
    // A response that cannot be read still gives a tap, an empty one; nullopt means that there was
    // no response or that the notifier is not ready.
    const NotificationTap tap = tapOf(*response);
    co_return tap;
}

QCoro::Task<bool> LocalNotificationsNotifier::requestPermission()
{
    // Asks the user nothing: the answer is whether initialize has completed.
    co_return ready_;
}

NotificationTap LocalNotificationsNotifier::tapOf(const NotificationResponse& response)
{
    QString payloadText = response.payload;
    std::optional<QString> action = response.actionId;
    // A button carries one text: the action, a line break and the payload. It comes back as the
    // response's payload on some platforms and as its action id on others (where the payload of
    // the notification itself, kept by the facility, wins).
    const qsizetype payloadBreak = payloadText.indexOf(QLatin1Char('\n'));
    // A payload of QUILLMERE_DENY, a line break and {...} becomes the action QUILLMERE_DENY and
    // the payload {...}. The action keeps its prefix and upper case, so whoever receives the tap
    // has to interpret that raw form.
    if (payloadText.startsWith(kActionPrefix) && payloadBreak > 0) {
        action = payloadText.left(payloadBreak);
        payloadText = payloadText.mid(payloadBreak + 1);
    } else if (action && action->startsWith(kActionPrefix)) {
        const qsizetype actionBreak = action->indexOf(QLatin1Char('\n'));
        // Without a line break the action id is already bare and both texts stay as they came.
        if (actionBreak > 0) {
            if (payloadText.isEmpty()) {
                payloadText = action->mid(actionBreak + 1);
            }
            action = action->left(actionBreak);
        }
    }
    auto payload = NotificationPayload::decode(payloadText);
    // An unreadable payload alone does not discard the click: a button's action is still passed
    // on, with no payload beside it.
    if (!payload && !action) {
        return {};
    }
    return NotificationTap{std::move(payload), std::move(action)};
}

const providers::Provider<std::shared_ptr<SystemNotifier>> systemNotifierProvider{
    "systemNotifier", [](providers::Ref&) -> std::shared_ptr<SystemNotifier> { return std::make_shared<NoopSystemNotifier>(); }};

} // namespace qm
