#include "web/engine_page.h"

#include "core/session_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QRandomGenerator>

#include <QTimer>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace qm {

namespace {

bool& offTheRecord()
{
    static bool value = false;
    return value;
}

const QString darkScriptName = QStringLiteral("quillmere-dark");

// Dark rendering asks the page for the dark colour scheme: the engine then draws the canvas, text
// and form controls dark. Asked for by the user ("force") every page is drawn so; following a dark
// application theme ("page") only a page that offers a dark scheme of its own (a color-scheme
// naming dark, in a meta element or its style) is, and any other keeps its own default colours:
// its light boxes would otherwise carry the engine's light text.
QString darkScriptSource(const QString& mode)
{
    return QStringLiteral(R"JS((function(mode){
  var id = 'quillmere-dark';
  var el = document.getElementById(id);
  if (el) el.remove();
  if (mode === 'off') return;
  if (mode === 'page') {
    var meta = document.querySelector('meta[name="color-scheme" i]');
    var root = document.documentElement;
    var wish = (meta ? meta.content : '') + ' ' + (root ? getComputedStyle(root).colorScheme : '');
    if (!/(^|\s)dark(\s|$)/.test(wish)) return;
  }
  el = document.createElement('style'); el.id = id; (document.head || document.documentElement).appendChild(el);
  el.textContent = ':root{color-scheme:dark}';
})('%1');)JS")
        .arg(mode);
}

QString userAgentScript(const QString& userAgent)
{
    const QByteArray quoted = QJsonDocument(QJsonArray{userAgent}).toJson(QJsonDocument::Compact);
    const QString literal = QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
    return QStringLiteral("Object.defineProperty(navigator,'userAgent',{get:function(){return %1;}});").arg(literal);
}

// A title is shown as a name: line breaks and other controls become spaces, and direction
// overrides and isolates go, so a page cannot turn the text around it.
QString plainTitle(const QString& title)
{
    QString out;
    out.reserve(title.size());
    for (const QChar c : title) {
        const char16_t u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F) {
            continue;
        }
        out += c.category() == QChar::Other_Control ? QChar(u' ') : c;
    }
    return out.simplified();
}

const QString userAgentScriptName = QStringLiteral("quillmere-user-agent");

// What the page's scripts tell the program leaves the page as a console line that starts with a
// marker and is taken off the console. Each page makes its markers at random and keeps them
// inside its own scripts, so a line a page script writes is only ever a console line.
QString randomMarker()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString hex;
    for (const quint32 w : words) {
        hex += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    }
    return QStringLiteral("\u2063quillmere-") + hex + QLatin1Char(':');
}

// The program's own world: the page's scripts cannot reach its globals or its functions. It
// tells which element the user clicked while picking, and what the page loaded.
constexpr quint32 courierWorld = QWebEngineScript::UserWorld;
const QString courierScriptName = QStringLiteral("quillmere-courier");

QString courierScript(const QString& marker)
{
    return QStringLiteral(R"JS((function(){
  'use strict';
  if (window.__quillmereCourier) return;
  var log = console.debug.bind(console), stringify = JSON.stringify, marker = '%1', picking = false;
  function send(name, payload) { log(marker + name + '\n' + stringify(payload)); }
  // Fetches and XHRs are told by their own calls in the page, which know their status.
  var documentTold = false;
  if (typeof PerformanceObserver === 'function') {
    try {
      var watch = new PerformanceObserver(function (list) {
        list.getEntries().forEach(function (e) {
          if (e.initiatorType === 'fetch' || e.initiatorType === 'xmlhttprequest') return;
          // The engine may hand the document's own entry over more than once.
          if (e.entryType === 'navigation') { if (documentTold) return; documentTold = true; }
          var s = e.responseStatus;
          send('resource', {u: e.name, k: e.initiatorType || e.entryType, d: e.duration, s: typeof s === 'number' && s > 0 ? s : null});
        });
      });
      watch.observe({type: 'navigation', buffered: true});
      watch.observe({type: 'resource', buffered: true});
    } catch (e) {}
  }
  // Where an element sits, child by child from the root: the agent finds it again by that.
  function pathOf(el) {
    var steps = [];
    for (var n = el; n && n.parentElement; n = n.parentElement) {
      var i = 1;
      for (var s = n.previousElementSibling; s; s = s.previousElementSibling) i++;
      steps.unshift(':nth-child(' + i + ')');
    }
    return [':root'].concat(steps).join(' > ');
  }
  // Only a click the user made counts: a page's own click() or dispatched event is not trusted.
  window.addEventListener('click', function (e) {
    if (!picking || !e.isTrusted || !e.target || e.target.nodeType !== 1) return;
    picking = false;
    send('pick', {path: pathOf(e.target)});
  }, true);
  window.__quillmereCourier = {picking: function (on) { picking = !!on; }};
})();)JS")
        .arg(marker);
}

