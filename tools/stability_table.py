#!/usr/bin/python3
"""Folds the CSV of stability_map into Markdown tables for docs/kernel.md: one table of Decay
(rows) against Brightness (columns) per group of Diffusion values, each cell the class the tail
took at every Reverb Time and sample rate measured (d decays, h holds, g grows), or the
classes found, in that order, where they differ; a capital letter where the network holds Decay
or Diffusion to its loop limits (a CSV with the `limited` column). Neighbouring Decay rows that
agree share one.

    stability_table.py MAP.csv [MAP.csv ...]
"""
import csv
import sys
from collections import defaultdict


def main(paths):
    classes = defaultdict(set)
    times, rates = set(), set()
    for path in paths:
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                key = (int(row["diffusion"]), int(row["decay"]), int(row["brightness"]))
                kind = row["class"][0]
                classes[key].add(kind.upper() if row.get("limited") == "1" else kind)
                times.add(int(row["reverb_ms"]))
                rates.add(int(row["rate"]))
    diffusions = sorted({k[0] for k in classes})
    groups = [[d for d in diffusions if d < 100], [d for d in diffusions if d == 100]]
    print(f"Reverb Time {', '.join(map(str, sorted(times)))} ms at "
          f"{' and '.join(str(r) for r in sorted(rates))} Hz.\n")
    for group in [g for g in groups if g]:
        decays = sorted({k[1] for k in classes if k[0] in group})
        brights = sorted({k[2] for k in classes if k[0] in group})
        print(f"Diffusion {', '.join(map(str, group))}: Decay down, Brightness across\n")
        print("| Decay | " + " | ".join(map(str, brights)) + " |")
        print("|---:|" + ":-:|" * len(brights))
        rows = []  # [first decay, last decay, cells]; equal neighbours share a row
        for decay in decays:
            cells = []
            for b in brights:
                found = set()
                for d in group:
                    found |= classes.get((d, decay, b), set())
                cells.append("".join(c for c in "dDhHgG" if c in found) or " ")
            if rows and rows[-1][2] == cells:
                rows[-1][1] = decay
            else:
                rows.append([decay, decay, cells])
        for first, last, cells in rows:
            span = str(first) if first == last else f"{first}-{last}"
            print(f"| {span} | " + " | ".join(cells) + " |")
        print()


if __name__ == "__main__":
    main(sys.argv[1:])
