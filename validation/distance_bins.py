"""Bias by distance bin from the residual files that `standard_set.py --out DIR` keeps.

.venv/bin/python validation/distance_bins.py validation/results/NAME
"""

import pathlib
import sys

import numpy as np

BINS_KM = ((5, 10), (10, 30), (30, 60), (60, 100), (100, 150.5))
SHOWN = ("PGA", "0.05", "0.1", "0.2", "0.5", "1")


def main(directory):
    files = sorted(pathlib.Path(directory).glob("M*.csv"))
    header = files[0].read_text().splitlines()[0].lstrip("# ").split(",")
    data = np.vstack([np.loadtxt(f, delimiter=",", ndmin=2) for f in files])
    columns = [header.index(label) for label in SHOWN]
    print("Rrup bin (km) | stations | " + " | ".join(SHOWN))
    for low, high in BINS_KM:
        rows = data[(data[:, 0] >= low) & (data[:, 0] < high)]
        print(
            f"{low:g}-{high:.0f} | {len(rows)} | " + " | ".join(f"{rows[:, c].mean():+.2f}" for c in columns)
        )


if __name__ == "__main__":
    main(sys.argv[1])
