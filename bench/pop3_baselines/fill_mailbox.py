#!/usr/bin/env python3
"""Fills maildirs for the POP3 benchmarks, the same bytes on every run.

--listing MAILDIR: COUNT messages of 2 to 50 KB with the headers of everyday
mail (routing, dates in several zones, encoded words, threads, plain and
multipart bodies, small attachments, lines beginning with a dot).
--big MAILDIR: one message with a base64 attachment of ATTACHMENT_BYTES
random bytes; its sha256 and length are printed as "attachment SHA256 LENGTH".

Files go into MAILDIR/new with LF line ends, named so that the server lists
them in the order written. Ownership is left to the caller.
"""

import argparse
import base64
import hashlib
import os
import random

WORDS = (
    "the of and to in is that for it as was with be by on not he this are or his from at which but have an they "
    "you were her she there been one all we their has would when if so no more out up into do any your what some "
    "can could time only new about these two may first then other than such very after most also made over did "
    "mailbox server message account report meeting invoice schedule project budget review release draft update "
    "attached please thanks regards tomorrow monday friday office quarter customer order shipping delivery "
    "kernel patch build test branch merge commit review benchmark latency throughput memory socket protocol"
).split()
FIRST = "Anna Boris Clara David Elena Frank Greta Hugo Irene Jakob Karin Lukas Marta Nils Olga Pavel Rita Stefan".split()
LAST = "Novak Berger Schmidt Dvorak Horvat Kowalski Larsen Moreau Rossi Svoboda Varga Weber Young Zeman".split()
DOMAINS = "example.com example.org example.net mail.example.com lists.example.org corp.example".split()
ZONES = ["+0000", "+0100", "+0200", "-0500", "-0800", "+0530", "+0900", "-0300"]
DAYS = "Mon Tue Wed Thu Fri Sat Sun".split()
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
MAILERS = ["Korvendo test filler 1.0", "Mutt/2.2.9", "Evolution 3.46", "Thunderbird 115.3", "Roundcube 1.6"]
CHARSETS = ["us-ascii", "utf-8", "iso-8859-1", "iso-8859-2", "windows-1250"]


def person(rng):
    first, last = rng.choice(FIRST), rng.choice(LAST)
    address = f"{first.lower()}.{last.lower()}@{rng.choice(DOMAINS)}"
    if rng.random() < 0.15:
        encoded = base64.b64encode(f"{first} {last} \u00e9".encode()).decode()
        return f"=?UTF-8?B?{encoded}?= <{address}>"
    return f'"{last}, {first}" <{address}>' if rng.random() < 0.3 else f"{first} {last} <{address}>"


def date(rng, number):
    day = 1 + number % 28
    return (f"{rng.choice(DAYS)}, {day} {rng.choice(MONTHS)} {2015 + number % 10} "
            f"{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d} {rng.choice(ZONES)}")


def subject(rng):
    text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 9))).capitalize()
    roll = rng.random()
    if roll < 0.1:
        return "=?ISO-8859-1?Q?" + text.replace(" ", "_") + "_=E4=F6=FC?="
    if roll < 0.3:
        return "Re: " + text
    return text


def text_lines(rng, pool, size):
    lines, total = [], 0
    while total < size:
        line = rng.choice(pool)
        lines.append(line)
        total += len(line) + 1
    return lines


def headers(rng, number, extra):
    domain = rng.choice(DOMAINS)
    lines = [f"Return-Path: <bounce-{number}@{domain}>"]
    for hop in range(rng.randint(1, 4)):
        lines.append(f"Received: from relay{hop}.{domain} (relay{hop}.{domain} [192.0.2.{rng.randrange(1, 255)}])")
        lines.append(f"\tby mx.example.com with ESMTPS id {rng.getrandbits(48):012x}")
        lines.append(f"\tfor <user@example.com>; {date(rng, number)}")
    lines += [
        f"Message-ID: <{number}.{rng.getrandbits(32):08x}@{domain}>",
        f"Date: {date(rng, number)}",
        f"From: {person(rng)}",
        f"To: {person(rng)}" + (f", {person(rng)}" if rng.random() < 0.3 else ""),
    ]
    if rng.random() < 0.25:
        lines.append(f"Cc: {person(rng)}")
    lines.append(f"Subject: {subject(rng)}")
    if rng.random() < 0.3:
        parent = f"<{max(1, number - rng.randint(1, 50))}.thread@{domain}>"
        lines += [f"In-Reply-To: {parent}", f"References: {parent}"]
    lines += [f"X-Mailer: {rng.choice(MAILERS)}", "MIME-Version: 1.0"]
    return lines + extra


