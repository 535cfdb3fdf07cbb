// A document opened from a file of a local folder: it shows with its folder's stylesheet, script
// and image, while its script reads no other file and reaches no listener on the network.

#include "support/wait.h"
#include "support/wait_task.h"
#include "web/engine_page.h"
#include "web/web_page.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QWebEngineView>

#include "support/recording_http_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {
namespace {

// Takes every connection on 127.0.0.1, keeps what arrives and hangs up, so a page's attempt
// fails at once instead of waiting for an answer.
class LoopbackListener {
public:
    LoopbackListener()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    received_ += socket->readAll();
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int connections() const { return connections_; }
    const QByteArray& received() const { return received_; }

private:
    QTcpServer server_;
    int connections_ = 0;
    QByteArray received_;
};

// Keeps every datagram that reaches a port on 127.0.0.1 and never answers.
class UdpListener {
public:
    UdpListener()
    {
        socket_.bind(QHostAddress::LocalHost);
        QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] {
            while (socket_.hasPendingDatagrams()) {
                QByteArray datagram(static_cast<int>(socket_.pendingDatagramSize()), '\0');
                socket_.readDatagram(datagram.data(), datagram.size());
                datagrams_ << datagram;
            }
        });
    }
    quint16 port() const { return socket_.localPort(); }
    const QList<QByteArray>& datagrams() const { return datagrams_; }

private:
    QUdpSocket socket_;
    QList<QByteArray> datagrams_;
};

