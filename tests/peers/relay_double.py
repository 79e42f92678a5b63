#!/usr/bin/env python3
"""The service's relayed mail dialogues, as the central server speaks them inside the session.

"S:" lines carry an SMTP dialogue that is held to RFC 5321: HELO before MAIL, envelope paths in
angle brackets, DATA only with a recipient, and the data un-stuffed (a line that begins with "."
loses that dot; a line of one "." ends the data). "P:" lines carry POP3 as RFC 1939 has it, with
every line of a multi-line answer that begins with "." stuffed with another. Plain control lines
(SMTP, QUOTACHECK, QUOTASET, PING, POP3 [uid], ERROR, EXIT) are the session's own.

RelayDouble.handle(line) takes one line the client sent (bytes, without LF) and answers the lines
to send back; the central server double can import it. Run as a program, it speaks over stdin and
stdout, one LF-ended line each way.
"""
import argparse
import os
import re
import sys

MAIL_RE = re.compile(rb"^MAIL FROM:<([^<>\s]*)>$", re.I)
RCPT_RE = re.compile(rb"^RCPT TO:<([^<>\s]+)>$", re.I)
BRACKET_RE = re.compile(rb"\[([^\]]*)\]")


class Mailbox:
    """One flat's service mailbox: the messages of a folder, in name order, CR LF lines."""

    def __init__(self, folder):
        self.folder = folder
        self.names = sorted(n for n in os.listdir(folder) if not n.startswith("."))
        self.messages = []
        for n in self.names:
            with open(os.path.join(folder, n), "rb") as f:
                data = f.read()
            lines = data.replace(b"\r\n", b"\n").split(b"\n")
            if lines and lines[-1] == b"":
                lines.pop()
            self.messages.append(lines)
        self.deleted = set()

    def size(self, i):
        return sum(len(l) + 2 for l in self.messages[i])

    def commit(self):
        for i in sorted(self.deleted):
            os.remove(os.path.join(self.folder, self.names[i]))
        self.deleted = set()