// A document opened from a file, and every frame inside one, gets no peer connections, no
// WebTransport and no workers (a worker has WebTransport of its own): their UDP never passes the
// request filter. Pages from anywhere else keep them. The names are gone before any script of the
// frame runs and cannot be set again or deleted. A frame the engine makes without loading a
// document (an iframe without an address) gets no such script: the document above it strips the
// names from every frame of its own origin as soon as a frame can have appeared (any insertion
// into a document, a frame's window or document handed out) and before its next parsed script.
const QString localGuardScriptName = QStringLiteral("quillmere-local-guard");

QString localGuardScript()
{
    return QStringLiteral(R"JS((function(){
  'use strict';
  var local = location.protocol === 'file:', above = location.ancestorOrigins;
  for (var i = 0; !local && above && i < above.length; i++) local = String(above[i]).indexOf('file:') === 0;
  if (!local) return;
  var names = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel', 'RTCIceCandidate',
               'RTCSessionDescription', 'RTCRtpSender', 'RTCRtpReceiver', 'RTCRtpTransceiver', 'RTCDtlsTransport',
               'RTCIceTransport', 'RTCSctpTransport', 'RTCCertificate', 'RTCDTMFSender', 'RTCStatsReport',
               'WebTransport', 'Worker', 'SharedWorker'];
  var define = Object.defineProperty, own = Object.getOwnPropertyDescriptor, apply = Reflect.apply;
  var guarded = new WeakSet(), isGuarded = WeakSet.prototype.has, markGuarded = WeakSet.prototype.add;
  var lengthOf = own(window, 'length').get, root = window;
  function strip(w) {
    for (var n = 0; n < names.length; n++) {
      try { define(w, names[n], {value: undefined, writable: false, enumerable: false, configurable: false}); } catch (e) {}
    }
  }
  // Every frame below the document of the same origin: stripped, and watched like this one.
  function sweep(w) {
    var count = 0;
    try { count = apply(lengthOf, w, []); } catch (e) { return; }
    for (var k = 0; k < count; k++) {
      var child = w[k];
      try {
        if (!child) continue;
        child.document;
      } catch (e) { continue; }
      if (!apply(isGuarded, guarded, [child])) {
        try { guard(child); } catch (e) {}
      }
      sweep(child);
    }
  }
  function sweepAll() { sweep(root); }
  function afterCall(proto, name) {
    var d = proto && own(proto, name);
    if (!d) return;
    if (typeof d.value === 'function') {
      var f = d.value;
      d.value = function () { try { return apply(f, this, arguments); } finally { sweepAll(); } };
    } else if (d.set) {
      var set = d.set;
      d.set = function (v) { try { apply(set, this, [v]); } finally { sweepAll(); } };
    } else {
      return;
    }
    try { define(proto, name, d); } catch (e) {}
  }
  function beforeGet(proto, name) {
    var d = proto && own(proto, name);
    if (!d || !d.get) return;
    var get = d.get;
    d.get = function () { sweepAll(); return apply(get, this, []); };
    try { define(proto, name, d); } catch (e) {}
  }
  function guard(w) {
    apply(markGuarded, guarded, [w]);
    strip(w);
    var inserting = [
      ['Node', ['appendChild', 'insertBefore', 'replaceChild']],
      ['Element', ['append', 'prepend', 'before', 'after', 'replaceWith', 'replaceChildren', 'insertAdjacentElement',
                   'insertAdjacentHTML', 'innerHTML', 'outerHTML']],
      ['CharacterData', ['before', 'after', 'replaceWith']],
      ['DocumentType', ['before', 'after', 'replaceWith']],
      ['Document', ['write', 'writeln', 'append', 'prepend', 'replaceChildren', 'execCommand', 'body']],
      ['ShadowRoot', ['innerHTML']],
      ['Range', ['insertNode', 'surroundContents']],
      ['HTMLObjectElement', ['getSVGDocument']],
      ['HTMLEmbedElement', ['getSVGDocument']]
    ];
    var framing = [
      ['HTMLIFrameElement', ['contentWindow', 'contentDocument']],
      ['HTMLFrameElement', ['contentWindow', 'contentDocument']],
      ['HTMLObjectElement', ['contentWindow', 'contentDocument']]
    ];
    for (var t = 0; t < inserting.length; t++) {
      var proto = w[inserting[t][0]] && w[inserting[t][0]].prototype;
      for (var m = 0; m < inserting[t][1].length; m++) afterCall(proto, inserting[t][1][m]);
    }
    for (var f = 0; f < framing.length; f++) {
      var p = w[framing[f][0]] && w[framing[f][0]].prototype;
      for (var g = 0; g < framing[f][1].length; g++) beforeGet(p, framing[f][1][g]);
    }
    // Frames the parser makes: strip them before the next script of the document runs.
    try { new w.MutationObserver(sweepAll).observe(w.document, {childList: true, subtree: true}); } catch (e) {}
  }
  guard(window);
})();)JS");
}

