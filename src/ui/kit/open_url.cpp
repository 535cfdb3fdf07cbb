/*
 * Hands web and mail addresses to the installed opener, kept in one function-local static that the
 * setter and both public coroutines share. The entry points look at the scheme first, then go
 * through one helper that turns a missing opener or a standard exception into false.
 */
#include "ui/kit/open_url.h"

#include "ui/kit/platform/desktop_url_opener.h"

namespace qm {
namespace {

std::shared_ptr<UrlOpener>& openerSlot()
{
    static std::shared_ptr<UrlOpener> opener = std::make_shared<DesktopUrlOpener>();
    return opener;
}

QCoro::Task<bool> openWithPlatform(QUrl url)
{
    // This local shared pointer keeps the opener alive across the suspension, even when another
    // one is installed meanwhile.
    auto opener = externalUrlOpener();
    if (!opener) {
        co_return false;
    }
    bool opened = false;
    try {
        opened = co_await opener->openUrl(std::move(url));
    } catch (const std::exception&) {
        opened = false;
    }
    co_return opened;
}

} // namespace

void setExternalUrlOpener(std::shared_ptr<UrlOpener> opener)
{
    openerSlot() = std::move(opener);
}

std::shared_ptr<UrlOpener> externalUrlOpener()
{
    return openerSlot();
}

QCoro::Task<bool> openExternalUrl(QUrl url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        co_return false;
    }
    const bool opened = co_await openWithPlatform(std::move(url));
    co_return opened;
}

QCoro::Task<bool> openStoreLink(QUrl url)
{
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        const bool opened = co_await openWithPlatform(std::move(url));
        co_return opened;
    }
    // An "https" link passes here; a "file" link reaches this line too and comes back false.
    const bool opened = co_await openExternalUrl(std::move(url));
    co_return opened;
}

} // namespace qm
