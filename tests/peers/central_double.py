#!/usr/bin/env python3
"""A stand-in for the service's central server, for tests.

It speaks the server's side of the session protocol over TLS (with the client's certificate
checked against the CA), follows a scenario file that says what to answer, which data items and
update to offer, which errors to give and where to drop the connection, and records everything
the client sent: every line, every binary block and the plaintext of every TLS record.

    central_double.py --cert S.pem --key S.key --ca CA.pem --scenario sc.json --record out.json
                      --port-file port.txt [--sessions N]

The scenario is JSON; every key is optional:
  mode        "protocol" (default), "echo" (every line is sent back), "plain" (no TLS: a line
              "200 [hello]" is sent and the connection is held), "silent" (TCP only, nothing said)
  client_number, client_password, counter       what an enrolment hands out
  items       [{"code": 324, "hex": "..."} | {"code": 322, "text": "..."}]: data items offered
              after the enrolment's 301 and after CHAT
  update      {"version": 301, "hex": "..." | "file": "path", "drop_after": bytes}: offered
              with 330; on "RECEIVE [n]" the rest from n is sent as a 331 item ("drop_after"
              closes the link after that many of its bytes)
  replies     {"COMMAND": [reply, reply, ...]}: what to answer each time COMMAND comes (the last
              one repeats); a reply is a list of actions: a line (LF added), {"raw_hex": "..."},
              {"item": {...}}, {"close": true}, {"silence": true}, {"items_phase": true}
  close_after_exit   default true
  users       [uid, ...]: the installation's users as the server knows them; then a CHK_CERT for
              another user, CHAT before every user's check and POP3 before the advert exchange
              are refused with a 5xx error, as the service refuses them
  certificates  {"uid": {"tag": "...", "pem": "path"}}: the certificate the service holds for a
              user; CHK_CERT with another tag gets 312 and the certificate in base64, with the
              same tag 211; a user without one gets 410 when the client names a tag, else 211
  issuers     ["path.pem", ...]: sent as the trusted issuers (325) in the items phase
  held_adverts  [id, ...]: the adverts the service believes the client holds
  adverts     the commands the service gives after WAITFORADVERT, in order, then 240:
              {"new": {"id": n, "users": "uid,...", "file" | "hex": ...}} (341 and the item),
              {"delete": [id, ...]} (340), {"change": "id,uid,..."} (342), {"save": true} (343),
              {"purge": true} (344), {"list": true} (345); each answer is checked, the client's
              ERROR lines are recorded, and every ADV_LIST is compared with what the service
              believes the client holds (events "list ok" or "list mismatch: ...")
  relay       {"out_dir": dir, "mail_root": dir, ...}: the relayed SMTP and POP3 ("SMTP", "S:" lines,
              QUOTACHECK, QUOTASET, PING, "POP3 [uid]", "P:" lines) are spoken by the relay double
              (relay_double.py) with these keyword arguments: letters land in "out_dir", the flats'
              service mailboxes are read from "mail_root"; "replies" still take precedence
"""
import argparse
import base64
import json
import os
import socket
import ssl
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from relay_double import RelayDouble  # noqa: E402

RELAYED = ("SMTP", "QUOTACHECK", "QUOTASET", "PING", "POP3")

COMMANDS = [
    "NEW CLIENT", "HELLO", "REMOVE_USER", "CHECK_PASS", "NEW USER", "IMPORT", "SEND PROFILE",
    "CHK_CERT", "CHAT", "ACCEPT", "RECEIVE", "NOT_RECEIVING", "SMTP", "QUOTACHECK", "QUOTASET",
    "PING", "ADVERTNUM", "WAITFORADVERT", "ADVRECEIVED", "ADVDELOK", "ADVCHGOK", "ADV_PURGE_OK",
    "ADV_LIST_END", "ADV_LIST", "POP3", "EXIT", "ERROR",
    "S:HELO", "S:MAIL FROM", "S:RCPT TO", "S:DATA", "S:RSET", "S:QUIT",
    "P:LIST", "P:TOP", "P:RETR", "P:DELE", "P:NOOP", "P:QUIT",
]