// The page's side of the console: its lines as the console prints them, the console's commands,
// and the status of each fetch and XHR. It keeps its own console, JSON and call functions, so a
// page that replaces them later neither cuts it nor makes it tell what did not happen.
const QString bridgeScriptName = QStringLiteral("quillmere-bridge");

QString bridgeScript(const QString& marker)
{
    // `show` gives a value's text as the console prints it (an object's own fields, an element's
    // tag, a value's own toString) instead of the engine's "[object Object]"; `run` evaluates a
    // console command in the page's global scope and answers its value or error through it.
    return QStringLiteral(R"JS((function(){
  if (window.__quillmereBridge) return;
  var log = console.debug.bind(console), stringify = JSON.stringify, marker = '%1';
  var globalEval = eval, objectText = Object.prototype.toString, keys = Object.keys, isArray = Array.isArray;
  var apply = Reflect.apply, toText = String, getter = function (proto, name) {
    var d = proto && Object.getOwnPropertyDescriptor(proto, name);
    return d && d.get;
  };
  function show(v, depth, seen) {
    var t = typeof v;
    if (t === 'string') return depth ? stringify(v) : v;
    if (t === 'bigint') return String(v) + 'n';
    if (t === 'number' && v === 0 && 1 / v < 0) return '-0';
    if (v === null || t !== 'object' && t !== 'function') return String(v);
    try {
      if (t === 'function') return 'f ' + (v.name || 'anonymous') + '()';
      if (v instanceof Error) return !depth && v.stack ? String(v.stack) : String(v);
      if (typeof Node === 'function' && v instanceof Node) {
        if (v.nodeType !== 1) return v.nodeType === 3 ? '#text ' + stringify(v.data) : String(v.nodeName);
        var tag = '<' + v.localName, cls = v.getAttribute('class');
        if (v.id) tag += ' id="' + v.id + '"';
        if (cls) tag += ' class="' + cls + '"';
        return tag + '>';
      }
      if (seen.indexOf(v) >= 0) return '[Circular]';
      if (depth > 2) return isArray(v) ? '[…]' : '{…}';
      seen.push(v);
      var parts = [], out;
      if (isArray(v)) {
        for (var i = 0; i < v.length && i < 100; i++) parts.push(show(v[i], depth + 1, seen));
        if (v.length > 100) parts.push('…');
        out = '[' + parts.join(', ') + ']';
      } else if (v instanceof Map || v instanceof Set) {
        v.forEach(function (x, k) {
          if (parts.length < 100) parts.push(v instanceof Map ? show(k, depth + 1, seen) + ' => ' + show(x, depth + 1, seen) : show(x, depth + 1, seen));
        });
        out = (v instanceof Map ? 'Map(' : 'Set(') + v.size + ') {' + parts.join(', ') + '}';
      } else if (typeof v.toString === 'function' && v.toString !== objectText) {
        out = String(v);
      } else {
        var names = keys(v), ctor = v.constructor && v.constructor.name;
        for (var j = 0; j < names.length && j < 100; j++) {
          var k = names[j];
          parts.push((/^[A-Za-z_$][\w$]*$/.test(k) ? k : stringify(k)) + ': ' + show(v[k], depth + 1, seen));
        }
        if (names.length > 100) parts.push('…');
        out = (ctor && ctor !== 'Object' ? ctor + ' ' : '') + '{' + parts.join(', ') + '}';
      }
      seen.pop();
      return out;
    } catch (e) {
      return objectText.call(v);
    }
  }
  function line(args) {
    var a = Array.prototype.slice.call(args), used = 1;
    if (typeof a[0] === 'string' && a.length > 1) {
      a[0] = a[0].replace(/%([sdifoOc%])/g, function (m, f) {
        if (f === '%') return '%';
        if (used >= a.length) return m;
        var x = a[used++];
        if (f === 'c') return '';
        if (f === 'd' || f === 'i') return String(typeof x === 'number' ? Math.trunc(x) : parseInt(x, 10));
        if (f === 'f') return String(Number(x));
        return show(x, 0, []);
      });
      a.splice(1, used - 1);
    }
    return a.map(function (x) { return show(x, 0, []); }).join(' ');
  }
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (name) {
    var own = console[name];
    if (typeof own !== 'function') return;
    console[name] = function () { return own.call(console, line(arguments)); };
  });
  // A fetch or an XHR is told as it completes, with what the engine says of it. Only primitive
  // values are written, so nothing of the page takes part in the text.
  function told(u, k, d, s) {
    log(marker + 'resource\n{"u":' + stringify(toText(u)) + ',"k":' + stringify(k) + ',"d":' + stringify(+d) +
        ',"s":' + (typeof s === 'number' && s > 0 ? stringify(s) : 'null') + '}');
  }
  var Url = URL, hrefOf = getter(URL.prototype, 'href');
  function absolute(u) { try { return apply(hrefOf, new Url(u, location.href), []); } catch (e) { return u; } }
  var clock = performance.now.bind(performance);
  var ownFetch = window.fetch, then = Promise.prototype.then;
  var requestUrl = typeof Request === 'function' ? getter(Request.prototype, 'url') : null;
  var responseStatus = typeof Response === 'function' ? getter(Response.prototype, 'status') : null;
  if (typeof ownFetch === 'function' && requestUrl && responseStatus) {
    window.fetch = function (input, init) {
      // The address is read once, and what is fetched is that address.
      var target = input, u;
      try { u = apply(requestUrl, input, []); } catch (e) { target = toText(input); u = absolute(target); }
      var started = clock();
      var answer = apply(ownFetch, this, arguments.length > 1 ? [target, init] : [target]);
      apply(then, answer, [function (r) {
        var s = null;
        try { s = apply(responseStatus, r, []); } catch (e) {}
        told(u, 'fetch', clock() - started, s);
      }, function () { told(u, 'fetch', clock() - started, null); }]);
      return answer;
    };
  }
  if (typeof XMLHttpRequest === 'function') {
    var xhr = XMLHttpRequest.prototype, ownOpen = xhr.open, ownSend = xhr.send, xhrStatus = getter(xhr, 'status');
    var listen = EventTarget.prototype.addEventListener, slice = Array.prototype.slice;
    var opened = new WeakMap(), mapGet = WeakMap.prototype.get, mapSet = WeakMap.prototype.set;
    xhr.open = function (method, u) {
      var a = apply(slice, arguments, []);
      if (a.length > 1) { a[1] = toText(u); apply(mapSet, opened, [this, absolute(a[1])]); }
      return apply(ownOpen, this, a);
    };
    xhr.send = function () {
      var x = this, started = clock();
      apply(listen, x, ['loadend', function (e) {
        if (!e.isTrusted) return;
        var s = null;
        try { s = apply(xhrStatus, x, []); } catch (err) {}
        told(apply(mapGet, opened, [x]) || '', 'xmlhttprequest', clock() - started, s);
      }]);
      return apply(ownSend, this, arguments);
    };
  }
  Object.defineProperty(window, '__quillmereBridge', {value: Object.freeze({
    run: function (source) {
      var v;
      try {
        v = (0, globalEval)(String(source));
      } catch (e) {
        // A page whose policy forbids eval gets the command run as a plain script instead.
        if (e instanceof EvalError && /unsafe-eval/.test(String(e.message))) return stringify({t: 'n'});
        return stringify({t: 'e', v: e instanceof Error ? String(e) : show(e, 0, [])});
      }
      return stringify(v === undefined ? {t: 'u'} : {t: 'r', v: show(v, 0, [])});
    }
  })});
})();)JS")
        .arg(marker);
}

