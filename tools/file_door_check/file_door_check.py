#!/usr/bin/python3
"""Finds every place in the program's sources that opens a file outside the
file door (platform/file_door.*), the one place that refuses what is no
regular file without blocking and bounds what it reads.

An opening is known by the primitive it uses, whatever the file: the system
calls and C library functions that open by name, the standard streams on
files, Qt's file classes and the standard library's file copy. Comments and
string literals are passed by. Prints each finding as file:line: text and
exits 1 when there is one.

    file_door_check.py SOURCE_ROOT     check the program's folders
    file_door_check.py --self-test     check the check against its table
"""

import os
import re
import sys

# The program's own source folders (tests, benchmarks and fuzz targets make
# FIFOs and damaged files on purpose and stay outside).
PROGRAM_FOLDERS = ["app", "core", "camera", "imagefiles", "liveview", "timesync", "script", "setup",
                   "platform", "driver", "tools"]
# The door itself: the only files that open.
DOOR = {os.path.join("platform", "file_door.h"), os.path.join("platform", "file_door.cpp")}

PRIMITIVES = [
    # open(2) and its kin, called as free functions (a method named open of
    # some object is caught by its class below).
    (r"(?<![\w.>])(?:::\s*)?(?:open|open64|openat|openat2|creat|creat64)\s*\(", "a system call that opens"),
    (r"\b(?:fopen|fopen64|freopen|tmpfile|mkstemp|mkostemp|mkstemps|name_to_handle_at|open_by_handle_at)\s*\(",
     "a C library function that opens"),
    (r"\b(?:basic_)?(?:i|o)?fstream\b|\b(?:basic_)?filebuf\b", "a standard file stream"),
    (r"\bcopy_file\b", "the standard library's file copy"),
    (r"\bQFile\b(?!\s*::\s*(?:decodeName|encodeName)\b)", "Qt's file class"),
    (r"\b(?:QSaveFile|QTemporaryFile|QFileDevice|QLockFile|QImageReader|QImageWriter|QPdfWriter|QSettings)\b",
     "a Qt class that opens files"),
    (r"\bsetOutputFileName\s*\(", "a Qt printer writing a file"),
]
COMPILED = [(re.compile(p), what) for p, what in PRIMITIVES]


sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from source_text import line_number_failures, program_sources, run_check, strip_comments_and_strings  # noqa: E402


def findings_in(text):
    """(line number, what, line text) of every opening in one source text."""
    found = []
    stripped = strip_comments_and_strings(text)
    raw_lines = text.split("\n")
    for number, line in enumerate(stripped.split("\n"), start=1):
        if line.lstrip().startswith("#") and "include" in line:
            # <fstream> and friends only bring the classes; their use is found.
            continue
        for pattern, what in COMPILED:
            if pattern.search(line):
                found.append((number, what, raw_lines[number - 1].strip()))
                break
    return found


def check_tree(root):
    findings = []
    for relative, text in program_sources(root, PROGRAM_FOLDERS, DOOR):
        for number, what, line in findings_in(text):
            findings.append(f"{relative}:{number}: {what} outside the file door: {line}")
    return findings


# Each case: a line of source and whether it opens a file.
SELF_TEST = [
    ('int fd = ::open(path.c_str(), O_RDONLY);', True),
    ('int fd = open(path, O_WRONLY | O_CREAT, 0644);', True),
    ('fd = openat(dir, name, O_RDONLY);', True),
    ('creat(path, 0644);', True),
    ('FILE* f = std::fopen(name.c_str(), "rb");', True),
    ('freopen(log, "w", stderr);', True),
    ('std::ifstream in(path, std::ios::binary);', True),
    ('std::ofstream(path) << text;', True),
    ('std::fstream both;', True),
    ('using Stream = std::basic_filebuf<char>;', True),
    ('std::filesystem::copy_file(a, b, ec);', True),
    ('QFile file(name); file.open(QIODevice::ReadOnly);', True),
    ('QSaveFile out(name);', True),
    ('QSettings settings(path, QSettings::IniFormat);', True),
    ('printer.setOutputFileName(pdf);', True),
    ('int fd = platform::OpenFile(path, O_RDONLY);', False),
    ('out.open(path);', False),
    ('window->open();', False),
    ('const QString name = QFile::decodeName(bytes);', False),
    ('ShowMessage("Can not open(file) fopen( std::ifstream");', False),
    ('// std::ofstream out(path); ::open(path)', False),
    ('/* QFile f; */ int x = 0;', False),
    ('#include <fstream>', False),
    ('bool OpenFolder(const std::string& folder);', False),
    ('reopen(x);', False),
]


def self_test():
    failures = []
    for line, opens in SELF_TEST:
        if bool(findings_in(line)) != opens:
            failures.append(f"{'missed' if opens else 'wrongly found'}: {line}")
    failures += line_number_failures(findings_in, "std::ifstream in(p);")
    return failures


if __name__ == "__main__":
    sys.exit(run_check(sys.argv, __doc__, self_test, check_tree))
