"""Faults and load on the real binary: a crowd of second launches, a killed first instance, a
kill in the middle of a drag, a flood of page calls, calls that must be refused, traps planted
in the program's folders and what a run leaves behind.

Each test prints its figures on lines that start with "figures:" (docs/reliability.md)."""

import json
import os
import random
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from harness import SOCKET, E2ETest, Fixture, wait_until


def figures(text, *values):
    print("figures: " + text % values, file=sys.stderr, flush=True)


def process_tree(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    tree, pending = [], [pid]
    while pending:
        current = pending.pop()
        tree.append(current)
        pending.extend(children.get(current, []))
    return tree


def memory_kib(pid):
    """{"pss": ..., "private": ...} in KiB: the proportional set size of the process tree (the
    program and its web processes) and the program's own private dirty memory, which unlike the
    PSS does not move when other processes map the same libraries."""
    pss = private = 0
    for member in process_tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % member) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Private_Dirty:") and member == pid:
                        private += int(line.split()[1])
        except OSError:
            pass
    return {"pss": pss, "private": private}


def link_with_length(i):
    """Links of distinct lengths, so that each one's arrival line tells it apart."""
    return "quillory://auth?th=load%03d&pad=%s" % (i, "p" * i)


class SecondLaunches(E2ETest):
    def test_two_hundred_second_launches_at_once_all_arrive(self):
        app = self.start_loaded()
        count = 200
        links = [link_with_length(i) for i in range(count)]
        started = time.time()
        launches = [subprocess.Popen([app.binary, link], env=app.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True) for link in links]
        for launch in launches:
            # A launch that hangs fails here instead of blocking the suite.
            launch.wait(timeout=60)
            self.assertEqual(launch.returncode, 0, launch.stderr.read())
            launch.stderr.close()
        handed_over = time.time() - started

        expected = 1 + 3 * count
        self.assertTrue(wait_until(lambda: len(app.log_texts()) >= expected, timeout=60),
                        len(app.log_texts()))
        delivered = time.time() - started
        time.sleep(0.5)
        log = app.log_texts()
        self.assertEqual(len(log), expected)
        arrived = sorted(int(line.split("=")[1]) for line in log if line.startswith("arrived "))
        self.assertEqual(arrived, sorted(len(link) for link in links))
        self.assertEqual(sum(line.startswith("link quillory://auth?th=*****\u2026") and
                             line.endswith(" token=yes") for line in log), count)
        self.assertEqual(log.count("widget sign-in page opened"), count)
        # The first instance is up and still answers its page, once the page has stopped
        # being sent to one sign-in path after another (a page on its way out would take the
        # fixture's command with it).
        self.assertIsNone(app.proc.poll())
        for _ in range(20):
            seen = len(self.fixture.reports)
            time.sleep(1.5)
            if len(self.fixture.reports) == seen:
                break
        # A navigation that WebKit still had queued can replace the page that took the
        # command; the next page answers it again.
        reply = None
        for _ in range(3):
            try:
                reply = self.fixture.invoke("plugin:app|version", timeout=10)
                break
            except AssertionError:
                continue
        self.assertEqual(reply, {"ok": "0.1.6"})
        figures("%d second launches: all exited 0 after %.1f s, all %d links logged after %.1f s",
                count, handed_over, count, delivered)

    def test_a_killed_first_instance_is_replaced_by_the_next_launch(self):
        first = self.start_loaded()
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait(10)
        # SIGKILL leaves the socket file behind, with no one listening on it.
        self.assertTrue(os.path.exists(SOCKET))

        since = len(self.fixture.reports)
        second = self.start(home=first.home)
        self.assertIsNotNone(self.fixture.wait_report("listening", since=since),
                             "the next launch did not become the first instance")
        self.assertIsNone(second.proc.poll())
        self.assertEqual(second.log_texts(), ["start 0.1.6", "start 0.1.6"])

        # It now receives the hand-overs.
        link = "quillory://auth?th=after_kill"
        third = second.launch(link)
        self.assertEqual(third.returncode, 0, third.stderr)
        self.assertTrue(wait_until(lambda: "widget sign-in page opened" in second.log_texts()))
        self.assertIn("arrived len=%d" % len(link), second.log_texts())
        self.assertIsNone(second.proc.poll())
        figures("first instance SIGKILLed: the next launch took the stale socket over; "
                "a later hand-over took %.2f s", third.seconds)


