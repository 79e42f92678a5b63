#!/usr/bin/env python3
"""Builds the MIME test corpus: mail as other programs write it, made with Python's email
package and its policies, S/MIME mail made by `openssl cms` with certificates made by the
openssl command, and the malformed shapes that real mail comes in.

    make_corpus.py OUTDIR

writes OUTDIR/*.eml and OUTDIR/smime.txt, a manifest of the S/MIME mails: one line per mail,
"<file> <verify|decrypt> <content file>", with the certificates under OUTDIR/pki/. Every
message is deterministic except the S/MIME ones (fresh keys each run). Exits non-zero when
openssl is missing.
"""
import base64
import email
import email.header
import email.policy
import os
import random
import shutil
import subprocess
import sys
import zlib
from email.message import EmailMessage
from email.utils import formatdate

DATE = formatdate(1700000000, localtime=False)
CRLF = email.policy.SMTP  # lines end in CR LF, as mail travels
LF = email.policy.default  # the same with bare LF, as mail files hold it
HU = "Árvíztűrő tükörfúrógép"


def rnd_bytes(seed, n, with_nul=True):
    r = random.Random(seed)
    data = bytes(r.randrange(256) for _ in range(n))
    return data if with_nul else data.replace(b"\0", b"\1")


def raw_header(data, name, value):
    """Replaces a header, folded or not, by the given text as it stands."""
    head, sep, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    out, skipping = [], False
    for line in lines:
        if line[:1] in (b" ", b"\t") and skipping:
            continue
        skipping = line.lower().startswith(name.lower().encode() + b":")
        out.append((name + ": " + value).encode() if skipping else line)
    return b"\r\n".join(out) + sep + body


def base(policy=CRLF, subject="Teszt", **hdr):
    m = EmailMessage(policy=policy)
    m["From"] = hdr.get("from_", "Kovács József <jozsef@example.hu>")
    m["To"] = hdr.get("to", "Nagy Anna <anna@example.hu>")
    if "cc" in hdr:
        m["Cc"] = hdr["cc"]
    if "reply_to" in hdr:
        m["Reply-To"] = hdr["reply_to"]
    m["Subject"] = subject
    m["Date"] = DATE
    m["Message-ID"] = "<%d@example.hu>" % zlib.crc32(subject.encode())
    return m


def plain_messages():
    out = {}
    m = base(subject="Simple ASCII letter")
    m.set_content("Hello Anna,\n\nthis is a plain letter.\n\nJozsef\n")
    out["plain_ascii"] = m.as_bytes()

    m = base(subject=HU + " és egy nagyon hosszú tárgy, amely biztosan több sorra törik majd szét")
    m.set_content("Szia!\n\nÁrvíztűrő tükörfúrógép: őű ŐŰ.\n", charset="utf-8", cte="quoted-printable")
    out["utf8_qp"] = m.as_bytes()

    m = base(subject=HU, from_="Szabó Éva <eva@example.hu>")
    m.set_content(("Kedves Éva!\n\n" + HU + "\n" * 3).encode("iso-8859-2"), maintype="text",
                  subtype="plain", cte="base64")
    m.set_param("charset", "iso-8859-2")
    raw = raw_header(m.as_bytes(), "Subject", email.header.Header(HU, "iso-8859-2").encode(linesep="\r\n"))
    out["latin2_base64"] = raw_header(raw, "From", "=?ISO-8859-2?Q?Szab=F3_=C9va?= <eva@example.hu>")

    m = base(subject="x")
    m.set_content("Windows-1250 fejlécek.\n")
    raw = raw_header(m.as_bytes(), "Subject",
                     email.header.Header("Köszönöm szépen – „idézet” " + HU, "windows-1250").encode(linesep="\r\n"))
    out["win1250_headers"] = raw_header(raw, "From", "=?windows-1250?B?%s?= <peter@example.hu>" %
                                        base64.b64encode("Péter Ődön".encode("cp1250")).decode())

    many = ", ".join("Címzett %d <user%d@example.hu>" % (i, i) for i in range(12))
    m = base(subject="Folded recipients", to=many, cc="Kis Pál <pal@example.hu>, b@example.hu",
             reply_to="Válasz <valasz@example.hu>")
    m.set_content("Sok címzett.\n")
    out["folded_headers"] = m.as_bytes()

    m = base(subject="Long lines")
    m.set_content(("x" * 3000 + "\n") + ("szó " * 500 + "\n"), cte="quoted-printable")
    out["long_lines_qp"] = m.as_bytes()

    m = base(CRLF.clone(max_line_length=None), subject="Long raw lines")
    m.set_content(("y" * 3000 + "\n") + ("sz\u00f3 " * 500 + "\n"), cte="8bit")
    out["long_lines_8bit"] = m.as_bytes()

    m = base(subject="Hírlevél")
    m["X-HUX-BULL"] = "[News] napi"
    m.set_content("A mai hírek.\n")
    out["bulletin"] = m.as_bytes()

    m = base(subject="Only one attachment")
    m.set_content(rnd_bytes(1, 3000), maintype="application", subtype="pdf", filename="dokumentum.pdf")
    out["single_binary"] = m.as_bytes()
    return out


