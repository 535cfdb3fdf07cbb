#include "api/account_state.h"

#include "core/coded_exception.h"
#include "core/contracts/json_fields.h"
#include "core/secret_bytes.h"

#include <cstdio>

namespace qm {

namespace {

constexpr const char16_t* kLegacyKeys[] = {u"tessivar.account", u"corvisel.account"};

// The storage's own words for a failure, for the user: its message, else its code.
QString reasonOf(const std::exception& error)
{
    if (const auto* coded = dynamic_cast<const CodedException*>(&error)) {
        return coded->message().isEmpty() ? coded->code() : coded->message();
    }
    return QString::fromUtf8(error.what());
}

Json textOrNull(const std::optional<QString>& value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

} // namespace

AccountState AccountState::fromJson(const Json& json)
{
    if (!json.is_object()) {
        json::throwTypeError("the account state must be an object");
    }
    const Json* id = json::find(json, "device_id");
    if (id == nullptr || !id->is_string()) {
        json::throwTypeError("\"device_id\" must be a string");
    }
    AccountState state;
    state.deviceId = jsonString(*id);
    state.email = json::strictText(json, "email");
    state.accessToken = json::strictText(json, "access_token");
    state.refreshToken = json::strictText(json, "refresh_token");
    state.emailVerified = json::trueOnly(json, "email_verified");
    state.sessionLost = json::trueOnly(json, "session_lost");
    if (const auto synced = json::text(json, "last_synced_at")) {
        state.lastSyncedAt = parseIsoTime(*synced);
    }
    return state;
}

Json AccountState::toJson() const
{
    Json out = Json::object();
    out["device_id"] = deviceId.toStdString();
    out["email"] = textOrNull(email);
    out["email_verified"] = emailVerified;
    out["access_token"] = textOrNull(accessToken);
    out["refresh_token"] = textOrNull(refreshToken);
    out["last_synced_at"] = lastSyncedAt ? Json(formatIsoUtc(*lastSyncedAt).toStdString()) : Json(nullptr);
    if (sessionLost) {
        out["session_lost"] = true;
    }
    return out;
}

AccountState AccountState::copyWith(const Changes& changes) const
{
    AccountState out = *this;
    if (changes.email) {
        out.email = changes.email;
    }
    if (changes.clearEmail) {
        out.email.reset();
    }
    if (changes.emailVerified) {
        out.emailVerified = *changes.emailVerified;
    }
    if (changes.accessToken) {
        out.accessToken = changes.accessToken;
    }
    if (changes.refreshToken) {
        out.refreshToken = changes.refreshToken;
    }
    if (changes.clearTokens) {
        out.accessToken.reset();
        out.refreshToken.reset();
    }
    if (changes.lastSyncedAt) {
        out.lastSyncedAt = changes.lastSyncedAt;
    }
    if (changes.sessionLost) {
        out.sessionLost = *changes.sessionLost;
    }
    return out;
}

QString AccountState::toString() const
{
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("AccountState(") + email.value_or(QStringLiteral("null")) + QStringLiteral(", verified=")
           + flag(emailVerified) + QStringLiteral(", tokens=") + flag(hasBothTokens()) + QLatin1Char(')');
}

SecureAccountStateStore::SecureAccountStateStore(std::shared_ptr<SecureStorage> storage,
                                                 std::function<void(const QString&)> debugLine)
    : storage_(std::move(storage)), debugLine_(std::move(debugLine))
{
    if (!debugLine_) {
        debugLine_ = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); };
    }
}

void SecureAccountStateStore::degrade(const std::exception& error)
{
    if (degraded_) {
        return;
    }
    debugLine_(QStringLiteral("Quillmere: secure storage unavailable, account state kept in memory (")
               + QString::fromUtf8(error.what()) + QLatin1Char(')'));
    degraded_ = true;
}

QCoro::Task<std::optional<AccountState>> SecureAccountStateStore::read()
{
    if (degraded_ || !storage_) {
        std::optional<AccountState> copy = memory_;
        co_return copy;
    }
    std::optional<QString> text;
    try {
        text = co_await storage_->read(QString::fromUtf16(key));
    } catch (const std::exception& e) {
        degrade(e);
        std::optional<AccountState> copy = memory_;
        co_return copy;
    }
    if (!text) {
        text = co_await migrateLegacy();
        if (!text) {
            co_return std::nullopt;
        }
    }
    QByteArray utf8 = text->toUtf8();
    wipe(*text);
    std::optional<Json> parsed = tryParseJson(utf8);
    wipe(utf8);
    if (!parsed || !parsed->is_object()) {
        co_return std::nullopt;
    }
    try {
        std::optional<AccountState> state = AccountState::fromJson(*parsed);
        co_return state;
    } catch (const Json::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> SecureAccountStateStore::migrateLegacy()
{
    for (const char16_t* legacy : kLegacyKeys) {
        const QString legacyKey = QString::fromUtf16(legacy);
        std::optional<QString> value;
        try {
            value = co_await storage_->read(legacyKey);
        } catch (const std::exception&) {
            continue;
        }
        if (!value) {
            continue;
        }
        try {
            co_await storage_->write(QString::fromUtf16(key), *value);
        } catch (const std::exception&) {
            wipe(*value);
            continue;
        }
        try {
            co_await storage_->remove(legacyKey);
        } catch (const std::exception&) {
            // The copy is in place; a legacy entry left behind is read no more.
        }
        co_return value;
    }
    co_return std::nullopt;
}

QCoro::Task<> SecureAccountStateStore::write(AccountState state)
{
    memory_ = state;
    if (degraded_ || !storage_) {
        co_return;
    }
    QString text = QString::fromUtf8(dumpJson(state.toJson()));
    try {
        co_await storage_->write(QString::fromUtf16(key), text);
    } catch (const std::exception& e) {
        // Only the first failure gets here: a degraded store no longer writes.
        degrade(e);
        writeFailure_.set(reasonOf(e));
    }
    wipe(text);
}

} // namespace qm