class KilledWhileDragging(E2ETest):
    ROUNDS = 6

    def drag_and_kill(self, app, window, seed):
        """Drags the widget again and again and kills the program in the middle of it. A drag
        is saved when it ends, so short drags back to back keep the store being written."""
        geometry = app.geometry(window)
        x = int(geometry["Absolute upper-left X"]) + 170
        y = int(geometry["Absolute upper-left Y"]) + 200
        moving = threading.Event()
        moving.set()

        def drag():
            step = 0
            while moving.is_set():
                self.desktop.x("xdotool", "mousemove", str(x), str(y), check=False)
                time.sleep(0.05)  # the page sees the pointer before the press
                self.desktop.x("xdotool", "mousedown", "1", check=False)
                for _ in range(4):
                    step += 1
                    self.desktop.x("xdotool", "mousemove", str(x + (step * 37) % 120 - 60),
                                   str(y + (step * 23) % 80 - 40), check=False)
                    time.sleep(0.02)
                self.desktop.x("xdotool", "mouseup", "1", check=False)

        dragger = threading.Thread(target=drag)
        dragger.start()
        # A different moment of the loop each round.
        time.sleep(random.Random(seed).uniform(1.0, 2.5))
        app.proc.send_signal(signal.SIGKILL)
        app.proc.wait(10)
        moving.clear()
        dragger.join()
        self.desktop.x("xdotool", "mouseup", "1", check=False)

    def test_the_window_state_file_is_valid_json_after_every_kill(self):
        home = None
        positions = []
        for round_number in range(self.ROUNDS):
            app = self.start_loaded(home=home)
            home = app.home
            window = app.window()
            self.assertIsNotNone(window)
            self.drag_and_kill(app, window, round_number)
            # Whatever moment the kill hit, the file is whole.
            with open(app.state_path) as f:
                state = json.load(f)
            self.assertEqual(set(state), {"widget"})
            self.assertEqual(set(state["widget"]), {"x", "y"})
            self.assertTrue(all(isinstance(v, int) for v in state["widget"].values()))
            positions.append((state["widget"]["x"], state["widget"]["y"]))
        # The drags moved the window, so the kills met a store being written.
        self.assertGreater(len(set(positions)), 1, positions)

        # The next start puts the widget where the last whole file says.
        app = self.start_loaded(home=home)
        window = app.window()
        x, y = positions[-1]
        self.assertTrue(wait_until(lambda: (int(app.geometry(window)["Absolute upper-left X"]),
                                            int(app.geometry(window)["Absolute upper-left Y"]))
                                   == (x, y), timeout=5), (positions, app.geometry(window)))
        leftovers = [n for n in os.listdir(os.path.dirname(app.state_path)) if ".tmp-" in n]
        figures("%d kills during a drag: the window-state file parsed every time (positions %s); "
                "%d temporary files left behind", self.ROUNDS, positions, len(leftovers))


FLOOD = """
(async () => {
  const names = ['plugin:app|version', 'widget_fit', 'no_such_command'];
  const calls = [];
  for (let i = 0; i < %d; i++) {
    const name = names[i %% 3];
    calls.push(window.__SHELL__.invoke(name, name === 'widget_fit' ? {height: 400} : {})
      .then(v => 'ok:' + JSON.stringify(v), e => 'err:' + e));
  }
  const started = performance.now();
  const results = await Promise.all(calls);
  const counts = {};
  for (const r of results) counts[r] = (counts[r] || 0) + 1;
  return {counts, ms: performance.now() - started};
})()
"""


