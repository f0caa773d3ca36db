#!/usr/bin/env python3
"""The Python comparison of the POP3 benchmarks.

listing HOST PORT USER PASSWORD: log in, STAT, then TOP n 0 (header block
parsed with email.parser.BytesHeaderParser) and LIST n for every message, QUIT.
retr HOST PORT USER PASSWORD N: log in, RETR N, parse the message with the
email package and write each attachment's decoded bytes into a file.
Prints "seconds=S messages=M bytes=B peak_kb=P": the time from the connect to
the end of QUIT (listing) or from sending RETR to the last attachment written
(retr), and the interpreter's own peak resident memory.
"""

import email
import email.parser
import email.policy
import os
import poplib
import sys
import tempfile
import time


def listing(host, port, user, password):
    parser = email.parser.BytesHeaderParser(policy=email.policy.compat32)
    start = time.perf_counter()
    client = poplib.POP3(host, port)
    client.user(user)
    client.pass_(password)
    count = client.stat()[0]
    received = 0
    for number in range(1, count + 1):
        _, lines, octets = client.top(number, 0)
        parser.parsebytes(b"\r\n".join(lines) + b"\r\n")
        client.list(number)
        received += octets
    client.quit()
    return time.perf_counter() - start, count, received


def retr(host, port, user, password, number):
    client = poplib.POP3(host, port)
    client.user(user)
    client.pass_(password)
    with tempfile.TemporaryDirectory() as folder:
        start = time.perf_counter()
        _, lines, octets = client.retr(number)
        message = email.message_from_bytes(b"\r\n".join(lines) + b"\r\n", policy=email.policy.compat32)
        for index, part in enumerate(message.walk()):
            if part.get_filename():
                with open(os.path.join(folder, f"part{index}"), "wb") as file:
                    file.write(part.get_payload(decode=True))
        seconds = time.perf_counter() - start
    client.quit()
    return seconds, 1, octets


def own_peak_kb():
    """VmHWM of this process: its own peak, without what started it."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    mode, host, port, user, password = sys.argv[1:6]
    if mode == "listing":
        seconds, messages, received = listing(host, int(port), user, password)
    elif mode == "retr":
        seconds, messages, received = retr(host, int(port), user, password, int(sys.argv[6]))
    else:
        sys.exit(f"unknown mode {mode}")
    print(f"seconds={seconds:.6f} messages={messages} bytes={received} peak_kb={own_peak_kb()}")


if __name__ == "__main__":
    main()
