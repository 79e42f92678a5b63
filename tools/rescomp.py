#!/usr/bin/env python3
"""The resource compiler: turns the program's resources in text form (UTF-8) into a C++ source
with a table module. Strings become Windows-1250 bytes.

String files: one string a line, "<id> <text>"; "#" starts a comment line. The text runs to the
end of the line; \\n, \\r, \\t, \\\\ and \\xHH are escapes.
Blob lines in a ".blobs" file: "<type> <name-or-#id> <file>" (the file's bytes, relative to it).

Resource scripts (".rc") hold dialog templates, menus, accelerator tables, palettes and small
bitmaps drawn in text, in blocks that end with "end":

    dialog <id> <x> <y> <cx> <cy> <style flags...>
        caption "text"
        font <points> "face"
        control <class> <id> "text" <x> <y> <cx> <cy> <style flags...>
                                        (class: Button, Edit, Static, ListBox, ComboBox, ScrollBar,
                                        SysHeader32, SysListView32, SysDateTimePick32,
                                        msctls_updown32, msctls_progress32)
        items "first" "second"          (the list of the control above, for combo and list boxes)
    end
    menu <id>
        item "text" <id> [checked] [grayed]
        separator
        popup "text" ... end
    end
    accelerators <id>
        <key> <command> [shift] [ctrl] [alt]
    end
    palette <name>
        <red> <green> <blue>
    end
    bitmap <id>
        color <letter> #RRGGBB
        row <letters>
    end
    cursor <id> <hot x> <hot y>         (a PNG with the hot spot in its "HotSpot" text;
        color <letter> #RRGGBB|none      "none" is transparent)
        row <letters>
    end

Texts are in double quotes with the escapes of string files; numbers may be decimal or 0x...;
style flags are the window, dialog and control style names, joined by "|" or blanks.
"""
import argparse
import os
import re
import struct
import sys
import zlib


def unescape(text, where):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("cp1250")
            i += 1
            continue
        n = text[i + 1:i + 2]
        if n == "n":
            out += b"\n"
        elif n == "r":
            out += b"\r"
        elif n == "t":
            out += b"\t"
        elif n == "\\":
            out += b"\\"
        elif n == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 2
        else:
            sys.exit(f"{where}: unknown escape \\{n}")
        i += 2
    return bytes(out)


