"""The Debian package built by cpack, unpacked into a scratch root with dpkg -x, and the icon
files it and the other platforms' packages are made from."""

import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

BUILD_DIR = os.environ.get("QUILLORY_BUILD_DIR", "")
VERSION = os.environ.get("QUILLORY_VERSION", "")
ICONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../resources/icons")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

EXPECTED_FILES = {
    "usr/bin/quillory",
    "usr/lib/quillory/quillory",
    "usr/lib/quillory/libshell_gtk.so",
    "usr/lib/quillory/quillory-http",
    "usr/lib/quillory/.quillory-bundle",
    "usr/share/applications/quillory.desktop",
    "usr/share/icons/hicolor/32x32/apps/quillory.png",
    "usr/share/icons/hicolor/128x128/apps/quillory.png",
    "usr/share/icons/hicolor/256x256/apps/quillory.png",
}


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


def png_size(data):
    """(width, height) of PNG data; fails on anything else."""
    assert data[:8] == PNG_SIGNATURE, "not PNG data"
    assert data[12:16] == b"IHDR", "PNG without a leading IHDR"
    return struct.unpack(">II", data[16:24])


def png_pixels(data):
    """The decompressed image rows of PNG data (chunks walked, IDAT joined)."""
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return zlib.decompress(idat)


def icns_entries(data):
    """[(type, png data)] of an .icns file, its lengths checked."""
    assert data[:4] == b"icns", "no icns magic"
    assert struct.unpack(">I", data[4:8])[0] == len(data), "icns length differs from the file's"
    entries, pos = [], 8
    while pos < len(data):
        kind, length = struct.unpack(">4sI", data[pos:pos + 8])
        assert length > 8 and pos + length <= len(data), "icns entry %r overruns" % kind
        entries.append((kind.decode(), data[pos + 8:pos + length]))
        pos += length
    return entries


def ico_entries(data):
    """[(declared size, png data)] of an .ico file, its directory checked."""
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    assert (reserved, kind) == (0, 1), "not an icon directory"
    entries = []
    for i in range(count):
        width, height, _, _, planes, bits, length, offset = struct.unpack(
            "<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        assert width == height and planes == 1 and bits == 32, "ico entry %d" % i
        assert offset + length <= len(data), "ico entry %d overruns" % i
        entries.append((width or 256, data[offset:offset + length]))
    return entries


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR or not VERSION:
            raise AssertionError("QUILLORY_BUILD_DIR and QUILLORY_VERSION must be set (CTest does)")
        for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate"):
            if not shutil.which(tool):
                raise AssertionError("%s is missing: run scripts/install-deps.sh" % tool)
        arch = run("dpkg", "--print-architecture", check=True).stdout.strip()
        cls.deb = os.path.join(BUILD_DIR, "quillory-desktop_%s-1_%s.deb" % (VERSION, arch))
        if os.path.exists(cls.deb):
            os.unlink(cls.deb)
        built = run("cpack", "-G", "DEB", "--config", "CPackConfig.cmake", cwd=BUILD_DIR)
        if built.returncode != 0:
            raise AssertionError("cpack failed:\n%s\n%s" % (built.stdout, built.stderr))
        if not os.path.exists(cls.deb):
            written = [name for name in os.listdir(BUILD_DIR) if name.endswith(".deb")]
            raise AssertionError("cpack wrote %s, not %s" % (written, os.path.basename(cls.deb)))
        cls.scratch = tempfile.mkdtemp(prefix="quillory-deb-")
        cls.root = os.path.join(cls.scratch, "root")
        run("dpkg", "-x", cls.deb, cls.root, check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name, check=True).stdout.strip()

    def test_layout_is_the_bundle_folder_linked_from_bin(self):
        found = set()
        for folder, _, files in os.walk(self.root):
            found.update(os.path.relpath(os.path.join(folder, f), self.root) for f in files)
        self.assertEqual(found, EXPECTED_FILES)

        exe = self.path("usr/lib/quillory/quillory")
        mode = os.lstat(exe).st_mode
        self.assertTrue(stat.S_ISREG(mode) and mode & 0o111 == 0o111, oct(mode))
        with open(exe, "rb") as f:
            self.assertEqual(f.read(4), b"\x7fELF")
        self.assertGreater(os.path.getsize(self.path("usr/lib/quillory/.quillory-bundle")), 0)

        link = self.path("usr/bin/quillory")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), "../lib/quillory/quillory")
        self.assertEqual(os.path.realpath(link), os.path.realpath(exe))

    def test_icons_in_the_hicolor_theme(self):
        for size in (32, 128, 256):
            with self.subTest(size=size):
                name = "usr/share/icons/hicolor/%dx%d/apps/quillory.png" % (size, size)
                with open(self.path(name), "rb") as f:
                    self.assertEqual(png_size(f.read()), (size, size))

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "quillory-desktop")
        self.assertEqual(self.field("Version"), VERSION + "-1")
        # Taken from the binary's shared libraries by dpkg-shlibdeps.
        depends = self.field("Depends")
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libayatana-appindicator3-1",
                        "libcurl4", "libsodium23"):
            self.assertIn(library, depends)
        description = self.field("Description")
        self.assertEqual(len(description), 56, description)
        self.assertTrue(description.startswith("Quillory "), description)

    def test_desktop_entry_registers_the_scheme_handler(self):
        entry = self.path("usr/share/applications/quillory.desktop")
        checked = run("desktop-file-validate", entry)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        with open(entry) as f:
            lines = f.read().splitlines()
        self.assertIn("Exec=quillory %u", lines)
        self.assertIn("MimeType=x-scheme-handler/quillory;", lines)
        # The icon name the theme holds.
        self.assertIn("Icon=quillory", lines)

    def test_maintainer_scripts_refresh_the_caches_and_never_fail(self):
        control = os.path.join(self.scratch, "control")
        run("dpkg-deb", "-e", self.deb, control, check=True)
        icon_theme = os.path.exists("/usr/share/icons/hicolor/index.theme")
        expected = {"update-desktop-database": ["-q /usr/share/applications"],
                    "gtk-update-icon-cache": ["-q -t -f /usr/share/icons/hicolor"] if icon_theme else []}
        cases = [("tools present", 0, expected), ("tools failing", 1, expected),
                 ("tools missing", None, {name: [] for name in expected})]
        for script, argument in (("postinst", "configure"), ("postrm", "remove")):
            path = os.path.join(control, script)
            self.assertTrue(os.stat(path).st_mode & 0o111, script)
            for label, status, calls in cases:
                with self.subTest(script=script, case=label):
                    fakes = tempfile.mkdtemp(dir=self.scratch)
                    if status is not None:
                        for name in expected:
                            with open(os.path.join(fakes, name), "w") as f:
                                f.write("#!/bin/sh\necho \"$*\" >> '%s/%s.calls'\nexit %d\n"
                                        % (fakes, name, status))
                            os.chmod(os.path.join(fakes, name), 0o755)
                    done = run(path, argument, env={"PATH": fakes})
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    for name, wanted in calls.items():
                        try:
                            with open(os.path.join(fakes, name + ".calls")) as f:
                                recorded = f.read().splitlines()
                        except FileNotFoundError:
                            recorded = []
                        self.assertEqual(recorded, wanted, name)