// The name and the payload of a line that begins with `marker`; none for any other line.
std::optional<std::pair<QStringView, QString>> markedLine(const QString& message, const QString& marker)
{
    if (!message.startsWith(marker)) {
        return std::nullopt;
    }
    const qsizetype end = message.indexOf(QLatin1Char('\n'), marker.size());
    if (end < 0) {
        return std::pair<QStringView, QString>{QStringView(), QString()};
    }
    return std::pair<QStringView, QString>{QStringView(message).mid(marker.size(), end - marker.size()), message.mid(end + 1)};
}

std::optional<QString> textOfVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double: {
        const double d = value.toDouble();
        return QString::number(d, 'g', 17).contains(QLatin1Char('e')) ? QString::number(d) : QString::number(d, 'g', 17);
    }
    case QMetaType::Int:
    case QMetaType::LongLong: return QString::number(value.toLongLong());
    default: break;
    }
    const QJsonDocument doc = QJsonDocument::fromVariant(value);
    if (!doc.isNull()) {
        return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    }
    return value.toString();
}

// The store tells each cookie once, as it arrives or loads; what it holds is kept here, so a site's
// cookies can be found again to list or delete them.
class CookieTracker : public QObject {
public:
    explicit CookieTracker(QWebEngineProfile* profile) : QObject(profile)
    {
        auto* store = profile->cookieStore();
        connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) {
            forget(cookie);
            cookies.append(cookie);
            changed();
        });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
            forget(cookie);
            changed();
        });
        store->loadAllCookies();
    }
    void forget(const QNetworkCookie& cookie)
    {
        cookies.removeIf([&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    }
    // Fires at the next change the store reports.
    OnceEvent next() const { return next_; }

    QList<QNetworkCookie> cookies;

private:
    void changed() { std::exchange(next_, OnceEvent{}).fire(); }

    OnceEvent next_;
};

CookieTracker* cookieTracker(QWebEngineProfile* profile)
{
    return profile->findChild<CookieTracker*>(QString(), Qt::FindDirectChildrenOnly);
}

QList<QNetworkCookie> knownCookies(QWebEngineProfile* profile)
{
    auto* tracker = cookieTracker(profile);
    return tracker != nullptr ? tracker->cookies : QList<QNetworkCookie>{};
}

// A cookie of the site of `host`: its domain is the host or one the host lies under.
bool onSite(const QNetworkCookie& cookie, const QString& host)
{
    QString domain = cookie.domain();
    if (domain.startsWith(QLatin1Char('.'))) {
        domain.remove(0, 1);
    }
    return !host.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain));
}

