#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

namespace qm {

// Opens an address in an outside application: the browser for web addresses, the mail program for
// "mailto", the file manager for files. Which addresses may be handed over is the caller's rule.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // True when the platform reports that it opened the address.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};

// Opener of tests: records every address and answers `result`.
class FakeUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override;

    QList<QUrl> opened;
    bool result = true;
};

} // namespace qm
