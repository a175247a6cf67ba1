#!/usr/bin/python3
"""Independent checks of the drift scans tests/e2e/drift_scan_test.cpp leaves.

Usage: drift_check.py FITSVERIFY FOLDER

For every FOLDER/drift_manifest_*.txt (one line: image, lines stored, width,
seconds per line, Julian day of the first stored line, seconds the header's
start stands before it, round-star flag, stamps in the store):
- FITS: fitsverify finds no warning and no error, astropy verifies the file, NAXIS2 is
  the lines stored and NAXIS1 the width, DATE-OBS + the shift is the first
  stored line's moment (within 25 ms: the start text is taken after that
  line's read-out, in hundredths);
- ST-x: the header's Height and Width, and the file holds exactly the rows;
- the ISO file (.tsf.txt) has one time per stored line, the first one the
  first stored line's moment (within 2 ms);
- the time-stamp file (.tsf) has one stamp per stored line, strictly
  increasing, and each stamp tells its own line: beside the manifest,
  FOLDER/drift_truth_*.txt holds the instant every line of the scan left the
  chip (the simulation's record, seconds from the stamps' origin); each stamp
  lies after the previous stored line's shift and at or before its own, and
  its own shift follows it by no more than the read's latency could be
  stretched by a loaded machine (0.5 s). How close the stamps come to the
  line grid depends on the machine's load: it is reported, not judged;
- where asked, the stars are round: the median ratio of the spread along
  the scan to the spread across it is between 0.8 and 1.25. The scan with
  the program's default telescope on the default simulation
  (TheDefaultScanGivesRoundStars) must be among them.
"""

import glob
import os
import sys

import numpy as np
from astropy.time import Time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fits_checks import checked_image  # noqa: E402


def read_stx(path):
    with open(path, "rb") as f:
        raw = f.read()
    header = {}
    for item in raw[:2048].split(b"\n\r"):
        if b"=" in item:
            key, value = item.split(b"=", 1)
            header[key.strip().decode("latin-1")] = value.strip().decode("latin-1")
    return header, raw[2048:]


def round_stars(image):
    img = image.astype(np.float64)
    bg = np.median(img)
    noise = 1.4826 * np.median(np.abs(img - bg)) or 1.0
    ratios = []
    h, w = img.shape
    for y in range(8, h - 8):
        row = img[y]
        for x in np.nonzero(row[8:w - 8] > bg + 30 * noise)[0] + 8:
            box = img[y - 3:y + 4, x - 3:x + 4]
            if img[y, x] < box.max() or img[y, x] > 60000:
                continue
            win = img[y - 6:y + 7, x - 6:x + 7] - bg
            win = np.clip(win, 0, None)
            total = win.sum()
            ys, xs = np.mgrid[-6:7, -6:7]
            cy, cx = (win * ys).sum() / total, (win * xs).sum() / total
            sy = np.sqrt((win * (ys - cy) ** 2).sum() / total)
            sx = np.sqrt((win * (xs - cx) ** 2).sum() / total)
            if sx > 0.5:
                ratios.append(sy / sx)
    return ratios


# The read's latency (stamp to shift) on an idle machine is a fraction of a
# millisecond; a loaded one may stretch it, never to half a second.
MAX_LATENCY = 0.5


def stamp_truth_problems(stamps, truth):
    """Each stamp is taken when its line is due and just before the line is
    read: its own line is the first shift at or after it, the stored lines
    are consecutive shifts, and no shift lies between a stamp and its own."""
    problems = []
    k = np.searchsorted(truth, stamps, side="left")
    if np.any(k >= len(truth)):
        problems.append(f"{int(np.sum(k >= len(truth)))} stamps after the scan's last shift")
        return problems
    if len(k) > 1 and not np.all(np.diff(k) == 1):
        bad = int(np.argmax(np.diff(k) != 1))
        problems.append(f"stamps {bad} and {bad + 1} do not tell consecutive lines "
                        f"(shifts {k[bad]} and {k[bad + 1]})")
    latency = truth[k] - stamps
    print(f"  stamps: each line's shift {np.median(latency) * 1e3:.3f} ms (median), "
          f"{latency.max() * 1e3:.3f} ms (latest) after its stamp")
    if latency.max() > MAX_LATENCY:
        problems.append(f"a line left the chip {latency.max():.3f} s after its stamp")
    return problems


