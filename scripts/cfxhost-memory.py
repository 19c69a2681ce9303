#!/usr/bin/env python3
"""Peak resident memory and time of whole cfxhost runs, one fresh process per run.

Makes CSV files in a scratch folder of its own (removed at the end): rows of three texts of 5 to
7 letters in mixed case sorted on the first; rows of longer texts shaped like real data (an
e-mail address, a time stamp and a name, 15 to 40 bytes each) sorted on the address; and one
column of empty lines; and JSON queries of three columns (a text key, a distinct number, a text),
by rows and by columns, each beside the same texts all quoted, so that the cost of keeping which
texts were numbers shows on its own. Each cfxhost given
(with its tag library) sorts each file, its output going to a file in the same scratch folder;
the rounds are interleaved, so that the programs share the machine's state alike. Prints a
Markdown table: rows, file size, and per program the median peak resident memory, its ratio to
the file's size, and the median wall time.

    scripts/cfxhost-memory.py --rows 2000000,10000000 --rounds 3 \\
        main=/tmp/main/cfxhost:/tmp/main/CFX_Tindral.so new=build/cfxhost:build/CFX_Tindral.so
"""

import argparse
import multiprocessing
import os
import random
import shutil
import statistics
import string
import subprocess
import tempfile
import time


def write_texts(path, rows, seed):
    rng = random.Random(seed)
    letters = string.ascii_letters

    def text():
        return "".join(rng.choice(letters) for _ in range(rng.randint(5, 7)))

    pool = [text() for _ in range(1 << 16)]
    with open(path, "w", newline="") as out:
        out.write("KEY,SECOND,THIRD\n")
        chunk = []
        for _ in range(rows):
            chunk.append(f"{rng.choice(pool)},{rng.choice(pool)},{rng.choice(pool)}\n")
            if len(chunk) == 100000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))


def write_long_texts(path, rows, seed):
    """E-mail addresses, time stamps and names: texts too long to live in a cell itself."""
    rng = random.Random(seed)
    first = ["Anna", "Bjorn", "Carla", "Dmitri", "Elena", "Farid", "Grace", "Hiro", "Ines",
             "Jonas", "Keiko", "Liam", "Maria", "Nils", "Olga", "Pedro"]
    last = ["Andersson", "Becker", "Costa", "Dubois", "Eriksen", "Fischer", "Garcia", "Hansen",
            "Ivanova", "Jensen", "Kowalski", "Lindqvist", "Moreau", "Novak", "Okafor", "Petrov"]
    domains = ["example.com", "mail.example.org", "corp.example.net", "Example.COM"]
    with open(path, "w", newline="") as out:
        out.write("KEY,SECOND,THIRD\n")
        chunk = []
        for _ in range(rows):
            given, family = rng.choice(first), rng.choice(last)
            mail = f"{given.lower()}.{family.lower()}{rng.randrange(1000)}@{rng.choice(domains)}"
            stamp = (f"20{rng.randrange(10, 27)}-{rng.randrange(1, 13):02}-"
                     f"{rng.randrange(1, 29):02}T{rng.randrange(24):02}:{rng.randrange(60):02}:00Z")
            chunk.append(f"{mail},{stamp},{family} {given}\n")
            if len(chunk) == 100000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))


def write_empty_lines(path, rows):
    with open(path, "w", newline="") as out:
        out.write("KEY\n")
        out.write("\n" * rows)


def write_json_numbers(path, rows, seed, by_columns, quoted):
    """A text key, a number that differs on every row, and a text; the numbers written bare, or
    quoted as texts."""
    rng = random.Random(seed)
    letters = string.ascii_letters
    keys = ["".join(rng.choice(letters) for _ in range(rng.randint(5, 7))) for _ in range(rows)]
    numbers = [str(n) for n in rng.sample(range(10 * rows), rows)]
    words = ["".join(rng.choice(letters) for _ in range(rng.randint(3, 9))) for _ in range(rows)]
    number = (lambda n: f'"{n}"') if quoted else (lambda n: n)
    with open(path, "w", newline="") as out:
        out.write('{"COLUMNS":["KEY","N","T"],"DATA":')
        if by_columns:
            out.write('{\n"KEY":[' + ",".join(f'"{k}"' for k in keys) + "],\n")
            out.write('"N":[' + ",".join(number(n) for n in numbers) + "],\n")
            out.write('"T":[' + ",".join(f'"{w}"' for w in words) + "]\n}}\n")
            return
        out.write("[\n")
        for r in range(rows):
            out.write(f'["{keys[r]}",{number(numbers[r])},"{words[r]}"]')
            out.write(",\n" if r + 1 < rows else "\n")
        out.write("]}\n")


