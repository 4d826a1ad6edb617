#!/usr/bin/env python3
"""Writes a tar.gz with entries that tar itself would not create.

Usage: craft_archive.py OUT ENTRY...   where ENTRY is one of
  dir:PATH          a directory
  file:PATH=TEXT    a regular file holding TEXT
  symlink:PATH=TARGET
  hardlink:PATH=TARGET
"""
import io
import sys
import tarfile


def main():
    out, entries = sys.argv[1], sys.argv[2:]
    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as tar:
        for spec in entries:
            kind, rest = spec.split(":", 1)
            path, _, value = rest.partition("=")
            info = tarfile.TarInfo(path)
            info.mtime = 1700000000
            if kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            elif kind == "file":
                data = value.encode()
                info.size, info.mode = len(data), 0o644
                tar.addfile(info, io.BytesIO(data))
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
