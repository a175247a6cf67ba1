#!/usr/bin/python3
"""Finds every blocking primitive in the program's sources outside the one
wait primitive (platform/due_wait.*) and the named exceptions of
allowed.txt beside this script, each with its reason.

A blocking primitive is known by its name: a D-Bus call that blocks
(QDBus::Block), a Qt device's or process's waitFor...() call, waitpid, a
nested event loop (exec() of a dialog, a menu or a QEventLoop) or
processEvents(), and a sleep (sleep_for, sleep_until, sleep, usleep,
nanosleep, clock_nanosleep, QThread's sleep, msleep and usleep). Comments
and string literals are passed by.

The list names a file, a primitive and how often it stands there. A file
that holds a primitive more often than listed fails the check (a new
blocking call needs its reason in the list); so does an entry that holds
more than the file has (the list shrinks with the code: an entry whose
calls are gone is taken out). Prints each failure and exits 1 when there is
one.

    blocking_call_check.py SOURCE_ROOT     check the program's folders
    blocking_call_check.py --self-test     check the check against its table
"""

import os
import re
import sys

# The program's own source folders (tests, benchmarks and fuzz targets
# wait for what they test and stay outside).
PROGRAM_FOLDERS = ["app", "core", "camera", "imagefiles", "liveview", "timesync", "script", "setup",
                   "platform", "driver", "tools"]
# The one wait primitive.
WAIT_PRIMITIVE = {os.path.join("platform", "due_wait.h"), os.path.join("platform", "due_wait.cpp")}
ALLOWED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed.txt")

PRIMITIVES = [
    ("QDBus::Block", r"\bQDBus\s*::\s*Block\b"),
    ("waitFor", r"\bwaitFor(?:Finished|ReadyRead|Started|Connected|Disconnected|BytesWritten|NewConnection)\s*\("),
    ("waitpid", r"\b(?:waitpid|waitid|wait3|wait4)\s*\("),
    ("exec", r"(?:\.|->|::)\s*exec\s*\("),
    ("processEvents", r"\bprocessEvents\s*\("),
    ("sleep", r"\b(?:sleep_for|sleep_until|sleep|usleep|nanosleep|clock_nanosleep|msleep)\s*\("),
]
COMPILED = [(name, re.compile(p)) for name, p in PRIMITIVES]
NAMES = [name for name, _ in PRIMITIVES]


sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from source_text import line_number_failures, program_sources, run_check, strip_comments_and_strings  # noqa: E402


def findings_in(text):
    """(line number, primitive, line text) of every blocking call in one
    source text, one per primitive a line holds."""
    found = []
    stripped = strip_comments_and_strings(text)
    raw_lines = text.split("\n")
    for number, line in enumerate(stripped.split("\n"), start=1):
        if line.lstrip().startswith("#"):
            continue
        for name, pattern in COMPILED:
            for _ in pattern.finditer(line):
                found.append((number, name, raw_lines[number - 1].strip()))
    return found


def read_allowed(path):
    """{(file, primitive): count} and the list's own faults."""
    allowed, faults = {}, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, start=1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.split("|")]
            if len(fields) != 4 or not fields[2].isdigit() or fields[1] not in NAMES or not fields[3]:
                faults.append(f"{path}:{number}: not FILE | PRIMITIVE | COUNT | REASON "
                              f"(PRIMITIVE one of {', '.join(NAMES)}): {line}")
                continue
            key = (fields[0], fields[1])
            if key in allowed:
                faults.append(f"{path}:{number}: {fields[0]} {fields[1]} is listed twice")
            allowed[key] = int(fields[2])
    return allowed, faults


def check_tree(root, allowed_path=ALLOWED):
    allowed, failures = read_allowed(allowed_path)
    found = {}
    for relative, text in program_sources(root, PROGRAM_FOLDERS, WAIT_PRIMITIVE):
        for number, what, line in findings_in(text):
            found.setdefault((relative, what), []).append(f"{relative}:{number}: {line}")
    for key, places in sorted(found.items()):
        if len(places) > allowed.get(key, 0):
            failures.append(f"{key[0]}: {len(places)} {key[1]} where the list allows {allowed.get(key, 0)} "
                            "(outside the one wait primitive; a named exception needs its reason in "
                            f"{allowed_path}):")
            failures.extend("    " + place for place in places)
    for key, count in sorted(allowed.items()):
        if count > len(found.get(key, [])):
            failures.append(f"{allowed_path}: {key[0]} {key[1]} is listed {count} times but stands there "
                            f"{len(found.get(key, []))} times: take the entry down")
    return failures


# Each case: a line of source and the primitives it holds.
SELF_TEST = [
    ('auto reply = connection.call(m, QDBus::Block, 5000);', ["QDBus::Block"]),
    ('process.waitForFinished(2000);', ["waitFor"]),
    ('if (!socket.waitForReadyRead(100)) return;', ["waitFor"]),
    ('socket.waitForConnected(2000); p.waitForStarted();', ["waitFor", "waitFor"]),
    ('done = waitpid(pid, &status, 0);', ["waitpid"]),
    ('::waitpid(pid, nullptr, WNOHANG);', ["waitpid"]),
    ('loop.exec();', ["exec"]),
    ('const int r = dialog->exec();', ["exec"]),
    ('QCoreApplication::processEvents();', ["processEvents"]),
    ('std::this_thread::sleep_for(std::chrono::milliseconds(5));', ["sleep"]),
    ('QThread::msleep(5);', ["sleep"]),
    ('::usleep(5000);', ["sleep"]),
    ('while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) != 0) {}', ["sleep"]),
    ('sleep(1);', ["sleep"]),
    ('// loop.exec(); QThread::msleep(5);', []),
    ('ShowMessage("waitpid( processEvents( sleep(");', []),
    ('/* QDBus::Block */ int x = 0;', []),
    ('#include <QEventLoop>', []),
    ('bool Execute(const std::string& line);', []),
    ('script.exec_line(x); WaitForSec(3); SleepSeconds(2);', []),
    ('QProcess::execute(program);', []),
]


def self_test():
    failures = []
    for line, expected in SELF_TEST:
        got = [what for _, what, _ in findings_in(line)]
        if got != expected:
            failures.append(f"{line}: found {got}, expected {expected}")
    failures += line_number_failures(findings_in, "loop.exec();")
    return failures


if __name__ == "__main__":
    sys.exit(run_check(sys.argv, __doc__, self_test, check_tree))
