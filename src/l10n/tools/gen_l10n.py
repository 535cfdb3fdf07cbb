#!/usr/bin/env python3
"""Turns the message catalogue data (src/l10n/data) into the C++ catalogue classes.

Input, in the data folder:
  app_en.json        the template: every message key with its English text, and for each message
                     with arguments an "@key" entry naming its placeholders in order with their
                     type ("integer", "text" or "any").
  app_<lang>.json    one per language of the list, keyed by the same message keys. Every
                     language needs its file: no language is ever shown in English instead.
  aliases.json       {"aliases": {alias: target | {"key": target, <lang>: target}},
                      "added": {key: {<lang>: text}}}: keys that other screens name, answered by
                     an existing message or by a plain text of their own.

Message syntax (ICU message format, the subset the catalogue needs):
  {name}                       an argument: integers in plain digits, texts as they are
  {name, number}               an integer in the decimal pattern of the catalogue's locale
  {name, plural, =0 {…} =1 {…} few {…} other {…}}
                               =0 and zero name the same form, as do =1 and one, and =2 and two;
                               '#' inside a form stands for the count
  {name, select, faceId {…} other {…}}
  '' is an apostrophe; an apostrophe before { or } (or # inside a plural) starts a quoted
  literal up to the next lone apostrophe; any other apostrophe is itself.

Output, in the output folder: app_localizations.h (the classes), app_localizations.cpp (the
members), app_localizations_<lang>.cpp (one text table per language) and
app_localizations_members.inc (an X-macro list of every member, for tests).

Any problem in the data (a missing or unknown key, an unknown placeholder, a plural without an
"other" form, a syntax error) is reported with the file and key, and nothing is written.
"""

import argparse
import json
import os
import re
import sys
from collections import OrderedDict

PARAM_TYPES = {"integer": "qint64", "text": "const QString&", "any": "const QVariant&"}
PLURAL_FORMS = {"=0": "zero", "zero": "zero", "=1": "one", "one": "one", "=2": "two",
                "two": "two", "few": "few", "many": "many", "other": "other"}
# Order fixed with the runtime (src/l10n/message_format.h, PluralForm).
PLURAL_CODES = {"zero": 0, "one": 1, "two": 2, "few": 3, "many": 4, "other": 5}
# Op kinds, fixed with the runtime (src/l10n/message_format.h, OpKind).
OP_TEXT, OP_ARG, OP_NUMBER, OP_PLURAL, OP_FORM, OP_SELECT, OP_CASE, OP_COUNT = range(8)