MIN_SIZE, MAX_SIZE = 2 * 1024, 50 * 1024


def listing_message(rng, pool, number, size):
    charset = rng.choice(CHARSETS)
    kind = rng.random()
    if kind < 0.6:
        head = headers(rng, number, [f"Content-Type: text/plain; charset={charset}", "Content-Transfer-Encoding: 8bit"])
        body_size = size - sum(len(h) + 1 for h in head) - 1
        return "\n".join(head + [""] + text_lines(rng, pool, max(body_size, 64))) + "\n"
    boundary = f"=_boundary_{number}_{rng.getrandbits(40):010x}"
    head = headers(rng, number, [f'Content-Type: multipart/{"alternative" if kind < 0.8 else "mixed"};',
                                 f'\tboundary="{boundary}"'])
    budget = size - sum(len(h) + 1 for h in head) - 200
    parts = []
    if kind < 0.8:
        half = max(budget // 2, 64)
        parts.append([f"Content-Type: text/plain; charset={charset}", ""] + text_lines(rng, pool, half))
        parts.append([f"Content-Type: text/html; charset={charset}", ""] + ["<p>" + line + "</p>"
                                                                           for line in text_lines(rng, pool, half - 400)])
    else:
        attached = max(budget // 2, 64)
        parts.append([f"Content-Type: text/plain; charset={charset}", ""] + text_lines(rng, pool, budget - attached))
        data = base64.encodebytes(rng.randbytes(attached * 3 // 4)).decode().rstrip("\n").split("\n")
        parts.append([f'Content-Type: application/octet-stream; name="file{number}.bin"',
                      "Content-Transfer-Encoding: base64",
                      f'Content-Disposition: attachment; filename="file{number}.bin"', ""] + data)
    body = ["This is a multi-part message in MIME format.", ""]
    for part in parts:
        body += [f"--{boundary}"] + part
    body.append(f"--{boundary}--")
    return "\n".join(head + [""] + body) + "\n"


def big_message(rng, attachment_bytes):
    data = rng.randbytes(attachment_bytes)
    boundary = "=_big_attachment_boundary"
    head = headers(rng, 1, [f'Content-Type: multipart/mixed; boundary="{boundary}"'])
    text = (f"--{boundary}\nContent-Type: text/plain; charset=us-ascii\n\nThe archive is attached.\n\n"
            f"--{boundary}\nContent-Type: application/octet-stream; name=\"archive.bin\"\n"
            "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"archive.bin\"\n\n")
    message = ("\n".join(head) + "\n\n" + text).encode() + base64.encodebytes(data) + f"--{boundary}--\n".encode()
    return message, hashlib.sha256(data).hexdigest()


def deliver(maildir, number, data):
    name = f"{1700000000 + number}.M{number}P1.benchfill"
    with open(os.path.join(maildir, "tmp", name), "wb") as file:
        file.write(data)
    os.rename(os.path.join(maildir, "tmp", name), os.path.join(maildir, "new", name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listing", help="maildir for the listing mailbox")
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--big", help="maildir for the message with the big attachment")
    parser.add_argument("--attachment-bytes", type=int, default=50 * 1024 * 1024)
    parser.add_argument("--seed", type=int, default=20240601)
    args = parser.parse_args()
    for maildir in filter(None, (args.listing, args.big)):
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir, sub), exist_ok=True)

    rng = random.Random(args.seed)
    if args.listing:
        pool = []
        for _ in range(20000):
            line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 13)))
            # Some lines begin with a dot, so that the server stuffs them.
            pool.append(("." if rng.random() < 0.01 else "") + line)
        total = headers = 0
        for number in range(1, args.count + 1):
            target = rng.randint(MIN_SIZE, MAX_SIZE)
            size = target
            # The parts only approach the size asked for: ask again for the difference.
            while True:
                data = listing_message(rng, pool, number, size).encode("latin-1", "replace")
                if MIN_SIZE <= len(data) <= MAX_SIZE:
                    break
                size -= len(data) - target
            total += len(data)
            headers += data.index(b"\n\n") + 1
            deliver(args.listing, number, data)
        print(f"listing {args.count} messages {total} bytes, header blocks {headers} bytes")
    if args.big:
        # A generator of its own, so that the big message does not depend on --count.
        message, digest = big_message(random.Random(args.seed + 1), args.attachment_bytes)
        deliver(args.big, 1, message)
        print(f"big message {len(message)} bytes")
        print(f"attachment {digest} {args.attachment_bytes}")


if __name__ == "__main__":
    main()
