"""Star shapes of the guided and the unguided drift scan.

Usage: guided_drift_check.py FITSVERIFY TEST_PROGRAM FOLDER

Runs the test program (which leaves unguided.fit and guided.fit in FOLDER),
checks both files with fitsverify, then measures every well-exposed star's
second moments along the scan (rows) and across it (columns): the guided
scan's median elongation sqrt(M_along / M_across) lies between 0.8 and 1.25,
the unguided one's is at least 1.5.
"""
import subprocess
import sys

import numpy as np
from astropy.io import fits


def elongations(path):
    """sqrt(M_along / M_across) of every isolated, unsaturated star."""
    data = fits.getdata(path).astype(float)
    background = np.median(data)
    noise = 1.4826 * np.median(np.abs(data - background))
    threshold = background + max(30 * noise, 300)
    half = 4
    found = []
    rows, cols = data.shape
    candidates = np.argwhere(data > threshold)
    for y, x in candidates:
        if y < half or x < half or y >= rows - half or x >= cols - half:
            continue
        box = data[y - half:y + half + 1, x - half:x + half + 1]
        if data[y, x] < box.max() or box.max() >= 60000:
            continue
        border = np.concatenate([box[0], box[-1], box[1:-1, 0], box[1:-1, -1]])
        local = np.median(border)
        w = box - local
        w[w < 3 * noise] = 0
        total = w.sum()
        if total <= 0:
            continue
        yy, xx = np.mgrid[-half:half + 1, -half:half + 1]
        cy = (w * yy).sum() / total
        cx = (w * xx).sum() / total
        myy = (w * (yy - cy) ** 2).sum() / total
        mxx = (w * (xx - cx) ** 2).sum() / total
        if mxx > 0:
            found.append(float(np.sqrt(myy / mxx)))
    return found


def main():
    fitsverify, program, folder = sys.argv[1], sys.argv[2], sys.argv[3].rstrip("/") + "/"
    subprocess.run([program], check=True)
    ok = True
    for name in ("unguided.fit", "guided.fit"):
        result = subprocess.run([fitsverify, folder + name], capture_output=True, text=True, timeout=60)
        if result.returncode != 0 or " 0 warning(s) and 0 error(s)" not in result.stdout:
            print(name, "fails fitsverify:", result.stdout, result.stderr)
            ok = False
    unguided = elongations(folder + "unguided.fit")
    guided = elongations(folder + "guided.fit")
    print("unguided: %d stars, median elongation %.3f" % (len(unguided), np.median(unguided) if unguided else 0))
    print("guided:   %d stars, median elongation %.3f" % (len(guided), np.median(guided) if guided else 0))
    if len(unguided) < 5 or len(guided) < 5:
        print("too few stars")
        ok = False
    elif not (0.8 <= np.median(guided) <= 1.25 and np.median(unguided) >= 1.5):
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