CPP_RESERVED = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue
co_await co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return short
signed sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
localeName of delegate signals slots emit foreach forever""".split())

KEY_RE = re.compile(r"^[a-z][A-Za-z0-9]*$")
NAME_RE = re.compile(r"[A-Za-z][A-Za-z0-9_]*")


class DataError(Exception):
    pass


class KeyMismatch(DataError):
    """A language file whose keys differ from the template's; every key is listed, one a line,
    so that a merge that added keys to app_en.json shows at once what is left to translate."""

    def __init__(self, path, missing, unknown):
        self.path, self.missing, self.unknown = path, missing, unknown
        lines = []
        if missing:
            lines.append(f"{path}: {len(missing)} missing key(s): {', '.join(missing)}")
            lines += [f"  missing {k}" for k in missing]
        if unknown:
            lines.append(f"{path}: {len(unknown)} unknown key(s): {', '.join(unknown)}")
            lines += [f"  unknown {k}" for k in unknown]
        super().__init__("\n".join(lines))


# ---------------------------------------------------------------------------------------------
# Parsing

class Parser:
    """Parses one message into a list of nodes:
    ("text", str) | ("arg", name) | ("number", name) | ("count",) |
    ("plural", name, [(form, nodes)]) | ("select", name, [(case, nodes)])"""

    def __init__(self, text, where):
        self.s, self.i, self.where = text, 0, where

    def fail(self, msg):
        raise DataError(f"{self.where}: {msg} (at offset {self.i} of {self.s!r})")

    def parse(self):
        nodes = self.nodes(in_plural=False, nested=False)
        if self.i != len(self.s):
            self.fail("unexpected '}'")
        return nodes

    def nodes(self, in_plural, nested):
        out, buf = [], []

        def flush():
            if buf:
                out.append(("text", "".join(buf)))
                buf.clear()

        s = self.s
        while self.i < len(s):
            c = s[self.i]
            if c == "'":
                nxt = s[self.i + 1] if self.i + 1 < len(s) else ""
                if nxt == "'":
                    buf.append("'")
                    self.i += 2
                elif nxt in ("{", "}") or (nxt == "#" and in_plural):
                    self.i += 1
                    while True:
                        if self.i >= len(s):
                            self.fail("unterminated quoted literal")
                        if s[self.i] == "'":
                            if s.startswith("''", self.i):
                                buf.append("'")
                                self.i += 2
                                continue
                            self.i += 1
                            break
                        buf.append(s[self.i])
                        self.i += 1
                else:
                    buf.append("'")
                    self.i += 1
            elif c == "{":
                flush()
                out.append(self.placeholder(in_plural))
            elif c == "}":
                if not nested:
                    self.fail("unexpected '}'")
                break
            elif c == "#" and in_plural:
                flush()
                out.append(("count",))
                self.i += 1
            else:
                buf.append(c)
                self.i += 1
        flush()
        return out

    def ws(self):
        while self.i < len(self.s) and self.s[self.i].isspace():
            self.i += 1

    def name(self):
        self.ws()
        m = NAME_RE.match(self.s, self.i)
        if not m:
            self.fail("placeholder name expected")
        self.i = m.end()
        return m.group(0)

    def expect(self, ch):
        self.ws()
        if not self.s.startswith(ch, self.i):
            self.fail(f"'{ch}' expected")
        self.i += len(ch)

    def placeholder(self, in_plural):
        self.expect("{")
        name = self.name()
        self.ws()
        if self.s.startswith("}", self.i):
            self.i += 1
            return ("arg", name)
        self.expect(",")
        kind = self.name()
        self.ws()
        if kind == "number":
            if self.s.startswith(",", self.i):
                self.fail("number styles are not supported")
            self.expect("}")
            return ("number", name)
        if kind not in ("plural", "select"):
            self.fail(f"unknown placeholder type '{kind}'")
        self.expect(",")
        cases = []
        seen = set()
        while True:
            self.ws()
            if self.s.startswith("}", self.i):
                self.i += 1
                break
            m = re.compile(r"=?[A-Za-z0-9_]+").match(self.s, self.i)
            if not m:
                self.fail("case name expected")
            label = m.group(0)
            self.i = m.end()
            if kind == "plural":
                if label not in PLURAL_FORMS:
                    self.fail(f"unsupported plural form '{label}'")
                label = PLURAL_FORMS[label]
            if label in seen:
                self.fail(f"case '{label}' given twice")
            seen.add(label)
            self.expect("{")
            body = self.nodes(in_plural=(kind == "plural") or in_plural, nested=True)
            self.expect("}")
            cases.append((label, body))
        if "other" not in seen:
            self.fail(f"{kind} without an 'other' case")
        return (kind, name, cases)


def used_names(nodes, acc):
    for n in nodes:
        if n[0] in ("arg", "number"):
            acc.add(n[1])
        elif n[0] in ("plural", "select"):
            acc.add(n[1])
            for _, body in n[2]:
                used_names(body, acc)
    return acc


def check_message(nodes, params, where, in_plural=False):
    """Checks placeholder names and kinds against the template's parameters."""
    for n in nodes:
        if n[0] == "count" and not in_plural:
            raise DataError(f"{where}: '#' outside a plural")
        if n[0] in ("arg", "number", "plural", "select"):
            if n[1] not in params:
                raise DataError(f"{where}: unknown placeholder '{n[1]}' (parameters: "
                                f"{', '.join(params) or 'none'})")
            ptype = params[n[1]]
            if n[0] in ("number", "plural") and ptype != "integer":
                raise DataError(f"{where}: '{n[1]}' is {ptype}, {n[0]} needs an integer")
            if n[0] == "select" and ptype == "integer":
                raise DataError(f"{where}: select on the integer '{n[1]}'")
        if n[0] in ("plural", "select"):
            for _, body in n[2]:
                check_message(body, params, where, in_plural or n[0] == "plural")


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=OrderedDict)
    except (OSError, ValueError) as e:
        raise DataError(f"{path}: {e}")


