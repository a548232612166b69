#!/usr/bin/env python3
"""Counts a binary PPM (P6, maximum 255) as the histogram pane counts a bitmap: luminance
(2989 R + 5866 G + 1145 B) // 10000, red, green, blue, and their sum, over the pixels of the
region given as left, top, width and height (rows and columns compared as numbers with a
fraction). Prints the five channels, one line each, as 256 counts."""
import sys


def header(data):
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos] in b" \t\r\n":
            pos += 1
        start = pos
        while data[pos] not in b" \t\r\n":
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit("not an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), pos + 1


def main():
    path = sys.argv[1]
    left, top, width, height = (float(v) for v in sys.argv[2:6])
    with open(path, "rb") as f:
        data = f.read()
    w, h, start = header(data)
    bins = [[0] * 256 for _ in range(5)]
    for r in range(h):
        if r < top or r > top + height - 1:
            continue
        row = data[start + r * w * 3 : start + (r + 1) * w * 3]
        for c in range(w):
            if c < left or c > left + width - 1:
                continue
            red, green, blue = row[3 * c], row[3 * c + 1], row[3 * c + 2]
            bins[0][(2989 * red + 5866 * green + 1145 * blue) // 10000] += 1
            bins[1][red] += 1
            bins[2][green] += 1
            bins[3][blue] += 1
    for v in range(256):
        bins[4][v] = bins[1][v] + bins[2][v] + bins[3][v]
    for channel in bins:
        print(" ".join(str(n) for n in channel))


if __name__ == "__main__":
    main()
