"""Move to Applications with the real binary started from a volume
(/Volumes/Quillory/Quillory.app/Contents/MacOS/quillory): the delayed prompt, its answers by
keyboard (Return: the default, first button; Escape: the last), the copy into
$HOME/Applications, the exit with the positions saved, the relaunch of the copy two seconds
later, and the failure notice when no copy can be made."""

import os
import shutil
import signal
import time
import unittest

from harness import BINARY, E2ETest, wait_until

VOLUME = "/Volumes/Quillory"
BUNDLE = VOLUME + "/Quillory.app"
EXECUTABLE = BUNDLE + "/Contents/MacOS/quillory"
# The desktop backend and the updater's HTTP helper, found beside the executable.
MODULES = ("libshell_gtk.so", "quillory-http")


def processes_running(executable):
    """Ids of the processes whose executable is `executable`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == executable:
                    found.append(int(entry))
            except OSError:
                pass
    return found


class MoveToApplications(E2ETest):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root to place the bundle under /Volumes")
        if os.path.exists("/Applications") or os.path.exists(VOLUME):
            raise unittest.SkipTest("/Applications or %s exists on this machine; not touched"
                                    % VOLUME)
        if not BINARY or not os.path.exists(BINARY):
            raise unittest.SkipTest("QUILLORY_BINARY is not set to the built program")
        cls.made_volumes = not os.path.exists("/Volumes")
        os.makedirs(os.path.dirname(EXECUTABLE))
        shutil.copy2(BINARY, EXECUTABLE)
        for module in MODULES:
            shutil.copy2(os.path.join(os.path.dirname(BINARY), module), os.path.dirname(EXECUTABLE))
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(VOLUME, ignore_errors=True)
        if cls.made_volumes:
            os.rmdir("/Volumes")

    def dialogs(self):
        found = self.desktop.x("xdotool", "search", "--onlyvisible", "--class", "quillory",
                               check=False).stdout.split()
        return [w for w in found if "_NET_WM_WINDOW_TYPE_DIALOG" in self.desktop.x(
            "xprop", "-id", w, "_NET_WM_WINDOW_TYPE", check=False).stdout]

    def answer(self, dialog, key):
        # Well past the 400 ms in which a press of the move button does not count.
        time.sleep(0.6)
        self.desktop.x("xdotool", "windowactivate", "--sync", dialog, check=False)
        self.desktop.x("xdotool", "key", key)

    def start_from_volume(self, **kw):
        started = time.time()
        app = self.start_loaded(binary=EXECUTABLE, **kw)
        dialog = wait_until(lambda: self.dialogs(), timeout=10)
        self.assertTrue(dialog, "no prompt")
        self.assertGreaterEqual(time.time() - started, 1.5)
        return app, dialog[0]

    def test_move_copies_quits_with_the_positions_saved_and_relaunches_the_copy(self):
        app, dialog = self.start_from_volume()
        since = len(self.fixture.reports)
        self.answer(dialog, "Return")
        self.assertEqual(app.wait_exit(), 0)
        quit_at = time.time()
        copy = os.path.join(app.home, "Applications/Quillory.app/Contents/MacOS/quillory")
        self.assertTrue(os.path.exists(copy))
        self.assertTrue(os.path.exists(EXECUTABLE), "the running bundle stays")
        self.assertEqual(app.state()["widget"], {"x": 790, "y": 340})
        relaunched = wait_until(lambda: processes_running(copy), timeout=10)
        try:
            self.assertTrue(relaunched, "the copy was not started")
            self.assertGreaterEqual(time.time() - quit_at, 1.5)
            self.assertIsNotNone(self.fixture.wait_report("listening", since=since))
        finally:
            for pid in relaunched or []:
                os.kill(pid, signal.SIGTERM)

    def test_not_now_changes_nothing(self):
        app, dialog = self.start_from_volume()
        self.answer(dialog, "Escape")
        self.assertTrue(wait_until(lambda: not self.dialogs(), timeout=5))
        time.sleep(1.0)
        self.assertIsNone(app.proc.poll())
        self.assertFalse(os.path.exists(os.path.join(app.home, "Applications")))
        self.assertEqual(self.dialogs(), [])

    def test_when_no_copy_can_be_made_the_notice_shows_and_the_program_goes_on(self):
        app, dialog = self.start_from_volume(env={"LANGUAGE": "de"})
        # A plain file where the home copy would go: that attempt fails as /Applications does.
        os.makedirs(os.path.join(app.home, "Applications"))
        with open(os.path.join(app.home, "Applications/Quillory.app"), "w") as f:
            f.write("in the way")
        self.answer(dialog, "Return")
        notice = wait_until(lambda: [d for d in self.dialogs() if d != dialog], timeout=10)
        self.assertTrue(notice, "no failure notice")
        self.assertIsNone(app.proc.poll())
        self.answer(notice[0], "Return")
        self.assertTrue(wait_until(lambda: not self.dialogs(), timeout=5))
        time.sleep(0.5)
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
