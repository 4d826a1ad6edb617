#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the tests' cases: the
web-platform-tests URL and URL Pattern data, the sign-in table, the manifest tests' texts,
crafted archives like the unpack tests', and page calls, payloads and hand-over messages of
the kinds the tests send. Run it again after the test cases change."""
import base64
import hashlib
import io
import json
import os
import re
import struct
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WPT = os.path.join(ROOT, "tests", "data", "wpt")


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    unique = {s if isinstance(s, bytes) else s.encode() for s in seeds}
    for seed in sorted(unique):
        with open(os.path.join(folder, hashlib.sha1(seed).hexdigest()[:16]), "wb") as f:
            f.write(seed)
    print("%-24s %d seeds" % (target, len(unique)))


def cpp_literals(path, must_contain):
    """The double-quoted literals of a C++ test file that hold `must_contain`, unescaped."""
    text = open(path, encoding="utf-8").read()
    out = []
    for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', text):
        if must_contain not in literal:
            continue
        data = bytearray()
        i = 0
        while i < len(literal):
            c = literal[i]
            if c == "\\":
                kind = literal[i + 1]
                if kind == "u":
                    data += chr(int(literal[i + 2:i + 6], 16)).encode()
                    i += 6
                    continue
                if kind == "x":
                    data.append(int(literal[i + 2:i + 4], 16))
                    i += 4
                    continue
                data += {"n": b"\n", "t": b"\t", "r": b"\r", '"': b'"', "\\": b"\\"}[kind]
                i += 2
                continue
            data += c.encode()
            i += 1
        out.append(bytes(data))
    return out


def raw_literals(path):
    text = open(path, encoding="utf-8").read()
    return [m.encode() for m in re.findall(r'R"\((.*?)\)"', text, re.S)]


def url_seeds():
    seeds = []
    for case in json.load(open(os.path.join(WPT, "urltestdata.json"), encoding="utf-8")):
        if isinstance(case, str):
            continue
        text = case["input"]
        if case.get("base") is not None:
            text += "\0" + case["base"]
        seeds.append(text.encode("utf-8", "surrogatepass"))
    return seeds


def url_pattern_seeds():
    seeds = []
    for case in json.load(open(os.path.join(WPT, "urlpatterntestdata.json"), encoding="utf-8")):
        pattern = case.get("pattern", [])
        if pattern and isinstance(pattern[0], dict):
            # Each member of an init record as a pattern text of its own.
            seeds += [v.encode("utf-8", "surrogatepass") for v in pattern[0].values()
                      if isinstance(v, str)]
            continue
        if not pattern or not isinstance(pattern[0], str):
            continue
        inputs = case.get("inputs", [])
        fields = [pattern[0], inputs[0] if inputs and isinstance(inputs[0], str) else ""]
        options = pattern[-1] if isinstance(pattern[-1], dict) else {}
        if len(pattern) > 1 and isinstance(pattern[1], str):
            fields.append(pattern[1])
        if options.get("ignoreCase"):
            fields += [""] * (3 - len(fields)) + ["i"]
        seeds.append("\0".join(fields).encode("utf-8", "surrogatepass"))
    return seeds


def manifest_seeds():
    path = os.path.join(ROOT, "tests", "unit", "updater", "manifest_test.cpp")
    entry = '{"url": "https://example.test/r.tar.gz", "signature": "c2ln"}'
    full = json.dumps({
        "version": "0.1.7", "notes": "n", "pub_date": "2024-02-29T23:59:60.5+01:00",
        "platforms": {"linux-x86_64": json.loads(entry), "darwin-aarch64": json.loads(entry)}})
    return raw_literals(path) + [full.encode(), b"2023-12-31T23:59:60Z",
                                 b'{"version":"1.0.0-rc.1+b","url":"https://x.test/a","signature":"s"}']


MINISIGN_KEY = ("untrusted comment: minisign public key 5E0F388524E7F8A8\n"
                "RWSo+OckhTgPXlUb2iJa0xclB0fzzl2jFpwlIOE30Z1aMPGU6CU69QF/\n")
# Signatures of b"update archive bytes" by that key: prehashed and legacy.
MINISIGN_SIGNATURES = [
    "untrusted comment: signature from minisign secret key\n"
    "RUSo+OckhTgPXm5h5J2wWNLl3C5iY1apooVQPCHILKaUH3wv6ea6K7heEoDW8avxlcrQUsJu0wNhuuDZRUIws4kor47qxSwDWA4=\n"
    "trusted comment: timestamp:1700000000 file:data.bin\n"
    "8sr4iugFR11870dgYbruSz493j1aWIzuJsxRHECtzDCo4TabES+fNB6yQ29WiyUrAuwkOcHGMxkEquxIwSETCg==\n",
    "untrusted comment: signature from minisign secret key\n"
    "RWSo+OckhTgPXq93E9i/A57yIvjL9oUhqeljImBlCQuj8uLVfJUaOsb5lVS5tf9hGa3XilDsXPS90mMimE1l39xclmcP7dGc5w8=\n"
    "trusted comment: legacy\n"
    "adhFwFWHBkE180sIOi6TLJ3oD5HqjXgT3gHSpz9PJqTdJX/olweNhpdB5KCkiGiBIVGQ32hAmGd4qQOafg9XBA==\n",
]


def minisign_seeds():
    data = "update archive bytes"
    seeds = []
    for signature in MINISIGN_SIGNATURES:
        seeds.append("\0".join([MINISIGN_KEY, signature, data]))
        seeds.append("\0".join([MINISIGN_KEY, signature.replace("\n", "\r\n"), data + "!"]))
        seeds.append("\0".join([base64.b64encode(MINISIGN_KEY.encode()).decode(),
                                base64.b64encode(signature.encode()).decode(), data]))
    return seeds


def single_instance_seeds():
    def encode(arguments, cwd):
        out = b"QSI1" + struct.pack("<I", len(arguments))
        for text in arguments + [cwd]:
            out += struct.pack("<I", len(text)) + text
        return out
    good = encode([b"/usr/bin/quillory", b"quillory://auth?th=tok"], b"/home/u")
    return [good, encode([], b""), encode([b"quillory"], b"/"), good[:-1], good + b"x",
            b"QSI1" + b"\xff\xff\xff\x7f", encode([b"a" * 300] * 3, b"/tmp")]


def open_url_seeds():
    return [b'["quillory://auth?th=tok"]', b'["quillory://auth?th=a", "https://x.test/"]',
            b"[]", b'["relative/path"]', b'"quillory://auth?th=tok"', b'[1]',
            b'\xef\xbb\xbf["quillory://auth?th=tok"]', b'["quillory://auth?th=tok", null]',
            b' [ "http://[::1]:80/a b?c#d" ] ']


def page_message_seeds():
    widget = "http://127.0.0.1:5173/widget"
    calls = [
        (0, widget, {"key": "@KEY@", "cmd": "hide_widget", "payload": {}}),
        (0, widget, {"key": "@KEY@", "cmd": "widget_fit", "payload": {"height": 300}}),
        (0, widget, {"key": "@KEY@", "cmd": "quit_app", "payload": {}}),
        (0, widget, {"key": "@KEY@", "cmd": "open_browser", "payload": {"url": "/#today"}}),
        (0, widget, {"key": "@KEY@", "cmd": "no_such_command", "payload": {}}),
        (0, widget, {"key": "@KEY@", "cmd": "plugin:event|listen",
                     "payload": {"event": "widget-hover", "target": {"kind": "Any"}, "handler": 1}}),
        (0, widget, {"key": "@KEY@", "cmd": "plugin:event|emit",
                     "payload": {"event": "x", "payload": [1, "two"]}}),
        (0, widget, {"key": "@KEY@", "cmd": "plugin:window|start_dragging", "payload": {}}),
        (0, widget, {"key": "@KEY@", "cmd": "plugin:window|inner_size", "payload": {}}),
        (0, widget, {"key": "@KEY@", "cmd": "plugin:app|version", "payload": {}}),
        (0, widget, {"key": "@KEY@", "cmd": "plugin:updater|check", "payload": {}}),
        (0, widget, {"key": "@KEY@", "cmd": "widget_menu", "bytes": "AAECAw=="}),
        (0, widget, {"key": "@KEY@", "cmd": "widget_fit", "bytes": "QQ"}),
        (0, widget, {"key": "wrong", "cmd": "hide_widget", "payload": {}}),
        (0, widget, {"cmd": "hide_widget", "payload": {}}),
        (0, widget, {"key": "@KEY@", "cmd": "hide_widget", "payload": {}, "bytes": ""}),
        (2, widget, {"key": "@KEY@", "cmd": "hide_widget", "payload": {}}),
        (4, widget, {"key": "@KEY@", "cmd": "hide_widget", "payload": {}}),
        (1, "", {"key": "@KEY@", "cmd": "hide_widget", "payload": {}}),
        (0, "http://127.0.0.2:5173/widget", {"key": "@KEY@", "cmd": "hide_widget", "payload": {}}),
        (0, "https://app.quillory.com/widget", {"key": "@KEY@", "cmd": "widget_fit", "payload": {}}),
        (0, "https://a.b.quillory.com:8443/x", {"key": "@KEY@", "cmd": "hide_widget", "payload": {}}),
        (0, "http://localhost:1/", {"key": "@KEY@", "cmd": "plugin:event|unlisten",
                                    "payload": {"event": "x", "eventId": 1}}),
        (0, "not a url", {"key": "@KEY@", "cmd": "hide_widget", "payload": {}}),
        (0, widget, {"cmd": "hide_widget", "key": "@KEY@", "payload": {}}),
        (0, widget, {"key": "@KEY@", "cmd": "hide_widget", "payload": {"b": 1, "a": [{}]}}),
        (8, widget, {"key": "@KEY@", "cmd": "hide_widget", "payload": {}}),
    ]
    seeds = [bytes([flags]) + url.encode() + b"\0" + json.dumps(body).encode()
             for flags, url, body in calls]
    seeds.append(b"\0" + widget.encode() + b"\0[1,2]")
    seeds.append(b"\0" + widget.encode() + b"\0{\"key\":")
    return seeds


def tar(entries, top="quillory"):
    """A tar of `entries` (kind, path, value) in the unpack tests' way, behind the mode byte
    that has the fuzz target gzip it."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for kind, path, value in [("dir", top, "")] + entries:
            info = tarfile.TarInfo(path)
            info.mtime = 1700000000
            if kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                archive.addfile(info)
            elif kind == "file":
                data = value.encode()
                info.size, info.mode = len(data), 0o644
                archive.addfile(info, io.BytesIO(data))
            elif kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, value
                archive.addfile(info)
            elif kind == "hardlink":
                info.type, info.linkname = tarfile.LNKTYPE, value
                archive.addfile(info)
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
                archive.addfile(info)
    return b"\0" + buffer.getvalue()