# ---------------------------------------------------------------------------------------------
# Model

class Template:
    def __init__(self, path):
        data = load_json(path)
        if data.get("@@locale") != "en":
            raise DataError(f"{path}: \"@@locale\" must be \"en\"")
        self.keys = []          # message keys in file order
        self.params = {}        # key -> OrderedDict(name -> type)
        self.messages = {}      # key -> nodes
        for key, value in data.items():
            if key.startswith("@"):
                continue
            if not KEY_RE.match(key):
                raise DataError(f"{path}: bad message key '{key}'")
            if key in CPP_RESERVED:
                raise DataError(f"{path}: message key '{key}' is a reserved name")
            if not isinstance(value, str):
                raise DataError(f"{path}: {key}: the text must be a string")
            self.keys.append(key)
        for key, value in data.items():
            if key.startswith("@") and key != "@@locale":
                if key[1:] not in data:
                    raise DataError(f"{path}: metadata '{key}' for no message")
        for key in self.keys:
            meta = data.get("@" + key, {})
            ph = meta.get("placeholders", {}) if isinstance(meta, dict) else None
            if not isinstance(ph, dict):
                raise DataError(f"{path}: {key}: bad placeholders")
            params = OrderedDict()
            for name, spec in ph.items():
                ptype = spec.get("type") if isinstance(spec, dict) else None
                if ptype not in PARAM_TYPES:
                    raise DataError(f"{path}: {key}: placeholder '{name}' has no type among "
                                    f"{', '.join(PARAM_TYPES)}")
                if not re.fullmatch(r"[a-z][A-Za-z0-9]*", name) or name in CPP_RESERVED:
                    raise DataError(f"{path}: {key}: bad placeholder name '{name}'")
                params[name] = ptype
            self.params[key] = params
            where = f"{path}: {key}"
            nodes = Parser(data[key], where).parse()
            check_message(nodes, params, where)
            missing = set(params) - used_names(nodes, set())
            if missing:
                raise DataError(f"{where}: the English text leaves out {', '.join(sorted(missing))}")
            self.messages[key] = nodes


def load_language(path, lang, template):
    data = load_json(path)
    if data.get("@@locale") != lang:
        raise DataError(f"{path}: \"@@locale\" must be \"{lang}\"")
    texts = {k: v for k, v in data.items() if not k.startswith("@")}
    missing = [k for k in template.keys if k not in texts]
    unknown = [k for k in texts if k not in template.params]
    if missing or unknown:
        raise KeyMismatch(path, missing, unknown)
    messages = {}
    for key in template.keys:
        where = f"{path}: {key}"
        if not isinstance(texts[key], str):
            raise DataError(f"{where}: the text must be a string")
        nodes = Parser(texts[key], where).parse()
        check_message(nodes, template.params[key], where)
        messages[key] = nodes
    return messages


