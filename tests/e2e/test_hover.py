"""The hover watcher on a real desktop: xdotool moves the pointer over the widget and the
widget page's listener reports the `widget-hover` events it receives."""

import time
import unittest

from harness import E2ETest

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


if __name__ == "__main__":
    unittest.main()
