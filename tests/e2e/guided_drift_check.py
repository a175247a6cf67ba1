#!/usr/bin/python3
"""The guided drift scan end to end: star shapes with and without guiding.

Usage: guided_drift_check.py FITSVERIFY TEST_PROGRAM FOLDER

Runs the test program (tests/e2e/guided_drift_test.cpp), which leaves
unguided*.fit and guided*.fit in FOLDER, checks both with fitsverify, then
measures every well-exposed star's second moments along the scan (rows) and
across it (columns) the way tests/app/guided_drift_check.py does: the guided
scan's median elongation sqrt(M_along / M_across) lies between 0.8 and 1.25,
the unguided one's is at least 1.5.
"""
import glob
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from guided_drift_check import elongations  # noqa: E402
from fits_checks import fitsverify_problems  # noqa: E402


def one_file(folder, prefix):
    found = sorted(glob.glob(os.path.join(folder, prefix + "*.fit")))
    if len(found) != 1:
        print("expected one %s*.fit in %s, found %s" % (prefix, folder, found))
        return None
    return found[0]


def main():
    fitsverify, program, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    subprocess.run([program], check=True)
    ok = True
    results = {}
    for prefix in ("unguided", "guided"):
        path = one_file(folder, prefix)
        if path is None:
            return 1
        for problem in fitsverify_problems(fitsverify, path):
            print(os.path.basename(path), "fails", problem)
            ok = False
        results[prefix] = elongations(path)
        values = results[prefix]
        print("%s: %d stars, median elongation %.3f" % (os.path.basename(path), len(values),
                                                         np.median(values) if values else 0))
    unguided, guided = results["unguided"], results["guided"]
    if len(unguided) < 5 or len(guided) < 5:
        print("too few stars")
        return 1
    if not 0.8 <= np.median(guided) <= 1.25:
        print("guided stars not round")
        ok = False
    if np.median(unguided) < 1.5:
        print("unguided stars not smeared: the rate error does not show")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
