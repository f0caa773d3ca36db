#!/usr/bin/env python3
"""Lists the tests that were skipped, each with the reason it gave:

    skipped_tests.py RESULTS.xml REPORTS

RESULTS.xml is the JUnit file of a ctest run, REPORTS the folder where each
test program wrote its own XML report (one ctest entry runs a whole program).
A skipped case (KV_REQUIRE in a GoogleTest program, KV_QREQUIRE or QSKIP in a
Qt Test program) is named in its program's report with its reason. An entry
that has no report of its own (a script that exits with 77) says why in its
output: "skipped: reason"."""

import os
import sys
import xml.etree.ElementTree as ElementTree


def reason_in_output(output, fallback):
    for line in output.splitlines():
        if line.startswith("skipped: "):
            return line[len("skipped: "):].strip()
    return fallback or "(no reason printed)"


def reason_of_case(mark):
    # GoogleTest puts "file:line" before the reason.
    lines = (mark.get("message") or "").strip().splitlines()
    if len(lines) > 1 and ":" in lines[0] and lines[0].rsplit(":", 1)[1].isdigit():
        lines = lines[1:]
    return " ".join(line.strip() for line in lines) or "(no reason printed)"


def skipped_cases(report):
    """(program, case, reason) of each skipped case in one program's report."""
    program = os.path.splitext(os.path.basename(report))[0]
    try:
        root = ElementTree.parse(report).getroot()
    except ElementTree.ParseError as error:
        sys.exit("%s: unreadable report (%s)" % (report, error))
    for case in root.iter("testcase"):
        mark = case.find("skipped")
        if mark is not None:
            yield program, "%s.%s" % (case.get("classname"), case.get("name")), reason_of_case(mark)


def main():
    results, reports = sys.argv[1], sys.argv[2]
    skipped = []
    with_report = set()
    for name in sorted(os.listdir(reports)) if os.path.isdir(reports) else []:
        if name.endswith(".xml"):
            with_report.add(name[:-len(".xml")])
            skipped.extend(skipped_cases(os.path.join(reports, name)))
    for entry in ElementTree.parse(results).getroot().iter("testcase"):
        mark = entry.find("skipped")
        if mark is not None and entry.get("name") not in with_report:
            skipped.append((entry.get("name"), None,
                            reason_in_output(entry.findtext("system-out") or "", mark.get("message"))))
    if not skipped:
        print("No test was skipped.")
        return 0
    print("%d tests were skipped:" % len(skipped))
    for program, case, why in skipped:
        print("  %s: %s" % (program if case is None else "%s %s" % (program, case), why))
    return 0


if __name__ == "__main__":
    sys.exit(main())
