#!/usr/bin/env python3
"""Draws the application icons in this folder from the tray image's shapes (../make_tray_png.py):
the same pink rounded square with its dark grey "Q", scaled to each size and anti-aliased by
4 x 4 supersampling.

  32x32.png, 128x128.png, 128x128@2x.png (256 x 256)  PNG, 8-bit RGBA
  icon.icns                                           PNG entries, 16 to 512 px (1x and 2x)
  icon.ico                                            PNG entries, 16 to 256 px

Usage: python3 make_icons.py [output folder]   (default: this script's folder)
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import make_tray_png as tray  # noqa: E402

SAMPLES = 4

# The .icns entry types that hold PNG data, by pixel size.
ICNS_TYPES = [(b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"icp6", 64), (b"ic12", 64),
              (b"ic07", 128), (b"ic08", 256), (b"ic13", 256), (b"ic09", 512), (b"ic14", 512)]
ICO_SIZES = [16, 24, 32, 48, 64, 128, 256]
PNG_FILES = [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)]


def pixel(px, py, scale):
    """The colour of one output pixel; scale maps output pixels onto the tray's 44-unit grid."""
    square = detail = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * scale
            y = (py + (sy + 0.5) / SAMPLES) * scale
            if tray.in_rounded_square(x, y):
                square += 1
                detail += tray.in_detail(x, y)
    if square == 0:
        return b"\x00\x00\x00\x00"
    share = detail / square
    rgb = [round(p + (g - p) * share) for p, g in zip(tray.PINK, tray.GREY)]
    return bytes(rgb + [round(255 * square / SAMPLES**2)])


def png(size):
    scale = tray.SIZE / size
    rows = b"".join(b"\x00" + b"".join(pixel(x, y, scale) for x in range(size))
                    for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + tray.chunk(b"IHDR", header) +
            tray.chunk(b"IDAT", zlib.compress(rows, 9)) + tray.chunk(b"IEND", b""))


def icns(images):
    entries = b"".join(kind + struct.pack(">I", 8 + len(images[size])) + images[size]
                       for kind, size in ICNS_TYPES)
    return b"icns" + struct.pack(">I", 8 + len(entries)) + entries


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(ICO_SIZES))  # reserved, type 1 (icon), count
    offset = len(directory) + 16 * len(ICO_SIZES)
    data = b""
    for size in ICO_SIZES:
        image = images[size]
        side = size % 256  # 0 stands for 256
        # width, height, palette size, reserved, planes, bits per pixel, data length, offset
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return directory + data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    sizes = {size for _, size in ICNS_TYPES} | set(ICO_SIZES) | {size for _, size in PNG_FILES}
    images = {size: png(size) for size in sorted(sizes)}
    files = [(name, images[size]) for name, size in PNG_FILES]
    files += [("icon.icns", icns(images)), ("icon.ico", ico(images))]
    for name, data in files:
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