class IconFiles(unittest.TestCase):
    """The committed icons are what make_icons.py draws, in well-formed containers."""

    @classmethod
    def setUpClass(cls):
        cls.fresh = tempfile.mkdtemp(prefix="quillory-icons-")
        subprocess.run([sys.executable, os.path.join(ICONS, "make_icons.py"), cls.fresh],
                       check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.fresh, ignore_errors=True)

    def read(self, folder, name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    def assert_same_images(self, committed, fresh, sizes):
        self.assertEqual([png_size(image) for image in committed], [(s, s) for s in sizes])
        self.assertEqual([png_pixels(i) for i in committed], [png_pixels(i) for i in fresh])

    def test_png_files(self):
        for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
            with self.subTest(name=name):
                self.assert_same_images([self.read(ICONS, name)], [self.read(self.fresh, name)],
                                        [size])

    def test_icns(self):
        committed = icns_entries(self.read(ICONS, "icon.icns"))
        fresh = icns_entries(self.read(self.fresh, "icon.icns"))
        sizes = {"icp4": 16, "icp5": 32, "ic11": 32, "icp6": 64, "ic12": 64, "ic07": 128,
                 "ic08": 256, "ic13": 256, "ic09": 512, "ic14": 512}
        self.assertEqual([kind for kind, _ in committed], list(sizes))
        self.assert_same_images([d for _, d in committed], [d for _, d in fresh],
                                [sizes[kind] for kind, _ in committed])

    def test_ico(self):
        committed = ico_entries(self.read(ICONS, "icon.ico"))
        fresh = ico_entries(self.read(self.fresh, "icon.ico"))
        self.assertEqual([size for size, _ in committed], [16, 24, 32, 48, 64, 128, 256])
        self.assert_same_images([d for _, d in committed], [d for _, d in fresh],
                                [size for size, _ in committed])


if __name__ == "__main__":
    unittest.main()
