"""The hover watcher on a real desktop: xdotool moves the pointer over the widget and the
widget page's listener reports the `widget-hover` events it receives."""

import time
import unittest

from harness import E2ETest, wait_until

# Longer than several poll cycles of the watcher (100 ms each).
QUIET = 0.8


class HoverOnScreen(E2ETest):
    def hovers(self, since):
        return [r["data"] for r in self.fixture.reports[since:] if r["kind"] == "hover"]

    def move(self, x, y):
        self.desktop.x("xdotool", "mousemove", str(x), str(y))

    def expect_next(self, since, count, payload):
        found = self.fixture.wait(lambda: len(self.hovers(since)) >= count, timeout=10)
        self.assertTrue(found, "no hover event %d (%r)" % (count, payload))
        self.assertEqual(self.hovers(since)[count - 1], payload)

    def test_pointer_into_across_and_out_of_the_widget(self):
        # The pointer starts at the screen's centre, which is inside the centred widget.
        self.move(20, 20)
        since = len(self.fixture.reports)
        app = self.start_loaded()
        geometry = app.geometry(app.window())
        left = int(geometry["Absolute upper-left X"])
        top = int(geometry["Absolute upper-left Y"])

        time.sleep(QUIET)
        self.move(40, 900)
        time.sleep(QUIET)
        self.assertEqual(self.hovers(since), [], "events while the pointer stays outside")

        self.move(left + 10, top + 20)
        self.expect_next(since, 1, {"inside": True, "x": 10, "y": 20})
        self.move(left + 170, top + 200)
        self.expect_next(since, 2, {"inside": True, "x": 170, "y": 200})
        # The left and top edges belong to the widget.
        self.move(left, top)
        self.expect_next(since, 3, {"inside": True, "x": 0, "y": 0})
        time.sleep(QUIET)
        self.assertEqual(len(self.hovers(since)), 3, "events while the pointer rests inside")

        # The right edge does not: leaving there reports the outside position once.
        self.move(left + 340, top + 50)
        self.expect_next(since, 4, {"inside": False, "x": 340, "y": 50})
        self.move(left - 200, top + 50)
        time.sleep(QUIET)
        self.move(5, 5)
        time.sleep(QUIET)
        self.assertEqual(len(self.hovers(since)), 4, "events while the pointer moves outside")

        # Back in at the position last reported while inside: reported again.
        self.move(left, top)
        self.expect_next(since, 5, {"inside": True, "x": 0, "y": 0})
        self.assertEqual(len(self.hovers(since)), 5)

    def expect_reported(self, since, payload):
        """Waits for an event with this payload after `since`; the reports after it."""
        found = self.fixture.wait(lambda: payload in self.hovers(since), timeout=10)
        self.assertTrue(found, "no hover event %r, only %r" % (payload, self.hovers(since)))
        return len(self.fixture.reports)

    def corner(self, app, window):
        """The frame's top-left corner (the client window's less the frame's edges) and its
        height."""
        g = app.geometry(window)
        extents = self.desktop.x("xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout
        left, _, top, bottom = ([int(v) for v in extents.split("=")[1].split(",")]
                                if "=" in extents else (0, 0, 0, 0))
        return (int(g["Absolute upper-left X"]) - left, int(g["Absolute upper-left Y"]) - top,
                int(g["Height"]) + top + bottom)

    def test_positions_follow_the_widget_as_it_is_moved_resized_and_framed(self):
        self.move(5, 5)
        since = len(self.fixture.reports)
        app = self.start_loaded()
        window = app.window()

        # Moved by xdotool: the window manager moves it and reports the move.
        self.desktop.x("xdotool", "windowmove", window, "300", "200")
        self.assertTrue(wait_until(lambda: self.corner(app, window)[:2] == (300, 200)))
        self.move(305, 207)
        since = self.expect_reported(since, {"inside": True, "x": 5, "y": 7})
        self.move(299, 207)
        since = self.expect_reported(since, {"inside": False, "x": -1, "y": 7})

        # Dragged by the window manager from the page.
        self.move(400, 300)
        since = self.expect_reported(since, {"inside": True, "x": 100, "y": 100})
        self.desktop.x("xdotool", "mousedown", "1")
        for step in range(1, 11):
            self.move(400 + 20 * step, 300 + 15 * step)
            time.sleep(0.05)
        self.desktop.x("xdotool", "mouseup", "1")
        self.assertTrue(wait_until(lambda: self.corner(app, window)[0] > 300, timeout=5))
        time.sleep(0.3)
        left, top, _ = self.corner(app, window)
        self.move(left + 20, top + 30)
        since = self.expect_reported(since, {"inside": True, "x": 20, "y": 30})

        # Taller: what was below the widget is inside it now, up to its new bottom edge.
        self.assertEqual(self.fixture.invoke("widget_fit", {"height": 600}), {"ok": None})
        self.assertTrue(wait_until(lambda: app.geometry(window)["Height"] == "600"))
        left, top, _ = self.corner(app, window)
        self.move(left + 10, top + 550)
        since = self.expect_reported(since, {"inside": True, "x": 10, "y": 550})
        self.move(left + 10, top + 600)
        since = self.expect_reported(since, {"inside": False, "x": 10, "y": 600})

        # Given a frame by the window manager: its corner is the widget's, its title bar in it.
        self.desktop.x("xprop", "-id", window, "-f", "_MOTIF_WM_HINTS", "32c", "-set",
                       "_MOTIF_WM_HINTS", "2, 0, 1, 0, 0")
        self.assertTrue(wait_until(lambda: self.corner(app, window)[2] > 600),
                        "the window manager gave the widget no frame")
        left, top, height = self.corner(app, window)
        self.move(left, top)
        since = self.expect_reported(since, {"inside": True, "x": 0, "y": 0})
        self.move(left + 10, top + height - 1)
        since = self.expect_reported(since, {"inside": True, "x": 10, "y": height - 1})
        self.move(left + 10, top + height)
        self.expect_reported(since, {"inside": False, "x": 10, "y": height})


if __name__ == "__main__":
    unittest.main()
