"""Converts a few hundred real Pascal units of Debian's fpc-source in both
styles and checks every page: an HTML parser reads it without error, it holds
only the tags of the styles, and its text, tags removed and character
references resolved, is the source line for line (less the CRs and whatever
follows a Ctrl+Z). The pages must also mark what the styles mark: every
marked word is a reserved word, every marked comment a comment, and the
sample holds many of both.

    real_pascal_test.py CONVERTER SOURCE_ROOT
Exits 77 (skipped) when SOURCE_ROOT is absent, or 1 (failed) then when
KV_REQUIRE_ALL=1 is set."""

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
RESERVED = {
    "and", "array", "as", "asm", "begin", "case", "class", "const", "constructor", "destructor",
    "dispinterface", "div", "do", "downto", "else", "end", "except", "exports", "file", "finalization",
    "finally", "for", "function", "goto", "if", "implementation", "in", "inherited", "initialization",
    "inline", "interface", "is", "label", "library", "mod", "nil", "not", "object", "of", "on", "or", "out",
    "packed", "procedure", "program", "property", "raise", "record", "repeat", "resourcestring", "set",
    "shl", "shr", "string", "then", "threadvar", "to", "try", "type", "unit", "until", "uses", "var",
    "while", "with", "xor", "private", "protected", "public", "published", "automated"}
# The element that marks a reserved word and a comment in each style: its
# tag and, for font, its colour.
KEYWORD_MARK = {0: ("font", "white"), 1: ("b", None)}
COMMENT_MARK = {0: ("font", "gray"), 1: ("i", None)}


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
    def __init__(self, style):
        super().__init__(convert_charrefs=True)
        self.style = style
        self.text = []
        self.problems = []
        self.open = []
        self.keywords = []
        self.comments = []

    def handle_starttag(self, tag, attrs):
        if tag not in TAGS:
            self.problems.append("tag <%s>" % tag)
        mark = (tag, dict(attrs).get("color") if tag == "font" else None)
        self.open.append(mark)
        if mark == KEYWORD_MARK[self.style]:
            self.keywords.append("")
        elif mark == COMMENT_MARK[self.style]:
            self.comments.append("")

    def handle_endtag(self, tag):
        if tag not in TAGS:
            self.problems.append("tag </%s>" % tag)
        # An end tag closes the elements left open inside it, as a browser
        # does: a comment or asm block open at the end of a unit leaves its
        # font open until the page's tail.
        for depth in range(len(self.open) - 1, -1, -1):
            if self.open[depth][0] == tag:
                del self.open[depth:]
                break

    def handle_startendtag(self, tag, attrs):
        self.problems.append("empty tag <%s/>" % tag)

    def handle_data(self, data):
        self.text.append(data)
        if self.open and self.open[-1] == KEYWORD_MARK[self.style]:
            self.keywords[-1] += data
        elif self.open and self.open[-1] == COMMENT_MARK[self.style]:
            self.comments[-1] += data

    def handle_comment(self, data):
        self.problems.append("comment")

    def handle_decl(self, decl):
        self.problems.append("declaration")

    def handle_pi(self, data):
        self.problems.append("processing instruction")

    def unknown_decl(self, data):
        self.problems.append("unknown declaration")


def check(source, page_path, style, marks):
    """None when the page is right, else what is wrong; adds the page's
    marked words and comments to marks."""
    with open(source, "rb") as file:
        lines = expected_lines(file.read())
    with open(page_path, "rb") as file:
        page_bytes = file.read()
    if not page_bytes.startswith(b"<HTML>\r\n<HEAD></HEAD><BODY bgcolor=") \
            or not page_bytes.endswith(b"</PRE></BODY>\r\n</HTML>\r\n"):
        return "head or tail of the page is wrong"
    page = Page(style)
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
    for word in page.keywords:
        if word not in RESERVED:
            return "%r marked as a reserved word" % word
    for comment in page.comments:
        if not comment.startswith(("{", "(*")) or not comment.endswith(("}", "*)")):
            return "%r marked as a comment" % comment[:60]
    marks["keywords"] += len(page.keywords)
    marks["comments"] += len(page.comments)
    return None


def missing(reason):
    """The exit status for a run without its sources."""
    if os.environ.get("KV_REQUIRE_ALL") == "1":
        print("KV_REQUIRE_ALL=1, but %s" % reason)
        return 1
    print("skipped: %s" % reason)
    return 77


def main():
    converter, root = sys.argv[1], sys.argv[2]
    if not os.path.isdir(root):
        return missing("%s is absent (Debian package fpc-source)" % root)
    units = sources(root)
    if not units:
        return missing("no Pascal units under %s" % root)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for style in (0, 1):
            marks = {"keywords": 0, "comments": 0}
            pairs = []
            for index, source in enumerate(units):
                pairs += [source, os.path.join(work, "%d_%d.html" % (style, index))]
            subprocess.run([converter, str(style)] + pairs, check=True)
            for source, page in zip(pairs[0::2], pairs[1::2]):
                problem = check(source, page, style, marks)
                if problem:
                    failures.append("style %d, %s: %s" % (style, source, problem))
            # Real units hold reserved words on nearly every line and
            # comments in most files: a page set with few marks is unmarked.
            if marks["keywords"] < 20 * len(units) or marks["comments"] < len(units):
                failures.append("style %d marks only %d reserved words and %d comments in %d units"
                                % (style, marks["keywords"], marks["comments"], len(units)))
            print("style %d: %d reserved words and %d comments marked" % (style, marks["keywords"], marks["comments"]))
    size = sum(os.path.getsize(unit) for unit in units)
    print("%d units (%d bytes) converted in both styles" % (len(units), size))
    for failure in failures[:20]:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
