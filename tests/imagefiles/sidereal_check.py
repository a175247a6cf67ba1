"""Compares the header object's sidereal time and precession with ERFA.

Greenwich mean sidereal time against the IAU 1982 model (eraGmst82, the
dates taken as UT1) and precession against the IAU 1976 model (eraPrec76
between two epochs, eraPmat76 from J2000), for 100 random dates from 1900
to 2100. Every difference must stay below 0.01 arc second.

Usage: sidereal_check.py <path of the sidereal_values program>
"""
import random
import subprocess
import sys

import erfa
import numpy as np

LIMIT_ARCSEC = 0.01
CASES = 100


def precess_erfa(jd0, jd1, ra, dec):
    zeta, z, theta = erfa.prec76(jd0, 0.0, jd1, 0.0)
    r = erfa.rz(-zeta, erfa.ir())
    r = erfa.ry(theta, r)
    r = erfa.rz(-z, r)
    return r


def radec_after(matrix, ra, dec):
    v = matrix @ erfa.s2c(np.radians(ra), np.radians(dec))
    return v


def separation_arcsec(v, ra, dec):
    w = erfa.s2c(np.radians(ra), np.radians(dec))
    return np.degrees(erfa.sepp(v, w)) * 3600.0


def main():
    rng = random.Random(20090426)
    cases = []
    for _ in range(CASES):
        jd0 = rng.uniform(2415020.5, 2488070.5)
        jd1 = rng.uniform(2415020.5, 2488070.5)
        ra = rng.uniform(0.0, 360.0)
        dec = rng.uniform(-89.0, 89.0)
        cases.append((jd0, jd1, ra, dec))
    text = "".join("%.9f %.9f %.12f %.12f\n" % c for c in cases)
    out = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True, check=True)
    rows = [list(map(float, line.split())) for line in out.stdout.splitlines()]
    if len(rows) != CASES:
        print("expected %d result lines, got %d" % (CASES, len(rows)))
        return 1

    worst = {"gmst": 0.0, "epochs": 0.0, "j2000": 0.0}
    failures = 0
    for (jd0, jd1, ra, dec), (gmst, ra01, dec01, raj, decj) in zip(cases, rows):
        # Split the Julian day so ERFA keeps its full precision.
        ref = np.degrees(erfa.gmst82(2400000.5, jd1 - 2400000.5))
        d_gmst = abs(((gmst - ref) + 180.0) % 360.0 - 180.0) * 3600.0
        d_epochs = separation_arcsec(radec_after(precess_erfa(jd0, jd1, ra, dec), ra, dec),
                                     ra01, dec01)
        d_j2000 = separation_arcsec(radec_after(erfa.pmat76(jd1, 0.0), ra, dec), raj, decj)
        for name, d in (("gmst", d_gmst), ("epochs", d_epochs), ("j2000", d_j2000)):
            worst[name] = max(worst[name], d)
            if not d < LIMIT_ARCSEC:
                failures += 1
                print("%s differs by %.6f arcsec at jd0=%.6f jd1=%.6f ra=%.6f dec=%.6f"
                      % (name, d, jd0, jd1, ra, dec))
    print("largest differences (arcsec): gmst %.2e, precession between epochs %.2e, "
          "from J2000 %.2e" % (worst["gmst"], worst["epochs"], worst["j2000"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
