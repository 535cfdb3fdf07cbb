#pragma once

#include "core/contracts/pwned_passwords.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace qm {

// The k-anonymity range query through the account server: only the first five hexadecimal
// characters of the password's SHA-1 digest leave this computer; the match is made here.
class ApiPwnedPasswordChecker final : public PwnedPasswordChecker {
public:
    static constexpr std::chrono::milliseconds kTimeout{4000};

    // `apiBase` is the account server's base URL, the one the account client uses.
    ApiPwnedPasswordChecker(QString apiBase, std::shared_ptr<QNetworkAccessManager> client,
                            std::chrono::milliseconds timeout = kTimeout);

    QCoro::Task<std::optional<qint64>> breachCount(QString password) override;

    // `apiBase` without one trailing "/", "/v1" unless already there, "/security/pwned-passwords/" and the prefix.
    QUrl rangeUri(const QString& prefix) const;

private:
    QString apiBase_;
    std::shared_ptr<QNetworkAccessManager> client_;
    std::chrono::milliseconds timeout_;
};

// The SHA-1 of the UTF-8 password as 40 upper-case hex digits, split after the fifth.
std::pair<QString, QString> pwnedHashParts(const QString& password);

// The count on the body's line whose hash part (before ":", any case) equals `suffix`; 0 when no
// line does or its count is not a number.
qint64 pwnedCountInRange(const QString& body, const QString& suffix);

} // namespace qm
