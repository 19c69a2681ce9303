#!/usr/bin/env python3
"""Turns the records of runs into the dated figures page and the README's table of headline
figures, so that no figure that a run produces is typed by hand.

Reads:
  --tests DIR      GoogleTest XML of the test programs (scripts/collect-figures.sh writes it):
                   test counts, and the failure points that the sweeps record as properties
  --fuzz DIR       libFuzzer's final statistics, one TARGET.log per fuzz target
  --real-keys FILE a run of tindral_real_keys_benchmarks (Google Benchmark's JSON)
  --end-to-end FILE a run of scripts/end-to-end.py (its JSON record)
Writes bench/results/DATE-figures.md (or --out), without host names or paths, and replaces the
README's table between its figures markers (--readme, README.md by default; --no-readme to
leave it).

    scripts/figures.py --tests build-figures/tests --fuzz build-figures/fuzz \\
        --real-keys bench/results/2026-12-24-real-keys-40cf5e5.json
"""

import argparse
import datetime
import glob
import json
import os
import re
import statistics
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from collections import defaultdict

BEGIN = "<!-- figures: written by scripts/figures.py from {page}; edit the page's runs, not this -->"
BEGIN_PATTERN = re.compile(r"<!-- figures: written by scripts/figures.py.*?-->")
END = "<!-- end of figures -->"

# The shapes the README's headline table shows, by the name the benchmark gives them.
HEADLINE_SHAPES = ["five_letters", "dates", "emails", "names", "codes", "long_paths",
                   "department_then_email"]


# Labels of runs made before the yardsticks were named for what they are.
OLD_LABELS = {"floor": "read_once_moved", "main": "baseline"}

def read_tests(folder):
    """Test counts per program and the sweeps' recorded failure points."""
    programs = {}
    host_points = 0
    allocation_points = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.xml"))):
        root = ElementTree.parse(path).getroot()
        name = os.path.splitext(os.path.basename(path))[0]
        run = skipped = failed = 0
        for case in root.iter("testcase"):
            if case.get("status") == "notrun":
                continue
            if case.find("skipped") is not None or case.get("result") == "skipped":
                skipped += 1
            elif case.find("failure") is not None:
                failed += 1
            else:
                run += 1
            for prop in case.iter("property"):
                key, value = prop.get("name"), prop.get("value")
                if key == "HostFailurePoints":
                    host_points += int(value)
                elif key.startswith("AllocationPoints "):
                    allocation_points[key[len("AllocationPoints "):]] = int(value)
        programs[name] = (run, skipped, failed)
    return programs, host_points, allocation_points


def read_fuzz(folder):
    """Executions and seconds per fuzz target, from libFuzzer's -print_final_stats lines."""
    runs = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.log"))):
        target = os.path.splitext(os.path.basename(path))[0]
        text = open(path, errors="replace").read()
        executions = re.search(r"stat::number_of_executed_units:\s*(\d+)", text)
        seconds = re.search(r"Done \d+ runs in (\d+) second", text)
        crashed = "==ERROR" in text or "deadly signal" in text
        if executions:
            runs[target] = (int(executions.group(1)), int(seconds.group(1)) if seconds else None,
                            crashed)
    return runs


def read_real_keys(path):
    """Median milliseconds per (sorter, shape, arrangement, direction, rows)."""
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = defaultdict(list)
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        sorter, shape, arrangement, direction, rows = b["run_name"].split("/")[:5]
        sorter = OLD_LABELS.get(sorter, sorter)
        times[(sorter, shape, arrangement, direction, int(rows))].append(
            b["real_time"] * scale[b["time_unit"]])
    rounds = min(len(v) for v in times.values())
    return {k: statistics.median(v) for k, v in times.items()}, rounds, data["context"]["date"][:10]


def commit():
    try:
        return subprocess.check_output(["git", "rev-parse", "--short", "HEAD"], text=True).strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def yardstick(medians):
    """The traffic alone where the run has it (no sort through the server can take less), else
    the read-once sort; and its name in the tables."""
    if any(k[0] == "traffic" for k in medians):
        return "traffic", "its traffic alone"
    return "read_once_moved", "the read-once sort"


def headline_rows(medians, rows=1000000):
    lines = []
    label, _ = yardstick(medians)
    for shape in HEADLINE_SHAPES:
        key = lambda sorter: (sorter, shape, "random", "asc", rows)
        if key("tag") not in medians or key(label) not in medians:
            continue
        tag, bound = medians[key("tag")], medians[key(label)]
        sqlite = medians.get(key("sqlite"))
        duckdb = medians.get(key("duckdb_1thread"))
        lines.append((shape.replace("_", " "), tag, bound, tag / bound,
                      sqlite / tag if sqlite else None, duckdb / tag if duckdb else None))
    return lines


