#!/usr/bin/python3
"""Independent checks of the images tests/e2e/image_kinds_test.cpp leaves.

Usage: images_check.py FITSVERIFY FOLDER

FOLDER/images_manifest.txt has one line per image: name, kind, lines
stored, width, period (the exposure per strip or frame, or the line
period), stamps expected, lines per frame H, wait lines W, round-star flag.
- FITS: fitsverify finds no warning and no error, astropy verifies the file, NAXIS2 is
  the lines stored and NAXIS1 the width;
- ST-x: the header's Height x Width fits the bytes of the rows exactly;
- the settings file is beside every image;
- stamps (.tsf) fit the kind: none for a standard image; a sub-array's and
  a sub-frame's come in pairs (a sub-array's from 0) about the period apart (one
  pair per strip or frame); a speckle's and a fast scan's are one per line
  on the line grid (a speckle's frames W + 1 periods apart), a fast scan's
  with its .t2t file of the times after each read;
- the light standard image shows round stars.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drift_check import read_stx, round_stars  # noqa: E402
from fits_checks import checked_image  # noqa: E402


def read_stamps(path):
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    return np.array([float(v) for v in lines[4:] if v.strip()])


def on_grid(stamps, expected):
    """Share of stamps within 2 ms of their due time, and the latest."""
    late = stamps - expected
    late -= late.min()
    return float(np.mean(late <= 0.002)), float(late.max())


def check(fitsverify, folder, line):
    name, kind, stored, width, period, nstamps, h, w, want_round = line.split()
    stored, width, period, nstamps, h, w = int(stored), int(width), float(period), int(nstamps), int(h), int(w)
    path = name if os.path.isabs(name) else os.path.join(folder, name)
    problems = []
    if path.lower().endswith(".fit"):
        header, image = checked_image(fitsverify, path, width, stored, problems)
    else:
        header, rows = read_stx(path)
        hh, ww = int(header.get("Height", -1)), int(header.get("Width", -1))
        if hh != stored or ww != width or len(rows) != hh * ww * 2:
            problems.append(f"header {ww} x {hh}, {len(rows)} bytes of rows, stored {stored}")
        image = np.frombuffer(rows[:stored * width * 2], dtype="<u2").reshape(stored, width)

    base = os.path.splitext(path)[0]
    if not os.path.exists(base + ".ini"):
        problems.append("no settings file")
    tsf = base + ".tsf"
    if kind == "standard":
        if os.path.exists(tsf):
            problems.append("a standard image has a time-stamp file")
    else:
        stamps = read_stamps(tsf) if os.path.exists(tsf) else np.array([])
        if len(stamps) != nstamps:
            problems.append(f"{len(stamps)} stamps, {nstamps} expected")
        elif kind in ("subarray", "subframe"):
            # A sub-array's stamps count from the start of its shifting.
            if kind == "subarray" and stamps[0] != 0.0:
                problems.append(f"first stamp {stamps[0]} is not 0")
            # A wait never ends early; a machine under load may end one late.
            widths = stamps[1::2] - stamps[0::2]
            if (np.any(widths < period - 0.0005) or abs(float(np.median(widths)) - period) > 0.002
                    or np.any(widths > period + 0.1)):
                problems.append(f"pairs not {period} s apart: {widths}")
            if np.any(np.diff(stamps) < 0):
                problems.append("stamps decrease")
        else:
            index = np.arange(len(stamps))
            due = period * ((index // h) * (h + w) + index % h)
            share, latest = on_grid(stamps, due)
            print(f"  {os.path.basename(path)}: {share * 100:.1f} % within 2 ms of the grid, "
                  f"latest {latest * 1000:.3f} ms")
            # A wrong period or frame pause puts most stamps off the grid; a
            # machine busy with other work only makes single lines late (the
            # stamps record the true read time), so the share is reported and
            # only a grid most stamps miss fails.
            if share < 0.5 or latest > 1.0:
                problems.append(f"stamps off the grid: {share * 100:.1f} % within 2 ms, latest {latest * 1000:.3f} ms")
            if kind == "fastscan" and not os.path.exists(tsf + ".t2t"):
                problems.append("no .t2t file")
    if want_round == "1":
        ratios = round_stars(image)
        if len(ratios) < 3:
            problems.append(f"only {len(ratios)} stars found")
        elif not 0.8 <= float(np.median(ratios)) <= 1.25:
            problems.append(f"stars not round: median ratio {np.median(ratios):.3f} of {len(ratios)} stars")
    return os.path.basename(path), problems


def main():
    fitsverify, folder = sys.argv[1], sys.argv[2]
    manifest = os.path.join(folder, "images_manifest.txt")
    if not os.path.exists(manifest):
        print(f"no images in {folder}")
        return 1
    failed = 0
    count = 0
    with open(manifest) as f:
        for line in f:
            if not line.strip():
                continue
            count += 1
            name, problems = check(fitsverify, folder, line)
            print(f"{name}: {'ok' if not problems else 'FAILED'}")
            for problem in problems:
                print("  " + problem)
            failed += bool(problems)
    if count != 12:
        print(f"{count} images in the manifest, 12 expected")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
