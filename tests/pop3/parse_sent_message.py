#!/usr/bin/env python3
"""Describes a message file as Python's email package reads it, one fact a
line, for the message writer's tests to compare with what they sent:

  defects <count>                  problems the parser noted, over all parts
  subject <hex of the decoded subject, Latin-1>
  address <header> <hex of the display name, Latin-1> <address>
  part <content type> <file name or -> <sha256 of the decoded payload>

Parts come in the parser's walk order, containers included (their digest is
"-"). Text payloads are digested with CR LF turned into LF."""

import email
import email.policy
import hashlib
import sys


def latin1_hex(text):
    return text.encode("latin-1").hex() or "-"


def main(path):
    with open(path, "rb") as source:
        message = email.message_from_binary_file(source, policy=email.policy.default)
    defects = sum(len(part.defects) for part in message.walk())
    print("defects", defects)
    print("subject", latin1_hex(str(message.get("subject", ""))))
    for header in ("from", "to", "cc", "reply-to"):
        value = message.get(header)
        if value is None:
            continue
        for address in value.addresses:
            print("address", header, latin1_hex(address.display_name), address.addr_spec)
    for part in message.walk():
        content_type = part.get_content_type()
        if part.is_multipart():
            print("part", content_type, "-", "-")
            continue
        payload = part.get_payload(decode=True) or b""
        if part.get_content_maintype() == "text":
            payload = payload.replace(b"\r\n", b"\n")
        print("part", content_type, part.get_filename() or "-", hashlib.sha256(payload).hexdigest())


if __name__ == "__main__":
    main(sys.argv[1])
