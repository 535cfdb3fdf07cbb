#!/usr/bin/python3
"""Reads a program's accessibility tree and events through the AT-SPI bus, as a screen reader does.

Driven by the road test over stdin/stdout, one JSON object per line:
  {"cmd": "attach", "pid": N}   waits until the program with that process id is on the bus
  {"cmd": "tree"}               every showing node of its windows: role, name, states, extents
  {"cmd": "events"}             the focus, active-descendant, selection, showing, text,
                                name and description events heard since the last call, with
                                the text or value each carries ("data")
  {"cmd": "focused"}            the focused node, with everything its text interface answers
  {"cmd": "quit"}
Each answer is one line: {"ok": true, ...} or {"ok": false, "error": "..."}.
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = [
    "focus:",
    "object:state-changed:focused",
    "object:state-changed:showing",
    "object:state-changed:selected",
    "object:active-descendant-changed",
    "object:selection-changed",
    "object:text-changed:insert",
    "object:text-changed:delete",
    "object:text-caret-moved",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-value",
]

app = None
pid = None
heard = []


def describe(node):
    try:
        states = node.get_state_set()
        names = [Atspi.StateType(s).value_nick for s in states.get_states()]
    except GLib.Error:
        names = []
    try:
        ext = node.get_extents(Atspi.CoordType.SCREEN)
        box = [ext.x, ext.y, ext.width, ext.height]
    except GLib.Error:
        box = [0, 0, 0, 0]
    return {
        "role": node.get_role_name() or "",
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "states": names,
        "box": box,
    }


def on_event(event):
    try:
        source = event.source
        if source is None or source.get_process_id() != pid:
            return
        node = describe(source)
        # The item an active-descendant change points at is in the event's data.
        if event.type.startswith("object:active-descendant-changed"):
            child = event.any_data
            if isinstance(child, Atspi.Accessible):
                node = describe(child)
        data = event.any_data
        if isinstance(data, Atspi.Accessible):
            data = data.get_name() or ""
        elif not isinstance(data, (str, int, float)):
            data = ""
        heard.append({"type": event.type, "detail1": event.detail1, "detail2": event.detail2,
                      "data": data, **node})
    except GLib.Error as e:
        heard.append({"type": event.type, "error": str(e)})


def walk(node, out, depth=0):
    if depth > 60:
        return
    try:
        info = describe(node)
    except GLib.Error:
        # Gone while the tree was read (a page the program just closed).
        return
    if "showing" not in info["states"] and info["role"] not in ("application",):
        return
    info["depth"] = depth
    out.append(info)
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            walk(child, out, depth + 1)


def find_focused(node, depth=0):
    if depth > 60:
        return None
    try:
        states = node.get_state_set()
        if states.contains(Atspi.StateType.FOCUSED):
            return node
        count = node.get_child_count()
    except GLib.Error:
        return None
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None and (states.contains(Atspi.StateType.SHOWING) or depth < 2):
            found = find_focused(child, depth + 1)
            if found is not None:
                return found
    return None


BOUNDARIES = {
    Atspi.TextGranularity.CHAR: Atspi.TextBoundaryType.CHAR,
    Atspi.TextGranularity.WORD: Atspi.TextBoundaryType.WORD_START,
    Atspi.TextGranularity.LINE: Atspi.TextBoundaryType.LINE_START,
    Atspi.TextGranularity.SENTENCE: Atspi.TextBoundaryType.SENTENCE_START,
    Atspi.TextGranularity.PARAGRAPH: Atspi.TextBoundaryType.LINE_START,
}


def unit_at(text, offset, granularity):
    """The unit around an offset, asked the way the toolkit answers (newer or older call)."""
    try:
        return text.get_string_at_offset(offset, granularity)
    except GLib.Error:
        return text.get_text_at_offset(offset, BOUNDARIES[granularity])


def text_of(node):
    """Everything a reader can ask the text interface of a node, as a list of strings."""
    said = []
    try:
        text = node.get_text_iface()
    except (GLib.Error, AttributeError):
        text = None
    if text is None:
        return {"has_text": False, "said": said}
    count = text.get_character_count()
    said.append(text.get_text(0, -1) or "")
    caret = text.get_caret_offset()
    for offset in sorted({0, max(0, caret - 1), caret, max(0, count - 1)}):
        for granularity in (Atspi.TextGranularity.CHAR, Atspi.TextGranularity.WORD,
                            Atspi.TextGranularity.LINE, Atspi.TextGranularity.SENTENCE,
                            Atspi.TextGranularity.PARAGRAPH):
            try:
                said.append(unit_at(text, offset, granularity).content or "")
            except GLib.Error:
                pass
    try:
        value = node.get_value_iface()
        if value is not None:
            said.append(str(value.get_current_value()))
    except (GLib.Error, AttributeError):
        pass
    lines = []
    offset = 0
    while offset < count and len(lines) < 200:
        try:
            line = unit_at(text, offset, Atspi.TextGranularity.LINE)
        except GLib.Error:
            break
        lines.append(line.content or "")
        if line.end_offset <= offset:
            break
        offset = line.end_offset
    return {"has_text": True, "count": count, "caret": caret, "said": said, "lines": lines}


def attach(target, timeout=20.0):
    global app, pid
    pid = target
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            try:
                if child is not None and child.get_process_id() == target:
                    app = child
                    return True
            except GLib.Error:
                pass
        time.sleep(0.05)
    return False


def answer(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def on_command(line):
    global heard
    try:
        cmd = json.loads(line)
    except ValueError as e:
        answer({"ok": False, "error": "bad command: %s" % e})
        return True
    what = cmd.get("cmd")
    if what == "attach":
        if attach(int(cmd["pid"])):
            answer({"ok": True, "name": app.get_name()})
        else:
            answer({"ok": False, "error": "the program never reached the bus"})
    elif what == "tree":
        if app is None:
            answer({"ok": False, "error": "not attached"})
            return True
        nodes = []
        walk(app, nodes)
        answer({"ok": True, "nodes": nodes})
    elif what == "focused":
        if app is None:
            answer({"ok": False, "error": "not attached"})
            return True
        node = find_focused(app)
        if node is None:
            answer({"ok": False, "error": "nothing is focused"})
            return True
        answer({"ok": True, **describe(node), **text_of(node)})
    elif what == "events":
        out, heard = heard, []
        answer({"ok": True, "events": out})
    elif what == "quit":
        answer({"ok": True})
        return False
    else:
        answer({"ok": False, "error": "unknown command %r" % what})
    return True


def main():
    Atspi.init()
    listener = Atspi.EventListener.new(on_event)
    for name in EVENTS:
        listener.register(name)
    loop = GLib.MainLoop()

    def readable(channel, condition):
        if condition & (GLib.IO_HUP | GLib.IO_ERR):
            loop.quit()
            return False
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        if not on_command(line):
            loop.quit()
            return False
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, readable)
    answer({"ok": True, "ready": True})
    loop.run()


if __name__ == "__main__":
    main()