def command_of(line):
    for c in COMMANDS:
        if line.startswith(c):
            return c
    return line.split(" ")[0] if line else ""


def bracket_arg(line, n):
    pos = -1
    for _ in range(n):
        pos = line.find("[", pos + 1)
        if pos < 0:
            return ""
    end = line.find("]", pos + 1)
    return line[pos + 1:] if end < 0 else line[pos + 1:end]


class Closed(Exception):
    def __init__(self, who="client"):
        super().__init__(who)
        self.who = who


class Recorder:
    def __init__(self, path):
        self.path = path
        self.data = {"sessions": []}
        self.session = None

    def start(self):
        self.session = {"lines": [], "records": [], "binary": [], "events": []}
        self.data["sessions"].append(self.session)
        self.flush()

    def event(self, text):
        self.session["events"].append(text)
        self.flush()

    def flush(self):
        # JSON for people, and plain files per session for tests: <record>.<n>.lines holds each
        # client line as sent (bytes as latin-1), .records and .binary one hex block a line,
        # .events and .info text.
        self.write(self.path, json.dumps(self.data, indent=1).encode())
        for n, s in enumerate(self.data["sessions"], 1):
            base = "%s.%d" % (self.path, n)
            self.write(base + ".lines", b"".join(l.encode("latin-1") + b"\n" for l in s["lines"]))
            self.write(base + ".records", "".join(r + "\n" for r in s["records"]).encode())
            self.write(base + ".binary", "".join(b.encode("latin-1").hex() + "\n" for b in s["binary"]).encode())
            self.write(base + ".events", "".join(e + "\n" for e in s["events"]).encode())
            info = {k: v for k, v in s.items() if not isinstance(v, list)}
            self.write(base + ".info", "".join("%s=%s\n" % kv for kv in info.items()).encode())

    @staticmethod
    def write(path, data):
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)


class Link:
    """One client connection: TLS through memory buffers, so that records can be seen."""

    def __init__(self, sock, ctx, rec):
        self.sock = sock
        self.rec = rec
        self.plain = b""
        self.raw = b""
        self.tls = None
        if ctx is not None:
            self.inbio = ssl.MemoryBIO()
            self.outbio = ssl.MemoryBIO()
            self.tls = ctx.wrap_bio(self.inbio, self.outbio, server_side=True)
            self.handshake()

    def pump_out(self):
        data = self.outbio.read()
        if data:
            self.sock.sendall(data)

    def recv_raw(self):
        data = self.sock.recv(65536)
        if not data:
            raise Closed()
        self.raw += data

    def next_record(self):
        while len(self.raw) < 5 or len(self.raw) < 5 + int.from_bytes(self.raw[3:5], "big"):
            self.recv_raw()
        n = 5 + int.from_bytes(self.raw[3:5], "big")
        record, self.raw = self.raw[:n], self.raw[n:]
        return record

    def handshake(self):
        while True:
            try:
                self.tls.do_handshake()
                self.pump_out()
                break
            except ssl.SSLWantReadError:
                self.pump_out()
                self.inbio.write(self.next_record())
        cert = self.tls.getpeercert()
        subject = ",".join("%s=%s" % kv for rdn in cert.get("subject", ()) for kv in rdn) if cert else ""
        self.rec.session["client_subject"] = subject
        self.rec.session["tls_version"] = self.tls.version()
        self.rec.session["compression"] = self.tls.compression()
        self.rec.flush()

    def fill(self):
        if self.tls is None:
            data = self.sock.recv(65536)
            if not data:
                raise Closed()
            self.rec.session["records"].append(data.hex())
            self.plain += data
            return
        record = self.next_record()
        self.inbio.write(record)
        got = b""
        while True:
            try:
                chunk = self.tls.read(65536)
            except ssl.SSLWantReadError:
                break
            except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                raise Closed()
            if not chunk:
                break
            got += chunk
        self.pump_out()
        if got:
            self.rec.session["records"].append(got.hex())
            self.plain += got

    def read_line(self):
        while b"\n" not in self.plain:
            self.fill()
        line, self.plain = self.plain.split(b"\n", 1)
        return line

    def read_exact(self, n):
        while len(self.plain) < n:
            self.fill()
        data, self.plain = self.plain[:n], self.plain[n:]
        return data

    def send(self, data):
        if self.tls is None:
            self.sock.sendall(data)
            return
        view = memoryview(data)
        while view:
            n = self.tls.write(view[:16384])
            view = view[n:]
            self.pump_out()

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def item_bytes(item):
    if "hex" in item:
        return bytes.fromhex(item["hex"])
    if "text" in item:
        return item["text"].encode("latin-1")
    if "file" in item:
        with open(item["file"], "rb") as f:
            return f.read()
    return b""


