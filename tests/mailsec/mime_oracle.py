#!/usr/bin/env python3
"""Reports what Python's email package finds in each mail file, in the terms of the program's
mail record: the header texts in Windows-1250, the body text and the parts with their names,
text flags and bytes. One block per file:

    file <path>
    from|to|replyto|subject|channel <hex or ->
    bulletin <0|1>
    date <year month day hour minute second zone-hours zone-minutes> | date none
    smime <0|1>
    body <hex or ->
    part <text 0|1> <name hex or -> <data hex or ->   (one line per part)
    end

How the record's terms map onto Python's findings:
- header texts are the unstructured reading of each header (RFC 2047 words decoded, folding
  removed), taken as raw bytes when the header holds 8-bit bytes; a Cc header is added to the
  To text as a second line "  (cc: ...)";
- a mail whose top-level type is an S/MIME type keeps its entity whole (smime 1);
- the parts of a multipart mail are its leaves: nested multiparts are taken apart, and in an
  alternative the first text/plain child stands for the others, whose leaves count as
  attachments; an attached message is one text part whose bytes are the message as the
  generator writes it back;
- text (of a text/ type) is converted from its declared charset into Windows-1250, with '?'
  for the characters that it lacks; binary data (Content-Transfer-Encoding binary) keeps its
  bytes exactly;
- a part is text when it declares a text/ or message/ type and its data holds no 0 byte; text
  that is not base64 is compared line by line with CR LF line ends, and a text part keeps the
  line end before its closing boundary;
- a single-part mail of another type (or text holding a 0 byte) is a mail with that one part.
"""
import email
import email.policy
import email.utils
import io
import sys
from email.generator import BytesGenerator

SMIME_TYPES = ("application/pkcs7-mime", "application/pkcs7-signature", "multipart/signed",
               "application/pkcs10", "application/x-pkcs7-mime", "application/x-pkcs7-signature",
               "application/x-pkcs10")
WIRE = email.policy.compat32.clone(linesep="\r\n")


def hexs(b):
    return b.hex() if b else "-"


def cp1250(text):
    return text.encode("cp1250", errors="replace")


def sanitize(b):
    return bytes(0x20 if (c < 0x20 and c != 0x09) or c == 0x7F else c for c in b)


def header_text(raw_msg, name):
    """The decoded text of the header's first occurrence, or None."""
    for key, value in raw_msg.raw_items():
        if key.lower() != name.lower():
            continue
        raw = value.encode("ascii", "surrogateescape")
        unfolded = raw.replace(b"\r\n", b"").replace(b"\n", b"")
        if all(c < 0x80 for c in unfolded):
            text = str(email.policy.default.header_factory("X-Oracle", unfolded.decode("ascii")))
            return sanitize(cp1250(text))
        return sanitize(unfolded)
    return None


def crlf(b):
    return b.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def as_lines(b):
    b = crlf(b)
    return b if b.endswith(b"\r\n") or not b else b + b"\r\n"


def flatten(msg):
    out = io.BytesIO()
    BytesGenerator(out, mangle_from_=False, policy=WIRE).flatten(msg)
    return out.getvalue()


def part_name(part):
    name = part.get_filename()
    if not name:
        return b""
    name = name.replace("\\", "/").rsplit("/", 1)[-1]
    return sanitize(cp1250(name)).strip(b". ")


def is_text_type(part):
    return "content-type" in part and part.get_content_maintype() in ("text", "message")


SAME = ("us-ascii", "ascii", "windows-1250", "cp1250", "x-cp1250", "win-1250")


def convert(data, part):
    """A text's bytes from its declared charset into Windows-1250, '?' for what it lacks."""
    charset = part.get_content_charset()
    if not charset or charset in SAME:
        return data
    try:
        text = data.decode(charset, errors="replace")
    except LookupError:
        return data
    return cp1250(text.replace("\ufeff", ""))