def read_end_to_end(path):
    """Medians of seconds and peak KiB per (rows, keys, program) of an end-to-end record."""
    with open(path) as f:
        data = json.load(f)
    seconds, peaks, sizes = defaultdict(list), defaultdict(list), {}
    for run in data["runs"]:
        key = (run["rows"], run["keys"], run["program"])
        seconds[key].append(run["seconds"])
        peaks[key].append(run["peak_kib"])
        sizes[run["rows"]] = run["bytes"]
    return ({k: statistics.median(v) for k, v in seconds.items()},
            {k: statistics.median(v) for k, v in peaks.items()}, sizes, data["rounds"])


def end_to_end_rows(end_to_end):
    """(rows, keys, cfxhost s, DuckDB on one thread ÷ cfxhost, cfxhost peak ÷ file)."""
    if not end_to_end:
        return []
    seconds, peaks, sizes, _ = end_to_end
    lines = []
    for rows, keys, program in sorted(seconds):
        if program != "cfxhost":
            continue
        own = seconds[(rows, keys, program)]
        duckdb = seconds.get((rows, keys, "duckdb, one thread"))
        lines.append((rows, keys, own, duckdb / own if duckdb else None,
                      peaks[(rows, keys, program)] * 1024 / sizes[rows]))
    return lines


def number(value):
    return f"{value:,}"


def write_page(args, programs, host_points, allocation_points, fuzz, medians, rounds, run_date,
               end_to_end):
    today = datetime.date.today().isoformat()
    out = []
    out.append(f"# Figures of {today}, at {commit()}\n")
    out.append("Written by `scripts/figures.py` from the records of the runs below; the README's "
               "table of headline figures is filled from this page.\n")
    out.append("## Tests\n")
    out.append("`scripts/collect-figures.sh`: each test program of the default build, its "
               "GoogleTest XML.\n")
    out.append("| program | passed | skipped | failed |")
    out.append("|---|---:|---:|---:|")
    total = [0, 0, 0]
    for name, (run, skipped, failed) in programs.items():
        out.append(f"| {name} | {run} | {skipped} | {failed} |")
        total = [total[0] + run, total[1] + skipped, total[2] + failed]
    out.append(f"| all | {total[0]} | {total[1]} | {total[2]} |\n")
    out.append(f"Host fault sweep: {number(host_points)} failure points, every host operation of "
               "each sort raising in turn (`FaultSweep.EveryHostOperationRaisingInTurn`).\n")
    out.append("Allocation sweep, failure points per case (`tindral_memory_tests`):\n")
    out.append("| case | points |")
    out.append("|---|---:|")
    for case, points in allocation_points.items():
        out.append(f"| {case} | {points} |")
    out.append(f"| all | {sum(allocation_points.values())} |\n")
    if fuzz:
        out.append("## Fuzzing\n")
        out.append("libFuzzer with ASan and UBSan (the fuzz preset), each target from its seed "
                   "corpus.\n")
        out.append("| target | executions | seconds | crash or mismatch |")
        out.append("|---|---:|---:|---|")
        for target, (executions, seconds, crashed) in fuzz.items():
            out.append(f"| {target} | {number(executions)} | {seconds or ''} | "
                       f"{'yes' if crashed else 'none'} |")
        out.append("")
    if medians:
        out.append("## Sorting at 10⁶ rows\n")
        label, name = yardstick(medians)
        what = ("the tag's own server calls made again with nothing between them"
                if label == "traffic" else
                "each key cell read once, then the rows moved along the sorted order")
        out.append(f"`{os.path.basename(args.real_keys)}` (run of {run_date}, median of {rounds} "
                   "interleaved rounds): random order, ascending, milliseconds per sort; "
                   f"{name} is {what}; SQLite is `ORDER BY ... COLLATE NOCASE` in memory, "
                   "DuckDB the same on one thread, on the table already loaded.\n")
        out.append(f"| keys | tag ms | {label} ms | tag ÷ {label} | SQLite ÷ tag | "
                   "DuckDB on one thread ÷ tag |")
        out.append("|---|---:|---:|---:|---:|---:|")
        for shape, tag, bound, ratio, sqlite, duckdb in headline_rows(medians):
            out.append(f"| {shape} | {tag:,.0f} | {bound:,.0f} | {ratio:.2f} | "
                       f"{'' if sqlite is None else f'{sqlite:.2f}'} | "
                       f"{'' if duckdb is None else f'{duckdb:.2f}'} |")
        out.append("")
    if end_to_end:
        out.append("## cfxhost end to end on CSV\n")
        out.append(f"`{os.path.basename(args.end_to_end)}` (median of {end_to_end[3]} rounds): "
                   "cfxhost reading, sorting with the tag and writing a staff list of five "
                   "columns, against DuckDB on one thread reading, ordering and writing the "
                   "same file.\n")
        out.append("| rows | keys | cfxhost s | DuckDB on one thread ÷ cfxhost | peak ÷ file |")
        out.append("|---:|---|---:|---:|---:|")
        for rows, keys, own, duckdb, peak in end_to_end_rows(end_to_end):
            out.append(f"| {number(rows)} | {keys} | {own:.2f} | "
                       f"{'' if duckdb is None else f'{duckdb:.2f}'} | {peak:.2f} |")
        out.append("")
    return "\n".join(out)


