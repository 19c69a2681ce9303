#!/usr/bin/env python3
"""Prints, as a Markdown table, the ratio of the tag's median time to the baseline's for each
benchmark of tindral_real_keys_benchmarks runs made with --tag=VARIANT --baseline=SHIPPED: below
1, the variant was faster. One row per run file, named by the file's stem.

    scripts/baseline-ratios.py RUN.json [RUN.json ...]
"""

import json
import os
import statistics
import sys
from collections import defaultdict


# Labels of runs made before the yardsticks were named for what they are.
OLD_LABELS = {"floor": "read_once_moved", "main": "baseline"}

def ratios(path):
    with open(path) as f:
        data = json.load(f)
    times = defaultdict(list)
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        sorter, shape, arrangement, direction, rows = b["run_name"].split("/")[:5]
        sorter = OLD_LABELS.get(sorter, sorter)
        times[(sorter, f"{shape} {arrangement} {direction} {int(rows):,}")].append(b["real_time"])
    cases = sorted({case for _, case in times})
    return {case: statistics.median(times[("tag", case)]) /
            statistics.median(times[("baseline", case)])
            for case in cases if ("tag", case) in times and ("baseline", case) in times}


def main():
    runs = {os.path.splitext(os.path.basename(p))[0]: ratios(p) for p in sys.argv[1:]}
    cases = sorted({case for r in runs.values() for case in r})
    print("| run | " + " | ".join(cases) + " |")
    print("|---|" + "---:|" * len(cases))
    for name, r in runs.items():
        print(f"| {name} | " + " | ".join(f"{r[c]:.2f}" if c in r else "" for c in cases) + " |")


if __name__ == "__main__":
    main()
