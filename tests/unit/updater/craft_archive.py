#!/usr/bin/env python3
"""Writes a tar.gz with entries that tar itself would not create.

Usage: craft_archive.py [--store] OUT ENTRY...   where ENTRY is one of
  dir:PATH          a directory
  file:PATH=TEXT    a regular file holding TEXT
  exe:PATH=TEXT     the same with mode 0755
  zeros:PATH=SIZE   a regular file of SIZE zero bytes
  symlink:PATH=TARGET
  hardlink:PATH=TARGET
--store writes the gzip stream without compression, so that the archive is as large as its
content.
"""
import io
import sys
import tarfile


class Zeros(io.RawIOBase):
    """SIZE zero bytes, read without holding them."""

    def __init__(self, size):
        self.left = size

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.left)
        buffer[:n] = bytes(n)
        self.left -= n
        return n


def main():
    args = sys.argv[1:]
    level = 9
    if args[0] == "--store":
        level = 0
        args = args[1:]
    out, entries = args[0], args[1:]
    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT, compresslevel=level) as tar:
        for spec in entries:
            kind, rest = spec.split(":", 1)
            path, _, value = rest.partition("=")
            info = tarfile.TarInfo(path)
            info.mtime = 1700000000
            if kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            elif kind in ("file", "exe"):
                data = value.encode()
                info.size, info.mode = len(data), 0o755 if kind == "exe" else 0o644
                tar.addfile(info, io.BytesIO(data))
            elif kind == "zeros":
                info.size, info.mode = int(value), 0o644
                tar.addfile(info, io.BufferedReader(Zeros(info.size), 1 << 20))
            elif kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, value
                tar.addfile(info)
            elif kind == "hardlink":
                info.type, info.linkname = tarfile.LNKTYPE, value
                tar.addfile(info)
            else:
                raise SystemExit(f"unknown entry kind {kind}")


if __name__ == "__main__":
    main()