STYLES = {
    "WS_OVERLAPPED": 0, "WS_POPUP": 0x80000000, "WS_CHILD": 0x40000000, "WS_VISIBLE": 0x10000000,
    "WS_DISABLED": 0x08000000, "WS_CLIPSIBLINGS": 0x04000000, "WS_CLIPCHILDREN": 0x02000000,
    "WS_CAPTION": 0x00C00000, "WS_BORDER": 0x00800000, "WS_DLGFRAME": 0x00400000, "WS_VSCROLL": 0x00200000,
    "WS_HSCROLL": 0x00100000, "WS_SYSMENU": 0x00080000, "WS_THICKFRAME": 0x00040000, "WS_GROUP": 0x00020000,
    "WS_TABSTOP": 0x00010000,
    "DS_SETFONT": 0x40, "DS_MODALFRAME": 0x80, "DS_CENTER": 0x800,
    "BS_PUSHBUTTON": 0, "BS_DEFPUSHBUTTON": 1, "BS_CHECKBOX": 2, "BS_AUTOCHECKBOX": 3, "BS_RADIOBUTTON": 4,
    "BS_GROUPBOX": 7, "BS_AUTORADIOBUTTON": 9, "BS_OWNERDRAW": 0xB,
    "SS_LEFT": 0, "SS_CENTER": 1, "SS_RIGHT": 2, "SS_BITMAP": 0xE, "SS_SIMPLE": 0xB, "SS_LEFTNOWORDWRAP": 0xC,
    "SS_NOPREFIX": 0x80, "SS_NOTIFY": 0x100, "SS_CENTERIMAGE": 0x200,
    "ES_LEFT": 0, "ES_CENTER": 1, "ES_RIGHT": 2, "ES_MULTILINE": 4, "ES_PASSWORD": 0x20, "ES_AUTOVSCROLL": 0x40,
    "ES_AUTOHSCROLL": 0x80, "ES_READONLY": 0x800, "ES_WANTRETURN": 0x1000, "ES_NUMBER": 0x2000,
    "CBS_SIMPLE": 1, "CBS_DROPDOWN": 2, "CBS_DROPDOWNLIST": 3, "CBS_AUTOHSCROLL": 0x40, "CBS_SORT": 0x100,
    "LBS_NOTIFY": 1, "LBS_SORT": 2, "LBS_HASSTRINGS": 0x40, "LBS_NOINTEGRALHEIGHT": 0x100,
    "LBS_MULTIPLESEL": 0x8, "LBS_OWNERDRAWFIXED": 0x10, "LBS_USETABSTOPS": 0x80, "LBS_EXTENDEDSEL": 0x800,
    "HDS_HORZ": 0, "HDS_BUTTONS": 0x2, "HDS_HOTTRACK": 0x4, "HDS_HIDDEN": 0x8, "HDS_FULLDRAG": 0x80,
    "LVS_REPORT": 0x1, "LVS_SINGLESEL": 0x4, "LVS_SHOWSELALWAYS": 0x8, "LVS_NOCOLUMNHEADER": 0x4000,
    "LVS_NOSORTHEADER": 0x8000,
    "DTS_SHORTDATEFORMAT": 0, "DTS_UPDOWN": 0x1, "DTS_SHOWNONE": 0x2, "DTS_LONGDATEFORMAT": 0x4,
    "DTS_RIGHTALIGN": 0x20,
    "UDS_WRAP": 0x1, "UDS_SETBUDDYINT": 0x2, "UDS_ALIGNRIGHT": 0x4, "UDS_ALIGNLEFT": 0x8, "UDS_AUTOBUDDY": 0x10,
    "UDS_ARROWKEYS": 0x20, "UDS_HORZ": 0x40, "UDS_NOTHOUSANDS": 0x80,
    "PBS_SMOOTH": 0x1, "PBS_VERTICAL": 0x4,
    "SBS_HORZ": 0, "SBS_VERT": 0x1,
}
# The window classes a template may name: the layer's controls.
CLASSES = {"Button", "Edit", "Static", "ListBox", "ComboBox", "ScrollBar", "SysHeader32", "SysListView32",
           "SysDateTimePick32", "msctls_updown32", "msctls_progress32"}
EXSTYLES = {"WS_EX_CLIENTEDGE": 0x200, "WS_EX_TOPMOST": 0x8, "WS_EX_TOOLWINDOW": 0x80}
IDS = {"IDOK": 1, "IDCANCEL": 2, "IDYES": 6, "IDNO": 7, "IDC_STATIC": -1}
KEYS = {"VK_F%d" % i: 0x6F + i for i in range(1, 13)}
KEYS.update({"VK_ESCAPE": 0x1B, "VK_RETURN": 0x0D, "VK_DELETE": 0x2E, "VK_INSERT": 0x2D, "VK_BACK": 0x08,
             "VK_TAB": 0x09, "VK_SPACE": 0x20, "VK_UP": 0x26, "VK_DOWN": 0x28})
MF = {"checked": 0x8, "grayed": 0x1}


def tokens(line, where):
    out = []
    for m in re.finditer(r'"((?:\\.|[^"\\])*)"|(\S+)', line):
        if m.group(2) is not None:
            if m.group(2).startswith("#") and not out:
                break
            out.append(m.group(2))
        else:
            out.append(("str", unescape(m.group(1), where)))
    return out


def number(tok, where, table=IDS):
    if isinstance(tok, tuple):
        sys.exit(f"{where}: expected a number")
    if tok in table:
        return table[tok]
    try:
        return int(tok, 0)
    except ValueError:
        sys.exit(f"{where}: '{tok}' is not a number")


