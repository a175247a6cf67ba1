"""Holds our Julian days against astropy (ERFA) for 200 random dates.

Usage: julian_day_check.py PATH_TO_julian_day_dump

For each date from 1582-10-15 (the first Gregorian day) to 2999-12-31, with
a random time of day in hundredths of a second, it checks:
  - TimeUtility::JulianDay and TCalcTimeDate::JulianDay of the calendar values
    against astropy's Julian day of the same instant;
  - TimeUtility::SecondsSince2005 against astropy's days since 2005-01-01 0h;
  - both inverse conversions (TimeUtility::CalendarOfJulianDay,
    TCalcTimeDate::JulianDayToRecord) and TimeUtility::CalendarOfSeconds, by
    turning the calendar values they give back into a Julian day with astropy.
A handful of fixed dates (century leap rules, month ends) join the random ones.
"""

import datetime
import random
import subprocess
import sys
from decimal import Decimal

try:
    from astropy.time import Time
except ImportError:
    print("astropy is missing: install python3-astropy (make test does)")
    sys.exit(1)

TOLERANCE_DAYS = Decimal("2e-9")  # about 0.2 ms; a wrong rule is off by hours or days
TOLERANCE_SECONDS = Decimal("2e-4")
JD_2005 = Decimal("2453371.5")

FIXED = [
    (1582, 10, 15, 0, 0, 0, 0),
    (1600, 2, 29, 12, 0, 0, 0),
    (1700, 2, 28, 23, 59, 59, 99),
    (1700, 3, 1, 0, 0, 0, 0),
    (1900, 2, 28, 6, 30, 0, 0),
    (1900, 3, 1, 6, 30, 0, 0),
    (2000, 2, 29, 18, 0, 0, 50),
    (2004, 12, 31, 23, 59, 59, 0),
    (2009, 3, 31, 21, 30, 5, 12),
    (2100, 2, 28, 0, 0, 0, 0),
    (2100, 3, 1, 0, 0, 0, 0),
    (2400, 2, 29, 0, 0, 0, 1),
]


def random_dates(count, seed=20090426):
    rng = random.Random(seed)
    first = datetime.date(1582, 10, 15).toordinal()
    last = datetime.date(2999, 12, 31).toordinal()
    dates = []
    for _ in range(count):
        d = datetime.date.fromordinal(rng.randint(first, last))
        dates.append((d.year, d.month, d.day, rng.randint(0, 23), rng.randint(0, 59),
                      rng.randint(0, 59), rng.randint(0, 99)))
    return dates


def jd_of_midnight(y, m, d):
    t = Time(f"{y:04d}-{m:02d}-{d:02d}T00:00:00", format="isot", scale="tt")
    return Decimal(t.jd1) + Decimal(t.jd2)


def jd_of(y, m, d, h, mi, s):
    return jd_of_midnight(y, m, d) + (Decimal(h) * 3600 + Decimal(mi) * 60 + Decimal(s)) / 86400


def main():
    dump = sys.argv[1]
    cases = FIXED + random_dates(200)
    requests = []
    expected = []
    for (y, m, d, h, mi, s, hh) in cases:
        seconds = f"{s}.{hh:02d}"
        jd = jd_of(y, m, d, h, mi, Decimal(seconds))
        expected.append(((y, m, d, h, mi, seconds), jd))
        requests.append(f"date {y} {m} {d} {h} {mi} {seconds}")
        requests.append(f"cal {jd:.10f}")
        requests.append(f"secs {(jd - JD_2005) * 86400:.6f}")
    run = subprocess.run([dump], input="\n".join(requests) + "\n", capture_output=True,
                         text=True, check=True)
    lines = iter(run.stdout.splitlines())

    failures = []

    def check(what, case, got, want, tolerance):
        if abs(got - want) > tolerance:
            failures.append(f"{what} of {case}: ours {got}, astropy {want}")

    for case, jd in expected:
        _, jd_utility, jd_calc, secs = next(lines).split()
        check("TimeUtility::JulianDay", case, Decimal(jd_utility), jd, TOLERANCE_DAYS)
        check("TCalcTimeDate::JulianDay", case, Decimal(jd_calc), jd, TOLERANCE_DAYS)
        check("TimeUtility::SecondsSince2005", case, Decimal(secs), (jd - JD_2005) * 86400,
              TOLERANCE_SECONDS)
        for what in ("TimeUtility::CalendarOfJulianDay", "TCalcTimeDate::JulianDayToRecord",
                     "TimeUtility::CalendarOfSeconds"):
            fields = next(lines).split()[1:]
            try:
                y, m, d, h, mi = (int(v) for v in fields[:5])
                back = jd_of(y, m, d, h, mi, Decimal(fields[5]))
            except ValueError:
                failures.append(f"{what} of {case}: no valid date: {' '.join(fields)}")
                continue
            check(what, case, back, jd, TOLERANCE_DAYS)

    checks = len(expected) * 6
    for f in failures:
        print(f)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
