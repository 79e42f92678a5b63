#!/usr/bin/env python3
"""Writes form descriptions for the tests, from a JSON list of records on stdin, to the file
named on the command line. Written from the layout alone, apart from the program's parser.

Records: ["head", width, height] (magic and page size; ["head", w, h, magic] for another magic),
["p"], ["q"], ["raw", "hex bytes"], or an item:
  ["static"|"group"|"text", style, x, y, w, h, text]
  ["edit", style, x, y, w, h, name, "free"]      ["edit", ..., name, "limit", n]
  ["edit", ..., name, "range", lo, hi]           ["edit", ..., name, "sub", byte]
  ["radio", style, x, y, w, h, label, "first", name]   ["radio", ..., label]
  ["radio", ..., label, "sub", byte]
  ["check", style, x, y, w, h, label, name]
  ["date", style, x, y, w, h, name, earliest, latest]   (dates as [y, m, d] or numbers)
  ["combo", style, x, y, w, h, name, [options...]]  ["combo", ..., name, [options], count]
  ["button", style, x, y, w, h, id, text]
Texts are written in ISO 8859-2; a text may be ["len", n, "bytes"] to write any length field.
"""
import json
import struct
import sys

TYPES = {"static": 1, "edit": 2, "radio": 3, "check": 4, "group": 5, "date": 6, "combo": 7,
         "button": 8, "text": 9}


def string(t):
    if isinstance(t, list):  # ["len", n, text]: a length field of our choosing
        n, data = t[1], t[2].encode("iso8859_2")
        if 0 <= n < 255:
            return bytes([n]) + data
        return b"\xff" + struct.pack("<h", n) + data
    data = t.encode("iso8859_2")
    if len(data) < 255:
        return bytes([len(data)]) + data
    return b"\xff" + struct.pack("<h", len(data)) + data


def date(d):
    if isinstance(d, list):
        y, m, day = d
        return ((y * 13 + m) * 32) + day
    return d


def record(r):
    kind = r[0]
    if kind == "head":
        magic = r[3] if len(r) > 3 else 0xD1A10101
        return struct.pack("<Ihh", magic, r[1], r[2])
    if kind in ("p", "q"):
        return kind.encode()
    if kind == "raw":
        return bytes.fromhex(r[1])
    style, x, y, w, h = r[1:6]
    a = r[6:]
    out = bytes([TYPES[kind]]) + struct.pack("<Ihhhh", style, x, y, w, h)
    if kind in ("static", "group", "text"):
        return out + string(a[0])
    if kind == "edit":
        out += string(a[0])
        if a[1] == "free":
            return out + b"\x01"
        if a[1] == "limit":
            return out + b"\x02" + bytes([a[2]])
        if a[1] == "range":
            return out + b"\x04" + struct.pack("<ii", a[2], a[3])
        return out + bytes([a[2]])
    if kind == "radio":
        out += string(a[0])
        if len(a) == 1:
            return out + b"\x01"
        if a[1] == "first":
            return out + b"\x02" + string(a[2])
        return out + bytes([a[2]])
    if kind == "check":
        return out + string(a[0]) + string(a[1])
    if kind == "date":
        return out + string(a[0]) + struct.pack("<II", date(a[1]), date(a[2]))
    if kind == "combo":
        count = a[2] if len(a) > 2 else len(a[1])
        out += string(a[0]) + struct.pack("<II", count, 1)
        return out + b"".join(string(o) for o in a[1])
    if kind == "button":
        return out + struct.pack("<I", a[0]) + string(a[1])
    raise SystemExit(f"unknown record {kind}")


def main():
    records = json.load(sys.stdin)
    with open(sys.argv[1], "wb") as f:
        f.write(b"".join(record(r) for r in records))


main()