QList<QNetworkCookie> siteCookies(QWebEngineProfile* profile, const QString& host, const QString& name = {})
{
    QList<QNetworkCookie> out;
    if (profile == nullptr) {
        return out;
    }
    for (const QNetworkCookie& cookie : knownCookies(profile)) {
        if (onSite(cookie, host) && (name.isEmpty() || QString::fromUtf8(cookie.name()) == name)) {
            out.append(cookie);
        }
    }
    return out;
}

// The store takes changes on its own thread and reports them a moment later: waits until `done`
// holds for what it reported, at most a few seconds.
QCoro::Task<> awaitCookieStore(QPointer<QWebEngineProfile> profile, std::function<bool()> done)
{
    constexpr qint64 limitMs = 3000;
    QElapsedTimer clock;
    clock.start();
    while (profile && !done() && clock.elapsed() < limitMs) {
        CookieTracker* tracker = cookieTracker(profile);
        if (tracker == nullptr) {
            co_return;
        }
        OnceEvent next = tracker->next();
        QTimer::singleShot(std::chrono::milliseconds(limitMs - clock.elapsed()), tracker, [next]() mutable { next.fire(); });
        co_await next;
    }
}

class EngineController final : public PageController {
public:
    EngineController(EnginePage* page, std::shared_ptr<bool> alive) : page_(page), alive_(std::move(alive)) {}

