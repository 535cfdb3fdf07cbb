(function () {
'use strict';
if (typeof window.__qInspector === 'object' && window.__qInspector) return;
var S = { nodes: {}, seq: 0, disabled: {}, hidden: {}, pseudoDone: {}, paint: null, anims: [], idb: null, lcp: 0,
          layoutOn: undefined, measure: { on: false, start: null, rect: null, handlers: null }, pick: { on: false, handlers: null } };
var STATES = ['hover', 'active', 'focus', 'focus-within', 'focus-visible', 'visited'];
var OWN = { '__qOverlay': 1, '__qStyle': 1, '__qPseudo': 1 };
var INHERITED = ['color', 'font-family', 'font-size', 'font-weight', 'line-height', 'letter-spacing', 'text-align',
                 'visibility', 'cursor', 'direction'];

function idOf(n) {
  if (!n) return null;
  if (!n.__qId) { S.seq += 1; n.__qId = 'n' + S.seq; S.nodes[n.__qId] = n; }
  return n.__qId;
}
function byId(id) {
  if (!id) return null;
  var n = S.nodes[id];
  return n && n.isConnected ? n : null;
}
function isEl(n) { return !!n && n.nodeType === 1; }
function own(n) { return isEl(n) && !!OWN[n.id]; }
function classes(el) {
  if (typeof el.className !== 'string') return [];
  var t = el.className.trim();
  return t ? t.split(/\s+/) : [];
}
function label(n) {
  if (!isEl(n)) return n && n.nodeType === 3 ? '#text' : '#comment';
  var s = n.tagName.toLowerCase();
  if (n.id) s += '#' + n.id;
  var c = classes(n).slice(0, 3);
  if (c.length) s += '.' + c.join('.');
  return s;
}
function collapse(t) { return String(t || '').trim().replace(/\s+/g, ' ').slice(0, 120); }
function listed(n) {
  var out = [];
  for (var c = n.firstChild; c; c = c.nextSibling) {
    if (c.nodeType === 1) { if (!own(c)) out.push(c); }
    else if (c.nodeType === 3) { if (c.textContent.trim()) out.push(c); }
    else if (c.nodeType === 8) out.push(c);
  }
  return out;
}
function info(n) {
  if (n.nodeType === 3) return { id: idOf(n), tag: '#text', type: 'text', text: collapse(n.textContent) };
  if (n.nodeType === 8) return { id: idOf(n), tag: '#comment', type: 'comment', text: String(n.textContent || '').trim().slice(0, 120) };
  var kids = listed(n);
  var only = kids.length === 1 && kids[0].nodeType === 3;
  var attrs = [];
  for (var i = 0; i < n.attributes.length; i++) attrs.push([n.attributes[i].name, n.attributes[i].value]);
  var hid = Object.prototype.hasOwnProperty.call(S.hidden, idOf(n)) || n.hidden === true;
  if (!hid) { try { hid = getComputedStyle(n).display === 'none'; } catch (e) {} }
  return { id: idOf(n), tag: n.tagName.toLowerCase(), type: 'element', attrs: attrs, children: only ? 0 : kids.length,
           text: only ? collapse(kids[0].textContent) : '', hidden: !!hid };
}
function ancestors(el) {
  var out = [];
  for (var p = el.parentElement; p; p = p.parentElement) out.unshift(idOf(p));
  return out;
}
function esc(s) { return window.CSS && CSS.escape ? CSS.escape(s) : String(s).replace(/[^\w-]/g, '\\$&'); }
function sel(el) {
  if (el.id) {
    try { if (document.querySelectorAll('#' + esc(el.id)).length === 1) return '#' + el.id; } catch (e) {}
  }
  var parts = [];
  for (var e = el; e && e !== document.documentElement && parts.length < 8; e = e.parentElement) {
    if (e.id) { parts.unshift('#' + e.id); break; }
    var part = e.tagName.toLowerCase();
    var c = classes(e).slice(0, 2).map(esc);
    if (c.length) part += '.' + c.join('.');
    var p = e.parentElement;
    if (p) {
      var same = Array.prototype.filter.call(p.children, function (s) { return s.tagName === e.tagName; });
      if (same.length > 1) part += ':nth-of-type(' + (same.indexOf(e) + 1) + ')';
    }
    parts.unshift(part);
  }
  return parts.length ? parts.join(' > ') : el.tagName.toLowerCase();
}
function xpath(el) {
  var steps = [];
  for (var e = el; e && e.nodeType === 1; e = e.parentElement) {
    var n = 1;
    for (var s = e.previousElementSibling; s; s = s.previousElementSibling) if (s.tagName === e.tagName) n++;
    steps.unshift(e.tagName.toLowerCase() + '[' + n + ']');
  }
  return '/' + steps.join('/');
}
function splitDecls(text) {
  var parts = [], depth = 0, cur = '';
  text = String(text || '');
  for (var i = 0; i < text.length; i++) {
    var ch = text[i];
    if (ch === '(') depth++;
    else if (ch === ')') depth = Math.max(0, depth - 1);
    if (ch === ';' && depth === 0) { parts.push(cur); cur = ''; } else cur += ch;
  }
  if (cur.trim()) parts.push(cur);
  var out = [];
  parts.forEach(function (p) {
    var k = p.indexOf(':');
    if (k < 0) return;
    var name = p.slice(0, k).trim(), value = p.slice(k + 1).trim(), important = false;
    if (!name) return;
    var m = /\s*!important\s*$/i.exec(value);
    if (m) { value = value.slice(0, m.index); important = true; }
    out.push({ name: name, value: value, important: important });
  });
  return out;
}
function sheets() { return Array.prototype.slice.call(document.styleSheets); }
function rulesOf(sheet) { try { return sheet.cssRules; } catch (e) { return null; } }
function ownSheet(sheet) { var o = sheet.ownerNode; return !!o && (o.id === '__qPseudo' || o.id === '__qStyle'); }
function walk(list, si, path, cond, visit) {
  for (var i = 0; i < list.length; i++) {
    var r = list[i], p = path.concat([i]);
    var nested = null;
    try { nested = r.cssRules; } catch (e) {}
    var group = (window.CSSMediaRule && r instanceof CSSMediaRule) || (window.CSSConditionRule && r instanceof CSSConditionRule) ||
                (window.CSSLayerBlockRule && r instanceof CSSLayerBlockRule) || (window.CSSKeyframesRule && r instanceof CSSKeyframesRule) ||
                (window.CSSContainerRule && r instanceof CSSContainerRule) || (window.CSSGroupingRule && r instanceof CSSGroupingRule);
    // A style rule that nests rules is still a style rule: its own declarations count.
    if (nested && nested.length && group && !r.selectorText) {
      var c = (window.CSSMediaRule && r instanceof CSSMediaRule) ? '@media ' + r.media.mediaText : r.cssText.split('{')[0].trim();
      walk(nested, si, p, cond ? cond + ' ' + c : c, visit);
    } else if (r.selectorText) {
      visit(r, si, p, cond || '');
    }
  }
}
function getRule(si, path) {
  var sheet = document.styleSheets[si];
  if (!sheet || !Array.isArray(path) || !path.length) return null;
  var list = rulesOf(sheet), r = null;
  for (var i = 0; i < path.length; i++) {
    if (!list) return null;
    r = list[path[i]];
    if (!r) return null;
    try { list = r.cssRules; } catch (e) { list = null; }
  }
  return r || null;
}
function sourceOf(sheet) {
  if (sheet.href) return sheet.href;
  var o = sheet.ownerNode;
  return o && o.id ? '<style#' + o.id + '>' : '<style>';
}
function matches(el, s) {
  try { return el.matches(s); } catch (e) {
    return s.split(',').some(function (p) { try { return el.matches(p); } catch (e2) { return false; } });
  }
}
function stateSel(s, st) { return s.split(':' + st).join('.__q-ps-' + st); }
function spec(el, selector) {
  var best = 0;
  selector.split(',').forEach(function (part) {
    part = part.trim();
    if (!part) return;
    var ok = false;
    try { ok = el.matches(part); } catch (e) {}
    if (!ok) return;
    var ids = (part.match(/#[\w-]+/g) || []).length;
    var cls = (part.match(/\.[\w-]+/g) || []).length + (part.match(/\[[^\]]*\]/g) || []).length +
              (part.replace(/\[[^\]]*\]/g, '').match(/:{1,2}[\w-]+(\([^)]*\))?/g) || []).filter(function (t) { return t.indexOf('::') !== 0; }).length +
              (part.match(/::[\w-]+/g) || []).length;
    var types = (part.replace(/\[[^\]]*\]/g, '').match(/(^|[\s>+~])[a-zA-Z][\w-]*/g) || []).length;
    var v = ids * 10000 + cls * 100 + types;
    if (v > best) best = v;
  });
  return best;
}
function ruleKey(si, path) { return si + ':' + path.join('.'); }
function disabledList(key) {
  var d = S.disabled[key] || {};
  return Object.keys(d).map(function (n) { return { name: n, value: d[n].value, important: d[n].important, disabled: true }; });
}
function matchedRules(el) {
  var list = [];
  sheets().forEach(function (sheet, si) {
    if (ownSheet(sheet)) return;
    var rl = rulesOf(sheet);
    if (!rl) return;
    walk(rl, si, [], '', function (r, sIndex, path, cond) {
      var s = r.selectorText, ok = matches(el, s);
      if (!ok) {
        for (var k = 0; k < STATES.length && !ok; k++) {
          var st = STATES[k];
          if (el.classList.contains('__q-ps-' + st) && s.indexOf(':' + st) >= 0) ok = matches(el, stateSel(s, st));
        }
      }
      if (!ok) return;
      var props = splitDecls(r.style.cssText).concat(disabledList(ruleKey(sIndex, path)));
      list.push({ selector: s, source: sourceOf(sheet), sheet: sIndex, path: path, media: cond, props: props, specificity: spec(el, s) });
    });
  });
  list = list.map(function (r, i) { r.order = i; return r; }).sort(function (a, b) { return a.specificity - b.specificity || a.order - b.order; });
  var inl = splitDecls(el.getAttribute('style') || '').concat(disabledList('inline:' + idOf(el)));
  if (inl.length) list.push({ selector: 'element.style', source: 'element.style', inline: true, props: inl, specificity: 1e9 });
  var win = {};
  list.forEach(function (r) {
    r.props.forEach(function (d) {
      if (d.disabled) return;
      var w = win[d.name];
      if (!w || d.important || !w.important) win[d.name] = d;
    });
  });
  list.forEach(function (r) { r.props.forEach(function (d) { if (!d.disabled) d.overridden = win[d.name] !== d; }); });
  list.reverse();
  var a = el.parentElement;
  for (var n = 0; a && n < 6; n++, a = a.parentElement) {
    var props = splitDecls(a.getAttribute('style') || '').filter(function (d) {
      return INHERITED.indexOf(d.name) >= 0 || d.name.indexOf('--') === 0;
    });
    if (props.length) list.push({ selector: 'element.style', source: 'element.style', inline: false, inherited: label(a), props: props });
  }
  list.forEach(function (r) { delete r.specificity; delete r.order; });
  return list;
}
function computedVar(el, name) {
  var v = '';
  try { v = getComputedStyle(el).getPropertyValue(name); } catch (e) {}
  if (!v || !v.trim()) { try { v = getComputedStyle(document.documentElement).getPropertyValue(name); } catch (e) {} }
  return String(v || '').trim();
}
function varsFor(el, rules) {
  var seen = {}, out = [];
  function add(name, scope) {
    if (seen[name]) return;
    seen[name] = 1;
    out.push({ name: name, value: computedVar(el, name), scope: scope });
  }
  rules.forEach(function (r) {
    r.props.forEach(function (d) {
      if (d.name.indexOf('--') === 0) add(d.name, r.selector);
      var re = /var\(\s*(--[\w-]+)/g, m;
      while ((m = re.exec(d.value))) add(m[1], 'var()');
    });
  });
  return out;
}
function allVars() {
  var map = {};
  sheets().forEach(function (sheet, si) {
    if (ownSheet(sheet)) return;
    var rl = rulesOf(sheet);
    if (!rl) return;
    walk(rl, si, [], '', function (r) {
      splitDecls(r.style.cssText).forEach(function (d) {
        if (d.name.indexOf('--') === 0 && !map[d.name]) map[d.name] = { name: d.name, declared: d.value, scope: r.selectorText };
      });
    });
  });
  splitDecls(document.documentElement.getAttribute('style') || '').forEach(function (d) {
    if (d.name.indexOf('--') === 0) map[d.name] = { name: d.name, declared: d.value, scope: ':root (inspector)' };
  });
  return Object.keys(map).sort().map(function (k) {
    var v = map[k], c = '';
    try { c = getComputedStyle(document.documentElement).getPropertyValue(k).trim(); } catch (e) {}
    v.value = (c || v.declared || '').trim();
    if (v.value === v.declared) v.declared = '';
    return v;
  });
}
var EVENTS = ['click', 'dblclick', 'input', 'change', 'submit', 'keydown', 'keyup', 'mousedown', 'mouseup', 'mouseover',
              'mouseout', 'focus', 'blur', 'scroll', 'touchstart', 'touchend', 'pointerdown', 'pointerup'];
function listeners(el) {
  var out = [];
  for (var i = 0; i < el.attributes.length; i++) {
    var n = el.attributes[i].name;
    if (n.indexOf('on') === 0) out.push({ type: n.slice(2), source: 'attribute' });
  }
  EVENTS.forEach(function (t) {
    if (typeof el['on' + t] === 'function' && !el.hasAttribute('on' + t)) out.push({ type: t, source: 'property' });
  });
  Object.getOwnPropertyNames(el).forEach(function (k) {
    if (k.indexOf('__reactProps') === 0 || k.indexOf('__reactEventHandlers') === 0) {
      var p = el[k] || {};
      Object.keys(p).forEach(function (m) {
        if (/^on[A-Z]/.test(m) && typeof p[m] === 'function') out.push({ type: m.slice(2).toLowerCase(), source: 'react' });
      });
    }
  });
  if (Object.prototype.hasOwnProperty.call(el, '__vueParentComponent') || Object.prototype.hasOwnProperty.call(el, '__vue__'))
    out.push({ type: 'component', source: 'vue' });
  if (Object.prototype.hasOwnProperty.call(el, '_vei') && el._vei)
    Object.keys(el._vei).forEach(function (m) { out.push({ type: m.replace(/^on/, '').toLowerCase(), source: 'vue' }); });
  try {
    var jq = window.jQuery;
    if (jq && typeof jq._data === 'function') {
      var ev = jq._data(el, 'events') || {};
      Object.keys(ev).forEach(function (t) { out.push({ type: t, source: 'jquery' }); });
    }
  } catch (e) {}
  return out;
}
function implicitRole(el) {
  var t = el.tagName.toLowerCase(), type = String(el.getAttribute('type') || '').toLowerCase();
  if (t === 'a') return el.hasAttribute('href') ? 'link' : '';
  if (t === 'button') return 'button';
  if (t === 'input') {
    if (['button', 'submit', 'reset', 'image'].indexOf(type) >= 0) return 'button';
    return { checkbox: 'checkbox', radio: 'radio', range: 'slider', number: 'spinbutton', search: 'searchbox' }[type] || 'textbox';
  }
  if (t === 'textarea') return 'textbox';
  if (t === 'select') return (el.multiple || el.size > 1) ? 'listbox' : 'combobox';
  if (/^h[1-6]$/.test(t)) return 'heading';
  return { img: 'img', nav: 'navigation', main: 'main', header: 'banner', footer: 'contentinfo', aside: 'complementary',
           section: 'region', article: 'article', ul: 'list', ol: 'list', menu: 'list', li: 'listitem', table: 'table',
           tr: 'row', td: 'cell', th: 'columnheader', form: 'form', dialog: 'dialog', progress: 'progressbar',
           hr: 'separator', option: 'option', summary: 'button', details: 'group', fieldset: 'group', figure: 'figure',
           output: 'status' }[t] || '';
}
function textOf(el) { return String(el.innerText || el.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 120); }
function accName(el, role) {
  var v = (el.getAttribute('aria-label') || '').trim();
  if (v) return v;
  var lb = el.getAttribute('aria-labelledby');
  if (lb) {
    var t = lb.split(/\s+/).map(function (i) { var e = document.getElementById(i); return e ? e.textContent : ''; }).join(' ');
    if (t.trim()) return t.trim();
  }
  if (el.getAttribute('alt')) return el.getAttribute('alt');
  if (el.getAttribute('title')) return el.getAttribute('title');
  if (el.labels && el.labels.length) {
    var l = Array.prototype.map.call(el.labels, function (x) { return x.textContent.trim(); }).join(' ');
    if (l.trim()) return l.trim();
  }
  if (el.getAttribute('placeholder')) return el.getAttribute('placeholder');
  if (['button', 'link', 'heading', 'option', 'listitem', 'cell', 'columnheader', 'menuitem', 'tab'].indexOf(role) >= 0) return textOf(el);
  return '';
}
function parseColor(s) {
  var m = /rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:[\s,\/]+([\d.]+%?))?\s*\)/.exec(String(s || ''));
  if (!m) return null;
  var a = m[4] === undefined ? 1 : (m[4].slice(-1) === '%' ? parseFloat(m[4]) / 100 : parseFloat(m[4]));
  return [+m[1], +m[2], +m[3], a];
}
function lum(c) {
  var f = function (v) { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
}
function contrast(el) {
  var fg = parseColor(getComputedStyle(el).color);
  if (!fg) return '';
  var bg = [255, 255, 255, 1];
  for (var e = el; e; e = e.parentElement) {
    var c = parseColor(getComputedStyle(e).backgroundColor);
    if (c && c[3] > 0.05) { bg = c; break; }
  }
  var a = lum(fg), b = lum(bg), r = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  return String(Math.round(r * 100) / 100) + ':1';
}
function a11y(el) {
  var role = el.getAttribute('role') || implicitRole(el) || 'generic';
  var name = accName(el, role);
  var out = { role: role, name: name };
  out.focusable = (el.tabIndex >= 0 || el.matches('a[href],button,input,select,textarea,[contenteditable]')) ? 'yes' : 'no';
  if (el.tabIndex !== -1 || el.hasAttribute('tabindex')) out.tabindex = String(el.tabIndex);
  for (var i = 0; i < el.attributes.length; i++) {
    var n = el.attributes[i].name;
    if (n.indexOf('aria-') === 0) out[n] = el.attributes[i].value;
  }
  if (String(el.textContent || '').trim() && !el.firstElementChild) out.contrast = contrast(el);
  var t = el.tagName.toLowerCase();
  if (t === 'img' && !el.hasAttribute('alt')) out.warning = 'img without alt';
  if ((role === 'button' || role === 'link') && !name) out.warning = 'no accessible name';
  var l = el.closest('[lang]');
  out.lang = l ? l.getAttribute('lang') : '';
  return out;
}
function px(v) { var n = parseFloat(v); return isFinite(n) ? n : 0; }
function sides(cs, pre, post) {
  return ['top', 'right', 'bottom', 'left'].map(function (s) { return px(cs.getPropertyValue(pre + s + post)); });
}
function metrics(el) {
  var r = el.getBoundingClientRect(), cs = getComputedStyle(el);
  var m = sides(cs, 'margin-', ''), b = sides(cs, 'border-', '-width'), p = sides(cs, 'padding-', '');
  return { r: r, m: m, b: b, p: p, w: Math.max(0, r.width - b[1] - b[3] - p[1] - p[3]), h: Math.max(0, r.height - b[0] - b[2] - p[0] - p[2]) };
}
var STYLES = ['display', 'position', 'width', 'height', 'margin', 'padding', 'color', 'background-color', 'font-family',
              'font-size', 'font-weight', 'line-height', 'border', 'z-index', 'opacity'];
function details(el) {
  window.$0 = el;
  var cs = getComputedStyle(el), mt = metrics(el), computed = {}, styles = {}, attrs = {};
  for (var i = 0; i < cs.length; i++) computed[cs[i]] = cs.getPropertyValue(cs[i]);
  STYLES.forEach(function (s) { styles[s] = cs.getPropertyValue(s); });
  for (var j = 0; j < el.attributes.length; j++) attrs[el.attributes[j].name] = el.attributes[j].value;
  var rules = matchedRules(el);
  var display = cs.display || '';
  var html = el.outerHTML;
  if (html.length > 6000) html = html.slice(0, 6000) + '\u2026';
  return {
    id: idOf(el), selector: sel(el), xpath: xpath(el), tag: el.tagName.toLowerCase(), attrs: attrs,
    rect: [mt.r.left, mt.r.top, mt.r.width, mt.r.height],
    box: { margin: mt.m, border: mt.b, padding: mt.p, width: mt.w, height: mt.h },
    computed: computed, rules: rules, vars: varsFor(el, rules), listeners: listeners(el), a11y: a11y(el),
    fonts: String(cs.fontFamily || '').split(',').map(function (f) { return f.trim().replace(/^(["'])(.*)\1$/, '$2'); }).filter(Boolean),
    pseudo: STATES.filter(function (s) { return el.classList.contains('__q-ps-' + s); }),
    layout: display.indexOf('grid') >= 0 ? 'grid' : (display.indexOf('flex') >= 0 ? 'flex' : ''),
    html: html, text: String(el.innerText || el.textContent || '').trim().slice(0, 400), styles: styles
  };
}

// Overlays.
function overlay() {
  var o = document.getElementById('__qOverlay');
  if (!o) {
    o = document.createElement('div');
    o.id = '__qOverlay';
    o.setAttribute('style', 'position:fixed;left:0;top:0;right:0;bottom:0;pointer-events:none;z-index:2147483647;font:11px/1.4 -apple-system,system-ui,sans-serif;');
    (document.body || document.documentElement).appendChild(o);
  }
  return o;
}
function clearGroup(g) {
  var o = document.getElementById('__qOverlay');
  if (!o) return;
  Array.prototype.slice.call(o.getElementsByClassName(g)).forEach(function (n) { n.remove(); });
}
function hasGroup(g) { var o = document.getElementById('__qOverlay'); return !!o && o.getElementsByClassName(g).length > 0; }
function layer(g, x, y, w, h, css) {
  var d = document.createElement('div');
  d.className = g;
  d.setAttribute('style', 'position:absolute;left:' + x + 'px;top:' + y + 'px;width:' + Math.max(0, w) + 'px;height:' + Math.max(0, h) + 'px;' + (css || ''));
  overlay().appendChild(d);
  return d;
}
function drawBox(g, el, withLabel) {
  clearGroup(g);
  if (!el) return;
  var mt = metrics(el), r = mt.r, m = mt.m, b = mt.b, p = mt.p;
  layer(g, r.left - m[3], r.top - m[0], r.width + m[3] + m[1], r.height + m[0] + m[2], 'background:rgba(246,178,107,0.55)');
  layer(g, r.left, r.top, r.width, r.height, 'background:rgba(255,229,153,0.6)');
  layer(g, r.left + b[3], r.top + b[0], r.width - b[1] - b[3], r.height - b[0] - b[2], 'background:rgba(147,196,125,0.55)');
  layer(g, r.left + b[3] + p[3], r.top + b[0] + p[0], mt.w, mt.h, 'background:rgba(111,168,220,0.6)');
  if (!withLabel) return;
  var y = r.top - 22;
  if (y < 2) y = r.bottom + 4;
  if (y > innerHeight - 20) y = Math.max(2, innerHeight - 24);
  var x = Math.max(2, Math.min(r.left, innerWidth - 240));
  var l = document.createElement('div');
  l.className = g;
  l.setAttribute('data-label', '1');
  l.setAttribute('style', 'position:absolute;left:' + x + 'px;top:' + y + 'px;background:#1f1f1f;color:#fff;padding:2px 6px;border-radius:3px;white-space:nowrap;box-shadow:0 1px 3px rgba(0,0,0,.3)');
  l.textContent = label(el) + '  ' + Math.round(r.width) + ' \u00d7 ' + Math.round(r.height);
  overlay().appendChild(l);
}
var LINE = 'rgba(154,80,255,.9)', GAP = 'rgba(154,80,255,.15)';
function dashed(g, r, colour) {
  return layer(g, r.left, r.top, r.width, r.height, 'border:1px dashed ' + colour + ';box-sizing:border-box');
}
function drawLayout(el) {
  clearGroup('__qLayout');
  if (!S.layoutOn || !el || !el.isConnected) return;
  var g = '__qLayout', cs = getComputedStyle(el), mt = metrics(el), r = mt.r, d = cs.display || '';
  if (d.indexOf('grid') >= 0) {
    var x0 = r.left + mt.b[3] + mt.p[3], y0 = r.top + mt.b[0] + mt.p[0];
    var iw = r.width - mt.b[1] - mt.b[3] - mt.p[1] - mt.p[3], ih = r.height - mt.b[0] - mt.b[2] - mt.p[0] - mt.p[2];
    var track = function (t) { return String(t || '').split(' ').map(px).filter(function (v) { return v > 0; }); };
    var cols = track(cs.gridTemplateColumns), rows = track(cs.gridTemplateRows);
    var cg = px(cs.columnGap), rg = px(cs.rowGap);
    var x = x0;
    layer(g, x, y0, 1, ih, 'background:' + LINE).setAttribute('data-x', '0');
    cols.forEach(function (w, i) {
      x += w;
      layer(g, x, y0, 1, ih, 'background:' + LINE).setAttribute('data-x', String(x - x0));
      if (i < cols.length - 1 && cg) {
        layer(g, x, y0, cg, ih, 'background:' + GAP).setAttribute('data-gap', (x - x0) + '-' + (x - x0 + cg));
        x += cg;
        layer(g, x, y0, 1, ih, 'background:' + LINE).setAttribute('data-x', String(x - x0));
      }
    });
    var y = y0;
    layer(g, x0, y, iw, 1, 'background:' + LINE).setAttribute('data-y', '0');
    rows.forEach(function (h, i) {
      y += h;
      layer(g, x0, y, iw, 1, 'background:' + LINE).setAttribute('data-y', String(y - y0));
      if (i < rows.length - 1 && rg) {
        layer(g, x0, y, iw, rg, 'background:' + GAP).setAttribute('data-gap', (y - y0) + '-' + (y - y0 + rg));
        y += rg;
        layer(g, x0, y, iw, 1, 'background:' + LINE).setAttribute('data-y', String(y - y0));
      }
    });
    dashed(g, r, LINE);
  } else if (d.indexOf('flex') >= 0) {
    dashed(g, r, LINE);
    Array.prototype.forEach.call(el.children, function (c) {
      var cr = c.getBoundingClientRect();
      dashed(g, cr, 'rgba(154,80,255,.6)').style.background = 'repeating-linear-gradient(45deg, rgba(154,80,255,.12) 0 4px, transparent 4px 8px)';
    });
  } else {
    dashed(g, r, LINE);
  }
}
function drawRulers() {
  clearGroup('__qRulers');
  var g = '__qRulers', base = 'background:rgba(255,255,255,.85);color:#333;font-size:9px;overflow:hidden;';
  var top = layer(g, 0, 0, 0, 16, base + 'right:0;width:auto;border-bottom:1px solid #999');
  var left = layer(g, 0, 0, 16, 0, base + 'bottom:0;height:auto;border-right:1px solid #999');
  for (var x = 0; x <= innerWidth; x += 50) {
    var t = document.createElement('div'), big = x % 100 === 0;
    t.setAttribute('style', 'position:absolute;left:' + x + 'px;bottom:0;height:' + (big ? 16 : 6) + 'px;border-left:1px solid #666;' + (big ? 'padding-left:2px;line-height:16px;' : ''));
    if (big) t.textContent = String(x);
    top.appendChild(t);
  }
  for (var y = 0; y <= innerHeight; y += 50) {
    var u = document.createElement('div'), large = y % 100 === 0;
    u.setAttribute('style', 'position:absolute;top:' + y + 'px;right:0;width:' + (large ? 16 : 6) + 'px;border-top:1px solid #666;' + (large ? 'font-size:8px;writing-mode:vertical-rl;' : ''));
    if (large) u.textContent = String(y);
    left.appendChild(u);
  }
}
function setMeasure(on) {
  var M = S.measure;
  if (M.handlers) {
    document.removeEventListener('mousedown', M.handlers.down, true);
    document.removeEventListener('mousemove', M.handlers.move, true);
    document.removeEventListener('mouseup', M.handlers.up, true);
    M.handlers = null;
    document.documentElement.style.cursor = '';
    clearGroup('__qMeasure');
  }
  M.on = !!on;
  M.start = null;
  if (!on) return;
  M.handlers = {
    down: function (e) {
      e.preventDefault(); e.stopPropagation();
      clearGroup('__qMeasure');
      M.start = { x: e.clientX, y: e.clientY };
      M.rect = layer('__qMeasure', e.clientX, e.clientY, 0, 0, 'border:1px solid #ff3b8d;background:rgba(255,59,141,.12)');
      var l = document.createElement('div');
      l.setAttribute('style', 'position:absolute;left:0;bottom:-20px;background:#ff3b8d;color:#fff;padding:1px 5px;border-radius:3px;white-space:nowrap');
      M.rect.appendChild(l);
    },
    move: function (e) {
      if (!M.start || !M.rect) return;
      var x = Math.min(M.start.x, e.clientX), y = Math.min(M.start.y, e.clientY);
      var w = Math.abs(e.clientX - M.start.x), h = Math.abs(e.clientY - M.start.y);
      M.rect.style.left = x + 'px'; M.rect.style.top = y + 'px'; M.rect.style.width = w + 'px'; M.rect.style.height = h + 'px';
      var size = Math.round(w) + ' \u00d7 ' + Math.round(h);
      M.rect.setAttribute('data-size', size);
      if (M.rect.firstChild) M.rect.firstChild.textContent = size + ' px';
    },
    up: function (e) { e.preventDefault(); e.stopPropagation(); M.start = null; }
  };
  document.addEventListener('mousedown', M.handlers.down, true);
  document.addEventListener('mousemove', M.handlers.move, true);
  document.addEventListener('mouseup', M.handlers.up, true);
  document.documentElement.style.cursor = 'crosshair';
}
function stopPick() {
  var P = S.pick;
  P.on = false;
  clearGroup('__qHover');
  if (P.handlers) {
    document.removeEventListener('mouseover', P.handlers.over, true);
    document.removeEventListener('touchstart', P.handlers.over, true);
    document.removeEventListener('click', P.handlers.click, true);
    P.handlers = null;
  }
  window.__quillmereStopPick = null;
}
// The program learns of the click from its own script world, which a page cannot speak for, and
// asks for the element's details itself; the page keeps them here.
function deliver(d) { window.__quillmerePicked = JSON.stringify(d); }
function startPick() {
  stopPick();
  var P = S.pick;
  P.on = true;
  P.handlers = {
    over: function (e) { if (isEl(e.target) && !own(e.target)) drawBox('__qHover', e.target, true); },
    click: function (e) {
      // A page's own click() or dispatched event is no pick: only the user's click is.
      if (!e.isTrusted) return;
      e.preventDefault(); e.stopPropagation(); e.stopImmediatePropagation();
      stopPick();
      if (isEl(e.target)) deliver(details(e.target));
    }
  };
  document.addEventListener('mouseover', P.handlers.over, true);
  document.addEventListener('touchstart', P.handlers.over, true);
  document.addEventListener('click', P.handlers.click, true);
  window.__quillmereStopPick = stopPick;
}
function setPaint(on) {
  if (S.paint) {
    S.paint.forEach(function (p) {
      p.el.style.outline = p.outline; p.el.style.outlineOffset = p.offset; p.el.style.boxShadow = p.shadow;
    });
    S.paint = null;
  }
  if (!on || !document.body) return;
  var list = [];
  (function visit(el, depth) {
    if (!isEl(el) || el.id === '__qOverlay') return;
    if (el !== document.documentElement && el !== document.body) {
      var d = getComputedStyle(el).display;
      if (d !== 'inline' && d !== 'none' && d !== 'contents') {
        list.push({ el: el, outline: el.style.outline, offset: el.style.outlineOffset, shadow: el.style.boxShadow });
        var h = (depth * 47) % 360;
        el.style.outline = '1px solid hsl(' + h + ',75%,45%)';
        el.style.outlineOffset = '-1px';
        el.style.boxShadow = 'inset 0 0 0 9999px hsla(' + h + ',80%,55%,0.07)';
      }
    }
    for (var c = el.firstElementChild; c; c = c.nextElementSibling) visit(c, depth + 1);
  })(document.body, 0);
  S.paint = list;
}
function bytesOf(e) { return e.transferSize || e.encodedBodySize || 0; }
function perf() {
  var nav = performance.getEntriesByType('navigation')[0], timing = {};
  if (nav) {
    timing = { redirect: nav.redirectEnd - nav.redirectStart, dns: nav.domainLookupEnd - nav.domainLookupStart,
               connect: nav.connectEnd - nav.connectStart, tls: nav.secureConnectionStart ? nav.connectEnd - nav.secureConnectionStart : 0,
               ttfb: nav.responseStart - nav.requestStart, response: nav.responseEnd - nav.responseStart,
               domInteractive: nav.domInteractive, domContentLoaded: nav.domContentLoadedEventEnd, load: nav.loadEventEnd || 0,
               transferSize: nav.transferSize || 0, protocol: nav.nextHopProtocol || '' };
  }
  var paints = {};
  performance.getEntriesByType('paint').forEach(function (p) { paints[p.name] = p.startTime; });
  if (S.lcp) paints['largest-contentful-paint'] = S.lcp;
  var byType = {}, count = 0, bytes = 0;
  performance.getEntriesByType('resource').forEach(function (e) {
    var t = e.initiatorType || 'other', b = bytesOf(e);
    if (!byType[t]) byType[t] = [0, 0];
    byType[t][0] += 1; byType[t][1] += b; count += 1; bytes += b;
  });
  var mem = performance.memory && typeof performance.memory.usedJSHeapSize === 'number' ? performance.memory.usedJSHeapSize : null;
  return { timing: timing, paints: paints, byType: byType, count: count, bytes: bytes, dom: document.getElementsByTagName('*').length, memory: mem };
}
function resourceSizes() {
  var out = {};
  performance.getEntriesByType('resource').forEach(function (e) { out[e.name] = bytesOf(e); });
  var nav = performance.getEntriesByType('navigation')[0];
  out[location.href] = nav ? (nav.transferSize || 0) : 0;
  return out;
}
function unquote(f) { return String(f || '').trim().replace(/^(["'])(.*)\1$/, '$2'); }
function fonts() {
  var uses = {};
  Array.prototype.forEach.call(document.getElementsByTagName('*'), function (el) {
    var f = unquote(String(getComputedStyle(el).fontFamily || '').split(',')[0]);
    if (f) uses[f] = (uses[f] || 0) + 1;
  });
  var out = [], seen = {}, faced = {};
  try {
    document.fonts.forEach(function (f) {
      var fam = unquote(f.family), key = fam + '|' + f.style + '|' + f.weight;
      if (seen[key]) return;
      seen[key] = 1; faced[fam] = 1;
      out.push({ family: fam, style: f.style, weight: f.weight, status: f.status, uses: uses[fam] || 0 });
    });
  } catch (e) {}
  Object.keys(uses).forEach(function (fam) {
    if (!faced[fam]) out.push({ family: fam, style: 'normal', weight: '', status: 'system', uses: uses[fam] });
  });
  return out.sort(function (a, b) { return b.uses - a.uses; });
}
function animations() {
  S.anims = typeof document.getAnimations === 'function' ? document.getAnimations() : [];
  return S.anims.map(function (a, i) {
    var eff = a.effect, t = eff && eff.target;
    var dur = eff && eff.getTiming ? eff.getTiming().duration : 0;
    return { i: i, target: t ? label(t) : '', name: a.animationName || (a.transitionProperty ? 'transition ' + a.transitionProperty : '') || a.id || 'animation',
             duration: typeof dur === 'number' ? dur : 0, currentTime: a.currentTime || 0, playState: a.playState, rate: a.playbackRate };
  });
}
function anim(q) {
  var list = S.anims && S.anims.length ? S.anims : (typeof document.getAnimations === 'function' ? document.getAnimations() : []);
  var pick = typeof q.i === 'number' && list[q.i] ? [list[q.i]] : list;
  // A row's action names its animation too: when that name no longer matches, the list moved on.
  if (pick.length === 1 && typeof q.name === 'string' && q.name) {
    var a0 = pick[0], n0 = a0.animationName || (a0.transitionProperty ? 'transition ' + a0.transitionProperty : '') || a0.id || 'animation';
    if (n0 !== q.name) return { ok: false };
  }
  pick.forEach(function (a) {
    try {
      if (q.action === 'play') a.play();
      else if (q.action === 'pause') a.pause();
      else if (q.action === 'finish') a.finish();
      else if (q.action === 'restart') { a.currentTime = 0; a.play(); }
      else if (q.action === 'rate') a.playbackRate = Number(q.value);
      else if (q.action === 'seek') a.currentTime = Number(q.value);
    } catch (e) {}
  });
  return { ok: true };
}
function indexedDb() {
  try {
    if (window.indexedDB && typeof indexedDB.databases === 'function') {
      indexedDB.databases().then(function (list) {
        var out = {};
        (list || []).forEach(function (d) { out[d.name] = d.version || 0; });
        S.idb = out;
      }, function () {});
    }
  } catch (e) {}
  return S.idb || {};
}
try {
  new PerformanceObserver(function (l) {
    var e = l.getEntries();
    if (e.length) S.lcp = e[e.length - 1].startTime;
  }).observe({ type: 'largest-contentful-paint', buffered: true });
} catch (e) {}
addEventListener('scroll', function () {
  var el = window.$0;
  if (el && el.isConnected && hasGroup('__qSel')) { drawBox('__qSel', el, true); if (S.layoutOn) drawLayout(el); }
}, true);
addEventListener('resize', function () {
  var el = window.$0;
  if (el && el.isConnected && hasGroup('__qSel')) drawBox('__qSel', el, true);
  if (hasGroup('__qRulers')) drawRulers();
});
function forcePseudo(st) {
  if (S.pseudoDone[st]) return;
  S.pseudoDone[st] = 1;
  var style = document.getElementById('__qPseudo');
  if (!style) { style = document.createElement('style'); style.id = '__qPseudo'; (document.head || document.documentElement).appendChild(style); }
  var text = '';
  sheets().forEach(function (sheet, si) {
    if (sheet.ownerNode === style) return;
    var rl = rulesOf(sheet);
    if (!rl) return;
    walk(rl, si, [], '', function (r, s2, path, cond) {
      if (r.selectorText.indexOf(':' + st) < 0) return;
      var css = stateSel(r.cssText, st);
      text += (cond ? cond + '{' + css + '}' : css) + '\n';
    });
  });
  style.textContent += text;
}
function toggle(style, key, name, on) {
  var d = S.disabled[key] || (S.disabled[key] = {});
  if (!on) {
    d[name] = { value: style.getPropertyValue(name), important: style.getPropertyPriority(name) === 'important' };
    style.removeProperty(name);
  } else if (d[name]) {
    style.setProperty(name, d[name].value, d[name].important ? 'important' : '');
    delete d[name];
  }
}
function forget(key, name) { if (S.disabled[key]) delete S.disabled[key][name]; }
function search(q) {
  q = String(q || '').trim();
  if (!q) return [];
  var hits = [];
  try { hits = Array.prototype.slice.call(document.querySelectorAll(q)); } catch (e) { hits = []; }
  if (!hits.length && document.body) {
    var lq = q.toLowerCase();
    (function scan(el) {
      for (var c = el.firstElementChild; c && hits.length < 60; c = c.nextElementSibling) {
        if (c.id === '__qOverlay') continue;
        var cls = typeof c.className === 'string' ? c.className : '';
        if (c.tagName.toLowerCase() === lq || (c.id && c.id.toLowerCase().indexOf(lq) >= 0) || cls.toLowerCase().indexOf(lq) >= 0 ||
            (!c.firstElementChild && String(c.textContent || '').toLowerCase().indexOf(lq) >= 0)) hits.push(c);
        if (hits.length < 60) scan(c);
      }
    })(document.body);
  }
  return hits.slice(0, 60).map(function (el) { return { id: idOf(el), label: label(el), path: ancestors(el) }; });
}
function el(q) { var n = byId(q.id); return isEl(n) ? n : null; }
// An element, a text or a comment: what the tree lists and lets the user edit, delete and move.
function node(q) { var n = byId(q.id); return n && (n.nodeType === 1 || n.nodeType === 3 || n.nodeType === 8) ? n : null; }

var C = {
  children: function (q) {
    if (!q.id) return document.documentElement ? [info(document.documentElement)] : [];
    var n = byId(q.id);
    return n ? listed(n).map(info) : [];
  },
  path: function (q) { var n = byId(q.id); return n ? ancestors(n) : []; },
  select: function (q) {
    var e = el(q);
    if (!e) return null;
    drawBox('__qSel', e, true);
    if (S.layoutOn) drawLayout(e);
    return details(e);
  },
  highlight: function (q) { var e = el(q); if (e) drawBox('__qHover', e, true); else clearGroup('__qHover'); return { ok: true }; },
  scrollTo: function (q) { var e = el(q); if (e) e.scrollIntoView({ block: 'center', inline: 'nearest' }); return { ok: !!e }; },
  setInline: function (q) {
    var e = el(q);
    if (!e) return null;
    e.style.setProperty(q.name, q.value, q.important ? 'important' : '');
    forget('inline:' + q.id, q.name);
    return { ok: true };
  },
  toggleInline: function (q) { var e = el(q); if (!e) return null; toggle(e.style, 'inline:' + q.id, q.name, !!q.on); return { ok: true }; },
  setRuleProp: function (q) {
    var r = getRule(q.sheet, q.path);
    if (!r || !r.style) return null;
    r.style.setProperty(q.name, q.value, q.important ? 'important' : '');
    forget(ruleKey(q.sheet, q.path), q.name);
    return { ok: true };
  },
  toggleRuleProp: function (q) {
    var r = getRule(q.sheet, q.path);
    if (!r || !r.style) return null;
    toggle(r.style, ruleKey(q.sheet, q.path), q.name, !!q.on);
    return { ok: true };
  },
  setVar: function (q) {
    var t = q.id ? el(q) : document.documentElement;
    if (!t) return null;
    t.style.setProperty(q.name, q.value);
    return { ok: true };
  },
  allVars: function () { return allVars(); },
  setAttr: function (q) { var e = el(q); if (!e) return null; e.setAttribute(q.name, String(q.value)); return { ok: true }; },
  removeAttr: function (q) { var e = el(q); if (!e) return null; e.removeAttribute(q.name); return { ok: true }; },
  setOuterHtml: function (q) {
    var e = el(q);
    if (!e || !e.parentNode) return null;
    var t = document.createElement('template');
    t.innerHTML = String(q.html || '');
    var parsed = Array.prototype.slice.call(t.content.childNodes);
    var first = parsed.filter(isEl)[0] || null;
    e.replaceWith.apply(e, parsed);
    delete S.nodes[q.id];
    return { id: first ? idOf(first) : null };
  },
  setText: function (q) { var e = node(q); if (!e) return null; e.textContent = String(q.text); return { ok: true }; },
  remove: function (q) { var e = node(q); if (!e) return null; e.remove(); delete S.nodes[q.id]; clearGroup('__qSel'); return { ok: true }; },
  hide: function (q) {
    var e = el(q);
    if (!e) return null;
    if (q.on) {
      if (!Object.prototype.hasOwnProperty.call(S.hidden, q.id)) S.hidden[q.id] = e.style.visibility;
      e.style.visibility = 'hidden';
    } else {
      e.style.visibility = S.hidden[q.id] || '';
      delete S.hidden[q.id];
    }
    return { ok: true };
  },
  duplicate: function (q) {
    var e = el(q);
    if (!e || !e.parentNode) return null;
    var c = e.cloneNode(true);
    (function strip(n) { delete n.__qId; for (var k = n.firstChild; k; k = k.nextSibling) strip(k); })(c);
    e.parentNode.insertBefore(c, e.nextSibling);
    return { id: idOf(c) };
  },
  move: function (q) {
    var e = node(q), t = node({ id: q.target });
    if (!e || !t || e === t || e.contains(t)) return { ok: false };
    if (q.where === 'before' || q.where === 'after') {
      if (!t.parentNode) return { ok: false };
      t.parentNode.insertBefore(e, q.where === 'before' ? t : t.nextSibling);
    } else if (isEl(t)) {
      t.appendChild(e);
    } else {
      return { ok: false }; // nothing goes inside a text or a comment
    }
    return { ok: true };
  },
  pseudo: function (q) {
    var e = el(q);
    if (!e || STATES.indexOf(q.state) < 0) return null;
    forcePseudo(q.state);
    e.classList.toggle('__q-ps-' + q.state, !!q.on);
    return { ok: true };
  },
  search: function (q) { return search(q.q); },
  fullHtml: function (q) { var e = el(q); return e ? e.outerHTML : null; },
  fullText: function (q) { var e = el(q); return e ? String(e.innerText || e.textContent || '') : null; },
  outlines: function (q) {
    var s = document.getElementById('__qStyle');
    if (q.on && !s) {
      s = document.createElement('style');
      s.id = '__qStyle';
      s.textContent = '*:not(#__qOverlay):not(#__qOverlay *){outline:1px solid rgba(255,90,31,.45) !important;outline-offset:-1px !important;}';
      (document.head || document.documentElement).appendChild(s);
    } else if (!q.on && s) s.remove();
    return { ok: true };
  },
  paintBlocks: function (q) { setPaint(!!q.on); return { ok: true }; },
  rulers: function (q) { if (q.on) drawRulers(); else clearGroup('__qRulers'); return { ok: true }; },
  measure: function (q) { setMeasure(!!q.on); return { ok: true }; },
  layout: function (q) { S.layoutOn = !!q.on; drawLayout(el(q)); return { ok: true }; },
  pick: function (q) { if (q.on) startPick(); else stopPick(); return { ok: true }; },
  animations: function () { return animations(); },
  anim: function (q) { return anim(q); },
  fonts: function () { return fonts(); },
  perf: function () { return perf(); },
  resourceSizes: function () { return resourceSizes(); },
  indexedDb: function () { return indexedDb(); },
  deleteIndexedDb: function (q) { try { indexedDB.deleteDatabase(String(q.name)); } catch (e) {} S.idb = null; return { ok: true }; },
  clear: function () { clearGroup('__qSel'); clearGroup('__qHover'); clearGroup('__qLayout'); return { ok: true }; }
};

window.__qInspector = {
  nodes: S.nodes,
  call: function (req) {
    try {
      if (typeof req === 'string') req = JSON.parse(req);
      req = req || {};
      var fn = Object.prototype.hasOwnProperty.call(C, req.m) ? C[req.m] : null;
      var out = fn ? fn(req) : null;
      return out === undefined ? 'null' : JSON.stringify(out);
    } catch (e) {
      return JSON.stringify({ error: String((e && e.message) || e) });
    }
  }
};
if (typeof window.$ !== 'function') window.$ = function (s) { return document.querySelector(s); };
if (typeof window.$$ !== 'function') window.$$ = function (s) { return Array.prototype.slice.call(document.querySelectorAll(s)); };
window.__quillmereStopPick = null;
})();
