#!/usr/bin/python3
"""Measures qvhost.augment's calibration tables again, from this tree's build:

    PYTHONPATH=build/python /usr/bin/python3 docs/augment-calibration.py [RATE ...] [--jobs N]

Each rate's table (mono and stereo) is written to python/qvhost/augment/tables/rate-RATE.npz;
rebuild afterwards so build/python holds it too. Without rates, every shipped rate.
"""

import argparse
import os
import sys
import time

import numpy as np

from qvhost.augment import _calibration

SHIPPED_RATES = (8000, 16000, 22050, 24000, 44100, 48000)
SOURCE_TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python",
                             "qvhost", "augment", "tables")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rates", nargs="*", type=int, default=list(SHIPPED_RATES))
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    os.makedirs(SOURCE_TABLES, exist_ok=True)
    for rate in args.rates:
        started = time.time()
        tables = {}
        for name, channels in (("mono", 1), ("stereo", 2)):
            def progress(done, total, name=name):
                print(f"\r{rate} Hz {name}: {done}/{total}", end="", file=sys.stderr, flush=True)
            tables[name] = _calibration.measure_table(rate, channels, args.jobs,
                                                      progress=progress).astype(np.float32)
        path = os.path.join(SOURCE_TABLES, f"rate-{rate}.npz")
        np.savez_compressed(path, **tables, columns=np.array(_calibration.COLUMNS))
        print(f"\r{rate} Hz: {path} in {time.time() - started:.0f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
