#!/usr/bin/python3
"""Independent check of the images of all cameras that
tests/e2e/multi_camera_test.cpp took.

Usage: multi_camera_check.py FITSVERIFY FILE:WIDTH:ROWS:SERIAL ...

For each camera's FITS image: fitsverify finds no warning and no error, astropy verifies
the file, NAXIS1 is the camera's width and NAXIS2 its rows, the settings
file beside it names the camera's serial number, and the pixels show the
simulated sky: a background above zero and stars standing far above its
noise. The cameras' images differ (each camera has a sky of its own).
Prints the problems and exits 1 when there are any.
"""

import os
import sys

import numpy as np
from astropy.io import fits

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fits_checks import fitsverify_problems  # noqa: E402


def check(fitsverify, item):
    path, width, rows, serial = item.rsplit(":", 3)
    width, rows = int(width), int(rows)
    problems = []
    problems += [f"{path}: {problem}" for problem in fitsverify_problems(fitsverify, path)]
    with fits.open(path) as hdul:
        try:
            hdul.verify("exception")
        except Exception as error:  # noqa: BLE001 - any verify failure is the finding
            problems.append(f"{path}: astropy verify: {error}")
        header = hdul[0].header
        if header.get("NAXIS1") != width or header.get("NAXIS2") != rows:
            problems.append(f"{path}: {header.get('NAXIS1')} x {header.get('NAXIS2')}, expected {width} x {rows}")
        data = np.asarray(hdul[0].data, dtype=float)
    settings = os.path.splitext(path)[0] + ".ini"
    try:
        with open(settings, encoding="latin-1") as f:
            if f"CameraNumber={serial}" not in f.read():
                problems.append(f"{settings}: no CameraNumber={serial}")
    except OSError as error:
        problems.append(f"{settings}: {error}")
    if data.shape == (rows, width):
        median = float(np.median(data))
        sigma = 1.4826 * float(np.median(np.abs(data - median))) + 1.0
        stars = int(np.sum(data > median + 30 * sigma))
        if median <= 0:
            problems.append(f"{path}: background {median}")
        if stars < 3:
            problems.append(f"{path}: only {stars} pixels stand out of the sky (median {median}, sigma {sigma})")
    return problems, data


def main():
    fitsverify = sys.argv[1]
    problems = []
    images = []
    for item in sys.argv[2:]:
        found, data = check(fitsverify, item)
        problems += found
        images.append(data)
    if len(images) >= 2 and images[0].shape == images[1].shape and np.array_equal(images[0], images[1]):
        problems.append("the cameras' images are the same")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