    void loadUrl(const QString& address) override
    {
        if (live()) {
            live()->load(QUrl(address));
        }
    }
    void goBack() override
    {
        if (live()) {
            live()->triggerAction(QWebEnginePage::Back);
        }
    }
    void goForward() override
    {
        if (live()) {
            live()->triggerAction(QWebEnginePage::Forward);
        }
    }
    void reload() override
    {
        if (live()) {
            live()->triggerAction(QWebEnginePage::Reload);
        }
    }
    void stopLoading() override
    {
        if (live()) {
            live()->triggerAction(QWebEnginePage::Stop);
        }
    }
    QCoro::Task<std::optional<QString>> evaluate(QString script) override
    {
        if (!live()) {
            throw std::runtime_error("no page");
        }
        struct Answer {
            OnceEvent done;
            QVariant value;
        };
        auto answer = std::make_shared<Answer>();
        live()->runJavaScript(script, QWebEngineScript::MainWorld, [answer](const QVariant& value) {
            answer->value = value;
            answer->done.fire();
        });
        // A page that goes away never answers. Once answered the watch goes: it would hold the
        // answer until the page closes.
        const QMetaObject::Connection gone = QObject::connect(live(), &QObject::destroyed, [answer] { answer->done.fire(); });
        OnceEvent done = answer->done;
        co_await done;
        QObject::disconnect(gone);
        co_return textOfVariant(answer->value);
    }
    void setDark(bool dark) override
    {
        if (live()) {
            live()->setDarkRendering(dark);
        }
    }
    void setUserAgent(std::optional<QString> userAgent) override
    {
        if (live()) {
            live()->setUserAgentOverride(std::move(userAgent));
        }
    }
    void zoomBy(double factor) override
    {
        if (!live()) {
            return;
        }
        const double next = factor == 0 ? 1.0 : std::clamp(live()->zoomFactor() * factor, 0.25, 5.0);
        live()->setZoomFactor(next);
    }
    void clearCookies(QString address) override
    {
        if (!live()) {
            return;
        }
        auto* store = live()->profile()->cookieStore();
        for (const QNetworkCookie& cookie : siteCookies(live()->profile(), QUrl(address).host())) {
            store->deleteCookie(cookie);
        }
    }
    QCoro::Task<std::vector<WebCookie>> getCookies(QString address) override
    {
        std::vector<WebCookie> out;
        if (!live()) {
            co_return out;
        }
        for (const QNetworkCookie& c : siteCookies(live()->profile(), QUrl(address).host())) {
            WebCookie cookie;
            cookie.name = QString::fromUtf8(c.name());
            cookie.value = QString::fromUtf8(c.value());
            if (!c.domain().isEmpty()) {
                cookie.domain = c.domain();
            }
            if (!c.path().isEmpty()) {
                cookie.path = c.path();
            }
            if (!c.isSessionCookie()) {
                cookie.expires = c.expirationDate();
            }
            cookie.secure = c.isSecure();
            cookie.httpOnly = c.isHttpOnly();
            out.push_back(std::move(cookie));
        }
        co_return out;
    }
    QCoro::Task<> setCookie(QString address, QString name, QString value) override
    {
        if (!live()) {
            co_return;
        }
        const QUrl origin(address);
        QPointer<QWebEngineProfile> profile = live()->profile();
        // An existing cookie keeps its domain, path, expiry and flags; a new one belongs to the
        // address's host and its whole site path.
        const QList<QNetworkCookie> existing = siteCookies(profile, origin.host(), name);
        QNetworkCookie cookie = existing.isEmpty() ? QNetworkCookie() : existing.front();
        cookie.setName(name.toUtf8());
        cookie.setValue(value.toUtf8());
        if (existing.isEmpty()) {
            cookie.setPath(QStringLiteral("/"));
        }
        profile->cookieStore()->setCookie(cookie, origin);
        const QByteArray wanted = value.toUtf8();
        std::function<bool()> stored = [profile, host = origin.host(), name, wanted] {
            for (const QNetworkCookie& c : siteCookies(profile, host, name)) {
                if (c.value() == wanted) {
                    return true;
                }
            }
            return false;
        };
        auto wait = awaitCookieStore(profile, std::move(stored));
        co_await wait;
    }
    QCoro::Task<> deleteCookie(QString address, QString name) override
    {
        if (!live()) {
            co_return;
        }
        QPointer<QWebEngineProfile> profile = live()->profile();
        const QString host = QUrl(address).host();
        const QList<QNetworkCookie> doomed = siteCookies(profile, host, name);
        if (name.isEmpty() || doomed.isEmpty()) {
            co_return;
        }
        for (const QNetworkCookie& cookie : doomed) {
            profile->cookieStore()->deleteCookie(cookie);
        }
        std::function<bool()> gone = [profile, host, name] { return siteCookies(profile, host, name).isEmpty(); };
        auto wait = awaitCookieStore(profile, std::move(gone));
        co_await wait;
    }
    void clearCache() override
    {
        if (live()) {
            live()->profile()->clearHttpCache();
        }
    }
    QCoro::Task<std::optional<QString>> getHtml() override
    {
        if (!live()) {
            co_return std::nullopt;
        }
        struct Answer {
            OnceEvent done;
            std::optional<QString> html;
        };
        auto answer = std::make_shared<Answer>();
        live()->toHtml([answer](const QString& html) {
            answer->html = html;
            answer->done.fire();
        });
        const QMetaObject::Connection gone = QObject::connect(live(), &QObject::destroyed, [answer] { answer->done.fire(); });
        OnceEvent done = answer->done;
        co_await done;
        QObject::disconnect(gone);
        co_return answer->html;
    }
    void find(QString text) override
    {
        if (live()) {
            live()->findText(text);
        }
    }
    void clearMatches() override
    {
        if (live()) {
            live()->findText(QString());
        }
    }

private:
    // The page while it is whole: the web engine answers pending scripts from its own destructor,
    // when the pointer is still set but the page is half gone, and what an answer resumes may ask
    // for more.
    EnginePage* live() const { return *alive_ ? page_.data() : nullptr; }

    QPointer<EnginePage> page_;
    std::shared_ptr<bool> alive_;
};

} // namespace

void prepareWebEngine()
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

void useOffTheRecordBrowserProfile()
{
    offTheRecord() = true;
}

QWebEngineProfile* browserProfile(bool offTheRecordPage)
{
    static QPointer<QWebEngineProfile> kept;
    static QPointer<QWebEngineProfile> inMemory;
    const bool inMemoryOnly = offTheRecordPage || offTheRecord();
    QPointer<QWebEngineProfile>& profile = inMemoryOnly ? inMemory : kept;
    if (!profile) {
        prepareWebEngine();
        if (inMemoryOnly) {
            profile = new QWebEngineProfile(QCoreApplication::instance());
        } else {
            profile = new QWebEngineProfile(QStringLiteral("browser"), QCoreApplication::instance());
            const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            profile->setPersistentStoragePath(QDir(root).filePath(QStringLiteral("browser")));
            profile->setCachePath(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                      .filePath(QStringLiteral("browser")));
        }
        new CookieTracker(profile);
    }
    return profile;
}

