#!/usr/bin/python3
"""Independent check of the FITS drift scan tests/e2e/script_run_test.cpp
took through a command file.

Usage: script_check.py FITSVERIFY FILE KEY=VALUE ...

fitsverify -e must find no error, astropy must verify the file, and each
header KEY must hold VALUE (numbers compared as numbers, texts stripped).
Prints the problems and exits 1 when there are any.
"""

import subprocess
import sys

from astropy.io import fits


def main():
    fitsverify, path = sys.argv[1], sys.argv[2]
    problems = []
    run = subprocess.run([fitsverify, "-e", path], capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or " and 0 error(s)" not in run.stdout:
        problems.append("fitsverify:\n" + run.stdout + run.stderr)
    with fits.open(path) as hdul:
        hdul.verify("exception")
        header = hdul[0].header
        for item in sys.argv[3:]:
            key, want = item.split("=", 1)
            have = header.get(key)
            try:
                same = abs(float(have) - float(want)) < 1e-6
            except (TypeError, ValueError):
                same = str(have).strip() == want
            if not same:
                problems.append(f"{key}: {have!r}, expected {want!r}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
