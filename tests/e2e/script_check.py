#!/usr/bin/python3
"""Independent check of the FITS drift scan tests/e2e/script_run_test.cpp
took through a command file.

Usage: script_check.py FITSVERIFY FILE [--round-stars=N] KEY=VALUE ...

fitsverify -e must find no error, astropy must verify the file, and each
header KEY must hold VALUE (numbers compared as numbers, texts stripped).
--round-stars=N: at least N stars whose spread along the scan is within
0.7 to 1.4 times the spread across it (each line's median taken as its
background: the first lines of a scan are exposed less and less).
Prints the problems and exits 1 when there are any.
"""

import os
import sys

import numpy as np

from astropy.io import fits

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fits_checks import fitsverify_problems  # noqa: E402
from drift_check import round_stars  # noqa: E402


def main():
    fitsverify, path = sys.argv[1], sys.argv[2]
    problems = []
    problems += fitsverify_problems(fitsverify, path)
    with fits.open(path) as hdul:
        hdul.verify("exception")
        header = hdul[0].header
        for item in sys.argv[3:]:
            key, want = item.split("=", 1)
            if key == "--round-stars":
                data = hdul[0].data.astype(np.float64)
                data = data - np.median(data, axis=1, keepdims=True) + 1000
                ratios = round_stars(data)
                round_ones = [r for r in ratios if 0.7 <= r <= 1.4]
                if len(round_ones) < int(want):
                    problems.append(f"{len(round_ones)} round stars of {len(ratios)}, expected {want}")
                continue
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
