#!/usr/bin/env python3
"""Turns a run of tindral_real_keys_benchmarks (Google Benchmark's JSON, with repetitions) into
the tables of the results page: the median of each benchmark's rounds, and the ratios of those
medians, per key shape. With a chart file, also draws the tag's time per row against rows, one
line per shape (gnuplot).

    scripts/real-keys-report.py RESULTS.json [TABLES.md] [CHART.svg]
    scripts/real-keys-report.py --scrub RESULTS.json

--scrub rewrites the JSON without the machine's host name and the program's path.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
from collections import defaultdict

TWO_KEYS = {"department_then_email", "region_then_path"}


# Labels of runs made before the yardsticks were named for what they are.
OLD_LABELS = {"floor": "read_once_moved", "main": "baseline"}

def load(path):
    with open(path) as f:
        data = json.load(f)
    times = defaultdict(list)
    counters = defaultdict(lambda: defaultdict(list))
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        parts = b["run_name"].split("/")
        sorter, shape, arrangement, direction, rows = parts[:5]
        sorter = OLD_LABELS.get(sorter, sorter)
        key = (sorter, shape, arrangement, direction, int(rows))
        times[key].append(b["real_time"] * scale[b["time_unit"]])
        for name in ("peak_MiB", "reads/row", "writes/row", "faults/row"):
            if name in b:
                counters[key][name].append(b[name])
    medians = {k: statistics.median(v) for k, v in times.items()}
    peaks = {k: max(v["peak_MiB"]) for k, v in counters.items() if "peak_MiB" in v}
    traffic = {
        k: (max(v["reads/row"]), max(v["writes/row"]))
        for k, v in counters.items()
        if "reads/row" in v
    }
    # Page faults per row, in the runs that count them: the median of the rounds.
    faults = {k: statistics.median(v["faults/row"]) for k, v in counters.items()
              if "faults/row" in v}
    rounds = min(len(v) for v in times.values())
    return data.get("context", {}), medians, peaks, (traffic, faults), rounds


def rows_text(rows):
    """10⁶ for a power of ten, else the number with its thousands marked."""
    if str(rows).strip("0") != "1":
        return f"{rows:,}"
    return "10" + str(len(str(rows)) - 1).translate(str.maketrans("0123456789", "⁰¹²³⁴⁵⁶⁷⁸⁹"))


# The benchmark's shapes in its own order; any other shape follows them.
SHAPE_ORDER = ["five_letters", "dates", "date_times", "emails", "codes", "names", "cities",
               "words_20_40", "long_paths", "department_then_email", "region_then_path", "urls",
               "free_text", "numbers", "prices", "accented_names", "random_case_words",
               "yes_no_empty", "sparse_emails"]
# Queries of this many rows or more have the tables of large queries (the benchmark also sorts
# them in order and reversed).
LARGE_ROWS = 100000


def shapes_in(medians):
    seen = {shape for (_, shape, *_rest) in medians}
    return [s for s in SHAPE_ORDER if s in seen] + sorted(seen - set(SHAPE_ORDER))


def ms(value):
    if value is None:
        return "–"
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def us(value):
    return "–" if value is None else ms(value * 1000.0)


def ratio(a, b):
    return "–" if a is None or b is None else f"{a / b:.2f}"


def direction_label(shape, direction):
    if shape in TWO_KEYS:
        return "asc, asc" if direction == "asc" else "desc, asc"
    return direction


def report(path):
    context, medians, peaks, counts, rounds = load(path)
    get = medians.get
    large = max(k[4] for k in medians)
    if large < LARGE_ROWS:
        large = None  # no large queries in this run
    shapes = shapes_in(medians)
    have_baseline = any(k[0] == "baseline" for k in medians)
    out = []
    date = context.get("date", "")[:10]
    out.append(f"Run of {date}: the median of {rounds} interleaved rounds per benchmark, "
               "ratios of those medians.")
    out.append("")
    if large is not None:
        out += large_tables(medians, peaks, counts, shapes, large, have_baseline)
    sizes = sorted({k[4] for k in medians if k[4] < LARGE_ROWS})
    out += small_table(medians, shapes, sizes, have_baseline)
    return "\n".join(out), medians, shapes, sizes


def faults_text(faults, k):
    """The tag's page faults per row and its traffic alone's, as `tag / traffic`."""
    tag, alone = faults.get(k), faults.get(("traffic",) + k[1:])
    if tag is None or alone is None:
        return "–"
    return f"{tag:.3f} / {alone:.3f}"


def large_tables(medians, peaks, counts, shapes, large, have_baseline):
    out = []
    # A run may time only some arrangements: a table without a cell is left out.
    arrangements = {k[2] for k in medians if k[0] == "tag" and k[4] == large}
    if "random" in arrangements:
        out += random_table(medians, peaks, counts, shapes, large, have_baseline)
        out += peers_table(medians, shapes, large)
    if arrangements - {"random"}:
        out += ordered_table(medians, counts, shapes, large, have_baseline)
    return out


def random_cells(medians, shapes, large):
    """(shape, direction, the tag's key) of every random-row cell the run timed, in order."""
    for shape in shapes:
        for direction in ("asc", "desc"):
            k = ("tag", shape, "random", direction, large)
            if k in medians:
                yield shape, direction, k


def random_table(medians, peaks, counts, shapes, large, have_baseline):
    traffic, faults = counts
    have_faults = bool(faults)
    get = medians.get
    out = []
    out.append(f"{rows_text(large)} rows in random order, milliseconds per sort; "
               "peak extra heap of one sort (the baseline's in brackets):")
    out.append("")
    header = ("| keys | order | tag | traffic alone | tag ÷ traffic | read once, moved | tag ÷ read once | SQLite |"
              " SQLite ÷ tag |")
    rule = "|---|---|---:|---:|---:|---:|---:|---:|---:|"
    if have_baseline:
        header += " baseline | baseline ÷ tag |"
        rule += "---:|---:|"
    header += " peak MiB | reads / writes per row |"
    rule += "---:|---|"
    if have_faults:
        header += " page faults per row, tag / traffic |"
        rule += "---|"
    out += [header, rule]
    worst_read_once, worst_sqlite, worst_traffic = [], [], []
    for shape, direction, k in random_cells(medians, shapes, large):
        tag = get(k)
        read_once = get(("read_once_moved",) + k[1:])
        alone = get(("traffic",) + k[1:])
        sqlite = get(("sqlite",) + k[1:])
        baseline = get(("baseline",) + k[1:])
        if alone:
            worst_traffic.append((tag / alone, shape, direction))
        if read_once:
            worst_read_once.append((tag / read_once, shape, direction))
        if sqlite:
            worst_sqlite.append((sqlite / tag, shape, direction))
        row = (f"| {shape} | {direction_label(shape, direction)} | {ms(tag)} | {ms(alone)} | "
               f"{ratio(tag, alone)} | {ms(read_once)} | {ratio(tag, read_once)} | {ms(sqlite)} | "
               f"{ratio(sqlite, tag)} |")
        if have_baseline:
            row += f" {ms(baseline)} | {ratio(baseline, tag)} |"
        peak = peaks.get(k)
        baseline_peak = peaks.get(("baseline",) + k[1:])
        peak_text = "–" if peak is None else f"{peak:.1f}"
        if baseline_peak is not None:
            peak_text += f" ({baseline_peak:.1f})"
        reads, writes = traffic.get(k, (0, 0))
        row += f" {peak_text} | {reads:.2f} / {writes:.2f} |"
        if have_faults:
            row += f" {faults_text(faults, k)} |"
        out.append(row)
    out.append("")
    if worst_traffic:
        r, shape, direction = max(worst_traffic)
        out.append(f"Largest tag ÷ traffic alone: {r:.2f} ({shape}, {direction}).")
    if worst_read_once:
        r, shape, direction = max(worst_read_once)
        out.append(f"Largest tag ÷ read-once sort: {r:.2f} ({shape}, {direction}).")
    if worst_sqlite:
        r, shape, direction = min(worst_sqlite)
        out.append(f"Smallest SQLite ÷ tag: {r:.2f} ({shape}, {direction}).")
    out.append("")
    return out


def peers_table(medians, shapes, large):
    """The traffic in row order and DuckDB beside the tag, where the run has them."""
    get = medians.get
    have = {k[0] for k in medians if k[2] == "random" and k[4] == large}
    if not have & {"traffic_row_order", "duckdb_1thread", "duckdb_all_threads"}:
        return []
    out = [f"{rows_text(large)} rows in random order: the same calls as the traffic alone made "
           "in row order (every read by row and column, then every write), what the order of the "
           "calls costs; and DuckDB's `ORDER BY ... COLLATE NOCASE` over the same table already "
           "loaded, on one thread and on all, as a share of the tag's time (below 1 is faster "
           "than the tag):", "",
           "| keys | order | tag | traffic alone | traffic in row order | row order ÷ traffic | "
           "DuckDB, 1 thread | ÷ tag | DuckDB, all threads | ÷ tag |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for shape, direction, k in random_cells(medians, shapes, large):
        tag = get(k)
        alone = get(("traffic",) + k[1:])
        row_order = get(("traffic_row_order",) + k[1:])
        one = get(("duckdb_1thread",) + k[1:])
        every = get(("duckdb_all_threads",) + k[1:])
        out.append(f"| {shape} | {direction_label(shape, direction)} | {ms(tag)} | "
                   f"{ms(alone)} | {ms(row_order)} | {ratio(row_order, alone)} | {ms(one)} | "
                   f"{ratio(one, tag)} | {ms(every)} | {ratio(every, tag)} |")
    out.append("")
    return out


def ordered_table(medians, counts, shapes, large, have_baseline):
    faults = counts[1]
    have_faults = bool(faults)
    get = medians.get
    out = []
    have_moves = any(k[0] == "moves" for k in medians)
    intro = (f"{rows_text(large)} rows already in order, reversed, or in order but for 1 % "
             "moved, by the keys, milliseconds per sort. ")
    if have_moves:
        intro += ("The pass reads, keeps and compares each key cell (a row's second key once its "
                  "first ties with the row before's), as a sort that reads no cell twice must "
                  "before it knows how the rows stand; the moves alone are the tag's traffic from "
                  "its first call that is no read of a key cell. Where rows move after the pass "
                  "(ties, or rows reversed), the yardstick is the pass plus the moves alone:")
    else:
        intro += ("The pass reads, keeps and compares each first-key cell (rows in the order "
                  "asked, one key); with ties the literal order still moves rows, so the "
                  "yardstick there is the pass plus the traffic alone:")
    out.append(intro)
    out.append("")
    header = ("| keys | rows arrive | order | tag | traffic alone | tag ÷ traffic | pass |"
              " tag ÷ pass |")
    rule = "|---|---|---|---:|---:|---:|---:|---:|"
    if have_moves:
        header += " moves alone | tag ÷ (pass + moves) |"
        rule += "---:|---:|"
    else:
        header += " tag ÷ (pass + traffic) |"
        rule += "---:|"
    header += " read once, moved |"
    rule += "---:|"
    if have_baseline:
        header += " baseline | baseline ÷ tag |"
        rule += "---:|---:|"
    if have_faults:
        header += " page faults per row, tag / traffic |"
        rule += "---|"
    out += [header, rule]
    for shape in shapes:
        for arrangement in ("in_order", "reversed", "nearly_in_order"):
            for direction in ("asc", "desc"):
                k = ("tag", shape, arrangement, direction, large)
                if k not in medians:
                    continue
                tag = get(k)
                baseline = get(("baseline",) + k[1:])
                alone = get(("traffic",) + k[1:])
                passed = get(("pass",) + k[1:])
                moves = get(("moves",) + k[1:])
                row = (f"| {shape} | {arrangement.replace('_', ' ')} | "
                       f"{direction_label(shape, direction)} | {ms(tag)} | {ms(alone)} | "
                       f"{ratio(tag, alone)} | {ms(passed)} | {ratio(tag, passed)} |")
                if have_moves:
                    both = passed + moves if passed is not None and moves is not None else None
                    row += f" {ms(moves)} | {ratio(tag, both)} |"
                else:
                    both = passed + alone if passed is not None and alone is not None else None
                    row += f" {ratio(tag, both)} |"
                row += f" {ms(get(('read_once_moved',) + k[1:]))} |"
                if have_baseline:
                    row += f" {ms(baseline)} | {ratio(baseline, tag)} |"
                if have_faults:
                    row += f" {faults_text(faults, k)} |"
                out.append(row)
    out.append("")
    return out


def small_table(medians, shapes, sizes, have_baseline):
    get = medians.get
    out = []
    have_literal = any(k[0] == "literal" for k in medians)
    if sizes:
        out.append("Small queries in random order, microseconds per sort:")
        out.append("")
        header = "| keys | order |"
        rule = "|---|---|"
        for rows in sizes:
            header += f" tag, {rows} rows |"
            rule += "---:|"
            if have_baseline:
                header += " baseline ÷ tag |"
                rule += "---:|"
            if have_literal:
                header += " literal ÷ tag |"
                rule += "---:|"
        out += [header, rule]
        slowest_literal = []
        for shape in shapes:
            for direction in ("asc", "desc"):
                if ("tag", shape, "random", direction, sizes[0]) not in medians:
                    continue
                row = f"| {shape} | {direction_label(shape, direction)} |"
                for rows in sizes:
                    k = ("tag", shape, "random", direction, rows)
                    row += f" {us(get(k))} |"
                    if have_baseline:
                        row += f" {ratio(get(('baseline',) + k[1:]), get(k))} |"
                    if have_literal:
                        literal = get(("literal",) + k[1:])
                        row += f" {ratio(literal, get(k))} |"
                        if literal and get(k):
                            slowest_literal.append((literal / get(k), shape, direction, rows))
                out.append(row)
        out.append("")
        if slowest_literal:
            r, shape, direction, rows = min(slowest_literal)
            out.append(f"Smallest literal ÷ tag: {r:.2f} ({shape}, {direction}, {rows} rows).")
            out.append("")
    return out


def chart(medians, shapes, svg):
    """Time per row of the tag (random rows, ascending) against rows, one line per shape."""
    work = tempfile.mkdtemp()
    plots = []
    for shape in shapes:
        points = sorted((k[4], v) for k, v in medians.items()
                        if k[0] == "tag" and k[1] == shape and k[2] == "random"
                        and k[3] == "asc")
        if not points:
            continue
        data = os.path.join(work, shape + ".dat")
        with open(data, "w") as f:
            for rows, millis in points:
                f.write(f"{rows} {millis * 1e6 / rows}\n")
        plots.append(f"'{data}' using 1:2 with linespoints title '{shape.replace('_', ' ')}'")
    script = "\n".join([
        "set terminal svg size 900,560 dynamic font 'sans,12'",
        f"set output '{svg}'",
        "set logscale x",
        "set xlabel 'rows'",
        "set ylabel 'nanoseconds per row'",
        "set key outside right",
        "set grid",
        "set title 'The tag on real keys: time per row, random order, ascending'",
        "plot " + ", ".join(plots),
    ])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def scrub(path):
    with open(path) as f:
        data = json.load(f)
    for name in ("host_name", "executable"):
        data.get("context", {}).pop(name, None)
    with open(path, "w") as f:
        json.dump(data, f, separators=(",", ":"))
        f.write("\n")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--scrub":
        scrub(sys.argv[2])
        return
    text, medians, shapes, _ = report(sys.argv[1])
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write(text + "\n")
    else:
        print(text)
    if len(sys.argv) > 3:
        chart(medians, shapes, sys.argv[3])


if __name__ == "__main__":
    main()
