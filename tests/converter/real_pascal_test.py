"""Converts a few hundred real Pascal units of Debian's fpc-source in both
styles and checks every page: an HTML parser reads it without error, it holds
only the tags of the styles, and its text, tags removed and character
references resolved, is the source line for line (less the CRs and whatever
follows a Ctrl+Z).

    real_pascal_test.py CONVERTER SOURCE_ROOT
Exits 77 (skipped) when SOURCE_ROOT is absent."""

import html.parser
import os
import subprocess
import sys
import tempfile

SAMPLE = 300
LARGEST = 1 << 20
EXTENSIONS = (".pp", ".pas", ".inc", ".lpr", ".dpr")
TAGS = {"html", "head", "body", "pre", "font", "b", "i"}
CRLF = "\r\n"


def sources(root):
    found = []
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            if name.lower().endswith(EXTENSIONS) and os.path.isfile(path) \
                    and os.path.getsize(path) <= LARGEST:
                found.append(path)
    step = max(1, len(found) // SAMPLE)
    return found[::step][:SAMPLE]


def expected_lines(data):
    """The source's lines as the converter reads them, in Latin-1 so that
    every byte is one character."""
    data = data.split(b"\x1a", 1)[0]
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return [line.replace(b"\r", b"").decode("latin-1") for line in lines]


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.problems = []

    def handle_starttag(self, tag, attrs):
        if tag not in TAGS:
            self.problems.append("tag <%s>" % tag)

    def handle_endtag(self, tag):
        if tag not in TAGS:
            self.problems.append("tag </%s>" % tag)

    def handle_startendtag(self, tag, attrs):
        self.problems.append("empty tag <%s/>" % tag)

    def handle_data(self, data):
        self.text.append(data)

    def handle_comment(self, data):
        self.problems.append("comment")

    def handle_decl(self, decl):
        self.problems.append("declaration")

    def handle_pi(self, data):
        self.problems.append("processing instruction")

    def unknown_decl(self, data):
        self.problems.append("unknown declaration")


def check(source, page_path):
    with open(source, "rb") as file:
        lines = expected_lines(file.read())
    with open(page_path, "rb") as file:
        page_bytes = file.read()
    if not page_bytes.startswith(b"<HTML>\r\n<HEAD></HEAD><BODY bgcolor=") \
            or not page_bytes.endswith(b"</PRE></BODY>\r\n</HTML>\r\n"):
        return "head or tail of the page is wrong"
    page = Page()
    try:
        page.feed(page_bytes.decode("latin-1"))
        page.close()
    except Exception as error:  # the parser's own failure is the finding
        return "parser failed: %r" % error
    if page.problems:
        return "parser met " + ", ".join(sorted(set(page.problems)))
    text = "".join(page.text)
    # The head's two line ends and the tail's three frame the source lines;
    # the TextZacatek line adds the third before them.
    frame = CRLF * 3
    if not text.startswith(frame) or not text.endswith(frame):
        return "text outside the source lines"
    got = text[len(frame):len(text) - len(frame)].split(CRLF)
    if got and got[-1] == "":
        got.pop()
    for number, (want, have) in enumerate(zip(lines, got), 1):
        if want != have:
            return "line %d differs: %r became %r" % (number, want, have)
    if len(got) != len(lines):
        return "%d lines became %d" % (len(lines), len(got))
    return None


def main():
    converter, root = sys.argv[1], sys.argv[2]
    if not os.path.isdir(root):
        print("skipped: %s is absent (Debian package fpc-source)" % root)
        return 77
    units = sources(root)
    if not units:
        print("skipped: no Pascal units under %s" % root)
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for style in (0, 1):
            pairs = []
            for index, source in enumerate(units):
                pairs += [source, os.path.join(work, "%d_%d.html" % (style, index))]
            subprocess.run([converter, str(style)] + pairs, check=True)
            for source, page in zip(pairs[0::2], pairs[1::2]):
                problem = check(source, page)
                if problem:
                    failures.append("style %d, %s: %s" % (style, source, problem))
    size = sum(os.path.getsize(unit) for unit in units)
    print("%d units (%d bytes) converted in both styles" % (len(units), size))
    for failure in failures[:20]:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