class PageCallFlood(E2ETest):
    CALLS = 10000
    BURSTS = 8

    def settled_memory(self, app):
        time.sleep(3)
        return memory_kib(app.proc.pid)

    def test_a_burst_of_ten_thousand_calls_is_answered_and_memory_comes_back(self):
        app = self.start_loaded()
        window = app.window()
        baseline = self.settled_memory(app)
        after = []
        for _ in range(self.BURSTS):
            reply = self.fixture.run_script(FLOOD % self.CALLS, timeout=120)
            self.assertIn("ok", reply, reply)
            third = self.CALLS // 3
            self.assertEqual(reply["ok"]["counts"], {
                "ok:\"0.1.6\"": self.CALLS - 2 * third,
                "ok:null": third,
                "err:Command no_such_command not allowed by ACL": third,
            })
            after.append(self.settled_memory(app))
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.geometry(window)["Height"], "400")
        # No per-call state is kept: after the first burst has set the allocator's and the page's
        # heap levels, the later calls leave the program's own memory where it was, and the
        # whole tree near that level. A settled reading still wanders by a few MiB either way
        # and, under load, jumps by more for one reading (the allocator's free space, buffers
        # of paints in flight); so the median of the last four bursts' readings is held against
        # the median of the first four's, which a leak raises by its 40,000 calls (4 MiB is
        # ~100 bytes a call). The first burst's own rise is not bounded: it is the web
        # process's script heap, and the tree's PSS also moves with whatever other WebKit
        # processes on the machine share its pages.
        half = self.BURSTS // 2
        for key, bound in (("private", 4 * 1024), ("pss", 32 * 1024)):
            first = statistics.median(a[key] for a in after[:half])
            later = statistics.median(a[key] for a in after[half:])
            self.assertLess(later - first, bound, (key, baseline, after))
        figures("%d bursts of %d calls, each answered once; PSS of the process tree %d MiB "
                "before, %s MiB after each burst; the program's private memory %d MiB before, "
                "%s MiB after each", self.BURSTS, self.CALLS, baseline["pss"] // 1024,
                [a["pss"] // 1024 for a in after], baseline["private"] // 1024,
                [a["private"] // 1024 for a in after])


# A script of the page that bypasses the page interface: `window.channelPost(value)` hands
# `value` to the shell's channel as the page interface does, by a "shell:call" event once the
# channel has said "shell:ready"; it resolves with the reply text, or 'no answer' when none
# comes within 2 s (in a frame, or for a value that is not a text). Older builds had the
# channel itself in the page's world.
CHANNEL_POST = """
window.channelPost = (value) => new Promise((resolve) => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.shell) {
    handlers.shell.postMessage(value).then(resolve);
    return;
  }
  const id = 'direct' + Math.random();
  addEventListener('shell:reply', (event) => {
    if (event.detail.startsWith(id + ' ')) resolve(event.detail.slice(id.length + 1));
  }, true);
  addEventListener('shell:ready', () => dispatchEvent(new CustomEvent('shell:call', {
    detail: typeof value === 'string' ? id + ' ' + value : value})), {capture: true, once: true});
  dispatchEvent(new CustomEvent('shell:hello'));
  setTimeout(() => resolve('no answer'), 2000);
});
"""

# Posts one message to the shell's channel directly; resolves with the shell's reply text, or
# says why it could not post.
DIRECT_POST = CHANNEL_POST + "window.channelPost(%s)"


class WithOtherOrigin(E2ETest):
    """Besides the fixture, a second one at an origin that is not granted."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # 127.0.0.2 is loopback too, but not one of the granted origins.
        cls.other = Fixture(host="127.0.0.2")

    @classmethod
    def tearDownClass(cls):
        cls.other.close()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.other.reset()

    def open_frame(self):
        """Puts a frame of the other origin into the widget page; its "loaded" report."""
        since = len(self.other.reports)
        self.fixture.run_script(
            "(() => { const f = document.createElement('iframe');"
            " f.src = %s; document.body.appendChild(f); return true; })()"
            % json.dumps(self.other.url + "/widget"))
        loaded = self.other.wait_report("loaded", since=since)
        self.assertIsNotNone(loaded, "the frame did not load")
        return loaded


class Refusals(WithOtherOrigin):

    def assert_nothing_ran(self, app, window):
        geometry = app.geometry(window)
        self.assertEqual((geometry["Height"], geometry["Map State"]), ("400", "IsViewable"))
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.opened(), [])

    def test_a_page_at_an_origin_that_is_not_granted_is_refused(self):
        since = len(self.other.reports)
        app = self.start(url=self.other.url)
        refused = self.other.wait_report("refused", since=since)
        self.assertIsNotNone(refused, "the page did not load")
        self.assertEqual(refused["data"]["err"], "Command plugin:event|listen not allowed by ACL")
        window = app.window()
        for command, args in (("widget_fit", {"height": 600}), ("hide_widget", {}),
                              ("open_browser", {"path": "/#today"}), ("quit_app", {}),
                              ("plugin:window|start_dragging", {})):
            self.assertEqual(self.other.invoke(command, args),
                             {"err": "Command %s not allowed by ACL" % command})
        time.sleep(0.5)
        self.assert_nothing_ran(app, window)

    def test_an_iframe_and_a_call_without_the_key_are_refused(self):
        app = self.start_loaded()
        window = app.window()
        # The top frame, posting past the page interface without the key (not a page call at
        # all), and with a wrong one.
        for message, text in (
                ({"cmd": "hide_widget", "payload": {}}, "invalid page call"),
                ({"key": "0" * 32, "cmd": "hide_widget", "payload": {}},
                 "Command hide_widget not allowed: invalid invoke key")):
            reply = self.fixture.run_script(DIRECT_POST % json.dumps(json.dumps(message)))
            self.assertEqual(json.loads(reply["ok"]), {"err": text})

        # A frame of another origin inside the widget page: no page interface, and no channel
        # to post to (where one reached it, whatever it posted was refused).
        self.assertFalse(self.open_frame()["data"]["shell"])
        channel = []
        for message, text in (
                ({"cmd": "widget_fit", "payload": {"height": 600}}, "invalid page call"),
                ({"key": "f" * 32, "cmd": "widget_fit", "payload": {"height": 600}},
                 "Command widget_fit not allowed: invalid invoke key")):
            reply = self.other.run_script(DIRECT_POST % json.dumps(json.dumps(message)))
            self.assertIn("ok", reply, reply)
            channel.append(reply["ok"] != "no answer")
            if channel[-1]:
                self.assertEqual(json.loads(reply["ok"]), {"err": text})
        time.sleep(0.5)
        self.assert_nothing_ran(app, window)
        figures("refused with the exact text, no handler run: origin 127.0.0.2, a cross-origin "
                "frame (%s), no key, a wrong key",
                "reaches the channel, refused" if all(channel) else "has no channel")


def status_kib(pid, field):
    """A memory figure of one process from /proc/<pid>/status (VmRSS, VmHWM), in KiB."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def plant_fifo(path):
    os.mkfifo(path)


def plant_zero_link(path):
    os.symlink("/dev/zero", path)


def plant_ten_megabytes(path):
    # Many labels, every one a well-formed saved position.
    with open(path, "w") as f:
        f.write("{")
        f.write(",".join('"w%07d":{"x":%d,"y":%d}' % (i, i % 1000, i % 700)
                         for i in range(400000)))
        f.write(',"widget":{"x":40,"y":50}}')


class TrapsInTheFolders(E2ETest):
    """What sits where the window-state file or the link log should be is data: the widget
    shows, and a later launch's link reaches the page, whatever it is."""

    RUNAWAY_KIB = 1024 * 1024  # a start that reads without end is stopped here

    def widget_within(self, app, timeout):
        """The widget's window once it is mapped, or None after `timeout` s or once the
        program holds more than RUNAWAY_KIB."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if status_kib(app.proc.pid, "VmRSS") > self.RUNAWAY_KIB:
                return None
            window = app.window(timeout=0.2)
            if window:
                return window
        return None

    def test_a_fifo_a_link_to_dev_zero_or_a_huge_file_is_no_trap(self):
        cases = (
            ("state file is a FIFO", "state", plant_fifo),
            ("state file links to /dev/zero", "state", plant_zero_link),
            ("state file of 10 MB", "state", plant_ten_megabytes),
            ("links.log is a FIFO", "log", plant_fifo),
        )
        for number, (name, where, plant) in enumerate(cases):
            with self.subTest(name):
                home = tempfile.mkdtemp(prefix="quillory-e2e-")
                path = os.path.join(home, {
                    "state": ".config/com.quillory.desktop/.window-state.json",
                    "log": ".local/state/com.quillory.desktop/links.log"}[where])
                os.makedirs(os.path.dirname(path))
                plant(path)
                if os.path.exists(SOCKET):
                    os.unlink(SOCKET)

                started = time.time()
                app = self.start(home=home)
                window = self.widget_within(app, timeout=20)
                shown = time.time() - started
                try:
                    self.assertIsNotNone(window, "no widget after %.1f s, %d MiB held" % (
                        shown, status_kib(app.proc.pid, "VmRSS") // 1024))
                    token = "trap%d" % number
                    launched = time.time()
                    second = app.launch("quillory://auth?th=" + token)
                    self.assertEqual(second.returncode, 0, second.stderr)
                    path_of_link = "/widget?token_hash=%s&type=magiclink" % token
                    self.assertTrue(self.fixture.wait(lambda: path_of_link in self.fixture.requests,
                                                      timeout=20),
                                    "the second launch's link did not reach the page")
                    reached = time.time() - launched
                    self.assertIsNone(app.proc.poll())
                    figures("%s: widget shown after %.2f s, a second launch's link reached the "
                            "page %.2f s after it started; peak RSS %d MiB", name, shown, reached,
                            status_kib(app.proc.pid, "VmHWM") // 1024)
                finally:
                    app.stop()


class Leftovers(E2ETest):
    def test_a_start_removes_the_temporary_files_of_dead_writers_only(self):
        home = tempfile.mkdtemp(prefix="quillory-e2e-")
        folder = os.path.join(home, ".config/com.quillory.desktop")
        os.makedirs(folder)
        # What a kill between the write and the rename leaves: the file of a process gone.
        gone = subprocess.Popen(["true"])
        gone.wait()
        stale = ".window-state.json.tmp-%d" % gone.pid
        # A writer still running keeps its file (this test's process stands in for one).
        alive = ".window-state.json.tmp-%d" % os.getpid()
        for name in (stale, alive):
            with open(os.path.join(folder, name), "w") as f:
                f.write('{"widget":{"x":1')

        self.start_loaded(home=home)
        left = sorted(os.listdir(folder))
        self.assertNotIn(stale, left, "a dead writer's temporary file stayed")
        self.assertIn(alive, left, "a running writer's temporary file was removed")
        figures("temporary files at the start: a dead writer's removed, a running one's kept")

    def test_a_quit_removes_the_tray_icon_folder(self):
        app = self.start_loaded()
        cache = os.path.join(app.home, ".cache")

        def icon_folders():
            return [n for n in os.listdir(cache) if n.startswith("tray-icons-")]

        self.assertEqual(len(icon_folders()), 1, "the tray icon is not in a folder of its own")
        self.fixture.run_script("window.__SHELL__.invoke('quit_app', {}); true")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(icon_folders(), [])
        figures("tray-icons folders left after quit_app: %d", len(icon_folders()))


def running(launches):
    return [launch for launch in launches if launch.poll() is None]


class HandOverSocket(E2ETest):
    """The single-instance socket against crashed instances, crowds and bad clients of the
    same user."""

    def launch_crowd(self, app, count):
        """`count` launches let go at the same moment: each waits for a writer on a FIFO."""
        gate = os.path.join(app.home, "gate")
        if not os.path.exists(gate):
            os.mkfifo(gate)
        launches = [subprocess.Popen(["sh", "-c", 'exec 3<"$0" && exec "$1"', gate, app.binary],
                                     env=app.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL) for _ in range(count)]
        time.sleep(0.3)  # all of them waiting at the gate
        os.close(os.open(gate, os.O_WRONLY))
        return launches

    def settle(self, launches, timeout=15):
        """Waits until every launch that handed over has ended; those still running."""
        deadline = time.time() + timeout
        alive, stable_since = running(launches), time.time()
        while time.time() < deadline and time.time() - stable_since < 1.5:
            time.sleep(0.1)
            now = running(launches)
            if len(now) != len(alive):
                alive, stable_since = now, time.time()
        return alive

    def test_a_crowd_after_a_crash_starts_exactly_one_instance(self):
        rounds, crowd = 20, 40
        first = self.start()
        self.assertTrue(wait_until(lambda: os.path.exists(SOCKET)), "no socket")
        survivors, ended = [first.proc], []
        counts = []
        try:
            for _ in range(rounds):
                for survivor in survivors:
                    survivor.send_signal(signal.SIGKILL)
                    survivor.wait(10)
                self.assertTrue(os.path.exists(SOCKET), "SIGKILL leaves the socket file")
                launches = self.launch_crowd(first, crowd)
                survivors = self.settle(launches)
                counts.append(len(survivors))
                ended += [launch for launch in launches if launch not in survivors]
        finally:
            for survivor in survivors:
                survivor.kill()
                survivor.wait()
        self.assertEqual([launch.returncode for launch in ended if launch.returncode != 0], [])
        figures("%d rounds of %d launches at once on a stale socket: instances started per "
                "round %s", rounds, crowd, counts)
        self.assertEqual(counts, [1] * rounds)

    def test_a_clean_quit_removes_the_socket_file(self):
        app = self.start_loaded()
        self.assertTrue(os.path.exists(SOCKET))
        try:
            self.fixture.invoke("quit_app", timeout=5)
        except AssertionError:
            pass  # the process may end before the page reports the reply
        self.assertEqual(app.wait_exit(), 0)
        self.assertFalse(os.path.exists(SOCKET), "the socket file outlived a clean quit")


    def hand_over(self, app, link, *extra):
        """A launch with `extra` arguments and then `link`: its CompletedProcess and the seconds
        until the running instance logged the link's arrival (None: it never arrived)."""
        started = time.time()
        try:
            done = app.launch(*extra, link, timeout=15)
        except subprocess.TimeoutExpired:
            done = None  # failed below, without the launch's arguments in the message
        if done is None:
            self.fail("the launch did not hand over: it became a second instance or hung")
        self.assertEqual(done.returncode, 0, done.stderr[-500:])
        arrived = wait_until(lambda: "arrived len=%d" % len(link) in app.log_texts(), timeout=10)
        return done, (time.time() - started if arrived else None)

    def test_silent_slow_and_oversized_clients_delay_no_launch(self):
        app = self.start_loaded()
        clients, stop = [], threading.Event()

        def connect():
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.settimeout(2)
            try:
                client.connect(SOCKET)
            except OSError:
                client.close()
                return None
            clients.append(client)
            return client

        def keep_sending(client, data, pause):
            try:
                while not stop.is_set():
                    client.sendall(data)
                    time.sleep(pause)
            except OSError:
                pass

        try:
            for _ in range(66):
                connect()  # silent, held open
            slow = connect()
            if slow:  # a frame begun, then one byte now and then
                threading.Thread(target=keep_sending, args=(slow, b"\0", 0.2), daemon=True).start()
            big = connect()
            if big:  # far past any frame's size
                threading.Thread(target=keep_sending, args=(big, b"Q" * 65536, 0), daemon=True).start()
            stalls = []
            for i in range(3):
                link = link_with_length(300 + i)
                _, stall = self.hand_over(app, link)
                self.assertIsNotNone(stall, "a launch was swallowed behind the bad clients")
                stalls.append(stall)
        finally:
            stop.set()
            for client in clients:
                client.close()
        figures("%d bad clients held open (silent, a slow one, an oversized one): three launches "
                "reached the instance after %s s", len(clients), ["%.2f" % t for t in stalls])
        self.assertIsNone(app.proc.poll())
        # Generous: without the bad clients a hand-over takes well under a tenth of this.
        self.assertLess(max(stalls), 3)

    def test_a_launch_over_the_frame_limit_still_reaches_the_instance(self):
        app = self.start_loaded()
        chunk = "x" * (120 * 1024)  # under the kernel's limit for one argument
        cases = (("1.1 MiB", [chunk] * 10), ("1.4 MiB", [chunk] * 12), ("5,000 arguments", ["a"] * 5000))
        seen = []
        for i, (name, extra) in enumerate(cases):
            with self.subTest(name):
                link = link_with_length(400 + i)  # last, after everything that does not fit
                done, stall = self.hand_over(app, link, *extra)
                self.assertIsNotNone(stall, "the link did not arrive")
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr[-500:])
                left = re.search(r"without (\d+) of (\d+) arguments", lines[0])
                self.assertIsNotNone(left, lines[0])
                self.assertEqual(int(left.group(2)), len(extra) + 2)  # with the program's name
                self.assertTrue(0 < int(left.group(1)) < len(extra), lines[0])
                seen.append("%s: %s" % (name, lines[0]))
        self.assertIsNone(app.proc.poll())
        figures("launches over the frame limit, each handed over with its link: %s", seen)



# A JSON object text of at least `bytes` bytes made of small members, the most members per byte;
# a parser whose object insert searches the members takes time square in their number.
MANY_KEYS = """(() => {
  const parts = [];
  let size = 2;
  for (let i = 0; size < %d; i++) {
    const member = '"k' + i + '":' + i;
    parts.push(member);
    size += member.length + 1;
  }
  return '{' + parts.join(',') + '}';
})()"""

# Has the page post one huge message (through the page interface with the key, or straight to
# the channel with a wrong key), then call the shell at once: the call waits for whatever the
# shell does with the message first. Each message is joined into one flat string, as a page
# would send one text, so that the figure is the shell's delay, not the page's own work.
HUGE_THEN_CALL = CHANNEL_POST + """
(async () => {
  const members = %s;
  const wrongKey = '{"key":"' + '0'.repeat(32) + '","cmd":"widget_fit","payload":';
  const mode = '%s';
  const huge = mode === 'keyed'
    ? window.__SHELL__.invoke('plugin:event|emit', {event: 'unheard', payload: JSON.parse(members)})
        .then(ok => ({ok}), err => ({err}))
    : channelPost(mode === 'object' ? JSON.parse(members) : [wrongKey, members, '}'].join(''))
        .then(text => text === 'no answer' ? text : JSON.parse(text));
  const started = performance.now();
  const version = await window.__SHELL__.invoke('plugin:app|version');
  const stall = performance.now() - started;
  return {stall, version, huge: await huge, bytes: members.length};
})()
"""

# A frame posts huge messages to the channel, as a string and as an object, where it reaches
# one; it does not wait for answers.
FRAME_POSTS_HUGE = """
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.shell) return 'no channel';
  const members = %s;
  handlers.shell.postMessage('{"key":"' + 'f'.repeat(32) + '","cmd":"widget_fit","payload":' +
                             members + '}');
  handlers.shell.postMessage(JSON.parse(members));
  return 'posted';
})()
"""

TOO_LARGE = "invalid page call: the message is larger than 1 MiB"
NO_KEY = "Command widget_fit not allowed: invalid invoke key"


class HugePageMessages(WithOtherOrigin):
    """Many-key messages of up to 10 MB, from the widget page and from a frame of an origin that
    is not granted: the shell refuses or parses them without holding up the next page call or a
    second launch."""

    BOUND_MS = 1000  # generous against the aim of 100 ms, for a loaded test machine

    def test_a_huge_message_from_the_page_does_not_hold_up_its_next_call(self):
        self.start_loaded()
        stalls = []
        for mode, size, expected in (
                ("keyed", 10 << 20, {"err": TOO_LARGE}),
                ("no key", 10 << 20, {"err": TOO_LARGE}),
                ("no key", 900 << 10, {"err": NO_KEY}),
                # An object is no message: it never leaves the page.
                ("object", 10 << 20, "no answer"),
                # Under the limit and with the key the arguments are parsed, in linear time.
                ("keyed", 900 << 10, {"ok": None})):
            # A row that fails ends the test: the shell may still be busy with its message.
            script = HUGE_THEN_CALL % (MANY_KEYS % size, mode)
            reply = self.fixture.run_script(script, timeout=60)
            row = mode, size
            self.assertIn("ok", reply, (row, reply))
            result = reply["ok"]
            self.assertEqual(result["huge"], expected, row)
            self.assertEqual(result["version"], "0.1.6", row)
            self.assertLess(result["stall"], self.BOUND_MS, (row, result["stall"]))
            stalls.append("%s %.1f MB: %.0f ms" % (row[0], result["bytes"] / 1e6, result["stall"]))
        figures("a call right after a huge many-key message from the widget page waited: %s",
                "; ".join(stalls))

    def launch_delivery_seconds(self, app, token):
        """How long a second launch with a sign-in link takes to send the widget to its page."""
        path = "/widget?token_hash=%s&type=magiclink" % token
        since = len(self.fixture.reports)
        started = time.time()
        launch = app.launch("quillory://auth?th=" + token, timeout=60)
        self.assertEqual(launch.returncode, 0, launch.stderr)
        self.assertTrue(self.fixture.wait(lambda: path in self.fixture.requests, timeout=60),
                        "the second launch did not reach the page")
        seconds = time.time() - started
        # The next command goes to the new page: a poll of the page on its way out gets none.
        self.assertIsNotNone(self.fixture.wait_report(
            "listening", since=since, where=lambda r: r["href"].endswith(path)))
        self.fixture.reset()
        return seconds

    def test_a_frame_reaches_no_channel_to_hold_up_a_second_launch_with(self):
        app = self.start_loaded()
        before = self.launch_delivery_seconds(app, "before_huge")
        self.open_frame()
        posted = self.other.run_script(FRAME_POSTS_HUGE % (MANY_KEYS % (10 << 20)), timeout=60)
        self.assertEqual(posted, {"ok": "no channel"})
        after = self.launch_delivery_seconds(app, "after_huge")
        self.assertIsNone(app.proc.poll())
        self.assertLess(after - before, self.BOUND_MS / 1000, (before, after))
        figures("a second launch reached the page %.0f ms after its start before a frame tried "
                "to post 10 MB of many members as a string and as an object, %.0f ms after",
                before * 1000, after * 1000)

if __name__ == "__main__":
    unittest.main()