namespace {

// The real path when the file exists (a link inside the folder may point out of it), else the
// cleaned absolute path.
QString resolvedPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

bool localDocumentMayLoad(const QUrl& document, const QUrl& target, QWebEngineUrlRequestInfo::ResourceType type)
{
    using Info = QWebEngineUrlRequestInfo;
    if (!document.isLocalFile() || type == Info::ResourceTypeMainFrame) {
        return true;
    }
    if (!target.isLocalFile()) {
        return false;
    }
    // The engine counts every file as one origin, so what a document embeds it can also read
    // (a frame's text, a script's error message): only files of the kind asked for are loaded.
    static const QHash<int, QStringList> suffixes = {
        {Info::ResourceTypeSubFrame, {QStringLiteral("html"), QStringLiteral("htm")}},
        {Info::ResourceTypeStylesheet, {QStringLiteral("css")}},
        {Info::ResourceTypeScript, {QStringLiteral("js"), QStringLiteral("mjs")}},
        {Info::ResourceTypeImage,
         {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("webp"),
          QStringLiteral("svg"), QStringLiteral("ico"), QStringLiteral("bmp"), QStringLiteral("avif")}},
        {Info::ResourceTypeFavicon, {QStringLiteral("ico"), QStringLiteral("png"), QStringLiteral("svg")}},
        {Info::ResourceTypeFontResource,
         {QStringLiteral("woff"), QStringLiteral("woff2"), QStringLiteral("ttf"), QStringLiteral("otf")}},
        {Info::ResourceTypeMedia,
         {QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("ogg"), QStringLiteral("mp3"), QStringLiteral("wav"),
          QStringLiteral("m4a"), QStringLiteral("flac"), QStringLiteral("vtt")}},
    };
    const auto kinds = suffixes.constFind(int(type));
    if (kinds == suffixes.constEnd()) {
        return false;
    }
    const QString path = resolvedPath(target.toLocalFile());
    if (!kinds->contains(QFileInfo(path).suffix().toLower())) {
        return false;
    }
    const QString folder = resolvedPath(QFileInfo(document.toLocalFile()).absolutePath());
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

class EnginePage::Interceptor final : public QWebEngineUrlRequestInterceptor {
public:
    explicit Interceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Runs on the engine's network thread.
        if (!localDocumentMayLoad(info.firstPartyUrl(), info.requestUrl(), info.resourceType())) {
            info.block(true);
            return;
        }
        const std::lock_guard lock(mutex_);
        if (!userAgent_.isEmpty()) {
            info.setHttpHeader(QByteArrayLiteral("User-Agent"), userAgent_);
        }
    }
    void setUserAgent(const QString& userAgent)
    {
        const std::lock_guard lock(mutex_);
        userAgent_ = userAgent.toUtf8();
    }

private:
    std::mutex mutex_;
    QByteArray userAgent_;
};

EnginePage::EnginePage(WebPagePtr page, QObject* parent)
    : QWebEnginePage(browserProfile(page->offTheRecord()), parent), page_(std::move(page)),
      controller_(std::make_shared<EngineController>(this, alive_)), bridgeMarker_(randomMarker()),
      courierMarker_(randomMarker())
{
    interceptor_ = new Interceptor(this);
    setUrlRequestInterceptor(interceptor_);
    // A document opened from a file reaches nothing beyond the file system through the engine's
    // own rules either; what it may read there is the interceptor's choice.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!url.isEmpty()) {
            page_->url.set(url.toString());
        }
        syncHistory();
    });
    connect(this, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        // A document without a title of its own gets its address as title from the engine.
        const QString bare = url().toString(QUrl::RemoveScheme);
        const bool address = title == url().toString() || title == bare
                             || (bare.startsWith(QLatin1String("//")) && title == bare.mid(2));
        page_->title.set(address ? QString() : plainTitle(title));
    });
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        page_->loading.set(true);
        page_->progress.set(0);
        page_->errorText.set(std::nullopt);
        if (!page_->preserveLog.value()) {
            page_->clearConsole();
            page_->clearResources();
        }
        page_->beginResourceLoad();
        syncHistory();
    });
    connect(this, &QWebEnginePage::loadProgress, this, [this](int progress) { page_->progress.set(progress); });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        page_->loading.set(false);
        page_->progress.set(100);
        syncHistory();
        applyDarkScript();
        if (ok) {
            if (page_->onVisit) {
                page_->onVisit(page_->url.value(), page_->title.value());
            }
        }
    });
    auto followScheme = [this](const auto&) { setDarkRendering(page_->effectiveDark()); };
    schemeWatch_ = page_->colorScheme.subscribe(followScheme);
    autoDarkWatch_ = page_->autoDark.subscribe(followScheme);
    dark_ = page_->effectiveDark();
    applyDarkScript();
    QWebEngineScript guard;
    guard.setName(localGuardScriptName);
    guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    guard.setWorldId(QWebEngineScript::MainWorld);
    guard.setRunsOnSubFrames(true);
    guard.setSourceCode(localGuardScript());
    scripts().insert(guard);
    QWebEngineScript bridge;
    bridge.setName(bridgeScriptName);
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setSourceCode(bridgeScript(bridgeMarker_));
    scripts().insert(bridge);
    QWebEngineScript courier;
    courier.setName(courierScriptName);
    courier.setInjectionPoint(QWebEngineScript::DocumentCreation);
    courier.setWorldId(courierWorld);
    courier.setSourceCode(courierScript(courierMarker_));
    scripts().insert(courier);
    pickWatch_ = page_->picking.subscribe([this](bool on) {
        runJavaScript(QStringLiteral("window.__quillmereCourier && window.__quillmereCourier.picking(%1)")
                          .arg(on ? QStringLiteral("true") : QStringLiteral("false")),
                      courierWorld);
    });
    page_->attach(controller_);
    if (!page_->initialUrl().isEmpty()) {
        load(QUrl(page_->initialUrl()));
    }
}