def unpack_seeds():
    # The destination is <sandbox>/outer/inner/bundle; "../../beside.txt" from it is the file
    # beside it.
    beside = "../../beside.txt"
    cases = [
        [("file", "quillory/.quillory-bundle", ""), ("dir", "quillory/bin", ""),
         ("file", "quillory/bin/quillory", "#!/bin/sh\n"), ("symlink", "quillory/l", "bin/quillory"),
         ("hardlink", "quillory/h", "quillory/bin/quillory")],
        [("file", "../x", "evil")],
        [("file", "quillory/../../x", "evil")],
        [("file", "/abs", "evil")],
        [("symlink", "quillory/link", "../.."), ("file", "quillory/link/x", "evil")],
        [("symlink", "quillory/a", "../.."), ("symlink", "quillory/b", "a"),
         ("file", "quillory/b/x", "evil")],
        [("symlink", "quillory/d", ".."), ("dir", "quillory/d/sub", "")],
        [("symlink", "quillory/s", beside), ("file", "quillory/s", "file")],
        [("symlink", "quillory/t", beside), ("hardlink", "quillory/h", "quillory/t"),
         ("file", "quillory/h", "file")],
        [("symlink", "quillory/l", "../.."), ("hardlink", "quillory/h", "quillory/l/beside.txt")],
        [("hardlink", "quillory/h", "../x")],
        [("file", "README", "outside the top folder")],
        [("fifo", "quillory/pipe", "")],
        [("dir", "quillory/./a/../b", "")],
        # Links that stay inside, written through; one that comes back in from outside.
        [("dir", "quillory/real", ""), ("symlink", "quillory/alias", "real"),
         ("symlink", "quillory/up", "alias/../real"), ("file", "quillory/up/x", "in"),
         ("hardlink", "quillory/h", "quillory/alias/x")],
        [("symlink", "quillory/round", "../bundle"), ("file", "quillory/round/x", "evil")],
    ]
    seeds = [tar(case) for case in cases]
    gz = io.BytesIO()
    with tarfile.open(fileobj=gz, mode="w:gz") as archive:
        info = tarfile.TarInfo("quillory")
        info.type = tarfile.DIRTYPE
        archive.addfile(info)
    seeds.append(b"\1" + gz.getvalue())
    return seeds


def main():
    write("url", url_seeds())
    write("url_pattern", url_pattern_seeds())
    write("sign_in", cpp_literals(os.path.join(ROOT, "tests", "unit", "program", "sign_in_test.cpp"),
                                  "quillory:"))
    write("open_url_payload", open_url_seeds())
    write("page_message", page_message_seeds())
    write("release_manifest", manifest_seeds())
    write("minisign", minisign_seeds())
    write("single_instance_message", single_instance_seeds())
    write("unpack", unpack_seeds())


if __name__ == "__main__":
    main()
