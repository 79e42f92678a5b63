#!/usr/bin/env python3
"""Compiles the program's help from its readable source into the help file beside the program.

Source: pages one after another. A page starts with "@ name id..." (an id is hit:N for a screen
area's string id N, dlg:N for dialog template N, or a plain number), then "= title". Then text:
an empty line ends a paragraph, "- " starts a list item, "[[name]]" or "[[name|text]]" links to a
page, "*word*" is bold. Lines that start with "#" are comments.

Output (UTF-8): per page a line "@id,id...<TAB>name<TAB>title" followed by the page's HTML.
"""
import html
import re
import sys

BASES = {"hit": 0x50000, "dlg": 0x20000}


def parse_id(token, where):
    if ":" in token:
        kind, n = token.split(":", 1)
        if kind not in BASES:
            sys.exit(f"{where}: unknown id kind {kind!r}")
        return BASES[kind] + int(n, 0)
    return int(token, 0)


def main():
    src, out = sys.argv[1], sys.argv[2]
    pages = []
    for no, line in enumerate(open(src, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        where = f"{src}:{no}"
        if line.startswith("#"):
            continue
        if line.startswith("@"):
            parts = line[1:].split()
            if not parts:
                sys.exit(f"{where}: a page without a name")
            pages.append({"name": parts[0], "ids": [parse_id(t, where) for t in parts[1:]], "title": None,
                          "lines": [], "where": where})
        elif not pages:
            if line.strip():
                sys.exit(f"{where}: text before the first page")
        elif line.startswith("= ") and pages[-1]["title"] is None:
            pages[-1]["title"] = line[2:].strip()
        else:
            pages[-1]["lines"].append((line, where))

    names = {p["name"]: p for p in pages}
    if len(names) != len(pages):
        sys.exit("two pages with the same name")
    seen = {}
    for p in pages:
        if p["title"] is None:
            sys.exit(f"{p['where']}: page {p['name']} has no title")
        for i in p["ids"]:
            if i in seen:
                sys.exit(f"{p['where']}: id {i:#x} is on page {seen[i]} already")
            seen[i] = p["name"]

    def inline(text, where):
        def link(m):
            target, _, shown = m.group(1).partition("|")
            if target not in names:
                sys.exit(f"{where}: link to an unknown page {target!r}")
            return f'<a href="help:{target}">{shown or html.escape(names[target]["title"])}</a>'
        text = html.escape(text, quote=False)
        text = re.sub(r"\[\[([^\]]+)\]\]", link, text)
        return re.sub(r"\*([^*\s][^*]*)\*", r"<b>\1</b>", text)

    with open(out, "w", encoding="utf-8", newline="\n") as f:
        for p in pages:
            f.write("@%s\t%s\t%s\n" % (",".join("%#x" % i for i in p["ids"]), p["name"], p["title"]))
            para, items = [], []

            def flush():
                if para:
                    f.write("<p>" + " ".join(para) + "</p>\n")
                    para.clear()
                if items:
                    f.write("<ul>" + "".join(f"<li>{i}</li>" for i in items) + "</ul>\n")
                    items.clear()
            for line, where in p["lines"]:
                if not line.strip():
                    flush()
                elif line.startswith("- "):
                    if para:
                        flush()
                    items.append(inline(line[2:].strip(), where))
                else:
                    if items:
                        flush()
                    para.append(inline(line.strip(), where))
            flush()


if __name__ == "__main__":
    main()