def text(tok, where):
    if not isinstance(tok, tuple):
        sys.exit(f"{where}: expected a quoted text")
    return tok[1]


def flags(toks, where, table=STYLES):
    v = 0
    for t in toks:
        for part in t.split("|"):
            if not part:
                continue
            if part in table:
                v |= table[part]
            else:
                v |= number(part, where, {})
    return v


def u16(v):
    return (v & 0xFFFF).to_bytes(2, "little")


def u32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, "little")


def bstr(b):
    return u16(len(b)) + b


def parse_rc(path, lines, blobs):
    i = 0

    def where():
        return f"{path}:{i}"

    def next_tokens():
        nonlocal i
        while i < len(lines):
            line = lines[i]
            i += 1
            if not line.strip() or line.lstrip().startswith("#") or line.lstrip().startswith("//"):
                continue
            t = tokens(line, where())
            if t:
                return t
        return None

    def parse_menu_items():
        items = []
        while True:
            t = next_tokens()
            if t is None:
                sys.exit(f"{where()}: menu without end")
            if t[0] == "end":
                return items
            if t[0] == "separator":
                items.append((0x800, 0, b"", None))
            elif t[0] == "item":
                items.append((flags(t[3:], where(), MF), number(t[2], where()), text(t[1], where()), None))
            elif t[0] == "popup":
                items.append((0x10, 0, text(t[1], where()), parse_menu_items()))
            else:
                sys.exit(f"{where()}: unknown menu line '{t[0]}'")

    def menu_bytes(items):
        out = u16(len(items))
        for fl, mid, txt, sub in items:
            out += u16(fl) + u16(mid) + bstr(txt)
            if sub is not None:
                out += menu_bytes(sub)
        return out

    while True:
        t = next_tokens()
        if t is None:
            return
        kind = t[0]
        if kind == "dialog":
            did = number(t[1], where())
            x, y, cx, cy = (number(v, where()) for v in t[2:6])
            style = flags(t[6:], where())
            ex, points, face, caption, items = 0, 8, b"MS Sans Serif", b"", []
            while True:
                d = next_tokens()
                if d is None:
                    sys.exit(f"{where()}: dialog without end")
                if d[0] == "end":
                    break
                if d[0] == "caption":
                    caption = text(d[1], where())
                elif d[0] == "font":
                    points, face = number(d[1], where()), text(d[2], where())
                elif d[0] == "exstyle":
                    ex = flags(d[1:], where(), EXSTYLES)
                elif d[0] == "control":
                    cls = d[1]
                    if isinstance(cls, tuple) or cls.lower() not in {c.lower() for c in CLASSES}:
                        sys.exit(f"{where()}: unknown control class {cls!r}")
                    cid = number(d[2], where())
                    ctext = text(d[3], where())
                    vals = [number(v, where()) for v in d[4:8]]
                    cex = 0
                    rest = [f for f in d[8:] if not isinstance(f, tuple)]
                    cstyle = 0
                    for f in rest:
                        for part in f.split("|"):
                            if part in EXSTYLES:
                                cex |= EXSTYLES[part]
                            elif part:
                                cstyle |= STYLES[part] if part in STYLES else number(part, where(), {})
                    items.append([cstyle | 0x40000000, cex, vals, cid, cls.encode("ascii"), ctext, []])
                elif d[0] == "items":
                    if not items:
                        sys.exit(f"{where()}: items before any control")
                    items[-1][6] = [text(v, where()) for v in d[1:]]
                else:
                    sys.exit(f"{where()}: unknown dialog line '{d[0]}'")
            out = b"SDLG" + u32(style) + u32(ex) + b"".join(u16(v) for v in (x, y, cx, cy))
            out += u16(points) + bstr(face) + bstr(caption) + u16(len(items))
            for cs, ce, vals, cid, cls, ctext, strs in items:
                out += u32(cs) + u32(ce) + b"".join(u16(v) for v in vals) + u32(cid) + bstr(cls) + bstr(ctext)
                out += u16(len(strs)) + b"".join(bstr(s) for s in strs)
            blobs.append(("Dialog", "#%d" % did, out))
        elif kind == "menu":
            mid = number(t[1], where())
            blobs.append(("Menu", "#%d" % mid, b"SMNU" + menu_bytes(parse_menu_items())))
        elif kind == "accelerators":
            aid = number(t[1], where())
            entries = []
            while True:
                a = next_tokens()
                if a is None:
                    sys.exit(f"{where()}: accelerators without end")
                if a[0] == "end":
                    break
                key = a[0]
                code = KEYS[key] if key in KEYS else (ord(key) if len(key) == 1 else number(key, where()))
                fl = 1
                for m in a[2:]:
                    fl |= {"shift": 4, "ctrl": 8, "alt": 0x10}[m]
                entries.append(bytes([fl]) + u16(code) + u16(number(a[1], where())))
            blobs.append(("Accelerator", "#%d" % aid, b"SACC" + u16(len(entries)) + b"".join(entries)))
        elif kind == "palette":
            name = t[1]
            colours = []
            while True:
                c = next_tokens()
                if c is None:
                    sys.exit(f"{where()}: palette without end")
                if c[0] == "end":
                    break
                colours.append(bytes(number(v, where()) for v in c[:3]))
            if len(colours) > 255:
                sys.exit(f"{where()}: a palette holds at most 255 colours")
            blobs.append(("Palette", name, bytes([len(colours)]) + b"".join(colours)))
        elif kind in ("bitmap", "cursor"):
            bid = number(t[1], where())
            if kind == "cursor" and len(t) != 4:
                sys.exit(f"{where()}: cursor <id> <hot x> <hot y>")
            legend, rows = {}, []
            while True:
                b = next_tokens()
                if b is None:
                    sys.exit(f"{where()}: bitmap without end")
                if b[0] == "end":
                    break
                if b[0] == "color":
                    legend[b[1]] = None if b[2] == "none" and kind == "cursor" else int(b[2].lstrip("#"), 16)
                elif b[0] == "row":
                    rows.append(b[1])
                else:
                    sys.exit(f"{where()}: unknown bitmap line '{b[0]}'")
            if kind == "cursor":
                hot = (number(t[2], where()), number(t[3], where()))
                blobs.append(("Cursor", "#%d" % bid, text_png(legend, rows, hot, where())))
            else:
                blobs.append(("Bitmap", "#%d" % bid, text_bitmap(legend, rows, where())))
        else:
            sys.exit(f"{where()}: unknown block '{kind}'")