class Aliases:
    def __init__(self, path, template, languages):
        data = load_json(path) if os.path.exists(path) else {}
        self.aliases = OrderedDict()    # alias -> {lang: target}
        self.added = OrderedDict()      # key -> {lang: text}
        taken = set(template.keys)
        for alias, spec in data.get("aliases", {}).items():
            where = f"{path}: alias {alias}"
            if not KEY_RE.match(alias) or alias in CPP_RESERVED or alias in taken:
                raise DataError(f"{where}: bad or duplicate key")
            if isinstance(spec, str):
                spec = {"key": spec}
            if not isinstance(spec, dict) or "key" not in spec:
                raise DataError(f"{where}: needs a target key")
            targets = {}
            for lang in languages:
                target = spec.get(lang, spec["key"])
                if target not in template.params:
                    raise DataError(f"{where}: unknown target '{target}'")
                targets[lang] = target
            for lang in spec:
                if lang != "key" and lang not in languages:
                    raise DataError(f"{where}: unknown language '{lang}'")
            shapes = {tuple(template.params[t].items()) for t in targets.values()}
            if len(shapes) != 1:
                raise DataError(f"{where}: targets with different parameters")
            self.aliases[alias] = targets
            taken.add(alias)
        for key, texts in data.get("added", {}).items():
            where = f"{path}: added {key}"
            if not KEY_RE.match(key) or key in CPP_RESERVED or key in taken:
                raise DataError(f"{where}: bad or duplicate key")
            if not isinstance(texts, dict) or not isinstance(texts.get("en"), str):
                raise DataError(f"{where}: needs an English text")
            for lang, text in texts.items():
                if lang not in languages or not isinstance(text, str):
                    raise DataError(f"{where}: bad text for '{lang}'")
            self.added[key] = texts
            taken.add(key)


# ---------------------------------------------------------------------------------------------
# Compiling

class Table:
    """One language's texts: a pool of UTF-16 text and a flat list of ops per message."""

    def __init__(self):
        self.pool = []            # list of str pieces
        self.pool_len = 0         # in UTF-16 code units
        self.pool_index = {}
        self.ops = []
        self.spans = []           # (first op, op count) per message slot

    def intern(self, text):
        if text in self.pool_index:
            return self.pool_index[text]
        pos = self.pool_len
        self.pool.append(text)
        self.pool_len += utf16_len(text)
        self.pool_index[text] = pos
        return pos

    def emit_nodes(self, nodes, params):
        names = list(params)
        start = len(self.ops)
        for n in nodes:
            if n[0] == "text":
                if not n[1]:
                    continue
                length = utf16_len(n[1])
                if length > 0xFFFF:
                    raise DataError("text piece too long")
                self.ops.append((OP_TEXT, 0, length, self.intern(n[1])))
            elif n[0] == "arg":
                self.ops.append((OP_ARG, names.index(n[1]), 0, 0))
            elif n[0] == "number":
                self.ops.append((OP_NUMBER, names.index(n[1]), 0, 0))
            elif n[0] == "count":
                self.ops.append((OP_COUNT, 0, 0, 0))
            elif n[0] == "plural":
                self.ops.append((OP_PLURAL, names.index(n[1]), len(n[2]), 0))
                for form, body in n[2]:
                    at = len(self.ops)
                    self.ops.append(None)
                    count = self.emit_nodes(body, params)
                    self.ops[at] = (OP_FORM, PLURAL_CODES[form], 0, count)
            elif n[0] == "select":
                self.ops.append((OP_SELECT, names.index(n[1]), len(n[2]), 0))
                for case, body in n[2]:
                    at = len(self.ops)
                    self.ops.append(None)
                    count = self.emit_nodes(body, params)
                    if count > 0xFF:
                        raise DataError(f"select case '{case}' too long")
                    self.ops[at] = (OP_CASE, count, utf16_len(case), self.intern(case))
        return len(self.ops) - start

    def add_message(self, nodes, params):
        first = len(self.ops)
        count = self.emit_nodes(merge_text(nodes), params)
        self.spans.append((first, count))


