#pragma once

// Every page of these tests runs on the one in-memory web profile of the process, which outlives
// a test: a cookie another test left for 127.0.0.1 (whatever its port) would ride along on this
// test's requests. A test starts from an empty jar.

#include "support/wait.h"
#include "web/engine_page.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace qm::test {

// Deletes every cookie of the in-memory profile and returns once the store has done so. The store
// runs its operations in the order they were asked for and reports nothing for a deletion that
// finds no cookie, so a marker set after the deletion tells when the deletion is done. The store
// holds its operations back until the profile has loaded a page: a blank one is loaded for that.
inline bool emptyCookieJar()
{
    QWebEngineProfile* profile = browserProfile(true);
    QWebEnginePage page(profile);
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&loaded] { loaded = true; });
    page.setUrl(QUrl(QStringLiteral("about:blank")));
    if (!waitUntil([&] { return loaded; })) {
        return false;
    }
    QWebEngineCookieStore* store = profile->cookieStore();
    const QUrl origin(QStringLiteral("http://127.0.0.1/"));
    QNetworkCookie marker(QByteArrayLiteral("jar-emptied"), QByteArrayLiteral("1"));
    marker.setPath(QStringLiteral("/"));
    bool added = false;
    bool removed = false;
    auto* watcher = new QObject;
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, watcher, [&](const QNetworkCookie& c) {
        added = added || c.name() == marker.name();
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, watcher, [&](const QNetworkCookie& c) {
        removed = removed || (added && c.name() == marker.name());
    });
    store->deleteAllCookies();
    store->setCookie(marker, origin);
    bool done = waitUntil([&] { return added; });
    if (done) {
        store->deleteAllCookies();
        done = waitUntil([&] { return removed; });
    }
    delete watcher;
    return done;
}

} // namespace qm::test
