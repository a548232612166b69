#!/usr/bin/env python3
"""Exit 0 when the property list FILE holds exactly the JSON value in EXPECTED (types included:
a Boolean must be a Boolean, a number an integer)."""
import json
import plistlib
import sys


def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


with open(sys.argv[1], "rb") as f:
    got = plistlib.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    expected = json.load(f)
if not same(got, expected):
    print("got:     ", got, file=sys.stderr)
    print("expected:", expected, file=sys.stderr)
    sys.exit(1)
