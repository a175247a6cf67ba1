#!/usr/bin/python3
"""Checks the files the header tools saved.

Usage: fits_header_editor_check.py FITSVERIFY FOLDER

FOLDER/viewer_save.fit (and FOLDER/editor_save.fit when present) pass
fitsverify and astropy's verify, hold the pixel data of FOLDER/source.fit;
viewer_save.fit is one 2880-byte block longer than the source; the
editor's DATE-OBS lies 3600 s before the source's.
"""

import os
import subprocess
import sys

import numpy as np
from astropy.io import fits
from astropy.time import Time


def verify(fitsverify, path):
    problems = []
    run = subprocess.run([fitsverify, path], capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or " 0 warning(s) and 0 error(s)" not in run.stdout:
        problems.append("fitsverify:\n" + run.stdout + run.stderr)
    with fits.open(path) as hdul:
        try:
            hdul.verify("exception")
        except Exception as error:
            problems.append(f"astropy verify: {error}")
    return problems


def main():
    fitsverify, folder = sys.argv[1], sys.argv[2]
    source = os.path.join(folder, "source.fit")
    problems = []
    with fits.open(source) as s:
        pixels = s[0].data.astype(np.int64)
        date_obs = Time(s[0].header["DATE-OBS"])
    for name in ("viewer_save.fit", "editor_save.fit"):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            if name == "viewer_save.fit":
                problems.append(f"{name} missing")
            continue
        problems += [f"{name}: {p}" for p in verify(fitsverify, path)]
        with fits.open(path) as f:
            if not np.array_equal(f[0].data.astype(np.int64), pixels):
                problems.append(f"{name}: pixel data differ from source.fit")
            if name == "editor_save.fit":
                shift = (Time(f[0].header["DATE-OBS"]) - date_obs).sec
                if abs(shift + 3600) > 0.01:
                    problems.append(f"{name}: DATE-OBS moved by {shift} s, not -3600 s")
    if os.path.getsize(os.path.join(folder, "viewer_save.fit")) != os.path.getsize(source) + 2880:
        problems.append("viewer_save.fit is not one block longer than source.fit")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
