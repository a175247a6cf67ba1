#!/usr/bin/env python3
"""Runs the guider's calibration on the simulated camera, then fits the five
logged test pulses and star motions by numpy least squares without a constant
term and compares with the plate constants the guider logged."""
import re
import subprocess
import sys

import numpy as np


def main():
    exe, log_path = sys.argv[1], sys.argv[2]
    subprocess.run([exe, "--gtest_filter=GuiderSim.CalibrationRecoversTheMountResponse"], check=True,
                   stdout=subprocess.DEVNULL)
    text = open(log_path, encoding="latin-1").read()
    number = r"(-?\d+\.\d+)"
    rows = re.findall(r"Puls x: *%s Puls y: *%s Reaktion x: *%s Reaktion y: *%s" % ((number,) * 4), text)
    if len(rows) != 5:
        sys.exit("expected five test pulses in the log, found %d" % len(rows))
    data = np.array(rows, dtype=float)
    pulses, motion = data[:, 0:2], data[:, 2:4]
    (a, d), (b, e) = np.linalg.lstsq(pulses, motion, rcond=None)[0]
    m = re.search(r"Calibrated: Plate Constants A,B,C,D,E,F: *\r?\n *%s %s %s *\r?\n *%s %s %s" % ((number,) * 6),
                  text)
    if not m:
        sys.exit("no plate constants in the log")
    logged = [float(v) for v in m.groups()]
    ours = [a, b, 0.0, d, e, 0.0]
    # The log rounds motions and constants to 3 decimals.
    for name, got, want in zip("ABCDEF", logged, ours):
        if abs(got - want) > 0.01 + 1e-4 * abs(want):
            sys.exit("%s: logged %.4f, numpy %.4f" % (name, got, want))
    print("plate constants agree:", ", ".join("%s=%.3f" % (n, v) for n, v in zip("ABCDEF", logged)))


if __name__ == "__main__":
    main()
