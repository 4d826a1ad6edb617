"""The tray icon on a StatusNotifier watcher: the real binary registers its item on a private
D-Bus session bus, and clicks sent through the item's menu act."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from harness import E2ETest, wait_until

HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sni_watcher.py")


def python_with_gi():
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "from gi.repository import Gio"], capture_output=True).returncode == 0:
            return candidate
    return None


class TrayOnStatusNotifierWatcher(E2ETest):
    def setUp(self):
        super().setUp()
        self.python = python_with_gi()
        if not self.python or not shutil.which("dbus-daemon"):
            self.skipTest("no python3-gi or dbus-daemon: the tray test needs both")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True)
        self.address = self.bus.stdout.readline().strip()
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.dir = tempfile.mkdtemp(prefix="quillory-tray-")
        self.record = os.path.join(self.dir, "registered.jsonl")
        self.watcher = subprocess.Popen([self.python, HELPER, "watch", self.record], env=self.env)
        self.assertTrue(wait_until(self.watcher_ready), "the watcher did not take its name")

    def tearDown(self):
        super().tearDown()
        for process in (self.watcher, self.bus):
            process.terminate()
            process.wait(5)
        self.bus.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def watcher_ready(self):
        done = subprocess.run(["dbus-send", "--session", "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.NameHasOwner",
                               "string:org.kde.StatusNotifierWatcher"],
                              env=self.env, capture_output=True, text=True)
        return "boolean true" in done.stdout

    def helper(self, *args):
        done = subprocess.run([self.python, HELPER, *args], env=self.env, capture_output=True,
                              text=True, timeout=10)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout) if done.stdout.strip() else None

    def registered(self):
        try:
            with open(self.record) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def test_tray_registers_with_its_icon_and_menu_and_its_items_act(self):
        app = self.start_loaded(env={"DBUS_SESSION_BUS_ADDRESS": self.address})
        window = app.window()
        self.assertTrue(wait_until(self.registered, timeout=15), "no item registered")
        (entry,) = self.registered()
        service = entry["service"]

        item = self.helper("item", service, entry["path"])
        props = item["properties"]
        self.assertEqual(props["Id"], "tray")
        self.assertEqual(props["Title"], "Quillory")
        self.assertEqual(props["Status"], "Active")
        icon = os.path.join(props["IconThemePath"], props["IconName"] + ".png")
        with open(icon, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (44, 44))

        menu = [m for m in item["menu"] if m["visible"]]
        self.assertEqual([(m["type"], m["label"], m["enabled"]) for m in menu], [
            ("standard", "Quillory 0.1.6", False),
            ("separator", "", True),
            ("standard", "Show / Hide", True),
            ("standard", "Open Quillory in browser", True),
            ("separator", "", True),
            ("standard", "Quit Quillory", True),
        ])
        ids = {m["label"]: str(m["id"]) for m in menu}
        click = lambda label: self.helper("click", service, props["Menu"], ids[label])

        click("Show / Hide")
        self.assertTrue(wait_until(lambda: app.geometry(window)["Map State"] == "IsUnMapped"))
        click("Show / Hide")
        self.assertTrue(wait_until(lambda: app.geometry(window)["Map State"] == "IsViewable"))

        click("Open Quillory in browser")
        self.assertTrue(wait_until(app.opened))
        self.assertEqual(app.opened(), [self.fixture.url + "/#today"])

        click("Quit Quillory")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.state()["widget"], {"x": 790, "y": 340})


if __name__ == "__main__":
    unittest.main()
