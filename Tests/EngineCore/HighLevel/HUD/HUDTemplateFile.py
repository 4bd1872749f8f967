#!/usr/bin/python3
"""An independent writer and reader of HUD template files (.hud), from the record
tables of the format, for the engine's tests.

    HUDTemplateFile.py write <description.json> <out.hud>
        Writes the template the JSON describes, in the layout of its "version" (the
        fields a version lacks are left out). Records keep the JSON's order, or the
        table order (by length, then byte by byte) when "sorted" is true.
    HUDTemplateFile.py check <file.hud> <description.json>
        Decodes the file field by field and compares every field with the JSON
        (absent keys stand for zero or empty). Prints "OK", or one line per
        difference.

The JSON: {"version", "initial", "components": [...], "actions": [{"name",
"commands", "text"}], "timers": [{"name", "ms", "action"}]}. A component holds
"name" and "type" and any of the keys of COMMON, of TEXT (under "text"), and of its
type's part below; colours are 0xRRGGBBAA integers, resources are names.
"""
import json
import struct
import sys

BUTTON, LIST, LABEL, EDIT, MOVIE, PROGRESS, SLIDER, RENDER_MAP, PIXEL_MAP, CHECK = 2, 3, 4, 6, 7, 8, 11, 12, 14, 15

# (key, kind, first version, default when absent from the file)
COMMON = [
    ("parent", "s", 0, ""), ("flags", "I", 0, 0), ("origin", "B", 5, 0),
    ("position", "v", 0, [0, 0]), ("size", "v", 0, [0, 0]), ("rotation", "f", 0, 0.0),
    ("reserved", "f", 0, 0.0), ("opacity", "B", 0, 0), ("fill", "B", 0, 0), ("blend", "B", 7, 0),
    ("shape", "B", 0, 0), ("z", "B", 0, 0), ("radius", "f", 4, 0.05),
    ("background", "I", 0, 0), ("foreground", "I", 0, 0), ("border", "I", 0, 0),
    ("image", "s", 0, ""), ("uv_offset", "v", 11, [0, 0]), ("uv_scale", "v", 11, [1, 1]),
    ("address_u", "B", 11, 1), ("address_v", "B", 11, 1),
    ("on_gain_focus", "s", 2, ""), ("on_loose_focus", "s", 2, ""),
    ("on_mouse_enter", "s", 2, ""), ("on_mouse_leave", "s", 2, ""),
]
TEXT = [
    ("text", "s", 0, ""), ("height", "f", 0, 0.0), ("letter", "f", 0, 0.0), ("line", "f", 8, 0.05),
    ("case", "B", 0, 0), ("encoding", "B", 11, 0), ("halign", "B", 0, 0), ("valign", "B", 0, 0),
]
LIST_COLOURS = [0x444444CC, 0x444444CC, 0x444444FF, 0xFFFF00FF, 0x000000FF, 0x666666FF, 0x555555FF]


def type_part(component_type):
    """The type part's fields after the text block, as (key, kind, first version, default)."""
    if component_type == BUTTON:
        return [("font", "s", 1, ""), ("on_click", "s", 3, ""), ("on_clicked", "s", 1, "")]
    if component_type == LABEL:
        return [("font", "s", 1, "")]
    if component_type == EDIT:
        return [("font", "s", 1, ""), ("on_changed", "s", 1, "")]
    if component_type == CHECK:
        return [("font", "s", 0, ""), ("on_checked", "s", 0, ""), ("on_unchecked", "s", 0, ""),
                ("checked_icon", "s", 0, ""), ("unchecked_icon", "s", 0, "")]
    if component_type == MOVIE:
        return [("movie", "s", 0, "")]
    if component_type == PROGRESS:
        return [("progress_value", "B", 0, 0), ("progress_type", "B", 0, 0)]
    if component_type == SLIDER:
        return [("slider_type", "B", 0, 0), ("slider_min", "h", 0, 0), ("slider_max", "h", 0, 0),
                ("slider_value", "h", 0, 0), ("on_changed", "s", 0, ""), ("thumb", "s", 0, "")]
    if component_type == RENDER_MAP:
        return [("render_map", "s", 0, "")]
    if component_type == PIXEL_MAP:
        return [("pixel_map", "s", 0, "")]
    if component_type == LIST:
        fields = [("list_flags", "B", 0, 0), ("list_height", "f", 0, 0.0), ("list_letter", "f", 0, 0.0),
                  ("list_line", "f", 8, 0.05), ("list_case", "B", 0, 0), ("list_encoding", "B", 11, 0),
                  ("list_left", "f", 0, 0.0), ("list_right", "f", 0, 0.0), ("font", "s", 0, ""),
                  ("on_selection_changed", "s", 0, ""), ("items_height", "f", 0, 0.0),
                  ("items_image", "s", 6, ""), ("items_image_selected", "s", 6, "")]
        fields += [("list_colour_%d" % i, "I", 6, LIST_COLOURS[i]) for i in range(7)]
        fields += [("scroll_image_%d" % i, "s", 6, "") for i in range(8)]
        fields += [("scroll_width", "f", 10, 0.05), ("arrows_height", "f", 10, 0.05)]
        return fields
    return []