def multipart_messages():
    out = {}
    m = base(subject="Alternative")
    m.set_content("Plain text version.\n")
    m.add_alternative("<html><body><p>HTML <b>version</b> " + HU + "</p></body></html>\n", subtype="html")
    out["alternative"] = m.as_bytes()

    m = base(subject="Mellékletek")
    m.set_content("Csatoltam a fájlokat.\n")
    m.add_attachment(rnd_bytes(2, 20000), maintype="application", subtype="octet-stream",
                     filename="adatok.bin")
    m.add_attachment(rnd_bytes(3, 5000), maintype="image", subtype="png", filename="kép.png")
    m.add_attachment("Szöveges melléklet\nmásodik sor\n", subtype="plain", filename="jegyzet.txt")
    m.add_attachment(b"abc", maintype="application", subtype="octet-stream",
                     filename="árvíz tükör nagyon hosszú fájlnév, amely biztosan több sorra törik.pdf")
    out["mixed_attachments"] = m.as_bytes()

    inner = EmailMessage(policy=CRLF)
    inner.set_content("Inner plain.\n")
    inner.add_alternative("<p>Inner html</p>\n", subtype="html")
    m = base(subject="Nested")
    m.set_content("Outer text.\n")
    m.make_mixed()
    m.attach(inner)
    m.add_attachment(rnd_bytes(4, 700), maintype="application", subtype="zip", filename="csomag.zip")
    out["nested"] = m.as_bytes()

    fwd = base(subject="Eredeti levél", from_="Eredeti Feladó <orig@example.hu>")
    fwd.set_content("Az eredeti szöveg.\n" + HU + "\n")
    m = base(subject="Fw: Eredeti levél")
    m.set_content("Továbbítom.\n")
    m.add_attachment(fwd)
    m.add_attachment(rnd_bytes(5, 100), maintype="application", subtype="octet-stream", filename="x.dat")
    out["forwarded_rfc822"] = m.as_bytes()

    # The shape most mail with attachments has today: a plain and an HTML alternative, then the
    # attachments; the texts in UTF-8 with characters that Windows-1250 has and some it lacks.
    m = base(subject="Melléklet – „idézőjelek” és € jel")
    m.set_content("Kedves Anna!\n\n„Idézet” – Šárka, žena, ťava: 20 €.\nKínai: 中文, emoji: 😀\n", charset="utf-8")
    m.add_alternative("<html><body><p>„Idézet” – Šárka 😀</p></body></html>\n", subtype="html", charset="utf-8")
    m.add_attachment(rnd_bytes(9, 4000), maintype="application", subtype="pdf", filename="számla.pdf")
    m.add_attachment("Jegyzet ő ű\n", subtype="plain", charset="utf-8", filename="jegyzet.txt")
    out["mixed_alternative"] = m.as_bytes()

    # An alternative whose HTML comes with its pictures.
    m = base(subject="Related")
    m.set_content("Sima szöveg.\n", charset="utf-8", cte="8bit")
    m.add_alternative("<p>Kép: <img src=\"cid:logo\"></p>\n", subtype="html")
    m.get_payload()[1].add_related(rnd_bytes(10, 600), maintype="image", subtype="png", cid="<logo>",
                                   filename="logo.png")
    out["alternative_related"] = m.as_bytes()

    m = base(LF, subject="Bare line feeds")
    m.set_content("Levél csupa LF sorvéggel.\n")
    m.add_attachment(rnd_bytes(6, 1000), maintype="application", subtype="octet-stream", filename="lf.bin")
    out["bare_lf"] = m.as_bytes()
    return out


