#!/usr/bin/env python3
"""Times cfxhost end to end on CSV files against DuckDB on one thread (and on all), in
alternating rounds, and writes a results page and its record.

    scripts/end-to-end.py [--rows 1000000,4000000] [--rounds 5] [--out bench/results/NAME]

Each file is a staff list of five columns (quoted names with commas and doubled quotes, e-mail
addresses, a department of eight values or empty, cities, dates), made once in build-bench/e2e.
Each round runs, one after another in a new order: cfxhost with the tag, by DEPARTMENT and by
DEPARTMENT then NAME descending, writing a file; DuckDB's read_csv (every column as text),
ORDER BY ... COLLATE NOCASE and COPY ... TO, on one thread and on all. Wall time and peak
resident memory come from /usr/bin/time. DuckDB orders ties its own way and folds all of
Unicode: the outputs are compared only as the sequence of folded keys, and the files hold ASCII.
"""

import argparse
import datetime
import json
import os
import random
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
WORK = os.path.join(BUILD, "e2e")
DUCKDB = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                      "cfx-tindral/duckdb/node_modules/@duckdb/node-bindings-linux-x64/libduckdb.so")

FAMILIES = ["Smith", "Jones", "Brown", "Taylor", "Wilson", "Dubois", "Novak", "Silva", "Rossi",
            "Muller", "O'Neill", "Garcia", "Kowalski", "Nakamura", "Olsen", "Peters"]
GIVEN = ["Ann", "Bob", "Cy", "Dana", "Eve", "Farid", "Gita", "Hugo", "Ines", "Jon", "Kim", "Lea",
         "Max", "Nina", "Omar", "Pia", "Rosa", "Sam", "Tara", "Uma", "Xavier", "Yara"]
DEPARTMENTS = ["Engineering", "Sales", "Legal", "Marketing", "Finance", "Operations", "HR",
               "Research", ""]
CITIES = ["London", "Paris", "Oslo", "Lisbon", "Madrid", "Berlin", "Prague", "Vienna", "Rome", ""]


def make_csv(rows, path):
    rng = random.Random(rows)
    with open(path, "w", newline="") as f:
        f.write("NAME,EMAIL,DEPARTMENT,CITY,HIRED\r\n")
        for r in range(rows):
            family, given = rng.choice(FAMILIES), rng.choice(GIVEN)
            if rng.random() < 0.3:
                given = given.upper() if rng.random() < 0.5 else given.lower()
            name = f'"{family}, {given}"'
            if rng.random() < 0.02:
                name = f'"{family} ""Jr"", {given}"'
            email = f"{given.lower()}.{family.lower().replace(chr(39), '')}{r % 9973}@example.com"
            hired = f"{rng.randint(1990, 2026)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
            f.write(f"{name},{email},{rng.choice(DEPARTMENTS)},{rng.choice(CITIES)},{hired}\r\n")