def in_child(write, *args):
    """Writes a file in a process of its own: Linux keeps a process's peak resident size across
    exec, so a child started while this script held a file's rows would report them as its own."""
    child = multiprocessing.get_context("fork").Process(target=write, args=args)
    child.start()
    child.join()
    if child.exitcode != 0:
        raise SystemExit(f"writing {args[0]} failed")


def run(program, library, source, target):
    """Runs one sort; returns (peak resident KiB, seconds)."""
    start = time.perf_counter()
    with open(target, "wb") as out:
        child = subprocess.Popen([program, library, source, "COLUMN1=KEY", "-o", target],
                                 stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    errors = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if child.returncode != 0:
        raise SystemExit(f"{program} failed ({child.returncode}): {errors}")
    return usage.ru_maxrss, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+", help="NAME=CFXHOST:LIBRARY")
    parser.add_argument("--rows", default="2000000,10000000",
                        help="row counts of the three-text files, comma-separated")
    parser.add_argument("--long-rows", type=int, default=2000000,
                        help="rows of the long-texts file (0 for none)")
    parser.add_argument("--empty-rows", type=int, default=2000000,
                        help="rows of the empty-lines file (0 for none)")
    parser.add_argument("--json-rows", type=int, default=1000000,
                        help="rows of each JSON file (0 for none)")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    programs = []
    for item in args.programs:
        name, _, paths = item.partition("=")
        program, _, library = paths.partition(":")
        programs.append((name, os.path.abspath(program), os.path.abspath(library)))

    scratch = tempfile.mkdtemp(prefix="cfxhost-memory-")
    try:
        cases = []
        for rows in (int(r) for r in args.rows.split(",") if r):
            path = os.path.join(scratch, f"texts-{rows}.csv")
            in_child(write_texts, path, rows, rows)
            cases.append((f"{rows:,} rows of three texts", rows, path))
        if args.long_rows:
            path = os.path.join(scratch, "long-texts.csv")
            in_child(write_long_texts, path, args.long_rows, args.long_rows)
            cases.append((f"{args.long_rows:,} rows of long texts", args.long_rows, path))
        if args.empty_rows:
            path = os.path.join(scratch, "empty.csv")
            in_child(write_empty_lines, path, args.empty_rows)
            cases.append((f"{args.empty_rows:,} empty lines", args.empty_rows, path))

        if args.json_rows:
            rows = args.json_rows
            for by_columns in (False, True):
                for quoted in (False, True):
                    shape = "by columns" if by_columns else "by rows"
                    what = "numbers quoted" if quoted else "a column of distinct numbers"
                    path = os.path.join(scratch, f"json-{int(by_columns)}{int(quoted)}.json")
                    in_child(write_json_numbers, path, rows, rows, by_columns, quoted)
                    cases.append((f"{rows:,} rows of JSON {shape}, {what}", rows, path))

        header = "| case | file MiB |"
        rule = "|---|---:|"
        for name, _, _ in programs:
            header += f" {name} peak MiB | {name} ÷ file | {name} B/row | {name} s |"
            rule += "---:|---:|---:|---:|"
        print(header)
        print(rule)
        for label, rows, path in cases:
            target = os.path.join(scratch, "out" + os.path.splitext(path)[1])
            size = os.path.getsize(path)
            peaks = {name: [] for name, _, _ in programs}
            times = {name: [] for name, _, _ in programs}
            for _ in range(args.rounds):
                order = list(programs)
                random.shuffle(order)
                for name, program, library in order:
                    peak, seconds = run(program, library, path, target)
                    peaks[name].append(peak)
                    times[name].append(seconds)
            line = f"| {label} | {size / 2**20:.1f} |"
            for name, _, _ in programs:
                peak = statistics.median(peaks[name]) * 1024
                seconds = statistics.median(times[name])
                line += (f" {peak / 2**20:.0f} | {peak / size:.2f} | {peak / rows:.0f} |"
                         f" {seconds:.2f} |")
            print(line, flush=True)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
