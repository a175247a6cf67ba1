"""Checks every end-to-end check runs on a FITS file the program wrote."""

import subprocess

from astropy.io import fits


def fitsverify_problems(fitsverify, path):
    """fitsverify's verdict on one file: no problem, or its whole report."""
    run = subprocess.run([fitsverify, path], capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or " 0 warning(s) and 0 error(s)" not in run.stdout:
        return ["fitsverify:\n" + run.stdout + run.stderr]
    return []


def checked_image(fitsverify, path, width, stored, problems):
    """fitsverify, astropy's verify and the image size (NAXIS1 x NAXIS2 =
    width x lines stored); adds what fails to `problems` and returns the
    primary header and pixels."""
    problems += fitsverify_problems(fitsverify, path)
    with fits.open(path) as hdul:
        try:
            hdul.verify("exception")
        except Exception as error:  # noqa: BLE001 - any verify failure is the finding
            problems.append(f"astropy verify: {error}")
        header = hdul[0].header
        if header.get("NAXIS2") != stored or header.get("NAXIS1") != width:
            problems.append(f"NAXIS {header.get('NAXIS1')} x {header.get('NAXIS2')}, stored {stored}")
        return header, hdul[0].data
