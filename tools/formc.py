#!/usr/bin/env python3
"""The form compiler: turns a readable form source (UTF-8) into the binary form description
the program parses, and lists the results in a ".blobs" file for the resource compiler.

A source holds one statement a line; "#" starts a comment line; tokens are split as a shell
splits them, so texts with blanks go in double quotes. Positions and sizes are in the
description's own units (the program scales them by 640/360).

    resource <name>                      the resource name, of type KERDOIV
    form <width> <height>
    page                                 a page break
    static  <x> <y> <w> <h> <text>
    edit    <x> <y> <w> <h> <name> free
    edit    <x> <y> <w> <h> <name> limit <max length>
    edit    <x> <y> <w> <h> <name> range <min> <max>
    radio   <x> <y> <w> <h> <label> first <name>
    radio   <x> <y> <w> <h> <label>
    check   <x> <y> <w> <h> <label> <name>
    group   <x> <y> <w> <h> <text>
    date    <x> <y> <w> <h> <name> <earliest> <latest>     (YYYY-MM-DD or "today")
    combo   <x> <y> <w> <h> <name> <option> ...
    button  <x> <y> <w> <h> <id> <text>
    text    <x> <y> <w> <h> <text or @file>                 (a text file beside the source)

Any statement may end with "style=0x..." to replace the default window style of its kind.
Texts are stored in ISO 8859-2; a "\\n" in a quoted text is a line break (CR LF).
"""
import argparse
import datetime
import os
import shlex
import struct
import sys

MAGIC = 0xD1A10101
WS_CHILD, WS_VISIBLE, WS_TABSTOP = 0x40000000, 0x10000000, 0x00010000
WS_VSCROLL = 0x00200000
ES_MULTILINE, ES_AUTOVSCROLL, ES_AUTOHSCROLL = 0x4, 0x40, 0x80
DEFAULT_STYLE = {
    "static": WS_CHILD | WS_VISIBLE,
    "edit": WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
    "radio": WS_CHILD | WS_VISIBLE | WS_TABSTOP,
    "check": WS_CHILD | WS_VISIBLE | WS_TABSTOP,
    "group": WS_CHILD | WS_VISIBLE,
    "date": WS_CHILD | WS_VISIBLE | WS_TABSTOP,
    "combo": WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL,
    "button": WS_CHILD | WS_VISIBLE | WS_TABSTOP,
    "text": WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL,
}
TYPES = {"static": 1, "edit": 2, "radio": 3, "check": 4, "group": 5, "date": 6, "combo": 7,
         "button": 8, "text": 9}


def fail(where, message):
    sys.exit(f"{where}: {message}")


def text_bytes(text, where):
    try:
        data = text.replace("\\n", "\r\n").encode("iso8859_2")
    except UnicodeEncodeError as e:
        fail(where, f"not in ISO 8859-2: {e}")
    if len(data) > 20000:
        fail(where, "a text holds at most 20000 bytes")
    return data


def string(data):
    if len(data) < 255:
        return bytes([len(data)]) + data
    return b"\xff" + struct.pack("<h", len(data)) + data


def packed_date(text, where, today):
    if text == "today":
        d = today
    else:
        try:
            d = datetime.date.fromisoformat(text)
        except ValueError:
            fail(where, f"bad date {text!r}")
    return ((d.year * 13 + d.month) * 32) + d.day


def compile_form(path, today):
    name = None
    head = None
    body = bytearray()
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for no, line in enumerate(lines, 1):
        where = f"{path}:{no}"
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        tokens = shlex.split(line)
        style = None
        if tokens[-1].startswith("style="):
            style = int(tokens.pop()[6:], 0)
        kind = tokens[0]
        if kind == "resource":
            name = tokens[1]
            continue
        if kind == "form":
            head = struct.pack("<Ihh", MAGIC, int(tokens[1]), int(tokens[2]))
            continue
        if kind == "page":
            body += b"p"
            continue
        if kind not in TYPES:
            fail(where, f"unknown statement {kind!r}")
        if len(tokens) < 6:
            fail(where, "expected a position, a size and the item's data")
        x, y, w, h = (int(t) for t in tokens[1:5])
        args = tokens[5:]
        rec = bytearray([TYPES[kind]])
        rec += struct.pack("<Ihhhh", DEFAULT_STYLE[kind] if style is None else style, x, y, w, h)
        s = lambda t: string(text_bytes(t, where))
        if kind in ("static", "group"):
            rec += s(args[0])
        elif kind == "text":
            t = args[0]
            if t.startswith("@"):
                with open(os.path.join(os.path.dirname(path), t[1:]), encoding="utf-8") as tf:
                    t = tf.read().rstrip("\n").replace("\n", "\\n")
            rec += s(t)
        elif kind == "edit":
            rec += s(args[0])
            sub = args[1]
            if sub == "free":
                rec += b"\x01"
            elif sub == "limit":
                rec += b"\x02" + bytes([int(args[2])])
            elif sub == "range":
                rec += b"\x04" + struct.pack("<ii", int(args[2]), int(args[3]))
            else:
                fail(where, f"unknown edit kind {sub!r}")
        elif kind == "radio":
            rec += s(args[0])
            if len(args) > 1 and args[1] == "first":
                rec += b"\x02" + s(args[2])
            else:
                rec += b"\x01"
        elif kind == "check":
            rec += s(args[0]) + s(args[1])
        elif kind == "date":
            rec += s(args[0])
            rec += struct.pack("<II", packed_date(args[1], where, today), packed_date(args[2], where, today))
        elif kind == "combo":
            rec += s(args[0]) + struct.pack("<II", len(args) - 1, 1)
            for option in args[1:]:
                rec += s(option)
        elif kind == "button":
            rec += struct.pack("<I", int(args[0], 0)) + s(args[1])
        body += rec
    if name is None or head is None:
        fail(path, "a form needs its resource name and its page size")
    return name, head + bytes(body) + b"q"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--blobs", required=True, help="the .blobs file to write, in the output folder")
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    today = (datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).date() if epoch
             else datetime.date.today())
    os.makedirs(args.out_dir, exist_ok=True)
    listing = []
    for path in args.inputs:
        name, data = compile_form(path, today)
        out = os.path.splitext(os.path.basename(path))[0] + ".kdv"
        with open(os.path.join(args.out_dir, out), "wb") as f:
            f.write(data)
        listing.append(f"KERDOIV {name} {out}")
    tmp = args.blobs + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(listing) + "\n")
    os.replace(tmp, args.blobs)


main()
