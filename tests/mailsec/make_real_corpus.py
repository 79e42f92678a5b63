#!/usr/bin/env python3
"""Writes mail in the shapes and sizes of real mail, made with Python's email package, for the
MIME benchmark: short plain letters, replies with quoted text, HTML alternatives, 8-bit and
UTF-8 texts, attachments of 50 KB to 5 MB, nested multiparts (mixed around alternative around
related) and S/MIME-shaped mail (multipart/signed with a detached signature part, opaque
application/pkcs7-mime). Deterministic for a given seed.

    make_real_corpus.py OUTDIR [--mails N] [--seed S]
    make_real_corpus.py --huge MB OUTFILE     one mail with one attachment of about MB megabytes
"""
import argparse
import os
import random
from email.message import EmailMessage
from email.utils import formatdate
import email.policy

SMTP = email.policy.SMTP
WORDS_HU = ("levél szeretnék köszönöm holnap délután értekezlet táblázat számla határidő "
            "árvíztűrő tükörfúrógép ősszel üdvözlettel megbeszéltük jövő héten küldöm csatolva "
            "kérdés válasz rendben persze találkozó időpont").split()
WORDS_EN = ("meeting report attached please review thanks regards schedule update project "
            "budget the and of to in for with on next week tomorrow draft final").split()
NAMES = ["Kovács József", "Nagy Anna", "Szabó Éva", "Tóth Péter", "Horváth Ödön", "Kiss Ágnes",
         "Šárka Nováková", "John Smith", "Varga Zsófia", "Molnár Ürmös"]


def sentence(r, words, n):
    s = " ".join(r.choice(words) for _ in range(n))
    return s[0].upper() + s[1:] + r.choice(".!?")


def paragraph_text(r, words, size):
    out, lines = 0, []
    while out < size:
        line = " ".join(sentence(r, words, r.randrange(4, 12)) for _ in range(r.randrange(1, 4)))
        # Wrap at about 72 columns, as mail programs do.
        while len(line) > 72:
            cut = line.rfind(" ", 0, 72)
            cut = cut if cut > 0 else 72
            lines.append(line[:cut])
            line = line[cut + 1:]
        lines.append(line)
        if r.random() < 0.2:
            lines.append("")
        out += sum(len(l) + 1 for l in lines[-4:])
    return "\n".join(lines) + "\n"


def html_of(text, r):
    paras = "".join("<p>%s</p>\n" % p.replace("\n", "<br>\n") for p in text.split("\n\n"))
    style = "<style>p { font-family: Arial; margin: 0 0 1em; }</style>" if r.random() < 0.7 else ""
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">%s</head><body>\n%s"
            "<div style=\"color:#888\">-- <br>Üdvözlettel</div></body></html>\n" % (style, paras))


def quoted(text):
    return "".join("> " + l + "\n" if l else ">\n" for l in text.splitlines())


def blob(r, n):
    return r.randbytes(n)


def attachment_size(r):
    # Mostly tens or hundreds of kilobytes, now and then megabytes.
    return int(min(5 << 20, max(50 << 10, r.lognormvariate(12.3, 1.0))))


def address(r):
    name = r.choice(NAMES)
    user = "".join(c for c in name.lower() if c.isascii() and c.isalpha())[:10] or "user"
    return "%s <%s@example.hu>" % (name, user)


def head(r, i, subject):
    m = EmailMessage(policy=SMTP)
    m["From"] = address(r)
    m["To"] = ", ".join(address(r) for _ in range(r.choice([1, 1, 1, 2, 3])))
    if r.random() < 0.3:
        m["Cc"] = address(r)
    m["Subject"] = subject
    m["Date"] = formatdate(1700000000 + i * 3571, localtime=False)
    m["Message-ID"] = "<%d.%d@example.hu>" % (i, r.randrange(1 << 30))
    for k in range(r.randrange(3, 9)):
        m["Received"] = ("from mx%d.example.hu (mx%d.example.hu [192.0.2.%d]) by mail.example.hu "
                         "with ESMTPS id %x; %s" % (k, k, k, r.randrange(1 << 40), m["Date"]))
    return m


def texts(r):
    hu = r.random() < 0.7
    words = WORDS_HU if hu else WORDS_EN
    text = paragraph_text(r, words, int(r.lognormvariate(7.5, 0.8)))
    subject = sentence(r, words, r.randrange(2, 7))[:-1]
    return text, subject


