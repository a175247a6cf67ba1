"""Reads the settings print-out back from its PDF.

Runs the print test of the settings window, converts the PDF it left with
pdftotext and finds every line of settings_print.txt in the PDF's text, in
order; the print-out must span more than one page.
"""
import subprocess
import sys
import unicodedata

program, pdftotext, out = sys.argv[1:4]
run = subprocess.run(
    [program, "--gtest_filter=SettingsWindow.PrintsEveryLineOfTheSettingsOnAsManyPagesAsTheyNeed"],
    capture_output=True, text=True)
if run.returncode != 0:
    sys.exit("the print test failed:\n" + run.stdout + run.stderr)

pdf = subprocess.run([pdftotext, "-raw", out + "/settings_print.pdf", "-"],
                     capture_output=True, check=True).stdout.decode("utf-8")
pages = pdf.count("\f")
if pages < 2:
    sys.exit(f"the settings were printed on {pages} page(s); expected more than one")

# One text line per printed line; a typeface's ligatures read as letters.
printed = [unicodedata.normalize("NFKC", line).strip() for line in pdf.replace("\f", "\n").splitlines()]
printed = [line for line in printed if line]
with open(out + "/settings_print.txt", encoding="latin-1") as f:
    expected = [line.strip() for line in f.read().splitlines() if line.strip()]

position = 0
for line in expected:
    try:
        position = printed.index(line, position) + 1
    except ValueError:
        sys.exit(f"line not found in the PDF after printed line {position}: {line!r}")
print(f"{len(expected)} lines found on {pages} pages")