def text_bitmap(legend, rows, where):
    if not rows or any(len(r) != len(rows[0]) for r in rows):
        sys.exit(f"{where}: bitmap rows must all be as long as the first")
    keys = sorted(legend)
    index = {k: n for n, k in enumerate(keys)}
    w, h = len(rows[0]), len(rows)
    stride = (w + 3) // 4 * 4
    pixels = b""
    for r in reversed(rows):
        try:
            pixels += bytes(index[c] for c in r) + bytes(stride - w)
        except KeyError as e:
            sys.exit(f"{where}: colour {e} has no 'color' line")
    table = b"".join(bytes([legend[k] & 0xFF, (legend[k] >> 8) & 0xFF, legend[k] >> 16, 0]) for k in keys)
    info = u32(40) + u32(w) + u32(h) + u16(1) + u16(8) + u32(0) + u32(len(pixels)) + u32(0) + u32(0)
    info += u32(len(keys)) + u32(0)
    off = 14 + 40 + len(table)
    return b"BM" + u32(off + len(pixels)) + u32(0) + u32(off) + info + table + pixels


def text_png(legend, rows, hot, where):
    if not rows or any(len(r) != len(rows[0]) for r in rows):
        sys.exit(f"{where}: cursor rows must all be as long as the first")
    w, h = len(rows[0]), len(rows)
    if not (0 <= hot[0] < w and 0 <= hot[1] < h):
        sys.exit(f"{where}: the hot spot lies outside the picture")
    raw = b""
    for r in rows:
        raw += b"\0"
        for c in r:
            if c not in legend:
                sys.exit(f"{where}: colour '{c}' has no 'color' line")
            v = legend[c]
            raw += bytes(4) if v is None else bytes([v >> 16, (v >> 8) & 0xFF, v & 0xFF, 255])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    head = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    spot = b"HotSpot\0" + f"{hot[0]} {hot[1]}".encode()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"tEXt", spot) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def c_bytes(data):
    parts = []
    for b in data:
        if b in (0x22, 0x5C) or b < 0x20 or b >= 0x7F or b == 0x3F:
            parts.append("\\%03o" % b)
        else:
            parts.append(chr(b))
    return '"' + "".join(parts) + '"'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--symbol", required=True)
    ap.add_argument("--c-tables", help="also export the tables through this C function")
    ap.add_argument("--no-module", action="store_true", help="only the tables, no module object")
    ap.add_argument("inputs", nargs="*")
    args = ap.parse_args()

    strings = {}
    blobs = []
    for path in args.inputs:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        if path.endswith(".rc"):
            parse_rc(path, lines, blobs)
            continue
        for no, line in enumerate(lines, 1):
            where = f"{path}:{no}"
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if path.endswith(".blobs"):
                typ, name, rel = line.split()
                with open(os.path.join(os.path.dirname(path), rel), "rb") as bf:
                    data = bf.read()
                blobs.append((typ, name, data))
                continue
            m = re.match(r"(\d+) (.*)$", line)
            if not m:
                sys.exit(f"{where}: expected '<id> <text>'")
            sid = int(m.group(1))
            if sid in strings:
                sys.exit(f"{where}: string {sid} is defined twice")
            strings[sid] = unescape(m.group(2), where)

    out = ['// Generated by tools/rescomp.py; do not edit.', '#include "platform/base/Resource.h"', "",
           "// clang-format off", "namespace {", "const ResourceString kStrings[] = {"]
    for sid in sorted(strings):
        out.append(f"    {{{sid}u, {c_bytes(strings[sid])}, {len(strings[sid])}}},")
    if not strings:
        out.append("    {0u, \"\", 0},")
    out.append("};")
    out.append("const ResourceBlob kBlobs[] = {")
    for typ, name, data in blobs:
        if name.startswith("#"):
            out.append(f"    {{\"{typ}\", nullptr, {int(name[1:])}u, {c_bytes(data)}, {len(data)}}},")
        else:
            out.append(f"    {{\"{typ}\", \"{name}\", 0u, {c_bytes(data)}, {len(data)}}},")
    if not blobs:
        out.append("    {\"\", nullptr, 0u, \"\", 0},")
    out.append("};")
    out.append("} // namespace")
    out.append("// clang-format on")
    out.append("")
    ns = len(strings)
    nb = len(blobs)
    if not args.no_module:
        out.append(f"const CResourceModule& {args.symbol}() {{")
        out.append(f"    static const CTableResourceModule module(kStrings, {ns}, kBlobs, {nb});")
        out.append("    return module;")
        out.append("}")
    if args.c_tables:
        out.append("")
        out.append(f'extern "C" __attribute__((visibility("default"))) void {args.c_tables}(')
        out.append("    const ResourceString** strings, size_t* nStrings, const ResourceBlob** blobs, size_t* nBlobs) {")
        out.append(f"    *strings = kStrings;")
        out.append(f"    *nStrings = {ns};")
        out.append(f"    *blobs = kBlobs;")
        out.append(f"    *nBlobs = {nb};")
        out.append("}")
    tmp = args.out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, args.out)


main()