def add_attachments(r, m, count):
    kinds = [("application", "pdf", "pdf"), ("image", "jpeg", "jpg"), ("application", "zip", "zip"),
             ("application", "vnd.openxmlformats-officedocument.wordprocessingml.document", "docx")]
    for k in range(count):
        main, sub, ext = r.choice(kinds)
        name = r.choice(["számla", "jelentés", "fotó", "szerződés", "report", "kép"]) + "_%d.%s" % (k, ext)
        m.add_attachment(blob(r, attachment_size(r)), maintype=main, subtype=sub, filename=name)


def mail(r, i):
    text, subject = texts(r)
    charset = "utf-8" if r.random() < 0.75 else "iso-8859-2"
    shape = r.random()
    m = head(r, i, subject)
    if shape < 0.1:
        # A signed letter: multipart/signed with a detached signature.
        inner = EmailMessage(policy=SMTP)
        inner.set_content(text, charset=charset)
        m.set_content("")
        m.make_mixed()
        m.set_type("multipart/signed")
        m.set_param("protocol", "application/pkcs7-signature")
        m.set_param("micalg", "sha-256")
        m.set_payload([inner])
        sig = EmailMessage(policy=SMTP)
        sig.set_content(blob(r, r.randrange(1500, 4000)), maintype="application", subtype="pkcs7-signature",
                        filename="smime.p7s")
        m.attach(sig)
        return m
    if shape < 0.15:
        # An encrypted or opaque-signed letter: one base64 body.
        m.set_content(blob(r, r.randrange(4000, 200000)), maintype="application", subtype="pkcs7-mime",
                      filename="smime.p7m")
        m.set_param("smime-type", "enveloped-data")
        return m
    if shape < 0.35:
        # A reply with the quoted letter below.
        old, _ = texts(r)
        m.replace_header("Subject", "Re: " + subject)
        body = text + "\n" + "%s írta:\n" % r.choice(NAMES) + quoted(old)
        m.set_content(body, charset=charset, cte=r.choice(["quoted-printable", "8bit", "base64"]))
        if r.random() < 0.5:
            m.add_alternative(html_of(body, r), subtype="html", charset="utf-8")
        return m
    if shape < 0.55:
        m.set_content(text, charset=charset, cte=r.choice(["quoted-printable", "8bit"]))
        return m
    if shape < 0.8:
        m.set_content(text, charset=charset)
        m.add_alternative(html_of(text, r), subtype="html", charset="utf-8")
        if r.random() < 0.6:
            add_attachments(r, m, r.choice([1, 1, 2, 3]))
        return m
    # Nested: mixed around alternative around related (an HTML letter with its pictures).
    m.set_content(text, charset=charset)
    m.add_alternative(html_of(text, r) + '<img src="cid:logo%d">\n' % i, subtype="html", charset="utf-8")
    m.get_payload()[1].add_related(blob(r, r.randrange(5000, 60000)), maintype="image", subtype="png",
                                   cid="<logo%d>" % i, filename="logo.png")
    add_attachments(r, m, r.choice([1, 2]))
    if r.random() < 0.3:
        fwd = head(r, i + 100000, "Fw: " + subject)
        fwd.set_content(paragraph_text(r, WORDS_HU, 2000), charset="utf-8")
        m.add_attachment(fwd)
    return m


def huge(mb, path):
    r = random.Random(72)
    m = head(r, 0, "Nagy melléklet")
    m.set_content("Csatolom a nagy fájlt.\n", charset="utf-8")
    m.add_attachment(blob(r, int(mb * (1 << 20) * 3 / 4)), maintype="application", subtype="zip",
                     filename="archivum.zip")
    with open(path, "wb") as f:
        f.write(m.as_bytes())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--mails", type=int, default=400)
    p.add_argument("--seed", type=int, default=2024)
    p.add_argument("--huge", type=float)
    a = p.parse_args()
    if a.huge:
        huge(a.huge, a.out)
        return
    os.makedirs(a.out, exist_ok=True)
    r = random.Random(a.seed)
    for i in range(a.mails):
        with open(os.path.join(a.out, "real_%04d.eml" % i), "wb") as f:
            f.write(mail(r, i).as_bytes())


if __name__ == "__main__":
    main()