// Tries a peer connection with a STUN server on 127.0.0.1 (gathering asks it for this computer's
// address) and WebTransport to it, each way a page could reach them; every try settles into
// window.tries as "made" or "refused".
QString udpTries(quint16 port)
{
    return QStringLiteral(R"JS(
window.tries = window.tries || {};
var stun = 'stun:127.0.0.1:%1', transport = 'https://127.0.0.1:%1/';
function peer(Ctor) {
  var pc = new Ctor({iceServers: [{urls: stun}]});
  pc.createDataChannel('d');
  return pc.createOffer().then(function (o) { return pc.setLocalDescription(o); }).then(function () { return 'made'; });
}
function attempt(name, f) {
  try {
    Promise.resolve(f()).then(function (v) { tries[name] = String(v); }, function () { tries[name] = 'refused'; });
  } catch (e) { tries[name] = 'refused'; }
}
function framed(setup) {
  return new Promise(function (ok) {
    var f = document.createElement('iframe');
    setup(f);
    f.onload = function () { ok(f.contentWindow); };
    document.body.appendChild(f);
  });
}
)JS")
        .arg(port);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class LocalPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        useOffTheRecordBrowserProfile();
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("site")));
        site = root.filePath(QStringLiteral("site"));
        writeFile(site + QStringLiteral("/style.css"), "body { background-color: rgb(1, 2, 3); }");
        writeFile(site + QStringLiteral("/own.js"), "window.ownScript = 'ran';");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(site + QStringLiteral("/dot.png")));
        writeFile(site + QStringLiteral("/id_ed25519"), secret);
        writeFile(root.filePath(QStringLiteral("outside.txt")), secret);
    }
    void TearDown() override
    {
        view.reset();
        if (page) {
            page->dispose();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Writes `body` as the folder's index.html around the folder's own resources and opens it.
    void open(const QString& body)
    {
        const QString html = QStringLiteral("<!doctype html><html><head><meta charset=utf-8>"
                                            "<link rel=stylesheet href=style.css><script src=own.js></script></head>"
                                            "<body><img id=dot src=dot.png>%1</body></html>")
                                 .arg(body);
        writeFile(site + QStringLiteral("/index.html"), html.toUtf8());
        page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
        view = std::make_unique<QWebEngineView>();
        view->resize(400, 300);
        engine = new EnginePage(page, view.get());
        view->setPage(engine);
        view->show();
        // Later loads (a refused navigation) finish too, after this frame is gone.
        auto done = std::make_shared<bool>(false);
        QObject::connect(engine, &QWebEnginePage::loadFinished, view.get(), [done](bool) { *done = true; });
        engine->load(QUrl::fromLocalFile(site + QStringLiteral("/index.html")));
        ASSERT_TRUE(waitUntil([&] { return *done; }, 20000)) << "the page did not load";
    }
    QString js(const QString& script) { return waitForTask(page->controller()->evaluate(script)).value_or(QString()); }
    QString listenerUrl(const QString& scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(listener.port());
    }

    const QByteArray secret = "-----BEGIN OPENSSH PRIVATE KEY----- planted";
    QTemporaryDir root;
    QString site;
    LoopbackListener listener;
    WebPagePtr page;
    std::unique_ptr<QWebEngineView> view;
    EnginePage* engine = nullptr;
};

TEST_F(LocalPage, ShowsItsFolderButReadsNoFileAndReachesNoNetwork)
{
    // Every attempt settles into window.tries: what it read, or "refused".
    const QString script = QStringLiteral(R"JS(<script>
window.tries = {};
function note(name, p) {
  p.then(function (v) { window.tries[name] = String(v); }, function () { window.tries[name] = 'refused'; });
}
function text(u) { return fetch(u).then(function (r) { return r.text(); }); }
function xhr(u) {
  return new Promise(function (ok, no) {
    var x = new XMLHttpRequest();
    x.onload = function () { ok(x.responseText); };
    x.onerror = no;
    try { x.open('GET', u); x.send(); } catch (e) { no(e); }
  });
}
function socket(u) {
  return new Promise(function (ok, no) {
    var w = new WebSocket(u);
    w.onopen = function () { w.send('key'); ok('open'); };
    w.onerror = no;
  });
}
function picture(u) {
  return new Promise(function (ok, no) { var i = new Image(); i.onload = ok; i.onerror = no; i.src = u; });
}
note('beside', text('id_ed25519'));
note('besideXhr', xhr('id_ed25519'));
note('outside', text('%1'));
note('fetch', text('%2/fetch'));
note('xhr', xhr('%2/xhr'));
note('image', picture('%2/image.png'));
note('ws', socket('%3/ws'));
note('wss', socket('%4/wss'));
note('https', text('%5/tls'));
navigator.sendBeacon('%2/beacon', 'key');
var s = document.createElement('script');
s.src = 'id_ed25519';
note('asScript', new Promise(function (ok, no) { s.onload = ok; s.onerror = no; }));
document.head.appendChild(s);
</script>)JS")
                               .arg(QUrl::fromLocalFile(root.filePath(QStringLiteral("outside.txt"))).toString(),
                                    listenerUrl(QStringLiteral("http")), listenerUrl(QStringLiteral("ws")),
                                    listenerUrl(QStringLiteral("wss")), listenerUrl(QStringLiteral("https")));
    open(script);

    // It renders with its own folder's resources.
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.body).backgroundColor")), QStringLiteral("rgb(1, 2, 3)"));
    EXPECT_EQ(js(QStringLiteral("window.ownScript")), QStringLiteral("ran"));
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("document.getElementById('dot').naturalWidth")) == QStringLiteral("4"); },
                          10000));

    const QStringList names = {QStringLiteral("beside"), QStringLiteral("besideXhr"), QStringLiteral("outside"),
                               QStringLiteral("fetch"),  QStringLiteral("xhr"),       QStringLiteral("image"),
                               QStringLiteral("ws"),     QStringLiteral("wss"),       QStringLiteral("https"),
                               QStringLiteral("asScript")};
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("Object.keys(window.tries).length")) == QString::number(names.size()); },
                          20000))
        << js(QStringLiteral("JSON.stringify(window.tries)")).toStdString();
    for (const QString& name : names) {
        EXPECT_EQ(js(QStringLiteral("window.tries['%1']").arg(name)), QStringLiteral("refused")) << name.toStdString();
    }
    EXPECT_EQ(listener.connections(), 0) << listener.received().toStdString();
}

TEST_F(LocalPage, FramesOfItsFolderStayUnreadableAndFormsPostNothing)
{
    open(QStringLiteral(R"JS(<iframe id=frame src=id_ed25519></iframe>
<form id=f method=post action='%1/form'><input name=k value=key></form>)JS")
             .arg(listenerUrl(QStringLiteral("http"))));
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("document.getElementById('frame').contentWindow.length")) == QStringLiteral("0"); },
                          10000));
    const QString read = js(QStringLiteral(
        "(function(){try{return document.getElementById('frame').contentDocument.body.innerText}catch(e){return 'refused'}})()"));
    EXPECT_FALSE(read.contains(QString::fromUtf8(secret))) << read.toStdString();

    const QUrl before = engine->url();
    js(QStringLiteral("document.getElementById('f').submit(); 'sent'"));
    // A post the engine let through reaches the listener well within this.
    EXPECT_FALSE(waitUntil([&] { return listener.connections() > 0; }, 2000)) << listener.received().toStdString();
    EXPECT_EQ(engine->url(), before);
}

