#!/usr/bin/env python3
"""Tables the planner benchmark of several builds, timed in alternating rounds.

    scripts/planner-builds-report.py OUT.md LABEL=ROUND.json[,ROUND.json...] ...
    scripts/planner-builds-report.py OUT.md --record RECORD.json LABEL ...

Each LABEL names a build of `tindral_plan_tuning_benchmarks`; its files are the rounds it ran,
one process each, alternating with the other builds' rounds. A record keeps such rounds in one
file, {"rounds": [{"label", "round", "run"}]}, as the results pages do. Only the shipped tuning
is tabled.
The first build is the reference: every other build's median is given as a ratio to its median,
and the table also gives the medians themselves in milliseconds.
"""

import json
import statistics
import sys
from collections import defaultdict


def shipped_times(runs):
    """Per pattern and size, the real times (ms) of the shipped tuning, one per round."""
    times = defaultdict(list)
    for run in runs:
        for bench in run["benchmarks"]:
            parts = bench["name"].split("/")
            if len(parts) < 4 or parts[1] != "shipped" or bench.get("run_type") == "aggregate":
                continue
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench["time_unit"]]
            times[(parts[2], int(parts[3]))].append(bench["real_time"] * scale)
    return times


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = sys.argv[1]
    builds = []
    if sys.argv[2] == "--record":
        with open(sys.argv[3], encoding="utf-8") as f:
            rounds = json.load(f)["rounds"]
        for label in sys.argv[4:]:
            runs = [r["run"] for r in rounds if r["label"] == label]
            builds.append((label, shipped_times(runs)))
    else:
        for argument in sys.argv[2:]:
            label, files = argument.split("=", 1)
            runs = []
            for path in files.split(","):
                with open(path, encoding="utf-8") as f:
                    runs.append(json.load(f))
            builds.append((label, shipped_times(runs)))
    reference_label, reference = builds[0]
    rounds = min(len(v) for _, t in builds for v in t.values())
    lines = [
        f"Medians of {rounds} rounds per build; ratios to `{reference_label}` (below 1 is faster).",
        "",
        "| ranks | positions | "
        + " | ".join(f"{label} ms" for label, _ in builds)
        + " | "
        + " | ".join(f"{label} ÷ {reference_label}" for label, _ in builds[1:])
        + " |",
        "|---|---:|" + "---:|" * (2 * len(builds) - 1),
    ]
    for key in sorted(reference, key=lambda k: (k[1], k[0])):
        medians = [statistics.median(t[key]) for _, t in builds]
        cells = [f"{m:.1f}" for m in medians] + [f"{m / medians[0]:.2f}" for m in medians[1:]]
        pattern = key[0].replace("__", ", ").replace("_", " ")
        lines.append(f"| {pattern} | {key[1]:,} | " + " | ".join(cells) + " |")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