def merge_text(nodes):
    out = []
    for n in nodes:
        if n[0] == "text" and out and out[-1][0] == "text":
            out[-1] = ("text", out[-1][1] + n[1])
        elif n[0] in ("plural", "select"):
            out.append((n[0], n[1], [(c, merge_text(b)) for c, b in n[2]]))
        else:
            out.append(n)
    return out


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def cpp_u16(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "?":
            out.append("\\?")
        elif o < 0x20 or o == 0x7F:
            out.append(f"\\u{o:04x}")
        elif o < 0x80:
            out.append(ch)
        elif o > 0xFFFF:
            out.append(f"\\U{o:08x}")
        else:
            out.append(f"\\u{o:04x}")
    return "".join(out)


# ---------------------------------------------------------------------------------------------
# Writing

def class_name(lang):
    return "AppLocalizations" + lang[:1].upper() + lang[1:]


def signature(params):
    return ", ".join(f"{PARAM_TYPES[t]} {n}" for n, t in params.items())


def arg_expr(name, ptype):
    if ptype == "any":
        return f"l10n::Arg({name}.toString())"
    return f"l10n::Arg({name})"


HEADER_NOTE = "// Generated by src/l10n/tools/gen_l10n.py from src/l10n/data: do not edit.\n"


def write_outputs(out_dir, template, aliases, languages, tables):
    slots = []   # (member name, params, slot index)
    for i, key in enumerate(template.keys):
        slots.append((key, template.params[key], i))
    n = len(template.keys)
    for j, alias in enumerate(aliases.aliases):
        target = next(iter(aliases.aliases[alias].values()))
        slots.append((alias, template.params[target], n + j))
    n2 = n + len(aliases.aliases)
    for j, key in enumerate(aliases.added):
        slots.append((key, OrderedDict(), n2 + j))
    total = len(slots)

    h = [HEADER_NOTE, "#pragma once\n\n",
         "#include \"l10n/message_format.h\"\n\n",
         "#include <QString>\n#include <QStringList>\n#include <QVariant>\n#include <QtGlobal>\n\n#include <memory>\n\n",
         "class QObject;\n\n",
         "namespace qm {\n\n",
         "// The message catalogue: one member per message key, implemented once per language.\n",
         "// A catalogue is immutable once created and may be shared freely.\n",
         "class AppLocalizations {\n",
         "public:\n",
         "    virtual ~AppLocalizations() = default;\n",
         "    AppLocalizations(const AppLocalizations&) = delete;\n",
         "    AppLocalizations& operator=(const AppLocalizations&) = delete;\n\n",
         f"    // Keys of the catalogue proper, and all members with the aliases and added keys.\n",
         f"    static constexpr int kMessageCount = {n};\n",
         f"    static constexpr int kMemberCount = {total};\n\n",
         "    // The catalogue of the nearest localisation scope above `context` (l10n/l10n_scope.h).\n",
         "    // A context without a scope is a program fault: throws std::logic_error.\n",
         "    static const AppLocalizations& of(const QObject* context);\n\n",
         "    // The two-letter code of the catalogue's language; plural rules and number patterns\n",
         "    // follow it.\n",
         "    const QString& localeName() const { return localeName_; }\n\n",
         "    // The part of hostKeyChangedBody up to and including the first full stop (U+002E) of its\n",
         "    // text after both arguments, cut before they go in so that an address such as 10.0.0.5\n",
         "    // cannot end it early. A text without such a full stop is given whole.\n",
         "    QString hostKeyChangedBodyFirstSentence(const QVariant& host, const QVariant& date) const;\n\n"]
    for name, params, _ in slots:
        if params:
            h.append(f"    QString {name}({signature(params)}) const;\n")
        else:
            h.append(f"    QString {name}() const;\n")
    h += ["\nprotected:\n",
          "    AppLocalizations(QString localeName, const l10n::Table& table);\n\n",
          "private:\n",
          "    QString localeName_;\n",
          "    const l10n::Table& table_;\n",
          "};\n\n"]
    for lang in languages:
        h.append(f"class {class_name(lang)} final : public AppLocalizations {{\npublic:\n"
                 f"    {class_name(lang)}();\n}};\n\n")
    h += ["namespace l10n {\n",
          "// The languages that have a catalogue class, in lookup order.\n",
          "const QStringList& catalogueLanguageCodes();\n",
          "// A new catalogue for one of those codes; none for any other.\n",
          "std::shared_ptr<const AppLocalizations> createCatalogue(const QString& code);\n",

          "} // namespace l10n\n\n",
          "} // namespace qm\n"]

    c = [HEADER_NOTE, "#include \"l10n/generated/app_localizations.h\"\n\n",
         "#include <memory>\n\nnamespace qm {\n\n",
         "AppLocalizations::AppLocalizations(QString localeName, const l10n::Table& table)\n",
         "    : localeName_(std::move(localeName)), table_(table)\n{\n}\n\n"]
    key_index = {name: idx for name, _, idx in slots}
    hk = key_index.get("hostKeyChangedBody")
    if hk is not None:
        params = template.params["hostKeyChangedBody"]
        if list(params.values()) != ["any", "any"]:
            raise DataError("hostKeyChangedBody must take two values")
        a, b = list(params)
        c.append("QString AppLocalizations::hostKeyChangedBodyFirstSentence(const QVariant& host, "
                 "const QVariant& date) const\n{\n"
                 f"    return l10n::formatFirstSentence(table_, localeName_, {hk}, "
                 "{l10n::Arg(host.toString()), l10n::Arg(date.toString())});\n}\n\n")
    for name, params, idx in slots:
        if params:
            args = ", ".join(arg_expr(p, t) for p, t in params.items())
            c.append(f"QString AppLocalizations::{name}({signature(params)}) const\n{{\n"
                     f"    return l10n::formatMessage(table_, localeName_, {idx}, {{{args}}});\n}}\n\n")
        else:
            c.append(f"QString AppLocalizations::{name}() const\n{{\n"
                     f"    return l10n::plainText(table_, {idx});\n}}\n\n")
    c.append("namespace l10n {\n\nconst QStringList& catalogueLanguageCodes()\n{\n"
             "    static const QStringList codes{" +
             ", ".join(f"QStringLiteral(\"{lang}\")" for lang in languages) +
             "};\n    return codes;\n}\n\n"
             "std::shared_ptr<const AppLocalizations> createCatalogue(const QString& code)\n{\n")
    for lang in languages:
        c.append(f"    if (code == u\"{lang}\")\n        return std::make_shared<{class_name(lang)}>();\n")
    c.append("    return nullptr;\n}\n\n} // namespace l10n\n\n} // namespace qm\n")

    files = {"app_localizations.h": "".join(h), "app_localizations.cpp": "".join(c)}

    for lang in languages:
        table = tables[lang]
        if len(table.spans) != total:
            raise DataError(f"internal: {lang} has {len(table.spans)} slots for {total} members")
        src = [HEADER_NOTE, "#include \"l10n/generated/app_localizations.h\"\n\n",
               "namespace qm {\nnamespace {\n\n",
               "const char16_t kPool[] =\n"]
        line = []
        width = 0
        for piece in table.pool:
            esc = cpp_u16(piece)
            line.append(esc)
            width += len(esc)
            if width > 90:
                src.append("    u\"" + "".join(line) + "\"\n")
                line, width = [], 0
        if line or not table.pool:
            src.append("    u\"" + "".join(line) + "\"\n")
        src.append("    ;\n\nconst l10n::Op kOps[] = {\n")
        ops = table.ops or [(OP_TEXT, 0, 0, 0)]
        for i in range(0, len(ops), 6):
            src.append("    " + " ".join("{%d, %d, %d, %d}," % op for op in ops[i:i + 6]) + "\n")
        src.append("};\n\nconst l10n::Span kSpans[] = {\n")
        for i in range(0, len(table.spans), 8):
            src.append("    " + " ".join("{%d, %d}," % s for s in table.spans[i:i + 8]) + "\n")
        src.append("};\n\n")
        src.append(f"static_assert(sizeof(kSpans) / sizeof(kSpans[0]) == {total});\n\n")
        src.append("const l10n::Table kTable{kPool, kOps, kSpans, "
                   f"sizeof(kSpans) / sizeof(kSpans[0])}};\n\n}} // namespace\n\n")
        src.append(f"{class_name(lang)}::{class_name(lang)}()\n"
                   f"    : AppLocalizations(QStringLiteral(\"{lang}\"), kTable)\n{{\n}}\n\n"
                   "} // namespace qm\n")
        files[f"app_localizations_{lang}.cpp"] = "".join(src)

    inc = [HEADER_NOTE,
           "// QM_L10N_PLAIN(name) for each plain member; QM_L10N_METHOD(name, (types...)) for each\n",
           "// member with arguments; QM_L10N_KEY(name) marks the keys of the catalogue proper.\n"]
    for name, params, idx in slots:
        if idx < n:
            inc.append(f"QM_L10N_KEY({name})\n")
        if params:
            types = ", ".join(PARAM_TYPES[t].replace("const ", "").replace("&", "") for t in params.values())
            inc.append(f"QM_L10N_METHOD({name}, ({types}))\n")
        else:
            inc.append(f"QM_L10N_PLAIN({name})\n")
    files["app_localizations_members.inc"] = "".join(inc)

    os.makedirs(out_dir, exist_ok=True)
    for fname, content in files.items():
        path = os.path.join(out_dir, fname)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == content:
                    os.utime(path)
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)