def malformed_messages(good):
    out = {}
    # The closing boundary never came: the mail was cut after its last part.
    raw = good["mixed_attachments"]
    cut = raw.rstrip()
    cut = cut[:cut.rfind(b"\r\n--")] + b"\r\n"
    out["missing_close_boundary"] = cut

    # A multipart type whose boundary the body never uses.
    m = base(subject="No boundary lines")
    raw = m.as_bytes().replace(b"\r\n\r\n", b"\r\n", 1).rstrip(b"\r\n")
    raw = raw + b"\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"zzz\"\r\n\r\n"
    out["missing_start_boundary"] = raw + b"This body has no boundary at all.\r\nSecond line.\r\n"

    # base64 that ends before its last group is complete, with and without padding.
    m = base(subject="Truncated base64")
    m.set_content("Cut.\n")
    m.add_attachment(rnd_bytes(7, 1000), maintype="application", subtype="octet-stream", filename="cut.bin")
    raw = m.as_bytes()
    end = raw.rfind(b"\r\n\r\n--")
    body_start = raw.rfind(b"\r\n\r\n", 0, end) + 4
    b64 = raw[body_start:end]
    # Cut so that two characters of a group remain: they still carry one byte.
    cut = len(b64) - 7
    while len(b64[:cut].replace(b"\r\n", b"")) % 4 != 2:
        cut -= 1
    out["unterminated_base64"] = raw[:body_start] + b64[:cut] + b"\r\n"
    out["unpadded_base64"] = raw[:body_start] + b64.rstrip(b"=") + raw[end:]

    # Raw 8-bit bytes in the header, as old programs sent them.
    out["eight_bit_headers"] = (
        b"From: Kov\xe1cs J\xf3zsef <jozsef@example.hu>\r\nTo: anna@example.hu\r\n"
        b"Subject: \xc1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p\r\nDate: " + DATE.encode() +
        b"\r\nContent-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        b"\xc1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p\r\n")

    # Line ends mixed within one mail.
    raw = good["alternative"]
    half = len(raw) // 2
    out["mixed_line_ends"] = raw[:half] + raw[half:].replace(b"\r\n", b"\n")

    # Binary parts carry their own line ends; one more in a mail file with LF line ends.
    data = b"line\nother\r\nlone\rend\n\x00\xff" * 7
    head = (b"From: a@example.hu\r\nTo: b@example.hu\r\nSubject: Binary\r\nDate: " + DATE.encode() +
            b"\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"bb\"\r\n\r\n")
    out["binary_parts"] = (
        head + b"--bb\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: binary\r\n\r\n"
        b"Bin\xc3\xa1ris\r\n--bb\r\nContent-Type: application/octet-stream; name=\"b.bin\"\r\n"
        b"Content-Transfer-Encoding: binary\r\n\r\n" + data + b"\r\n--bb--\r\n")
    out["binary_single_lf"] = (
        b"From: a@example.hu\nSubject: Binary\nDate: " + DATE.encode() + b"\nMIME-Version: 1.0\n"
        b"Content-Type: application/octet-stream; name=\"s.bin\"\nContent-Transfer-Encoding: binary\n\n" + data)

    # Old Macintosh programs end lines with CR alone.
    out["cr_line_ends"] = good["mixed_attachments"].replace(b"\r\n", b"\r")

    # A text type without its subtype, and text in charsets that need more than a table: the
    # DOS code page of Central Europe, KOI8-R and broken UTF-8.
    out["text_without_subtype"] = (
        b"From: a@example.hu\r\nTo: b@example.hu\r\nSubject: No subtype\r\nDate: " + DATE.encode() +
        b"\r\nMIME-Version: 1.0\r\nContent-Type: text; charset=us-ascii\r\n\r\nJust text.\r\n")
    out["other_charsets"] = (
        head + b"--bb\r\nContent-Type: text/plain; charset=ibm852\r\n\r\n" + "Árvíztűrő tükör\r\n".encode("cp852") +
        b"--bb\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n" + "Привет, mir\r\n".encode("koi8-r") +
        b"--bb\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbroken \xc3 \xe2\x82 \xff ok\r\n--bb--\r\n")

    # A boundary of a nested part that extends the outer one.
    out["boundary_prefix"] = (
        b"From: a@example.hu\r\nTo: b@example.hu\r\nSubject: Prefix boundaries\r\nDate: " + DATE.encode() +
        b"\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        b"--b1\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
        b"--b1\r\nContent-Type: multipart/alternative; boundary=\"b1x\"\r\n\r\n"
        b"--b1x\r\nContent-Type: text/plain\r\n\r\ninner\r\n--b1x--\r\n"
        b"--b1\r\nContent-Type: application/octet-stream; name=\"last.bin\"\r\n"
        b"Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n--b1--\r\n")
    return out


def openssl(*args, **kw):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def smime_messages(outdir):
    """Signed and encrypted mail from openssl cms; returns {name: bytes} and manifest lines."""
    if not shutil.which("openssl"):
        sys.exit("openssl is missing")
    pki = os.path.join(outdir, "pki")
    os.makedirs(pki, exist_ok=True)
    p = lambda n: os.path.join(pki, n)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"),
            "-days", "30", "-subj", "/CN=Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("user.key"), "-out", p("user.csr"),
            "-subj", "/CN=Kovacs Jozsef/emailAddress=jozsef@example.hu")
    with open(p("ext.cnf"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=emailProtection\nsubjectAltName=email:jozsef@example.hu\n")
    openssl("x509", "-req", "-in", p("user.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
            "-CAcreateserial", "-out", p("user.pem"), "-days", "30", "-extfile", p("ext.cnf"))

    inner = EmailMessage(policy=CRLF)
    inner.set_content("Aláírt levél.\n" + HU + "\n")
    inner.add_attachment(rnd_bytes(8, 300), maintype="application", subtype="octet-stream",
                         filename="alairt.bin")
    content = inner.as_bytes()
    with open(os.path.join(outdir, "smime_content.txt"), "wb") as f:
        f.write(content)
    head = ("From: Kovacs Jozsef <jozsef@example.hu>\r\nTo: anna@example.hu\r\nSubject: S/MIME %s\r\n"
            "Date: " + DATE + "\r\n")
    out, manifest = {}, []
    for name, args, action in [
        ("smime_signed", ["-sign", "-signer", p("user.pem"), "-inkey", p("user.key")], "verify"),
        ("smime_opaque", ["-sign", "-nodetach", "-signer", p("user.pem"), "-inkey", p("user.key")], "verify"),
        ("smime_encrypted", ["-encrypt", "-aes256"], "decrypt"),
    ]:
        recipient = [p("user.pem")] if action == "decrypt" else []
        r = subprocess.run(["openssl", "cms", *args, "-binary", "-in", os.path.join(outdir, "smime_content.txt"),
                            "-outform", "SMIME", "-crlfeol", *recipient],
                           check=True, capture_output=True)
        body = r.stdout
        if not body.startswith(b"MIME-Version"):
            sys.exit("unexpected openssl output")
        out[name] = (head % name).encode() + body
        manifest.append("%s.eml %s smime_content.txt" % (name, action))
    return out, manifest


def main():
    outdir = sys.argv[1]
    random.seed(2047)  # the generator draws its boundaries from here
    os.makedirs(outdir, exist_ok=True)
    mails = plain_messages()
    mails.update(multipart_messages())
    mails.update(malformed_messages(mails))
    manifest = []
    if "--no-smime" not in sys.argv:
        smime, manifest = smime_messages(outdir)
        mails.update(smime)
    for name, data in mails.items():
        with open(os.path.join(outdir, name + ".eml"), "wb") as f:
            f.write(data)
    with open(os.path.join(outdir, "smime.txt"), "w") as f:
        f.write("".join(line + "\n" for line in manifest))


if __name__ == "__main__":
    main()