def has_text(component_type):
    return component_type in (BUTTON, LABEL, EDIT, CHECK)


def zero(kind):
    return "" if kind == "s" else [0, 0] if kind == "v" else 0


class Writer:
    def __init__(self):
        self.data = bytearray()

    def put(self, kind, value):
        if kind == "s":
            raw = value.encode("latin-1")
            self.data += struct.pack("<I", len(raw)) + raw
        elif kind == "v":
            self.data += struct.pack("<ff", *value)
        elif kind == "f":
            self.data += struct.pack("<f", value)
        else:
            self.data += struct.pack("<" + kind, value)

    def fields(self, table, values, version):
        for key, kind, first, _ in table:
            if version >= first:
                self.put(kind, values.get(key, zero(kind)))

    def section(self, body):
        self.data += struct.pack("<I", len(body)) + body


def table_order(records):
    return sorted(records, key=lambda r: (len(r["name"].encode("latin-1")), r["name"].encode("latin-1")))


def write(description, path):
    version = description["version"]
    ordered = table_order if description.get("sorted") else (lambda records: records)
    out = Writer()
    out.put("I", 3)
    out.data += b"TwX" + bytes([version])

    general = Writer()
    general.put("s", description.get("initial", ""))
    out.section(general.data)

    components = Writer()
    components.put("I", len(description.get("components", [])))
    for c in ordered(description.get("components", [])):
        components.put("s", c["name"])
        components.put("B", c["type"])
        components.fields(COMMON, c, version)
        if has_text(c["type"]):
            components.fields(TEXT, c.get("text", {}), version)
        components.fields(type_part(c["type"]), c, version)
    out.section(components.data)

    actions = Writer()
    actions.put("H", len(description.get("actions", [])))
    for a in ordered(description.get("actions", [])):
        actions.put("s", a["name"])
        actions.put("H", len(a.get("commands", [])))
        for command in a.get("commands", []):
            actions.put("s", command)
        if version > 8:
            actions.put("s", a.get("text", ""))
    out.section(actions.data)

    timers = Writer()
    timers.put("H", len(description.get("timers", [])))
    for t in ordered(description.get("timers", [])):
        timers.put("s", t["name"])
        timers.put("I", t.get("ms", 0))
        timers.put("s", t.get("action", ""))
    out.section(timers.data)
    with open(path, "wb") as f:
        f.write(out.data)


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def get(self, kind):
        if kind == "s":
            (n,) = struct.unpack_from("<I", self.data, self.at)
            self.at += 4
            value = self.data[self.at:self.at + n].decode("latin-1")
            self.at += n
            return value
        if kind == "v":
            value = list(struct.unpack_from("<ff", self.data, self.at))
            self.at += 8
            return value
        fmt = "<" + kind
        (value,) = struct.unpack_from(fmt, self.data, self.at)
        self.at += struct.calcsize(fmt)
        return value

    def fields(self, table, version):
        values = {}
        for key, kind, first, default in table:
            values[key] = self.get(kind) if version >= first else default
        return values

    def section(self):
        (size,) = struct.unpack_from("<I", self.data, self.at)
        self.at += 4
        return Reader(self.data[self.at:self.at + size]), size


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    top = Reader(data)
    if top.get("I") != 3 or data[4:7] not in (b"TwP", b"TwI", b"TwX"):
        raise ValueError("bad header")
    top.at = 7
    version = top.get("B")
    result = {"version": version}
    for name in ("general", "components", "actions", "timers"):
        body, size = top.section()
        result[name] = (body, version)
        top.at += size
    if top.at != len(data):
        raise ValueError("%d bytes after the last section" % (len(data) - top.at))

    body, _ = result["general"]
    result["initial"] = body.get("s")
    body, _ = result["components"]
    components = []
    for _ in range(body.get("I")):
        c = {"name": body.get("s"), "type": body.get("B")}
        c.update(body.fields(COMMON, version))
        if has_text(c["type"]):
            c["text"] = body.fields(TEXT, version)
        c.update(body.fields(type_part(c["type"]), version))
        components.append(c)
    result["components"] = components
    body, _ = result["actions"]
    actions = []
    for _ in range(body.get("H")):
        a = {"name": body.get("s")}
        a["commands"] = [body.get("s") for _ in range(body.get("H"))]
        a["text"] = body.get("s") if version > 8 else ""
        actions.append(a)
    result["actions"] = actions
    body, _ = result["timers"]
    result["timers"] = [{"name": body.get("s"), "ms": body.get("I"), "action": body.get("s")}
                        for _ in range(body.get("H"))]
    return result