def build(data_dir, out_dir, languages):
    if "en" not in languages:
        raise DataError("the languages must include en")
    template = Template(os.path.join(data_dir, "app_en.json"))
    aliases = Aliases(os.path.join(data_dir, "aliases.json"), template, languages)
    for fname in os.listdir(data_dir):
        m = re.fullmatch(r"app_([a-z]+)\.json", fname)
        if m and m.group(1) not in languages:
            raise DataError(f"{fname}: language '{m.group(1)}' is not in the language list")
    tables = {}
    loaded = {}
    mismatches = []
    for lang in languages:
        path = os.path.join(data_dir, f"app_{lang}.json")
        if lang == "en":
            loaded[lang] = template.messages
        elif os.path.exists(path):
            try:
                loaded[lang] = load_language(path, lang, template)
            except KeyMismatch as e:
                mismatches.append(str(e))
        else:
            mismatches.append(f"{path}: no texts for '{lang}'; every language of the list needs "
                              f"its file (start from app_en.json with \"@@locale\": \"{lang}\")")
    if mismatches:
        raise DataError("\n".join(mismatches) + "\n(list them with src/l10n/tools/missing_keys.py)")
    for lang in languages:
        messages = loaded[lang]
        text_lang = lang
        table = Table()
        for key in template.keys:
            table.add_message(messages[key], template.params[key])
        for alias, targets in aliases.aliases.items():
            target = targets[lang]
            table.add_message(messages[target], template.params[target])
        for key, texts in aliases.added.items():
            if text_lang not in texts:
                raise DataError(f"aliases.json: added {key}: no text for '{text_lang}'")
            table.add_message([("text", texts[text_lang])], OrderedDict())
        tables[lang] = table
    write_outputs(out_dir, template, aliases, languages, tables)
    return template, aliases


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--data-dir", required=True)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--languages", required=True, help="comma-separated codes in lookup order")
    args = ap.parse_args(argv)
    languages = [x for x in args.languages.replace(";", ",").split(",") if x]
    try:
        build(args.data_dir, args.out_dir, languages)
    except DataError as e:
        print(f"gen_l10n: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
