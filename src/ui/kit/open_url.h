#pragma once

// The one way the interface opens outside web pages: only "http" and "https" addresses ever
// reach the system browser.

#include <QCoro/QCoroTask>
#include <QUrl>

#include <memory>

namespace qm {

class UrlOpener;

// True when the platform reports that it opened the address; false for any other scheme (nothing
// is opened) and when the platform call fails.
QCoro::Task<bool> openExternalUrl(QUrl url);

// The opener behind `openExternalUrl` and `openStoreLink`: the desktop's until start-up or a test
// installs another.
void setExternalUrlOpener(std::shared_ptr<UrlOpener> opener);
std::shared_ptr<UrlOpener> externalUrlOpener();

// The opener of the policy and support links: a "mailto" address goes to the mail program, any
// other through `openExternalUrl`.
QCoro::Task<bool> openStoreLink(QUrl url);

} // namespace qm