def part_entry(part, raw_part, demote=False):
    """(text, name, data) of one leaf of a multipart mail."""
    cte = raw_part.get("content-transfer-encoding", "").strip().lower()
    if raw_part.is_multipart() and raw_part.get_content_maintype() == "message":
        data = crlf(flatten(raw_part.get_payload(0)))
        text = True
    else:
        data = raw_part.get_payload(decode=True) or b""
        text = is_text_type(raw_part) and b"\0" not in data
        if cte != "base64" and (cte != "binary" or text):
            data = crlf(data)
    if demote:
        text = False
    if text and cte != "base64":
        data += b"\r\n"
    if text and raw_part.get_content_maintype() == "text":
        data = convert(data, raw_part)
    return int(text), part_name(part), data


def leaves(msg, rawmsg, demote=False):
    """The leaves of a multipart entity in order: nested multiparts are taken apart, and in an
    alternative the first plain text stands for the others, which count as attachments."""
    kids = list(zip(msg.get_payload(), rawmsg.get_payload()))
    chosen = None
    if rawmsg.get_content_subtype() == "alternative" and not demote:
        chosen = next((i for i, (_, r) in enumerate(kids) if r.get_content_type() == "text/plain"), 0)
    out = []
    for i, (part, raw_part) in enumerate(kids):
        d = demote or (chosen is not None and i != chosen)
        if raw_part.get_content_maintype() == "multipart" and raw_part.is_multipart():
            out += leaves(part, raw_part, d)
        else:
            out.append(part_entry(part, raw_part, d))
    return out


def report(path):
    with open(path, "rb") as f:
        raw = f.read()
    # A mail with CR alone for its line ends reads as if they were CR LF.
    if b"\n" not in raw:
        raw = raw.replace(b"\r", b"\r\n")
    rawmsg = email.message_from_bytes(raw, policy=email.policy.compat32)
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = ["file " + path]
    to = header_text(rawmsg, "To") or b""
    cc = header_text(rawmsg, "Cc")
    if cc:
        to += b"\r\n  (cc: " + cc + b")"
    out.append("from " + hexs(header_text(rawmsg, "From")))
    out.append("to " + hexs(to))
    out.append("replyto " + hexs(header_text(rawmsg, "Reply-To")))
    out.append("subject " + hexs(header_text(rawmsg, "Subject")))
    bull = header_text(rawmsg, "X-HUX-BULL")
    channel = b""
    if bull is not None and b"[" in bull and b"]" in bull[bull.index(b"[") + 1:]:
        channel = bull[bull.index(b"[") + 1:].split(b"]", 1)[0]
    out.append("channel " + hexs(channel))
    out.append("bulletin %d" % (bull is not None))
    date = email.utils.parsedate_tz(rawmsg.get("Date", "") or "")
    if date and date[9] is not None:
        zone = date[9] // 60
        sign = -1 if zone < 0 else 1
        out.append("date %d %d %d %d %d %d %d %d" % (*date[:6], sign * (abs(zone) // 60), sign * (abs(zone) % 60)))
    else:
        out.append("date none")
    smime = rawmsg.get_content_type() in SMIME_TYPES and "content-type" in rawmsg
    out.append("smime %d" % smime)
    parts = []
    body = b""
    if smime:
        pass
    elif msg.is_multipart() and msg.get_content_maintype() == "multipart":
        parts = leaves(msg, rawmsg)
    else:
        cte = rawmsg.get("content-transfer-encoding", "").strip().lower()
        data = rawmsg.get_payload(decode=True) or b""
        binary = "content-type" in rawmsg and rawmsg.get_content_maintype() not in ("text", "message", "multipart")
        if cte != "base64" and (cte != "binary" or not binary):
            data = as_lines(data)
        if binary or b"\0" in data:
            parts.append((0, part_name(msg), data))
        else:
            body = convert(data, rawmsg) if "content-type" in rawmsg and rawmsg.get_content_maintype() == "text" else data
    out.append("body " + hexs(body))
    for text, name, data in parts:
        out.append("part %d %s %s" % (text, hexs(name), hexs(data)))
    out.append("end")
    return "\n".join(out) + "\n"


def main():
    sys.stdout.write("".join(report(p) for p in sys.argv[1:]))


if __name__ == "__main__":
    main()
