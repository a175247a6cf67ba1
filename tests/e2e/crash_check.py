#!/usr/bin/python3
"""Independent check of a FITS drift scan the program was killed during.

Usage: crash_check.py FITSVERIFY IMAGE MIN_LINES JOURNAL

- fitsverify finds no warning and no error and astropy verifies the file;
- NAXIS2 is at least MIN_LINES (the lines the header counted before the
  kill) and the data holds NAXIS2 rows of NAXIS1 pixels;
- the stamp journal holds at least one stamp per row, each on its own line,
  strictly increasing.
Prints what is wrong and exits 1, or exits 0.
"""

import os
import sys
import warnings

from astropy.io import fits

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fits_checks import fitsverify_problems  # noqa: E402


def main():
    fitsverify, image, min_lines, journal = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    problems = []
    problems += fitsverify_problems(fitsverify, image)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with fits.open(image) as hdul:
            hdul.verify("exception")
            header = hdul[0].header
            rows = header["NAXIS2"]
            if rows < min_lines:
                problems.append(f"NAXIS2 {rows} < {min_lines} lines counted before the kill")
            if hdul[0].data.shape != (rows, header["NAXIS1"]):
                problems.append(f"data shape {hdul[0].data.shape}")
    # Each record names the line it stamps: "<line> <stamp>", lines 0, 1, ...
    stamps = []
    with open(journal, encoding="latin-1") as f:
        text = f.read()
        # A last record without its line end was cut by the kill: no record.
        records = text.splitlines() if text.endswith("\n") else text.splitlines()[:-1]
        for record in records:
            if "=" in record or not record.strip():
                continue
            line, stamp = record.split()
            if int(line) != len(stamps):
                problems.append(f"record of line {line} where line {len(stamps)} belongs")
            stamps.append(float(stamp))
    if len(stamps) < rows:
        problems.append(f"{len(stamps)} stamps in the journal for {rows} rows")
    if any(b <= a for a, b in zip(stamps, stamps[1:])):
        problems.append("stamps not strictly increasing")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
