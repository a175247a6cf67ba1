#!/usr/bin/python3
"""Independent checks of the FITS files the C++ tests leave behind.

Usage: fits_check.py FITSVERIFY FOLDER

For every FOLDER/*.fit: fitsverify reports no warning and no error; astropy's
verify('exception') passes; astropy reads back exactly the program values
stored beside the file in <name>.pixels (little-endian 16-bit); DATE-OBS
parses as an ISO time in astropy's Time.
"""

import glob
import os
import subprocess
import sys

import numpy as np
from astropy.io import fits
from astropy.time import Time


def check_file(fitsverify, path):
    problems = []
    run = subprocess.run([fitsverify, path], capture_output=True, text=True,
                         timeout=60)
    if run.returncode != 0 or " 0 warning(s) and 0 error(s)" not in run.stdout:
        problems.append("fitsverify:\n" + run.stdout + run.stderr)

    with fits.open(path) as hdul:
        try:
            hdul.verify("exception")
        except Exception as error:  # astropy raises VerifyError and friends
            problems.append(f"astropy verify: {error}")
        header = hdul[0].header
        data = hdul[0].data
        expected = np.fromfile(os.path.splitext(path)[0] + ".pixels", dtype="<u2")
        expected = expected.reshape(header["NAXIS2"], header["NAXIS1"])
        if data is None or data.shape != expected.shape:
            problems.append(f"pixel shape {None if data is None else data.shape}")
        elif not np.array_equal(data.astype(np.int64), expected.astype(np.int64)):
            problems.append("pixel values differ")
        try:
            Time(header["DATE-OBS"], format="isot", scale="utc")
        except Exception as error:
            problems.append(f"DATE-OBS {header.get('DATE-OBS')!r}: {error}")
    return problems


def main():
    fitsverify, folder = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(os.path.join(folder, "*.fit")))
    if not files:
        print(f"no FITS files in {folder}")
        return 1
    failed = 0
    for path in files:
        problems = check_file(fitsverify, path)
        print(f"{os.path.basename(path)}: {'ok' if not problems else 'FAILED'}")
        for problem in problems:
            print("  " + problem)
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
