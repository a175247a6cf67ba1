#!/usr/bin/env python3
"""Holds the focus window's natural cubic spline against scipy: runs the
test that writes spline_values.json, then for every example profile
scipy.interpolate.CubicSpline(bc_type='natural') must give the same
coefficients, the same sampled sums the same centroid and second moment, and
scipy.optimize.brentq the same half-maximum crossings (within the
bisection's tolerance) wherever both sides of the peak cross."""
import json
import subprocess
import sys

import numpy as np
from scipy.interpolate import CubicSpline
from scipy.optimize import brentq

BACKGROUND = 80.0
REL = 1e-9
CROSSING_TOL = 0.0005


def close(ours, theirs, scale):
    return abs(ours - theirs) <= REL * max(1.0, abs(scale))


def sampled(cs, n, step):
    """The sums the window takes: t = 0, step, ... while t < h - 1e-7 in each subinterval."""
    ts = [k * step for k in range(int(round(1 / step)) + 1) if k * step < 1 - 1e-7]
    xs = np.array([i + t for i in range(n) for t in ts])
    return xs, cs(xs)


def check(example):
    name = example["name"]
    y = np.array(example["y"], dtype=float)
    n = len(y) - 1
    x = np.arange(n + 1, dtype=float)
    cs = CubicSpline(x, y, bc_type="natural")
    d, c, b, a = cs.c
    problems = []
    if example["C"][-1] != 0:
        problems.append("C(N) is %r, not 0" % example["C"][-1])
    for label, ours, theirs in (("A", example["A"], a), ("B", example["B"], b), ("C", example["C"][:n], c),
                                ("D", example["D"], d)):
        scale = max(1.0, float(np.max(np.abs(theirs))))
        for i, (o, t) in enumerate(zip(ours, theirs)):
            if not close(o, t, scale):
                problems.append("%s(%d): ours %.15g, scipy %.15g" % (label, i, o, t))

    xs, s = sampled(cs, n, 0.01)
    centroid = float(np.sum(s * xs) / np.sum(s))
    if not close(example["centroid"], centroid, centroid):
        problems.append("centroid: ours %.15g, scipy %.15g" % (example["centroid"], centroid))
    xs, s = sampled(cs, n, 0.1)
    moment = float(np.sum(s * (xs - centroid) ** 2) / np.sum(s))
    if not close(example["moment"], moment, moment):
        problems.append("moment: ours %.15g, scipy %.15g" % (example["moment"], moment))

    level = BACKGROUND + (float(np.max(y)) - BACKGROUND) * 0.5
    peak = float(np.argmax(y))
    f = lambda v: float(cs(v)) - level
    sides = []
    for lo, hi in ((0.0, peak), (peak, float(n))):
        fa, fb = f(lo), f(hi)
        sides.append(lo < hi and not (fa < 0 and fb < 0) and not (fa > 0 and fb > 0))
    checked = 0
    if all(sides):
        for key, (lo, hi) in (("left", (0.0, peak)), ("right", (peak, float(n)))):
            root = brentq(f, lo, hi, xtol=1e-12)
            roots = [r for r in cs.solve(level, extrapolate=False) if lo <= r <= hi] or [root]
            if min(abs(example[key] - r) for r in roots) >= CROSSING_TOL:
                problems.append("%s crossing: ours %.6f, brentq %.6f" % (key, example[key], root))
            checked += 1
        if abs(example["fwhm"] - (example["right"] - example["left"])) > 1e-12:
            problems.append("fwhm is not right - left")
    return name, problems, checked


def main():
    exe, path = sys.argv[1], sys.argv[2]
    subprocess.run([exe, "--gtest_filter=SplineValues.*"], check=True, stdout=subprocess.DEVNULL)
    examples = json.load(open(path))
    if len(examples) < 8:
        sys.exit("expected at least 8 examples, found %d" % len(examples))
    failed = False
    crossings = 0
    for example in examples:
        name, problems, checked = check(example)
        crossings += checked
        for p in problems:
            print("%s: %s" % (name, p))
            failed = True
    if crossings < 10:
        sys.exit("too few examples cross half maximum on both sides (%d crossings)" % crossings)
    if failed:
        sys.exit(1)
    print("%d examples agree with scipy (%d crossings checked)" % (len(examples), crossings))


if __name__ == "__main__":
    main()
