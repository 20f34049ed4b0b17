#!/usr/bin/env python3
"""Writes resources/data/htmlentity: one "name code" line per HTML 4 named
character reference, plus "apos" and "vellip", which pages use although
HTML 4 lacks them.  Python's table of HTML 4 names is the source.

usage: tools/gen_htmlentity.py [OUT]   (default: resources/data/htmlentity)
"""
import html.entities
import os
import sys

EXTRA = {"apos": 39, "vellip": 8942}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "data", "htmlentity")
    table = dict(html.entities.name2codepoint)
    if len(table) != 252:
        sys.exit("expected the 252 HTML 4 names, got %d" % len(table))
    table.update(EXTRA)
    with open(out, "w", newline="\n") as f:
        for name in sorted(table):
            f.write("%s %d\n" % (name, table[name]))


if __name__ == "__main__":
    main()
