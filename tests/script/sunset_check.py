"""Holds the sunset calculator's answers against astropy.

Runs the calculator in a fresh folder for places north, south and on the
equator, reads the riseset.txt it leaves and asks astropy (ERFA, no IERS
downloads) where the Sun stands 30 s before and after every reported
instant: the altitude asked for must lie between, falling for the dusk
keys and rising for the dawn keys. At 85 degrees north the June solstice
must be always_bright and the December one always_dark; a bad date must be
refused with a message and a non-zero status.

Usage: sunset_check.py <path of the sunset program> <work folder>
"""
import datetime as dt
import os
import shutil
import subprocess
import sys

from astropy.utils import iers

iers.conf.auto_download = False
iers.conf.auto_max_age = None

import astropy.units as u  # noqa: E402
from astropy.coordinates import AltAz, EarthLocation, get_sun  # noqa: E402
from astropy.time import Time  # noqa: E402

SLACK_S = 30.0

# date, longitude east, latitude north, minutes ahead of UT, altitude
PLACES = [
    ("06/21/24", "11.58", "48.14", "120", "-12"),   # Munich, summer time
    ("12/31/09", "-70.4", "-24.6", "-180", "-18"),  # Atacama
    ("03/20/15", "-78.5", "0.0", "-300", "-6"),     # Quito
    ("09/01/30", "151.2", "-33.9", "600", "-0.833"),  # Sydney
    ("01/15/99", "-149.9", "61.2", "-540", "-12"),  # Anchorage
]


def run(exe, folder, args):
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    proc = subprocess.run([exe, *args], cwd=folder, capture_output=True, text=True)
    return proc


def read_answer(folder):
    values = {}
    with open(os.path.join(folder, "riseset.txt"), encoding="latin-1") as f:
        for line in f.read().splitlines():
            name, _, value = line.partition("=")
            values.setdefault(name.lower(), value)
    return values


def altitude(location, when):
    t = Time(when, scale="utc")
    frame = AltAz(obstime=t, location=location, pressure=0 * u.hPa)
    return get_sun(t).transform_to(frame).alt.deg


def main():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    for n, (date, lon, lat, ahead, alt) in enumerate(PLACES):
        folder = os.path.join(work, "place%d" % n)
        proc = run(exe, folder, [date, lon, lat, ahead, alt, "", ""])
        if proc.returncode != 0:
            failures.append("%s: exit %d %s" % (date, proc.returncode, proc.stderr))
            continue
        values = read_answer(folder)
        loc = EarthLocation(lon=float(lon) * u.deg, lat=float(lat) * u.deg, height=0 * u.m)
        mm, dd, yy = (int(x) for x in date.split("/"))
        year = 2000 + yy if yy < 60 else 1900 + yy
        day0 = dt.datetime(year, mm, dd) - dt.timedelta(minutes=float(ahead))
        for key, offset, falling in (("set_____", 0, True), ("rise____", 0, False),
                                     ("setnext_", 1, True), ("risenext", 1, False)):
            text = values.get(key, "")
            h, m, s = (int(x) for x in text.split(":"))
            when = day0 + dt.timedelta(days=offset, hours=h, minutes=m, seconds=s)
            before = altitude(loc, when - dt.timedelta(seconds=SLACK_S))
            after = altitude(loc, when + dt.timedelta(seconds=SLACK_S))
            limit = float(alt)
            ok = before > limit > after if falling else before < limit < after
            print("%s %s %s=%s  %.4f .. %.4f (limit %s)" % (date, lat, key, text, before, after, alt))
            if not ok:
                failures.append("%s at %s: %s=%s not a crossing of %s (%.4f, %.4f)"
                                % (date, lat, key, text, alt, before, after))

    for date, want in (("06/21/24", "always_bright"), ("12/21/24", "always_dark")):
        folder = os.path.join(work, "polar")
        proc = run(exe, folder, [date, "0", "85", "0", "-12", "", ""])
        values = read_answer(folder) if proc.returncode == 0 else {}
        for key in ("set_____", "rise____", "setnext_", "risenext"):
            if values.get(key) != want:
                failures.append("85N %s: %s=%r, expected %s" % (date, key, values.get(key), want))

    proc = run(exe, os.path.join(work, "bad"), ["; touch x", "1", "2", "3", "4", "", ""])
    if proc.returncode == 0 or "no date" not in proc.stderr:
        failures.append("a bad date was not refused: %d %r" % (proc.returncode, proc.stderr))
    if os.path.exists(os.path.join(work, "bad", "riseset.txt")):
        failures.append("a refused call left riseset.txt")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