def same(kind, a, b):
    if kind == "f":
        return struct.pack("<f", a) == struct.pack("<f", b)
    if kind == "v":
        return struct.pack("<ff", *a) == struct.pack("<ff", *b)
    return a == b


def check(path, description):
    decoded = read(path)
    problems = []
    if decoded["version"] != description["version"]:
        problems.append("version %d" % decoded["version"])
    if decoded["initial"] != description.get("initial", ""):
        problems.append("initial %r" % decoded["initial"])
    for kind in ("components", "actions", "timers"):
        names = [r["name"] for r in decoded[kind]]
        expected = [r["name"] for r in table_order(description.get(kind, []))]
        if names != expected:
            problems.append("%s %r, expected %r" % (kind, names, expected))
    expected_components = {c["name"]: c for c in description.get("components", [])}
    for c in decoded["components"]:
        e = expected_components.get(c["name"], {})
        if c["type"] != e.get("type"):
            problems.append("%s type %r" % (c["name"], c["type"]))
        tables = [(COMMON, c, e)] + [(type_part(c["type"]), c, e)]
        if has_text(c["type"]):
            tables.append((TEXT, c["text"], e.get("text", {})))
        for table, got, want in tables:
            for key, kind, _, _ in table:
                if not same(kind, got[key], want.get(key, zero(kind))):
                    problems.append("%s %s %r, expected %r" % (c["name"], key, got[key], want.get(key, zero(kind))))
    expected_actions = {a["name"]: a for a in description.get("actions", [])}
    for a in decoded["actions"]:
        e = expected_actions.get(a["name"], {})
        if a["commands"] != e.get("commands", []) or a["text"] != e.get("text", ""):
            problems.append("action %s %r %r" % (a["name"], a["commands"], a["text"]))
    expected_timers = {t["name"]: t for t in description.get("timers", [])}
    for t in decoded["timers"]:
        e = expected_timers.get(t["name"], {})
        if t["ms"] != e.get("ms", 0) or t["action"] != e.get("action", ""):
            problems.append("timer %s %r %r" % (t["name"], t["ms"], t["action"]))
    print("\n".join(problems) if problems else "OK")


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("write", "check"):
        sys.exit(__doc__)
    if sys.argv[1] == "write":
        with open(sys.argv[2]) as f:
            write(json.load(f), sys.argv[3])
    else:
        with open(sys.argv[3]) as f:
            check(sys.argv[2], json.load(f))


if __name__ == "__main__":
    main()
