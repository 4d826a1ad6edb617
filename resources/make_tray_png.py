#!/usr/bin/env python3
"""Draws the tray icon, resources/tray.png: a pink rounded square with a dark grey "Q" ring and
tail on a transparent ground, 44 x 44 RGBA, anti-aliased by 4 x 4 supersampling.

Usage: python3 make_tray_png.py [output]   (default: tray.png beside this script)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 44
SAMPLES = 4
PINK = (236, 92, 150)
GREY = (52, 52, 58)
CORNER = 10.0  # radius of the square's corners
RING_OUTER, RING_INNER = 13.0, 8.5  # the Q's ring, around the centre
TAIL = ((24.5, 24.5), (33.0, 33.0), 2.6)  # from, to, half width


def in_rounded_square(x, y):
    inset = 1.0
    lo, hi = inset + CORNER, SIZE - inset - CORNER
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    return dx * dx + dy * dy <= CORNER * CORNER and inset <= x <= SIZE - inset and inset <= y <= SIZE - inset


def in_detail(x, y):
    c = SIZE / 2
    r = math.hypot(x - c, y - c)
    if RING_INNER <= r <= RING_OUTER:
        return True
    (ax, ay), (bx, by), half = TAIL
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - ax - t * vx, y - ay - t * vy) <= half


def pixel(px, py):
    square = detail = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x, y = px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES
            if in_rounded_square(x, y):
                square += 1
                detail += in_detail(x, y)
    if square == 0:
        return (0, 0, 0, 0)
    share = detail / square
    rgb = tuple(round(p + (g - p) * share) for p, g in zip(PINK, GREY))
    return rgb + (round(255 * square / SAMPLES**2),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    gamma = struct.pack(">I", 45455)  # sRGB's 1/2.2
    # sRGB white point and primaries, times 100000.
    chromaticity = struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)
    # A big-endian TIFF header with one empty directory.
    exif = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 0) + struct.pack(">I", 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"gAMA", gamma) +
            chunk(b"cHRM", chromaticity) + chunk(b"eXIf", exif) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "tray.png")
    with open(out, "wb") as f:
        f.write(png())
