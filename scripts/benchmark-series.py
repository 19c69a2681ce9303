#!/usr/bin/env python3
"""Writes one data file per sorter, rows then nanoseconds per row, from a run of
tindral_benchmarks (Google Benchmark's JSON) on random keys by one key, for gnuplot.

    scripts/benchmark-series.py RESULTS.json FOLDER
"""

import json
import re
import sys


def main():
    results, folder = sys.argv[1], sys.argv[2]
    series = {}
    for b in json.load(open(results))["benchmarks"]:
        m = re.match(r"(\w+)/random/1key/(\d+)/", b["name"])
        if not m or b.get("run_type", "iteration") != "iteration":
            continue
        sorter, rows = m.group(1), int(m.group(2))
        if rows < 1000:
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        series.setdefault(sorter, {})[rows] = b["real_time"] * scale / rows
    for sorter, points in series.items():
        with open(f"{folder}/{sorter}.dat", "w") as out:
            for rows in sorted(points):
                out.write(f"{rows} {points[rows]:.2f}\n")


if __name__ == "__main__":
    main()