def check(fitsverify, folder, line, test_name):
    fields = line.split()
    if len(fields) == 8:
        fields.append("1")
    name, stored, width, spl, jd, shift, want_round, stamps_in_store, on_grid = fields
    stored, width, spl, shift = int(stored), int(width), float(spl), float(shift)
    path = name if os.path.isabs(name) else os.path.join(folder, name)
    problems = []
    if path.lower().endswith(".fit"):
        header, image = checked_image(fitsverify, path, width, stored, problems)
        start = Time(header["DATE-OBS"], format="isot", scale="utc")
        first = Time(float(jd), format="jd", scale="utc")
        gap = (first - start).sec - shift
        if abs(gap) > 0.025:
            problems.append(f"DATE-OBS {header['DATE-OBS']} is {gap:.4f} s off the first line")
    else:
        header, rows = read_stx(path)
        if int(header.get("Height", -1)) != stored or int(header.get("Width", -1)) != width:
            problems.append(f"header {header.get('Width')} x {header.get('Height')}, stored {stored}")
        if len(rows) != stored * width * 2:
            problems.append(f"{len(rows)} bytes of rows for {stored} lines")
        image = np.frombuffer(rows[:stored * width * 2], dtype="<u2").reshape(stored, width)

    tsf = os.path.splitext(path)[0] + ".tsf"
    with open(tsf, encoding="latin-1") as f:
        values = [float(v) for v in f.read().splitlines()[4:] if v.strip()]
    stamps = np.array(values)
    if len(stamps) != stored:
        problems.append(f"{len(stamps)} stamps for {stored} lines")
    steps = np.diff(stamps)
    if len(steps) and not np.all(steps > 0):
        problems.append("stamps not strictly increasing")
    if len(stamps):
        # How punctually the lines came on the grid of the line period is the
        # machine's (a busy one delays wake-ups): reported only.
        late = stamps - spl * np.arange(len(stamps))
        late -= late.min()
        print(f"  stamps: {np.mean(late <= 0.001) * 100:.1f} % within 1 ms of the grid, "
              f"latest {late.max() * 1000:.3f} ms")
        truth_file = os.path.join(folder, "drift_truth_" + test_name + ".txt")
        if not os.path.exists(truth_file):
            problems.append(f"no record of the lines' true instants ({truth_file})")
        else:
            with open(truth_file) as f:
                truth = np.array([float(v) for v in f.read().split()])
            problems.extend(stamp_truth_problems(stamps, truth))

    # The ISO file gives the moment of every stored line: the first one is
    # the first stored line's (not the run's start before the ramp).
    with open(tsf + ".txt", encoding="latin-1") as f:
        moments = [v.strip() for v in f.read().splitlines() if v.strip()]
    if len(moments) != stored:
        problems.append(f"{len(moments)} ISO times for {stored} lines")
    if moments:
        off = (Time(moments[0], format="isot", scale="utc") - Time(float(jd), format="jd", scale="utc")).sec
        if abs(off) > 0.002:
            problems.append(f"ISO time {moments[0]} of the first line is {off:.4f} s off its moment")

    if want_round == "1":
        ratios = round_stars(image)
        if len(ratios) < 3:
            problems.append(f"only {len(ratios)} stars found")
        elif not 0.8 <= float(np.median(ratios)) <= 1.25:
            problems.append(f"stars not round: median ratio {np.median(ratios):.3f} of {len(ratios)} stars")
    return os.path.basename(path), problems


def main():
    fitsverify, folder = sys.argv[1], sys.argv[2]
    manifests = sorted(glob.glob(os.path.join(folder, "drift_manifest_*.txt")))
    if not manifests:
        print(f"no drift scans in {folder}")
        return 1
    failed = 0
    default_scan = os.path.join(folder, "drift_manifest_TheDefaultScanGivesRoundStars.txt")
    if not os.path.exists(default_scan):
        print(f"the default scan left no manifest ({default_scan})")
        failed += 1
    for manifest in manifests:
        with open(manifest) as f:
            for line in f:
                if not line.strip():
                    continue
                test = os.path.basename(manifest)[len("drift_manifest_"):-len(".txt")]
                name, problems = check(fitsverify, folder, line, test)
                print(f"{name}: {'ok' if not problems else 'FAILED'}")
                for problem in problems:
                    print("  " + problem)
                failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
