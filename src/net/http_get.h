#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace qm {

// The outcome of one GET: a response (any status) or the reason there was none.
struct HttpGetResult {
    std::optional<QString> error; // none when a response arrived; else the error's name, or "TimeoutError"
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

// Responses larger than this are refused: a hostile or broken server must not exhaust memory.
inline constexpr qint64 kHttpGetMaxBodyBytes = 32 * 1024 * 1024;

// Sends a GET and waits for the whole response at most `timeout`; aborts the request after that.
// A body above `maxBodyBytes` aborts it too, with the error "ResponseTooLarge".
QCoro::Task<HttpGetResult> httpGet(QNetworkAccessManager& client, QNetworkRequest request, std::chrono::milliseconds timeout,
                                   qint64 maxBodyBytes = kHttpGetMaxBodyBytes);

} // namespace qm