class Refused(Exception):
    """The client broke the protocol: the service answers with an error."""


class Session:
    def __init__(self, link, sc, rec):
        self.link = link
        self.sc = sc
        self.rec = rec
        self.counts = {}
        self.update_offered = False
        self.users = sc.get("users")
        self.checked = set()
        self.advertnum = None
        self.adverts_done = False
        self.held = {int(i): "" for i in sc.get("held_adverts", [])}
        relay = sc.get("relay")
        self.relay = RelayDouble(**relay) if relay else None

    def line(self, text):
        self.link.send(text.encode("latin-1") + b"\n")

    def send_item(self, item):
        data = item_bytes(item)
        head = item.get("line")
        if head is None:
            head = "%d [%d]" % (item["code"], len(data))
        self.line(head)
        self.link.send(data)

    def items_phase(self):
        for item in self.sc.get("items", []):
            self.send_item(item)
        issuers = self.sc.get("issuers")
        if issuers:
            der = b""
            for path in issuers:
                with open(path) as f:
                    der += ssl.PEM_cert_to_DER_cert(f.read())
            self.send_item({"code": 325, "hex": der.hex()})
        upd = self.sc.get("update")
        if upd and not self.update_offered:
            self.update_offered = True
            self.line("330 [%d]" % upd["version"])
            return  # 220 follows the client's answer
        self.line("220 [ok]")

    def update_answer(self, text):
        upd = self.sc.get("update")
        if not upd or not self.update_offered:
            return
        if text.startswith("RECEIVE"):
            start = int(bracket_arg(text, 1) or "0")
            data = item_bytes(upd)[start:]
            self.line("331 [%d]" % len(data))
            drop = upd.get("drop_after")
            if drop is not None and drop < len(data):
                self.link.send(data[:drop])
                self.rec.event("dropped after %d update bytes" % drop)
                raise Closed("server")
            self.link.send(data)
        self.line("220 [ok]")

    def default_reply(self, cmd, text):
        sc = self.sc
        if cmd == "NEW CLIENT":
            return ["301 [%d] [%s] [welcome] [%d]" % (sc.get("client_number", 4711),
                                                       sc.get("client_password", "s3cr3t"),
                                                       sc.get("counter", 1)), {"items_phase": True}]
        if cmd == "HELLO":
            return ["200 [hello]"]
        if cmd == "REMOVE_USER":
            return ["311"]
        if cmd == "CHECK_PASS":
            return ["381"]
        if cmd == "NEW USER":
            n = self.counts[cmd]
            return ["310 [user%d@example.test] [%d]" % (n, 100 + n)]
        if cmd == "SEND PROFILE":
            return ["210 [ok]"]
        if cmd == "IMPORT":
            return ["201 [%d] [Imported User]" % (200 + self.counts[cmd])]
        if cmd == "CHK_CERT":
            return self.check_cert(text)
        if cmd == "CHAT":
            if self.users is not None and not set(self.users) <= self.checked:
                return ["512 [certificates not checked: %s]" % sorted(set(self.users) - self.checked)]
            return [{"items_phase": True}]
        if cmd == "ADVERTNUM":
            self.advertnum = bracket_arg(text, 1)
            return []
        if cmd == "SMTP":
            return ["S:220 relay"]
        if cmd == "QUOTACHECK":
            return ["281 [2000000]"]
        if cmd in ("S:HELO", "S:MAIL FROM", "S:RCPT TO", "S:RSET"):
            return ["S:250 ok"]
        if cmd == "S:DATA":
            return ["S:354 go"]
        if cmd == "PING":
            return ["299"]
        if cmd == "WAITFORADVERT":
            if self.advertnum is None:
                return ["513 [WAITFORADVERT before ADVERTNUM]"]
            return self.advert_phase(text)
        if cmd == "POP3":
            if self.users is not None and not self.adverts_done:
                return ["514 [adverts first]"]
            return ["P:+OK", "P:+OK", "P:+OK"]
        if cmd == "P:LIST":
            return ["P:+OK 0 messages", "P:."]
        if cmd == "EXIT":
            return [{"close": True}] if sc.get("close_after_exit", True) else []
        return []

    def check_cert(self, text):
        uid = int(bracket_arg(text, 1) or "-1")
        tag = bracket_arg(text, 2)
        if self.users is not None and uid not in self.users:
            return ["515 [unknown user %d]" % uid]
        self.checked.add(uid)
        held = self.sc.get("certificates", {}).get(str(uid))
        if not held:
            return ["410"] if tag else ["211"]
        if held.get("tag", "") == tag:
            return ["211"]
        with open(held["pem"]) as f:
            der = ssl.PEM_cert_to_DER_cert(f.read())
        text64 = base64.encodebytes(der).decode()
        return ["312 [1] [%s] [%d]" % (held.get("tag", ""), len(text64)), {"raw_hex": text64.encode().hex()}]

    def client_line(self):
        text = self.link.read_line().decode("latin-1")
        self.rec.session["lines"].append(text)
        self.rec.flush()
        return text

    def expect(self, answer):
        """Reads the client's lines up to the answer; its ERROR lines are recorded on the way."""
        while True:
            text = self.client_line()
            if text == answer or (answer.endswith(" ") and text.startswith(answer)):
                return text
            if text.startswith("ERROR"):
                self.rec.event("client error: " + text)
                # An advert meant for no one is still taken; any other error line refuses it.
                if answer == "ADVRECEIVED" and not text.startswith("ERROR adv4 "):
                    return text
                continue
            self.rec.event("refused: %r while waiting for %s" % (text, answer))
            raise Refused()

    def advert_phase(self, text):
        waiting = bracket_arg(text, 1)
        self.rec.event("advertnum %s waitforadvert [%s]" % (self.advertnum, waiting))
        try:
            for step in self.sc.get("adverts", []):
                self.advert_step(step)
        except Refused:
            self.adverts_done = True
            return ["550 [protocol error in the advert exchange]"]
        self.adverts_done = True
        return ["240"]

    def advert_step(self, step):
        if "new" in step:
            new = step["new"]
            data = item_bytes(new)
            self.line("341 [%d] [%s] [%d]" % (new["id"], new.get("users", ""), len(data)))
            self.link.send(data)
            if not self.expect("ADVRECEIVED").startswith("ERROR"):
                self.held[new["id"]] = new.get("users", "")
        elif "delete" in step:
            ids = step["delete"]
            self.line("340 [%s]" % ",".join(str(i) for i in ids))
            self.expect("ADVDELOK")
            for i in ids:
                self.held.pop(i, None)
        elif "change" in step:
            self.line("342 [%s]" % step["change"])
            parts = step["change"].split(",")
            if parts[0].isdigit() and int(parts[0]) in self.held:
                self.held[int(parts[0])] = ",".join(parts[1:])
        elif step.get("save"):
            self.line("343")
            self.expect("ADVCHGOK")
        elif step.get("purge"):
            self.line("344")
            self.expect("ADV_PURGE_OK")
            self.held = {}
        elif step.get("list"):
            self.line("345")
            listed = {}
            while True:
                text = self.client_line()
                if text == "ADV_LIST_END":
                    break
                if not text.startswith("ADV_LIST ["):
                    self.rec.event("refused: %r in the listing" % text)
                    raise Refused()
                self.rec.event("listed " + text)
                listed[int(bracket_arg(text, 1))] = bracket_arg(text, 2)
            # Users of other installations are nobody here.
            mine = None if self.users is None else {str(u) for u in self.users} | {"0"}
            users = lambda m: {k: {u for u in v.split(",") if u and (mine is None or u in mine)}
                               for k, v in m.items()}
            if users(listed) == users(self.held):
                self.rec.event("list ok")
            else:
                self.rec.event("list mismatch: client %s, service %s" % (sorted(listed), sorted(self.held)))

    def act(self, actions):
        for a in actions:
            if isinstance(a, str):
                self.line(a)
            elif "raw_hex" in a:
                self.link.send(bytes.fromhex(a["raw_hex"]))
            elif "item" in a:
                self.send_item(a["item"])
            elif a.get("items_phase"):
                self.items_phase()
            elif a.get("silence"):
                self.rec.event("silent")
                while True:
                    self.rec.session["lines"].append(self.link.read_line().decode("latin-1"))
                    self.rec.flush()
            elif a.get("close"):
                raise Closed("server")

    def run(self):
        mode = self.sc.get("mode", "protocol")
        while True:
            raw = self.link.read_line()
            text = raw.decode("latin-1")
            self.rec.session["lines"].append(text)
            self.rec.flush()
            if mode == "echo":
                self.link.send(raw + b"\n")
                continue
            cmd = command_of(text)
            self.counts[cmd] = self.counts.get(cmd, 0) + 1
            if cmd == "SEND PROFILE":
                n = int(bracket_arg(text, 1) or "0")
                self.rec.session["binary"].append(self.link.read_exact(n).decode("latin-1"))
                self.rec.flush()
            if cmd in ("RECEIVE", "NOT_RECEIVING"):
                self.update_answer(text)
                continue
            if cmd == "S:DATA" or text == "S:.":
                pass
            replies = self.sc.get("replies", {}).get(cmd)
            if cmd == "POP3" and self.users is not None and not self.adverts_done and not replies:
                self.act(["514 [adverts first]"])
                continue
            if self.relay and not replies and (text.startswith(("S:", "P:")) or cmd in RELAYED
                                               or cmd == "EXIT"):
                for reply in self.relay.handle(raw):
                    self.link.send(reply + b"\n")
                if cmd != "EXIT":
                    continue
            if replies:
                actions = replies[min(self.counts[cmd], len(replies)) - 1]
            elif text.startswith("S:") and cmd not in COMMANDS:
                actions = ["S:250 ok"] if text == "S:." else []
            else:
                actions = self.default_reply(cmd, text)
            self.act(actions)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--ca")
    ap.add_argument("--scenario")
    ap.add_argument("--record", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--sessions", type=int, default=1)
    args = ap.parse_args()
    sc = {}
    if args.scenario:
        with open(args.scenario) as f:
            sc = json.load(f)
    mode = sc.get("mode", "protocol")
    ctx = None
    if mode not in ("plain", "silent"):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(args.cert, args.key)
        ctx.load_verify_locations(args.ca)
        ctx.verify_mode = ssl.CERT_REQUIRED
        ctx.options |= getattr(ssl, "OP_IGNORE_UNEXPECTED_EOF", 0)
    rec = Recorder(args.record)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.replace(tmp, args.port_file)
    for _ in range(args.sessions):
        conn, _ = srv.accept()
        rec.start()
        link = None
        try:
            if mode == "silent":
                rec.event("silent")
                while conn.recv(65536):
                    pass
                raise Closed()
            link = Link(conn, ctx, rec)
            if mode == "plain":
                link.send(b"200 [hello]\n")
                while True:
                    link.fill()
            Session(link, sc, rec).run()
        except Closed as c:
            rec.event("closed by " + c.who)
        except (ssl.SSLError, OSError) as e:
            rec.event("error: %s" % e)
        finally:
            if link:
                link.close()
            else:
                conn.close()
            rec.flush()
    srv.close()


if __name__ == "__main__":
    sys.exit(main())