class RelayDouble:
    def __init__(self, out_dir, mail_root=None, allowance=2000000, refuse=(), max_size=None,
                 drop_after_data_lines=None, locked=(), unknown=()):
        self.out_dir = out_dir
        self.mail_root = mail_root
        self.allowance = allowance
        self.refuse = set(a.encode() if isinstance(a, str) else a for a in refuse)
        self.max_size = max_size
        self.drop_after = drop_after_data_lines
        self.locked = set(str(u) for u in locked)
        self.unknown = set(str(u) for u in unknown)
        self.closed = False
        self.helo = False
        self.reset()
        self.in_data = False
        self.data = []
        self.data_lines_seen = 0
        self.delivered = 0
        self.mailbox = None
        self.pop_ready = 0
        self.log = []

    def reset(self):
        self.sender = None
        self.recipients = []

    # --- SMTP

    def smtp(self, cmd):
        if self.in_data:
            if cmd == b".":
                self.in_data = False
                return self.deliver()
            self.data_lines_seen += 1
            if self.drop_after is not None and self.data_lines_seen >= self.drop_after:
                self.closed = True
                return []
            self.data.append(cmd[1:] if cmd.startswith(b".") else cmd)
            return []
        verb = cmd.split(b" ", 1)[0].split(b":", 1)[0].upper()
        if verb in (b"HELO", b"EHLO"):
            self.helo = True
            self.reset()
            return [b"S:250 relay"]
        if verb == b"RSET":
            self.reset()
            return [b"S:250 reset"]
        if verb == b"NOOP":
            return [b"S:250 ok"]
        if verb == b"QUIT":
            return [b"S:221 bye"]
        if verb == b"MAIL":
            if not self.helo or self.sender is not None:
                return [b"S:503 bad sequence"]
            m = MAIL_RE.match(cmd)
            if not m:
                return [b"S:501 syntax: MAIL FROM:<address>"]
            if m.group(1) in self.refuse:
                return [b"S:550 sender refused"]
            self.sender = m.group(1)
            return [b"S:250 sender ok"]
        if verb == b"RCPT":
            if self.sender is None:
                return [b"S:503 need MAIL"]
            m = RCPT_RE.match(cmd)
            if not m:
                return [b"S:501 syntax: RCPT TO:<address>"]
            if m.group(1) in self.refuse:
                return [b"S:550 no such user"]
            self.recipients.append(m.group(1))
            return [b"S:250 recipient ok"]
        if verb == b"DATA":
            if not self.recipients:
                return [b"S:503 need RCPT"]
            self.in_data = True
            self.data = []
            return [b"S:354 end with <CRLF>.<CRLF>"]
        return [b"S:500 unknown command"]

    def deliver(self):
        text = b"".join(l + b"\r\n" for l in self.data)
        if self.max_size is not None and len(text) > self.max_size:
            self.reset()
            return [b"S:552 too big"]
        self.delivered += 1
        base = os.path.join(self.out_dir, "letter-%d" % self.delivered)
        with open(base + ".eml", "wb") as f:
            f.write(text)
        with open(base + ".env", "wb") as f:
            f.write(b"FROM " + self.sender + b"\n")
            for r in self.recipients:
                f.write(b"TO " + r + b"\n")
        self.reset()
        return [b"S:250 queued"]

    # --- POP3

    def pop_open(self, uid):
        self.pop_commit()
        if uid in self.unknown or not self.mail_root:
            return [b"404 unknown user"]
        folder = os.path.join(self.mail_root, uid)
        os.makedirs(folder, exist_ok=True)
        self.mailbox = Mailbox(folder)
        if uid in self.locked:
            self.mailbox = None
            return [b"P:+OK", b"P:+OK", b"P:-ERR mailbox locked"]
        return [b"P:+OK", b"P:+OK", b"P:+OK"]

    def pop_commit(self):
        if self.mailbox:
            self.mailbox.commit()
        self.mailbox = None

    @staticmethod
    def stuffed(lines):
        return [b"P:" + (b"." + l if l.startswith(b".") else l) for l in lines]

    def pop(self, cmd):
        box = self.mailbox
        parts = cmd.split()
        verb = parts[0].upper() if parts else b""
        if verb == b"QUIT":
            self.pop_commit()
            return [b"P:+OK bye"]
        if box is None:
            return [b"P:-ERR no mailbox"]

        def number(k):
            try:
                n = int(parts[k])
            except (IndexError, ValueError):
                return None
            return n if 1 <= n <= len(box.messages) and (n - 1) not in box.deleted else None

        if verb == b"LIST" and len(parts) == 1:
            live = [i for i in range(len(box.messages)) if i not in box.deleted]
            out = [b"P:+OK %d messages" % len(live)]
            out += [b"P:%d %d" % (i + 1, box.size(i)) for i in live]
            return out + [b"P:."]
        if verb == b"STAT":
            live = [i for i in range(len(box.messages)) if i not in box.deleted]
            return [b"P:+OK %d %d" % (len(live), sum(box.size(i) for i in live))]
        if verb == b"RETR":
            n = number(1)
            if n is None:
                return [b"P:-ERR no such message"]
            return [b"P:+OK"] + self.stuffed(box.messages[n - 1]) + [b"P:."]
        if verb == b"TOP":
            n = number(1)
            try:
                body_lines = int(parts[2])
            except (IndexError, ValueError):
                return [b"P:-ERR syntax"]
            if n is None:
                return [b"P:-ERR no such message"]
            msg = box.messages[n - 1]
            head = msg.index(b"") if b"" in msg else len(msg)
            return [b"P:+OK"] + self.stuffed(msg[:head + 1 + body_lines]) + [b"P:."]
        if verb == b"DELE":
            n = number(1)
            if n is None:
                return [b"P:-ERR no such message"]
            box.deleted.add(n - 1)
            return [b"P:+OK deleted"]
        if verb == b"NOOP":
            return [b"P:+OK"]
        return [b"P:-ERR unknown command"]

    # --- the session's lines

    def handle(self, line):
        self.log.append(line)
        if self.closed:
            return []
        if line.startswith(b"S:"):
            return self.smtp(line[2:])
        if line.startswith(b"P:"):
            return self.pop(line[2:])
        if self.in_data and line == b"PING":
            return [b"299"]
        word = line.split(b" ", 1)[0]
        if word == b"SMTP":
            return [b"S:220 relay ready"]
        if word == b"QUOTACHECK":
            return [b"281 [%d]" % self.allowance]
        if word == b"PING":
            return [b"299"]
        if word == b"POP3":
            m = BRACKET_RE.search(line)
            return self.pop_open(m.group(1).decode() if m else "")
        if word == b"EXIT":
            self.pop_commit()
            self.closed = True
            return []
        # QUOTASET, ERROR and the other notices are not answered.
        return []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True, help="folder for delivered letters and the transcript")
    ap.add_argument("--mail-root", help="folder of the flats' service mailboxes, one folder per user id")
    ap.add_argument("--allowance", type=int, default=2000000)
    ap.add_argument("--refuse", action="append", default=[])
    ap.add_argument("--max-size", type=int)
    ap.add_argument("--drop-after-data-lines", type=int)
    ap.add_argument("--locked", action="append", default=[])
    ap.add_argument("--unknown", action="append", default=[])
    a = ap.parse_args()
    d = RelayDouble(a.out, a.mail_root, a.allowance, a.refuse, a.max_size, a.drop_after_data_lines,
                    a.locked, a.unknown)
    out = sys.stdout.buffer
    with open(os.path.join(a.out, "transcript.txt"), "wb") as log:
        for raw in sys.stdin.buffer:
            line = raw[:-1] if raw.endswith(b"\n") else raw
            log.write(line + b"\n")
            log.flush()
            try:
                for reply in d.handle(line):
                    out.write(reply + b"\n")
                out.flush()
            except BrokenPipeError:
                # The client gave the link up and reads no more.
                break
            if d.closed:
                break


if __name__ == "__main__":
    main()
