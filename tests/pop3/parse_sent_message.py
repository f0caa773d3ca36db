#!/usr/bin/env python3
"""Describes message files as Python's email package reads them, one fact a
line, for the message writer's tests to compare with what they sent:

  defects <count>                  problems the parser noted, over all parts
  subject <hex of the decoded subject>
  headers <names of the message's header fields, lower-cased, joined by ",">
  address <header> <hex of the display name> <address>
  part <content type> <hex of the file name, or -> <sha256 of the decoded payload>

Texts are given in the charset named by --charset (Latin-1 by default), a
character it lacks as "?". Parts come in the parser's walk order, containers
included (their digest is "-"). Text payloads are digested with CR LF turned
into LF. Each file named gives one such block, in order."""

import argparse
import email
import email.policy
import hashlib


def describe(path, charset):
    def text_hex(text):
        return text.encode(charset, "replace").hex() or "-"

    with open(path, "rb") as source:
        message = email.message_from_binary_file(source, policy=email.policy.default)
    defects = sum(len(part.defects) for part in message.walk())
    print("defects", defects)
    print("subject", text_hex(str(message.get("subject", ""))))
    print("headers", ",".join(name.lower() for name in message.keys()))
    for header in ("from", "sender", "to", "cc", "bcc", "reply-to"):
        value = message.get(header)
        if value is None:
            continue
        for address in value.addresses:
            print("address", header, text_hex(address.display_name), address.addr_spec)
    for part in message.walk():
        content_type = part.get_content_type()
        if part.is_multipart():
            print("part", content_type, "-", "-")
            continue
        payload = part.get_payload(decode=True) or b""
        if part.get_content_maintype() == "text":
            payload = payload.replace(b"\r\n", b"\n")
        name = part.get_filename()
        print("part", content_type, text_hex(name) if name else "-", hashlib.sha256(payload).hexdigest())


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--charset", default="latin-1")
    arguments.add_argument("paths", nargs="+")
    options = arguments.parse_args()
    for path in options.paths:
        describe(path, options.charset)


if __name__ == "__main__":
    main()
