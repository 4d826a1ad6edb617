"""Page calls and events in the real webview."""

import time
import unittest

from harness import E2ETest, wait_until


class PageCalls(E2ETest):
    def test_granted_command_is_answered_and_a_refused_one_gets_the_acl_text(self):
        app = self.start_loaded()
        self.assertEqual(self.fixture.invoke("plugin:app|version"), {"ok": "0.1.6"})
        self.assertEqual(self.fixture.invoke("plugin:app|name"), {"ok": "Quillory"})
        for command in ("plugin:window|set_size", "plugin:updater|check", "widget_fit "):
            self.assertEqual(self.fixture.invoke(command),
                             {"err": "Command %s not allowed by ACL" % command})
        self.assertEqual(self.fixture.invoke("plugin:window|is_visible"), {"ok": True})
        self.assertIsNone(app.proc.poll())

    def test_an_event_emitted_to_the_widget_reaches_the_page_listener(self):
        self.start_loaded()
        since = len(self.fixture.reports)
        payload = {"text": "\"); alert(1); (\"", "n": 3}
        self.assertEqual(self.fixture.invoke("plugin:event|emit_to",
                                             {"target": "widget", "event": "fixture-event",
                                              "payload": payload}),
                         {"ok": None})
        event = self.fixture.wait_report("event", since=since)
        self.assertIsNotNone(event)
        self.assertEqual(event["data"], payload)
        # Emitted to another label, it does not reach the widget.
        since = len(self.fixture.reports)
        self.fixture.invoke("plugin:event|emit_to",
                            {"target": "main", "event": "fixture-event", "payload": 1})
        time.sleep(0.5)
        self.assertIsNone(self.fixture.wait_report("event", since=since, timeout=0.1))

    def test_start_dragging_on_mouse_down_moves_the_widget(self):
        app = self.start_loaded()
        window = app.window()
        before = app.geometry(window)
        x0 = int(before["Absolute upper-left X"]) + 100
        y0 = int(before["Absolute upper-left Y"]) + 100
        self.desktop.x("xdotool", "mousemove", str(x0), str(y0))
        time.sleep(0.3)
        self.desktop.x("xdotool", "mousedown", "1")
        for step in range(1, 11):
            self.desktop.x("xdotool", "mousemove", str(x0 - 30 * step), str(y0 - 10 * step))
            time.sleep(0.05)
        self.desktop.x("xdotool", "mouseup", "1")

        def moved():
            g = app.geometry(window)
            return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"])) != (
                int(before["Absolute upper-left X"]), int(before["Absolute upper-left Y"]))
        self.assertTrue(wait_until(moved, timeout=5), "the widget did not move")
        after = app.geometry(window)
        self.assertLess(int(after["Absolute upper-left X"]), int(before["Absolute upper-left X"]))
        # The move was saved.
        self.assertTrue(wait_until(lambda: app.state().get("widget", {}).get("x") ==
                                   int(after["Absolute upper-left X"]), timeout=5))


if __name__ == "__main__":
    unittest.main()