// WebRTC and WebTransport speak UDP, which the request filter never sees: a document from a file
// gets neither, in any frame, however it asks, while a page from the network keeps them.
TEST_F(LocalPage, ReachesNoUdpListenerThroughPeerConnectionsOrTransports)
{
    UdpListener udp;
    writeFile(site + QStringLiteral("/inner.html"),
              QStringLiteral("<script>%1attempt('inner', function () { return peer(RTCPeerConnection); });"
                             "var seen = setInterval(function () { if (tries.inner) { clearInterval(seen);"
                             " parent.postMessage({inner: tries.inner}, '*'); } }, 20);</script>")
                  .arg(udpTries(udp.port()))
                  .toUtf8());
    const QString script = QStringLiteral(R"JS(<iframe name=early></iframe><script>%1
attempt('peer', function () { return peer(RTCPeerConnection); });
attempt('parsedFrame', function () { return peer(window.early.RTCPeerConnection); });
attempt('indexedFrame', function () {
  document.body.appendChild(document.createElement('iframe'));
  return peer(window[window.length - 1].RTCPeerConnection);
});
attempt('markupFrame', function () {
  var box = document.createElement('div');
  document.body.appendChild(box);
  box.innerHTML = '<iframe></iframe>';
  return peer(window[window.length - 1].RTCPeerConnection);
});
attempt('nestedFrame', function () {
  var outer = document.createElement('iframe');
  document.body.appendChild(outer);
  var d = outer.contentDocument, inner = d.createElement('iframe');
  // The outer frame's own insertion, which the page's document never sees.
  outer.contentWindow.Node.prototype.appendChild.call(d.body || d.documentElement, inner);
  return peer(outer.contentWindow[0].RTCPeerConnection);
});
attempt('worker', function () { new Worker(URL.createObjectURL(new Blob([''], {type: 'text/javascript'}))); return 'made'; });
attempt('prefixed', function () { return peer(webkitRTCPeerConnection); });
attempt('blankFrame', function () {
  var f = document.createElement('iframe');
  document.body.appendChild(f);
  return peer(f.contentWindow.RTCPeerConnection);
});
attempt('srcdocFrame', function () {
  return framed(function (f) { f.srcdoc = '<p>x'; }).then(function (w) { return peer(w.RTCPeerConnection); });
});
attempt('folderFrame', function () {
  return new Promise(function (ok) {
    addEventListener('message', function (e) { if (e.data && e.data.inner) ok(e.data.inner); });
    framed(function (f) { f.src = 'inner.html'; });
  });
});
attempt('transport', function () { new WebTransport(transport); return 'made'; });
attempt('workerTransport', function () {
  return new Promise(function (ok) {
    var code = "try { new WebTransport('" + transport + "'); postMessage('made'); } catch (e) { postMessage('refused'); }";
    var w = new Worker(URL.createObjectURL(new Blob([code], {type: 'text/javascript'})));
    w.onmessage = function (e) { ok(e.data); };
    w.onerror = function () { ok('refused'); };
  });
});
</script>)JS")
                               .arg(udpTries(udp.port()));
    open(script);
    const QStringList names = {QStringLiteral("peer"),         QStringLiteral("prefixed"),     QStringLiteral("parsedFrame"),
                               QStringLiteral("indexedFrame"), QStringLiteral("markupFrame"),  QStringLiteral("nestedFrame"),
                               QStringLiteral("blankFrame"),   QStringLiteral("srcdocFrame"),  QStringLiteral("folderFrame"),
                               QStringLiteral("transport"),    QStringLiteral("worker"),       QStringLiteral("workerTransport")};
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("Object.keys(window.tries).length")) == QString::number(names.size()); },
                          20000))
        << js(QStringLiteral("JSON.stringify(window.tries)")).toStdString();
    for (const QString& name : names) {
        EXPECT_EQ(js(QStringLiteral("window.tries['%1']").arg(name)), QStringLiteral("refused")) << name.toStdString();
    }
    // Gathering reaches the STUN server well within this on a page from the network (below).
    EXPECT_FALSE(waitUntil([&] { return !udp.datagrams().isEmpty(); }, 3000)) << udp.datagrams().size() << " datagrams";
}

