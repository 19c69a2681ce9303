#!/usr/bin/env python3
"""Checks Markdown pages as a reader's viewer shows them: every code fence closed (an even number
of fence lines), and every relative link leading to a file or folder that is there.

    scripts/check-docs.py ROOT PAGE...

PAGE is relative to ROOT; each link is taken relative to its page's folder. Links to the web and
to anchors in the same page are not followed. Prints each fault and exits 1 if there is one.
"""

import os
import re
import sys

# [text](target) and ![alt](target), the target up to white space or the closing bracket.
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def faults(root, page):
    path = os.path.join(root, page)
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    found = []
    fences = [n for n, line in enumerate(lines, 1) if FENCE.match(line)]
    if len(fences) % 2 != 0:
        found.append(f"{page}: {len(fences)} code fences, one left open (fence lines "
                     + ", ".join(map(str, fences)) + ")")
    inside = False
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if inside or line.startswith("    "):
            continue  # code shows its brackets as they are
        for target in LINK.findall(line):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
                continue
            file = target.split("#", 1)[0]
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file))
            if not os.path.exists(resolved):
                found.append(f"{page}:{number}: the link to {target} leads nowhere")
    return found


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = sys.argv[1]
    found = [fault for page in sys.argv[2:] for fault in faults(root, page)]
    for fault in found:
        print("check-docs: " + fault, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