EnginePage::~EnginePage()
{
    *alive_ = false;
    page_->detach(controller_.get());
}

bool EnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // A form in a document opened from a file would post what its script gathered to the network.
    if (type == NavigationTypeFormSubmitted && this->url().isLocalFile() && !url.isLocalFile()) {
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void EnginePage::syncHistory()
{
    page_->canGoBack.set(history()->canGoBack());
    page_->canGoForward.set(history()->canGoForward());
}

void EnginePage::setUserAgentOverride(std::optional<QString> userAgent)
{
    userAgent_ = std::move(userAgent);
    interceptor_->setUserAgent(userAgent_.value_or(QString()));
    for (const QWebEngineScript& s : scripts().find(userAgentScriptName)) {
        scripts().remove(s);
    }
    if (userAgent_) {
        QWebEngineScript script;
        script.setName(userAgentScriptName);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(userAgentScript(*userAgent_));
        scripts().insert(script);
    }
}

QString EnginePage::darkMode() const
{
    if (!dark_) {
        return QStringLiteral("off");
    }
    return page_->colorScheme.value() == WebColorScheme::dark ? QStringLiteral("force") : QStringLiteral("page");
}

void EnginePage::setDarkRendering(bool dark)
{
    dark_ = dark;
    // The scheme may change while the rendering stays dark (asked for, then the theme's).
    if (darkMode() == appliedDarkMode_) {
        return;
    }
    applyDarkScript();
    runJavaScript(darkScriptSource(appliedDarkMode_), QWebEngineScript::ApplicationWorld);
}

void EnginePage::applyDarkScript()
{
    for (const QWebEngineScript& s : scripts().find(darkScriptName)) {
        scripts().remove(s);
    }
    QWebEngineScript script;
    script.setName(darkScriptName);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    appliedDarkMode_ = darkMode();
    script.setSourceCode(darkScriptSource(appliedDarkMode_));
    scripts().insert(script);
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int, const QString&)
{
    // The courier's lines come from the program's own world; the bridge's only tell requests.
    if (const auto line = markedLine(message, courierMarker_)) {
        if (line->first == QLatin1String("pick")) {
            page_->pickAt(QJsonDocument::fromJson(line->second.toUtf8()).object().value(QStringLiteral("path")).toString());
        } else if (line->first == QLatin1String("resource")) {
            addResource(line->second);
        }
        return;
    }
    if (const auto line = markedLine(message, bridgeMarker_)) {
        if (line->first == QLatin1String("resource")) {
            addResource(line->second, {QStringLiteral("fetch"), QStringLiteral("xmlhttprequest")});
        }
        return;
    }
    switch (level) {
    case InfoMessageLevel: page_->addConsole(ConsoleLevel::log, message); break;
    case WarningMessageLevel: page_->addConsole(ConsoleLevel::warn, message); break;
    case ErrorMessageLevel: page_->addConsole(ConsoleLevel::error, message); break;
    }
}

void EnginePage::addResource(const QString& json, const QStringList& kinds)
{
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    ResourceEntry e;
    e.url = o.value(QStringLiteral("u")).toString();
    e.kind = o.value(QStringLiteral("k")).toString();
    if (e.url.isEmpty() || (!kinds.isEmpty() && !kinds.contains(e.kind))) {
        return;
    }
    if (o.value(QStringLiteral("d")).isDouble()) {
        e.durationMs = o.value(QStringLiteral("d")).toDouble();
    }
    if (o.value(QStringLiteral("s")).isDouble()) {
        e.status = o.value(QStringLiteral("s")).toInt();
    }
    page_->addResource(std::move(e));
}

} // namespace qm
