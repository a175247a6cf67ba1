#!/usr/bin/python3
"""Line pacing of the drift scans the end-to-end test left (tests/e2e drift_scan:
test-output/e2e_drift/, or the folder given): for each image's time-stamp file
(.tsf), the error of each line's spacing against the line period, and how late
each line came against the grid of the line period from the first line.

Goals on an idle machine: spacing error p99 at most 50 us, no line later than
0.5 ms.

usage: drift_pacing.py [FOLDER]   (default: build/test-output/e2e_drift)
"""

import glob
import os
import sys


def percentile(values, q):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, int(q * (len(ordered) - 1) + 0.5))]


def pacing(stamps, period):
    """Spacing errors and lateness against the grid, in microseconds."""
    spacing = [abs(b - a - period) * 1e6 for a, b in zip(stamps, stamps[1:])]
    late = [(s - stamps[0] - i * period) * 1e6 for i, s in enumerate(stamps)]
    least = min(late) if late else 0.0
    return spacing, [x - least for x in late]


def read_tsf(path):
    """Seconds per line and the stamps of a time-stamp file."""
    with open(path, encoding="latin-1") as f:
        rows = f.read().splitlines()
    period = None
    for row in rows[:4]:
        if row.startswith("Shiftime="):
            period = float(row.split("=", 1)[1].replace(",", "."))
    stamps = [float(v.replace(",", ".")) for v in rows[4:] if v.strip()]
    return period, stamps


def main(argv):
    folder = argv[1] if len(argv) > 1 else os.path.join("build", "test-output", "e2e_drift")
    files = sorted(glob.glob(os.path.join(folder, "**", "*.tsf"), recursive=True))
    if not files:
        print(f"no time-stamp files in {folder}: run the end-to-end drift scans first "
              "(ctest -R e2e_drift_scans)", file=sys.stderr)
        return 1
    for path in files:
        period, stamps = read_tsf(path)
        if period is None or len(stamps) < 3:
            print(f"{os.path.basename(path)}: no line period or too few stamps")
            continue
        spacing, late = pacing(stamps, period)
        over = [i for i, x in enumerate(late) if x > 500]
        print(f"{os.path.basename(path)}: {len(stamps)} lines at {period * 1e3:.3f} ms: spacing error "
              f"p50 {percentile(spacing, 0.5):.1f} us, p90 {percentile(spacing, 0.9):.1f} us, "
              f"p99 {percentile(spacing, 0.99):.1f} us, max {max(spacing):.1f} us; latest line "
              f"{max(late):.1f} us after the grid; {len(over)} lines later than 0.5 ms"
              + (f" (lines {', '.join(str(i + 1) for i in over[:10])})" if over else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
