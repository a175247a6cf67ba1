#!/usr/bin/env python3
"""Runs the guider's closed-loop test, then checks its guide test images with
fitsverify and astropy: valid FITS, the image size, a readable DATE-OBS."""
import glob
import os
import shutil
import subprocess
import sys

from astropy.io import fits
from astropy.time import Time


def main():
    exe, folder = sys.argv[1], sys.argv[2]
    subprocess.run([exe, "--gtest_filter=GuiderSim.GuidingHoldsThePointingFarBetterThanTracking"], check=True,
                   stdout=subprocess.DEVNULL)
    files = sorted(glob.glob(os.path.join(folder, "*_GI_LF_*_G.fit")))
    if len(files) < 4:
        sys.exit("expected guide test images in %s, found %d" % (folder, len(files)))
    fitsverify = shutil.which("fitsverify")
    for path in files:
        if fitsverify:
            result = subprocess.run([fitsverify, path], capture_output=True, text=True)
            if result.returncode != 0 or " 0 warning(s) and 0 error(s)" not in result.stdout:
                sys.exit("fitsverify: %s: %s" % (path, result.stdout + result.stderr))
        with fits.open(path) as hdul:
            header, data = hdul[0].header, hdul[0].data
            if data.shape != (header["NAXIS2"], header["NAXIS1"]):
                sys.exit("%s: data %s against header %sx%s" % (path, data.shape, header["NAXIS1"], header["NAXIS2"]))
            Time(header["DATE-OBS"], format="isot", scale="utc")
            if data.max() <= 0:
                sys.exit("%s: empty image" % path)
    print("%d guide images valid" % len(files))


if __name__ == "__main__":
    main()
