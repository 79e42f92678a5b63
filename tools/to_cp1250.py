#!/usr/bin/env python3
"""Writes a UTF-8 text file in the program's code page (Windows-1250), failing on a character it cannot hold."""
import sys

with open(sys.argv[1], encoding="utf-8") as src:
    text = src.read()
with open(sys.argv[2], "wb") as out:
    out.write(text.encode("cp1250"))
