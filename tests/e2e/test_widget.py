"""The widget on screen: the real binary under Xvfb with openbox."""

import json
import os
import subprocess
import time
import unittest

from harness import E2ETest, wait_until


class WidgetOnScreen(E2ETest):
    def test_widget_shows_the_page_with_its_window_attributes(self):
        app = self.start_loaded()
        window = app.window()
        self.assertIsNotNone(window)
        self.assertTrue(any(r.startswith("/widget") for r in self.fixture.requests))
        geometry = app.geometry(window)
        self.assertEqual((geometry["Width"], geometry["Height"]), ("340", "400"))
        self.assertEqual(geometry["Map State"], "IsViewable")
        # Centred on the 1920 x 1080 screen.
        self.assertEqual((geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"]),
                         ("790", "340"))
        props = self.desktop.x("xprop", "-id", window).stdout
        self.assertIn("_NET_WM_STATE_ABOVE", props)
        # On every workspace: openbox says so with the all-desktops number.
        self.assertTrue("_NET_WM_STATE_STICKY" in props or "_NET_WM_DESKTOP(CARDINAL) = 4294967295" in props)
        self.assertIn("Client accepts input or input focus: False", props)
        motif = self.desktop.x("xprop", "-id", window, "_MOTIF_WM_HINTS").stdout
        # flags 2 (decorations given), decorations 0
        self.assertRegex(motif, r"=\s*0x2, 0x0, 0x0")
        self.assertEqual(app.log_texts(), ["start 0.1.6"])

    def test_invalid_url_stops_with_101_and_no_window(self):
        for value in ("", "/relative"):
            app = self.start(url=value)
            self.assertEqual(app.wait_exit(), 101)
            self.assertIn("QUILLORY_URL is not a valid URL: ", app.proc.stderr.read())
            self.assertEqual(app.log_texts(), [])

    def test_second_launch_hands_over_and_exits_zero(self):
        app = self.start_loaded()
        window = app.window()
        second = app.launch()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertLess(second.seconds, 1.0)
        time.sleep(0.3)
        self.assertEqual(app.log_texts(), ["start 0.1.6"])
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.geometry(window)["Map State"], "IsViewable")

    def test_a_launch_that_hands_over_loads_neither_the_toolkit_nor_the_updaters_libraries(self):
        self.start_loaded()
        # The dynamic loader names every library it loads.
        env = dict(self.instances[0].env, LD_DEBUG="libs")
        second = subprocess.run([self.instances[0].binary], env=env, capture_output=True,
                                text=True, timeout=10)
        self.assertEqual(second.returncode, 0, second.stderr[-2000:])
        loaded = {line.split("calling init: ")[1].rsplit("/", 1)[-1]
                  for line in second.stderr.splitlines() if "calling init: " in line}
        self.assertIn("libc.so.6", loaded)
        for library in ("libgtk-3.so.0", "libwebkit2gtk-4.1.so.0", "libcurl.so.4",
                        "libssl.so.3", "libcrypto.so.3"):
            self.assertNotIn(library, loaded)

    def test_moved_widget_comes_back_after_a_restart(self):
        app = self.start_loaded()
        window = app.window()
        self.desktop.x("xdotool", "windowmove", window, "200", "150")
        self.assertTrue(wait_until(lambda: self._readable(app) == {"x": 200, "y": 150}),
                        self._readable(app))
        self.desktop.x("wmctrl", "-c", "Quillory")
        self.assertEqual(app.wait_exit(), 0)

        again = self.start_loaded(home=app.home)
        geometry = again.geometry(again.window())
        self.assertEqual((geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"]),
                         ("200", "150"))

    def test_corrupt_state_gives_the_default_place_and_is_repaired(self):
        first = self.start_loaded()
        first.stop()
        with open(first.state_path, "w") as f:
            f.write("{broken")
        app = self.start_loaded(home=first.home)
        window = app.window()
        geometry = app.geometry(window)
        self.assertEqual((geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"]),
                         ("790", "340"))
        self.desktop.x("xdotool", "windowmove", window, "300", "100")
        self.assertTrue(wait_until(lambda: self._readable(app) == {"x": 300, "y": 100}))

    def test_close_request_saves_and_exits_zero(self):
        app = self.start_loaded()
        app.window()
        self.desktop.x("wmctrl", "-c", "Quillory")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.state()["widget"], {"x": 790, "y": 340})

    @staticmethod
    def _readable(app):
        try:
            return app.state().get("widget")
        except (OSError, json.JSONDecodeError):
            return None


if __name__ == "__main__":
    unittest.main()