def timed(command):
    """Wall seconds and peak resident KiB of one run of `command`."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + command, capture_output=True,
                            text=True)
    if result.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{result.stderr}")
    wall, peak = result.stderr.strip().splitlines()[-1].split()
    return float(wall), int(peak)


def folded_keys(path, columns):
    """The sequence of folded keys of a CSV file written by cfxhost or DuckDB."""
    import csv
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = next(reader)
        at = [header.index(c) for c in columns]
        return [tuple(row[k].lower() for k in at) for row in reader]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", default="1000000,4000000")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--out")
    args = parser.parse_args()
    os.makedirs(WORK, exist_ok=True)
    cfxhost = os.path.join(BUILD, "cfxhost")
    tag = os.path.join(BUILD, "CFX_Tindral.so")
    duckdb_csv = os.path.join(BUILD, "bench", "duckdb_csv")
    keyings = {
        "one key": (["COLUMN1=DEPARTMENT"], ["DEPARTMENT"], ["DEPARTMENT"]),
        "two keys": (["COLUMN1=DEPARTMENT", "COLUMN2=NAME", "ORDER2=desc"],
                     ["DEPARTMENT", "NAME:desc"], ["DEPARTMENT", "NAME"]),
    }
    runs = []
    for rows in [int(r) for r in args.rows.split(",")]:
        source = os.path.join(WORK, f"staff-{rows}.csv")
        if not os.path.exists(source):
            make_csv(rows, source)
        size = os.path.getsize(source)
        for keying, (attributes, duck_keys, columns) in keyings.items():
            out = {"cfxhost": os.path.join(WORK, "out-cfxhost.csv"),
                   "duckdb, one thread": os.path.join(WORK, "out-duckdb-1.csv"),
                   "duckdb, all threads": os.path.join(WORK, "out-duckdb-all.csv")}
            commands = {
                "cfxhost": [cfxhost, tag, source] + attributes + ["-o", out["cfxhost"]],
                "duckdb, one thread": [duckdb_csv, DUCKDB, "1", source,
                                       out["duckdb, one thread"]] + duck_keys,
                "duckdb, all threads": [duckdb_csv, DUCKDB, "0", source,
                                        out["duckdb, all threads"]] + duck_keys,
            }
            order = list(commands)
            rng = random.Random(rows + len(keying))
            for round_number in range(args.rounds + 1):  # the first round warms up, uncounted
                rng.shuffle(order)
                for name in order:
                    wall, peak = timed(commands[name])
                    if round_number > 0:
                        runs.append({"rows": rows, "bytes": size, "keys": keying, "program": name,
                                     "round": round_number, "seconds": wall, "peak_kib": peak})
            # Rows that tie have equal folded keys, so the sequences agree whatever the ties' order.
            if folded_keys(out["duckdb, one thread"], columns) != folded_keys(out["cfxhost"],
                                                                             columns):
                sys.exit(f"the folded key order differs: {rows} rows, {keying}")
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, capture_output=True,
                            text=True).stdout.strip()
    stem = args.out or os.path.join(ROOT, "bench", "results",
                                    f"{datetime.date.today()}-end-to-end-{commit}")
    with open(stem + ".json", "w") as f:
        json.dump({"commit": commit, "rounds": args.rounds, "runs": runs}, f, indent=1)
    write_page(stem, commit, args.rounds, runs)
    print(f"{stem}.md")


def write_page(stem, commit, rounds, runs):
    groups = {}
    for run in runs:
        groups.setdefault((run["rows"], run["bytes"], run["keys"]), {}).setdefault(
            run["program"], []).append(run)
    lines = [f"# cfxhost end to end on CSV against DuckDB, the build of {commit}", "",
             f"Medians of {rounds} rounds, each running the three in a new order after an "
             "uncounted first round; wall time and peak resident memory from `/usr/bin/time`. "
             "DuckDB reads with `read_csv` (every column as text), orders with `ORDER BY ... "
             "COLLATE NOCASE` (an empty field, which `read_csv` reads as NULL, first ascending "
             "and last descending, where the tag orders the empty text) and writes with `COPY ... "
             "TO`; its outputs matched cfxhost's as "
             "sequences of folded keys (its ties come in its own order). Made by "
             "`scripts/end-to-end.py` from the record "
             f"`{os.path.basename(stem)}.json`.", "",
             "| rows | file | keys | cfxhost s | peak MiB | peak ÷ file | DuckDB 1 thread s | ÷ cfxhost "
             "| peak MiB | DuckDB all threads s | ÷ cfxhost | peak MiB |",
             "|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for (rows, size, keys), programs in sorted(groups.items()):
        def med(name, field):
            return statistics.median(r[field] for r in programs[name])
        c = med("cfxhost", "seconds")
        cp = med("cfxhost", "peak_kib") / 1024
        d1, d1p = med("duckdb, one thread", "seconds"), med("duckdb, one thread", "peak_kib") / 1024
        da, dap = med("duckdb, all threads", "seconds"), med("duckdb, all threads", "peak_kib") / 1024
        lines.append(f"| {rows:,} | {size / 2**20:.0f} MiB | {keys} | {c:.2f} | {cp:.0f} | "
                     f"{cp * 2**20 / size:.2f} | {d1:.2f} | {d1 / c:.2f} | {d1p:.0f} | {da:.2f} | "
                     f"{da / c:.2f} | {dap:.0f} |")
    with open(stem + ".md", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
