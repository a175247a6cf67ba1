#!/usr/bin/python3
"""Independent check of the FITS drift scan tests/e2e/script_run_test.cpp
took through a command file.

Usage: script_check.py FITSVERIFY FILE KEY=VALUE ...

fitsverify must find no warning and no error, astropy must verify the file, and each
header KEY must hold VALUE (numbers compared as numbers, texts stripped).
Prints the problems and exits 1 when there are any.
"""

import os
import sys

from astropy.io import fits

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fits_checks import fitsverify_problems  # noqa: E402


def main():
    fitsverify, path = sys.argv[1], sys.argv[2]
    problems = []
    problems += fitsverify_problems(fitsverify, path)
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
