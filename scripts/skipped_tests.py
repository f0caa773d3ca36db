#!/usr/bin/env python3
"""Lists the tests that ctest skipped, each with the reason it printed, from
the JUnit file of a ctest run:

    skipped_tests.py RESULTS.xml

A skipped test (KV_REQUIRE in a C++ test, exit code 77 of a script) says why
in its output: GoogleTest prints a line ending in "Skipped" and then the
reason; Qt Test prints "SKIP   : Class::test() reason"; a script prints
"skipped: reason"."""

import sys
import xml.etree.ElementTree as ElementTree


def reason(output, fallback):
    lines = output.splitlines()
    for number, line in enumerate(lines):
        if line.rstrip().endswith(": Skipped") and number + 1 < len(lines):
            return lines[number + 1].strip()
        if line.startswith("SKIP   : "):
            return line[len("SKIP   : "):].strip()
        if line.startswith("skipped: "):
            return line[len("skipped: "):].strip()
    return fallback or "(no reason printed)"


def main():
    skipped = []
    for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
        mark = case.find("skipped")
        if mark is not None:
            skipped.append((case.get("name"), reason(case.findtext("system-out") or "", mark.get("message"))))
    if not skipped:
        print("No test was skipped.")
        return 0
    print("%d tests were skipped:" % len(skipped))
    for name, why in skipped:
        print("  %s: %s" % (name, why))
    return 0


if __name__ == "__main__":
    sys.exit(main())
