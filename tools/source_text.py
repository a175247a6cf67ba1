"""What the source checks of tools/ share: a C++ source's text with its
comments and literals blanked, and a check's command line."""

import os
import re
import sys


def strip_comments_and_strings(text):
    """The source with comments and the contents of string and character
    literals blanked, line breaks kept (so line numbers stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + "".join("\n" for ch in text[i:j] if ch == "\n"))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * max(0, min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def line_number_failures(findings_in, call):
    """A finding's line number survives a comment across lines and a
    string before it: `call` stands on line 4."""
    text = 'int a;\n/* one\ntwo */ const char* s = "x";\n' + call + "\n"
    found = findings_in(text)
    return [] if [f[0] for f in found] == [4] else [f"line numbers: {found}"]


def run_check(argv, doc, self_test, check_tree):
    """check.py SOURCE_ROOT checks the tree, check.py --self-test the check;
    prints each failure, exits 1 when there is one (2 on a wrong call)."""
    if len(argv) == 2 and argv[1] == "--self-test":
        failures = self_test()
    elif len(argv) == 2:
        failures = check_tree(argv[1])
    else:
        print(doc, file=sys.stderr)
        return 2
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def program_sources(root, folders, skip=()):
    """(path relative to root, text) of every C++ source below the named
    folders, in a steady order, leaving out the relative paths in skip."""
    for folder in folders:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h", ".hpp", ".cc")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                if relative in skip:
                    continue
                with open(path, encoding="latin-1") as f:
                    yield relative, f.read()
