"""Sign-in links reaching the real binary: as a second launch, as the first launch's argument,
and many at once."""

import json
import os
import sys
import threading
import time
import unittest

from harness import SOCKET, E2ETest, Fixture, wait_until

LINK = "quillory://auth?th=abc_DEF-123"
SIGN_IN_PATH = "/widget?token_hash=abc_DEF-123&type=magiclink"
DELIVERED = [
    "arrived len=30",
    "link quillory://auth?th=*****\u2026 len=30 token=yes",
    "widget sign-in page opened",
]


class SignInLinks(E2ETest):
    def requested(self, path):
        # Also called inside fixture.wait, which holds the fixture's lock.
        return self.fixture.requests.count(path)

    def assert_no_token_in_log(self, app):
        with open(app.log_path, encoding="utf-8") as f:
            self.assertNotIn("abc_DEF", f.read())

    def test_second_launch_with_a_link_opens_the_sign_in_page_once(self):
        app = self.start_loaded()
        before = self.requested(SIGN_IN_PATH)
        second = app.launch(LINK)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(self.fixture.wait(lambda: self.requested(SIGN_IN_PATH) == before + 1))
        self.assertTrue(wait_until(lambda: len(app.log_texts()) >= 4))
        self.assertEqual(app.log_texts(), ["start 0.1.6", *DELIVERED])
        self.assert_no_token_in_log(app)

        # The same link again: an arrival line and nothing else.
        again = app.launch(LINK)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertTrue(wait_until(lambda: len(app.log_texts()) >= 5))
        time.sleep(1.0)
        self.assertEqual(app.log_texts(), ["start 0.1.6", *DELIVERED, "arrived len=30"])
        self.assertEqual(self.requested(SIGN_IN_PATH), before + 1)
        self.assertIsNone(app.proc.poll())

    def test_a_widget_that_left_the_web_app_sends_the_token_to_the_web_app_only(self):
        other = Fixture()  # the same server code on another port: another origin
        try:
            app = self.start_loaded()
            before = self.requested(SIGN_IN_PATH)
            away = other.url + "/elsewhere"
            self.fixture.post({"script": "location.href = %s" % json.dumps(away)})
            self.assertTrue(other.wait(lambda: "/elsewhere" in other.requests))
            second = app.launch(LINK)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertTrue(self.fixture.wait(lambda: self.requested(SIGN_IN_PATH) == before + 1))
            time.sleep(0.5)
            self.assertEqual([p for p in other.requests if "token_hash" in p], [])
            self.assertEqual(app.log_texts(), ["start 0.1.6", *DELIVERED])
        finally:
            other.close()

    def test_first_launch_with_a_link_delivers_it_once_the_page_has_loaded(self):
        before = self.requested(SIGN_IN_PATH)
        app = self.start(args=[LINK])
        # The script was asked for before the first page committed; it ran once it had.
        self.assertTrue(self.fixture.wait(lambda: self.requested(SIGN_IN_PATH) == before + 1))
        loaded = self.fixture.wait_report(
            "loaded", where=lambda r: r["href"].endswith(SIGN_IN_PATH))
        self.assertIsNotNone(loaded)
        self.assertEqual(app.log_texts(), ["start 0.1.6", *DELIVERED])
        self.assert_no_token_in_log(app)

    def start_listening(self, **kw):
        """A first instance and the moment its single-instance socket appeared."""
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)  # left by the instance before, which was killed
        app = self.start(**kw)
        self.assertTrue(wait_until(lambda: os.path.exists(SOCKET), step=0.001),
                        "the first instance never listened")
        return app, time.time()

    def test_a_link_handed_over_during_start_up_reaches_the_page(self):
        since = len(self.fixture.reports)
        probe, listening = self.start_listening()
        self.assertIsNotNone(self.fixture.wait_report("loaded", since=since))
        first_load = time.time() - listening
        probe.stop()
        delays = sorted({0, 0.01, 0.03, 0.1, *(first_load * f for f in (0.25, 0.5, 0.75, 1))})
        print("figures: first page load %.0f ms after the socket; second launches at %s ms"
              % (first_load * 1000, ", ".join("%.0f" % (d * 1000) for d in delays)),
              file=sys.stderr, flush=True)
        # The same link as the start link: one of the two is a repeat, the other must arrive.
        cases = [(delay, ()) for delay in delays] + [(0, (LINK,))]
        for delay, start_args in cases:
            with self.subTest(delay_ms=round(delay * 1000), start_link=bool(start_args)):
                before = self.requested(SIGN_IN_PATH)
                app, listening = self.start_listening(args=list(start_args))
                time.sleep(max(0, listening + delay - time.time()))
                second = app.launch(LINK)
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertTrue(self.fixture.wait(
                    lambda: self.requested(SIGN_IN_PATH) == before + 1), app.log_texts())
                self.assertTrue(wait_until(lambda: DELIVERED[-1] in app.log_texts()))
                time.sleep(0.3)  # a second delivery would show by now
                log = app.log_texts()
                expected = ["start 0.1.6", *DELIVERED, *(["arrived len=30"] if start_args else [])]
                self.assertEqual(sorted(log), sorted(expected), log)
                self.assertLess(log.index("start 0.1.6"), log.index(DELIVERED[1]), log)
                self.assertEqual(self.requested(SIGN_IN_PATH), before + 1)
                app.stop()

    def test_many_concurrent_second_launches_are_all_handed_over(self):
        app = self.start_loaded()
        count = 24
        results = [None] * count

        def launch(i):
            results[i] = app.launch("quillory://auth?th=concurrent%d" % i, timeout=30)

        threads = [threading.Thread(target=launch, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for done in results:
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(wait_until(lambda: len(app.log_texts()) >= 1 + 3 * count, timeout=20),
                        app.log_texts())
        time.sleep(0.5)
        log = app.log_texts()
        self.assertEqual(len(log), 1 + 3 * count)
        lengths = sorted(int(line.split("=")[1]) for line in log if line.startswith("arrived "))
        self.assertEqual(lengths, sorted(len("quillory://auth?th=concurrent%d" % i)
                                         for i in range(count)))
        self.assertEqual(sum(l.startswith("link quillory://auth?th=*****\u2026") and
                             l.endswith(" token=yes") for l in log), count)
        self.assertEqual(log.count("widget sign-in page opened"), count)
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
