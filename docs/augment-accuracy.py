#!/usr/bin/python3
"""How close qvhost.augment's labels come to exact measures of the settings they label:

    PYTHONPATH=build/python /usr/bin/python3 docs/augment-accuracy.py [--draws 1000] [--rate 16000]

Draws settings over wide ranges, measures each drawn setting's impulse response as `qvhost ir`
does (decay times of the reverberation alone, Dry Out 0; clarity and direct-to-reverberant
ratio of the whole response), and prints the distribution of the labels' errors.
"""

import argparse

import numpy as np

import qvhost
from qvhost import _native
from qvhost.augment import Reverb

RANGES = dict(t30=(0.2, 8.0), t30_scale="log", drr_db=(1.0, 15.0), brightness=(2, 25),
              diffusion=(30, 80))


def exact_measures(labels, rate, channels, jobs):
    """Per label: (decay measures of the wet path alone, clarity measures of the whole)."""
    keys = list(_native.BatchRenderer(qvhost.DEFAULT_EFFECT).slider_keys)
    rows = np.array([[label["settings"][k] for k in keys] for label in labels])
    wet = rows.copy()
    wet[:, keys.index("dry-out")] = 0.0
    wet[:, keys.index("wet-out")] = 100.0
    measure = lambda r: _native.measure_responses(qvhost.DEFAULT_EFFECT, keys,
                                                  np.ascontiguousarray(r), float(rate),
                                                  channels, jobs)
    return measure(wet), measure(rows), list(_native.measure_columns())


def errors(labels, rate, channels, jobs):
    """{label name: errors}, decay times in %, levels in dB."""
    wet, whole, columns = exact_measures(labels, rate, channels, jobs)
    out = {}
    for name in ("t30_s", "edt_s"):
        truth = wet[:, columns.index(name)]
        out[name] = 100.0 * (np.array([l[name] for l in labels]) / truth - 1.0)
    for hz in (125, 250, 500, 1000, 2000, 4000, 8000):
        truth = wet[:, columns.index(f"t30_{hz}_s")]
        label = np.array([np.nan if l["t30_bands_s"][hz] is None else l["t30_bands_s"][hz]
                          for l in labels])
        out[f"t30_{hz}_s"] = 100.0 * (label / truth - 1.0)
    for name in ("c50_db", "c80_db", "drr_db"):
        truth = whole[:, columns.index(name)]
        out[name] = np.array([l[name] for l in labels], float) - truth
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--draws", type=int, default=1000)
    parser.add_argument("--rate", type=int, default=16000)
    parser.add_argument("--channels", type=int, default=2)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, default=34)
    args = parser.parse_args()
    aug = Reverb(seed=args.seed, **RANGES)
    clip = np.zeros((args.draws, args.channels, 16), np.float32)
    _, labels = aug(clip, args.rate)
    print(f"{args.draws} draws at {args.rate} Hz, {args.channels} channel(s), {RANGES}")
    print("| label | unit | median |error| | 95th percentile | largest |error| | within 5 % / 1 dB | n/a |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for name, err in errors(labels, args.rate, args.channels, args.jobs).items():
        unit = "dB" if name.endswith("_db") else "%"
        limit = 1.0 if unit == "dB" else 5.0
        ok = err[np.isfinite(err)]
        a = np.abs(ok)
        print(f"| {name} | {unit} | {np.median(a):.2f} | {np.percentile(a, 95):.2f} | "
              f"{a.max():.2f} | {np.mean(a <= limit) * 100:.1f} % | {len(err) - len(ok)} |")


if __name__ == "__main__":
    main()
