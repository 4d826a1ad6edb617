"""The page's commands on the real window: widget_fit, hide_widget, open_browser and the
widget menu, driven by the fixture page and xdotool."""

import re
import subprocess
import threading
import time
import unittest

from harness import E2ETest, wait_until

SCREEN_HEIGHT = 1080


def mapped_children(desktop):
    """Ids of the root window's mapped children."""
    tree = desktop.x("xwininfo", "-root", "-children").stdout
    ids = set()
    for line in tree.splitlines():
        line = line.strip()
        if line.startswith("0x"):
            ids.add(line.split()[0])
    return {i for i in ids
            if "IsViewable" in desktop.x("xwininfo", "-id", i, check=False).stdout}


def active_window(desktop):
    """The window manager's active window (_NET_ACTIVE_WINDOW), as a number; 0 for none."""
    found = re.search(r"window id # (0x[0-9a-f]+)",
                      desktop.x("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False).stdout)
    return int(found.group(1), 16) if found else 0


class PageCommands(E2ETest):
    def geometry(self, app, window):
        g = app.geometry(window)
        return {k: (int(v) if k != "Map State" else v) for k, v in g.items()}

    def other_application(self, name):
        """Another program's window (an xmessage titled `name`) and its process."""
        proc = subprocess.Popen(["xmessage", "-title", name, "-name", name, "another program"],
                                env=self.desktop.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        found = self.desktop.x("xdotool", "search", "--sync", "--onlyvisible", "--name",
                               "^%s$" % name).stdout.split()
        self.assertTrue(found, "no window for " + name)
        return int(found[0]), proc

    def activate(self, window):
        self.desktop.x("xdotool", "windowactivate", "--sync", str(window))
        self.assertTrue(wait_until(lambda: active_window(self.desktop) == window))

    def take_focus(self, widget):
        self.assertEqual(self.fixture.invoke("widget_fit", {"height": 400, "focus": True}),
                         {"ok": None})
        self.assertTrue(wait_until(lambda: active_window(self.desktop) == widget),
                        "the widget did not become the active window")

    def give_up_focus(self):
        self.assertEqual(self.fixture.invoke("widget_fit", {"height": 400, "focus": False}),
                         {"ok": None})

    def test_widget_gives_the_focus_back_to_the_window_it_took_it_from(self):
        app = self.start_loaded()
        widget = int(app.window())
        first, first_proc = self.other_application("focus-first")
        second, _ = self.other_application("focus-second")

        self.activate(first)
        self.take_focus(widget)
        self.give_up_focus()
        self.assertTrue(wait_until(lambda: active_window(self.desktop) == first),
                        "active: %#x" % active_window(self.desktop))

        # The user went on to another window meanwhile: that one keeps the focus.
        self.take_focus(widget)
        self.activate(second)
        self.give_up_focus()
        time.sleep(1)
        self.assertEqual(active_window(self.desktop), second)

        # The window it came from is gone: the focus goes to the next one down the stack.
        self.activate(first)
        self.take_focus(widget)
        first_proc.kill()
        first_proc.wait()
        self.assertTrue(wait_until(lambda: first not in self.client_list()))
        self.give_up_focus()
        self.assertTrue(wait_until(lambda: active_window(self.desktop) == second),
                        "active: %#x" % active_window(self.desktop))

    def client_list(self):
        listed = self.desktop.x("xprop", "-root", "_NET_CLIENT_LIST", check=False).stdout
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", listed)]

    def test_widget_fit_sets_the_real_height_and_keeps_the_bottom_on_screen(self):
        app = self.start_loaded()
        window = app.window()
        self.assertEqual(self.fixture.invoke("widget_fit", {"height": 600}), {"ok": None})
        g = wait_until(lambda: (lambda g: g if g["Height"] == 600 else None)(
            self.geometry(app, window)))
        self.assertIsNotNone(g, self.geometry(app, window))
        self.assertEqual(g["Width"], 340)
        self.assertEqual((g["Absolute upper-left X"], g["Absolute upper-left Y"]), (790, 340))

        # Low on the screen, a taller widget moves up until its bottom is the screen's.
        self.desktop.x("xdotool", "windowmove", window, "100", "700")
        self.assertTrue(wait_until(lambda: self.geometry(app, window)["Absolute upper-left Y"] == 700))
        self.assertEqual(self.fixture.invoke("widget_fit", {"height": 760}), {"ok": None})
        g = wait_until(lambda: (lambda g: g if g["Height"] == 760 else None)(
            self.geometry(app, window)))
        self.assertIsNotNone(g, self.geometry(app, window))
        self.assertEqual((g["Absolute upper-left X"], g["Absolute upper-left Y"]),
                         (100, SCREEN_HEIGHT - 760))

        # Clamped below.
        self.assertEqual(self.fixture.invoke("widget_fit", {"height": 10}), {"ok": None})
        self.assertTrue(wait_until(lambda: self.geometry(app, window)["Height"] == 200))
        self.assertEqual(self.fixture.invoke("widget_fit", {"height": "10"}),
                         {"err": "invalid args `height` for command `widget_fit`: "
                                 "invalid type: string \"10\", expected f64"})

    def test_hide_widget_unmaps_the_widget(self):
        app = self.start_loaded()
        window = app.window()
        self.assertEqual(self.fixture.invoke("hide_widget"), {"ok": None})
        self.assertTrue(wait_until(
            lambda: self.geometry(app, window)["Map State"] == "IsUnMapped"),
            self.geometry(app, window))
        self.assertIsNone(app.proc.poll())

    def test_open_browser_runs_xdg_open_with_the_desktop_entry(self):
        app = self.start_loaded()
        self.assertEqual(self.fixture.invoke("open_browser"), {"ok": None})
        self.assertTrue(wait_until(lambda: app.opened()))
        self.assertEqual(app.opened(), [self.fixture.url + "/?next=desktop"])

    def test_widget_menu_pops_up_at_the_pointer_and_quit_ends_with_zero(self):
        app = self.start_loaded()
        window = app.window()
        self.desktop.x("xdotool", "windowmove", window, "400", "200")
        self.assertTrue(wait_until(lambda: self._saved(app) == {"x": 400, "y": 200}))
        self.desktop.x("xdotool", "mousemove", "500", "300")
        before = mapped_children(self.desktop)

        # The reply comes only once the menu has closed, so the call waits on a thread.
        replies = []
        caller = threading.Thread(
            target=lambda: replies.append(self.fixture.invoke("widget_menu", timeout=30)),
            daemon=True)
        caller.start()
        # The menu is the new on-screen window (GTK also maps a small one off screen).
        def menu_geometry():
            for new in mapped_children(self.desktop) - before:
                g = self.geometry(app, new)
                if g["Absolute upper-left X"] >= 0 and g["Width"] > 50:
                    return g
            return None
        g = wait_until(menu_geometry)
        self.assertIsNotNone(g, "no menu window appeared")
        # At the pointer: its top-left corner is at the pointer, give or take GTK's offset.
        self.assertLessEqual(abs(g["Absolute upper-left X"] - 500), 2, g)
        self.assertLessEqual(abs(g["Absolute upper-left Y"] - 300), 2, g)
        self.assertFalse(replies, "the reply came before the menu closed")
        # "Quit Quillory" is the last item: a few pixels above the menu's lower edge.
        self.desktop.x("xdotool", "mousemove", str(g["Absolute upper-left X"] + g["Width"] // 2),
                       str(g["Absolute upper-left Y"] + g["Height"] - 12))
        time.sleep(0.3)
        self.desktop.x("xdotool", "click", "1")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.state()["widget"], {"x": 400, "y": 200})

    @staticmethod
    def _saved(app):
        try:
            return app.state().get("widget")
        except (OSError, ValueError):
            return None


if __name__ == "__main__":
    unittest.main()