def readme_table(page_path, programs, host_points, allocation_points, fuzz, medians,
                 end_to_end):
    lines = [BEGIN.format(page=page_path), "", "| figure | value |", "|---|---|"]
    passed = sum(p[0] for p in programs.values())
    skipped = sum(p[1] for p in programs.values())
    if programs:
        lines.append(f"| GoogleTest cases of the default build | {passed} passed, {skipped} skipped |")
    if host_points:
        lines.append(f"| host fault sweep | {number(host_points)} failure points, each "
                     "returning the server's own exception with every row whole |")
    if allocation_points:
        lines.append(f"| allocation sweep | {sum(allocation_points.values())} failure points, "
                     "each with the unexpected-error message and no block left unreleased |")
    for target, (executions, seconds, crashed) in fuzz.items():
        lines.append(f"| `{target}`, {seconds} s | {number(executions)} executions, "
                     f"{'a crash or mismatch' if crashed else 'no crash, no mismatch'} |")
    _, name = yardstick(medians)
    for shape, tag, _, ratio, sqlite, duckdb in headline_rows(medians):
        if shape in ("five letters", "emails", "department then email"):
            text = f"{tag:,.0f} ms, {ratio:.2f} × {name}"
            if sqlite is not None:
                text += f", SQLite {sqlite:.2f} × as long"
            if duckdb is not None:
                text += f", DuckDB on one thread {duckdb:.2f} × as long"
            lines.append(f"| 10⁶ rows of {shape}, random order | {text} |")
    for rows, keys, own, duckdb, peak in end_to_end_rows(end_to_end):
        if rows == 1000000:
            text = f"{own:.2f} s, peak memory {peak:.2f} × the file's size"
            if duckdb is not None:
                text += f", DuckDB on one thread {duckdb:.2f} × as long"
            lines.append(f"| cfxhost on a CSV file of 10⁶ rows, {keys} | {text} |")
    lines += ["", END]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tests", help="folder of GoogleTest XML files")
    parser.add_argument("--fuzz", help="folder of libFuzzer logs, TARGET.log")
    parser.add_argument("--real-keys", help="a tindral_real_keys_benchmarks JSON")
    parser.add_argument("--end-to-end", help="a scripts/end-to-end.py JSON record")
    parser.add_argument("--out", help="the figures page (default bench/results/DATE-figures.md)")
    parser.add_argument("--readme", default="README.md")
    parser.add_argument("--no-readme", action="store_true")
    args = parser.parse_args()

    programs, host_points, allocation_points = ({}, 0, {})
    if args.tests:
        programs, host_points, allocation_points = read_tests(args.tests)
    fuzz = read_fuzz(args.fuzz) if args.fuzz else {}
    medians, rounds, run_date = ({}, 0, "")
    if args.real_keys:
        medians, rounds, run_date = read_real_keys(args.real_keys)
    end_to_end = read_end_to_end(args.end_to_end) if args.end_to_end else None

    out = args.out or f"bench/results/{datetime.date.today().isoformat()}-figures.md"
    with open(out, "w") as f:
        f.write(write_page(args, programs, host_points, allocation_points, fuzz, medians, rounds,
                           run_date, end_to_end))
    print(f"figures in {out}")
    if args.no_readme:
        return
    readme = open(args.readme).read()
    begin = BEGIN_PATTERN.search(readme)
    end = readme.find(END)
    if begin is None or end < begin.start():
        sys.exit(f"{args.readme} has no figures markers")
    table = readme_table(out, programs, host_points, allocation_points, fuzz, medians,
                         end_to_end)
    with open(args.readme, "w") as f:
        f.write(readme[:begin.start()] + table + readme[end + len(END):])
    print(f"table in {args.readme}")


if __name__ == "__main__":
    main()
