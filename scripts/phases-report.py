#!/usr/bin/env python3
"""Tables where the tag's time goes at 10^6 random rows, phase by phase, beside its traffic alone.

    scripts/phases-report.py PHASES.json REAL-KEYS.json OUT.md

PHASES.json is the record of a build of the tag that times its phases (reading and copying the
first key's cells, the radix sort of their 8-byte prefixes, the ordering past the first 8 bytes,
the second key, the planning, the moves), {"commit", "rounds", "cases": {"SHAPE/DIRECTION":
[[read, prefixes, tails, second, plan, moves], ...]}} in milliseconds, one list per sort.
REAL-KEYS.json is a run of tindral_real_keys_benchmarks with the traffic alone at 10^6 random
rows. The table gives each phase's median, and the reading and the moves together against the
traffic alone: what the tag's calls cost inside the tag before any ranking or planning of its own.
"""

import json
import statistics
import sys

from figures import read_real_keys

PHASES = ["read", "prefixes", "tails", "second", "plan", "moves"]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        record = json.load(f)
    timed = read_real_keys(sys.argv[2])[0]
    out = [f"# Where the tag's time goes at 10⁶ random rows, the build of {record['commit']} "
           "timing its phases", "",
           "Each sort of `tindral_real_keys_benchmarks` timed by a build of the tag that adds a "
           "clock around each phase and changes nothing else; medians of "
           f"{record['rounds']} sorts per case, milliseconds. The traffic alone is the run "
           f"`{sys.argv[2].split('/')[-1]}`, timed in other processes, so the ratios carry "
           "both runs' spread, and the sum of the phases leaves out what lies between them "
           "(claiming and releasing the tag's arrays, the handler). Made by "
           f"`scripts/phases-report.py` from the record `{sys.argv[1].split('/')[-1]}`.", "",
           "| keys | order | read | prefixes | past 8 bytes | second key | plan | moves | "
           "traffic alone | (read + moves) ÷ traffic | whole ÷ traffic |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for case in sorted(record["cases"]):
        shape, direction = case.split("/")
        sorts = record["cases"][case]
        medians = [statistics.median(s[k] for s in sorts) for k in range(len(PHASES))]
        whole = statistics.median(sum(s) for s in sorts)
        alone = timed.get(("traffic", shape, "random", direction, 1000000))
        cells = " | ".join(f"{m:,.1f}" for m in medians)
        if alone:
            floor = (medians[0] + medians[5]) / alone
            out.append(f"| {shape} | {direction} | {cells} | {alone:,.1f} | {floor:.2f} | "
                       f"{whole / alone:.2f} |")
        else:
            out.append(f"| {shape} | {direction} | {cells} | | | |")
    with open(sys.argv[3], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