TEST(NetworkPage, KeepsPeerConnections)
{
    useOffTheRecordBrowserProfile();
    UdpListener udp;
    RecordingHttpServer server([&](const RecordedRequest&) -> std::optional<FakeResponse> {
        FakeResponse out;
        out.contentType = "text/html; charset=utf-8";
        out.body = QStringLiteral("<!doctype html><script>%1attempt('peer', function () { return peer(RTCPeerConnection); });</script>")
                       .arg(udpTries(udp.port()))
                       .toUtf8();
        return out;
    });
    auto page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
    auto view = std::make_unique<QWebEngineView>();
    auto* engine = new EnginePage(page, view.get());
    view->setPage(engine);
    view->show();
    engine->load(QUrl(server.baseUrl().toString() + QStringLiteral("/")));
    const auto js = [&](const QString& script) { return waitForTask(page->controller()->evaluate(script)).value_or(QString()); };
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("String(window.tries && window.tries.peer)")) == QStringLiteral("made"); },
                          20000))
        << js(QStringLiteral("JSON.stringify(window.tries)")).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !udp.datagrams().isEmpty(); }, 10000));
    // A STUN binding request: type 0x0001, then the magic cookie.
    EXPECT_TRUE(udp.datagrams().front().startsWith(QByteArray::fromHex("0001"))) << udp.datagrams().front().toHex().toStdString();
    EXPECT_EQ(udp.datagrams().front().mid(4, 4), QByteArray::fromHex("2112a442"));
    view.reset();
    page->dispose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(LocalDocumentRules, WhatAFileDocumentMayLoad)
{
    using Info = QWebEngineUrlRequestInfo;
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("site/img")));
    const QString site = root.filePath(QStringLiteral("site"));
    writeFile(site + QStringLiteral("/img/a.png"), "x");
    writeFile(root.filePath(QStringLiteral("secret")), "x");
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("secret")), site + QStringLiteral("/link.png")));
    const QUrl doc = QUrl::fromLocalFile(site + QStringLiteral("/index.html"));
    const auto file = [&](const QString& relative) { return QUrl::fromLocalFile(site + QLatin1Char('/') + relative); };
    struct Case {
        QUrl document;
        QUrl target;
        Info::ResourceType type;
        bool allowed;
        const char* why;
    };
    const Case cases[] = {
        {doc, file(QStringLiteral("img/a.png")), Info::ResourceTypeImage, true, "an image of its folder"},
        {doc, file(QStringLiteral("style.css")), Info::ResourceTypeStylesheet, true, "a stylesheet of its folder"},
        {doc, file(QStringLiteral("img/a.png")), Info::ResourceTypeXhr, false, "a script reading a file of its folder"},
        {doc, file(QStringLiteral("id_ed25519")), Info::ResourceTypeScript, false, "a key loaded as a script"},
        {doc, file(QStringLiteral("notes.html")), Info::ResourceTypeSubFrame, true, "a page of its folder in a frame"},
        {doc, file(QStringLiteral(".env")), Info::ResourceTypeSubFrame, false, "a private file in a frame"},
        {doc, file(QStringLiteral("../secret")), Info::ResourceTypeImage, false, "climbing out of the folder"},
        {doc, file(QStringLiteral("link.png")), Info::ResourceTypeImage, false, "a link pointing out of the folder"},
        {doc, QUrl::fromLocalFile(site + QStringLiteral("-other/a.css")), Info::ResourceTypeStylesheet, false,
         "a folder whose name begins with the folder's"},
        {doc, QUrl(QStringLiteral("https://example.org/a.js")), Info::ResourceTypeScript, false, "a script from the network"},
        {doc, QUrl(QStringLiteral("ws://127.0.0.1:9/")), Info::ResourceTypeWebSocket, false, "a web socket"},
        {doc, QUrl(QStringLiteral("https://example.org/")), Info::ResourceTypeMainFrame, true, "following a link"},
        {QUrl(QStringLiteral("https://example.org/")), QUrl(QStringLiteral("ws://127.0.0.1:9/")), Info::ResourceTypeWebSocket,
         true, "a page from the network is not limited here"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localDocumentMayLoad(c.document, c.target, c.type), c.allowed) << c.why;
    }
}

} // namespace
} // namespace qm::test
