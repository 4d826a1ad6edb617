#!/usr/bin/env python3
"""Whole-process benchmark: the program against the bare WebKitGTK window (bench/bare_webview,
the limit of our webview) and Chromium's --app window (what a Linux user would pick instead),
side by side under one Xvfb + openbox session with a private session bus.

The bare window runs twice: painting on the CPU as the program does (the fair limit, which the
ratios are against) and with WebKit's default GL compositing (for information). Each round
starts the four in a rotating order on the same static fixture page (no timers, no requests
after its load report) and measures, for each:
  - start: process start until the page's load report reaches the fixture;
  - memory: PSS of all the contender's processes (/proc/<pid>/smaps_rollup) 3 s after load;
  - idle CPU: user + system time of those processes over the idle window, pointer outside;
    for the program and the fair bare window also the CPU of their UI process per 100 ms (one
    hover-watcher cycle), whose difference is what the program's own idle work costs a cycle;
  - hand-off (program, Chromium): a second launch with a link, its wall time, and the time
    until the fixture sees the page it navigates to;
  - page-call round trip (program, bare windows): a fresh launch on a page that times a loop
    of calls, per call.
The in-process benchmarks (page message, permission check, update verify + unpack) run afterwards.

Usage: bench/run_bench.py BUILD_DIR [--rounds N] [--idle SECONDS] [--calls N] [--hand-offs N]
BUILD_DIR is a build with -DQUILLORY_BUILD_GTK=ON (Release for figures worth keeping).
"""

import argparse
import collections
import json
import os
import platform
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hover_idle  # noqa: E402  (puts the e2e harness on the path)

harness = hover_idle.harness
HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")
SETTLE = 3.0
POINTER = ("5", "1075")  # bottom-left corner: outside all three windows
TAG = "QUILLORY_BENCH_RUN"
WARM_UP_CALLS = 200

# The page they all load, static once it has reported its load: no timers, no requests.
BENCH_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>widget bench</title>
<style>html,body{margin:0;height:100%;background:rgba(240,80,140,0.85);font:14px sans-serif}</style>
</head><body><p>bench</p><script>
window.addEventListener('load', () => fetch('/report', {method: 'POST',
  body: JSON.stringify({kind: 'loaded', data: {shell: !!window.__SHELL__}, href: location.href})}));
</script></body></html>
"""

# A loop of page calls through the shell's interface, or of echoes through the bare window's
# message handler, each call timed on its own, in a launch of its own: the fixture serves it
# at /widget for that launch. It is served cross-origin isolated, which gives performance.now()
# 20 us steps in WebKit instead of 1 ms; the bench page is not, since WebKit starts a second
# web process for such a page, which would slow the first load.
ROUND_TRIP_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>round trips</title></head><body><script>
const report = (kind, data) => fetch('/report', {method: 'POST',
  body: JSON.stringify({kind, data, href: location.href})});
const handlers = window.webkit && window.webkit.messageHandlers;
const roundTrip = window.__SHELL__ ? () => window.__SHELL__.invoke('plugin:app|version')
  : handlers && handlers.bench ? () => handlers.bench.postMessage('0.1.6') : null;
async function timed(count) {
  const times = [];
  for (let i = 0; i < count; ++i) {
    const start = performance.now();
    await roundTrip();
    times.push(performance.now() - start);
  }
  return times;
}
window.addEventListener('load', async () => {
  const task = TASK;
  if (!roundTrip || !crossOriginIsolated) {
    report('round-trips', {times: null, shell: !!roundTrip, isolated: crossOriginIsolated});
    return;
  }
  await timed(task.warmUp);
  report('round-trips', {times: await timed(task.calls)});
});
</script></body></html>
"""

ISOLATION_HEADERS = (("Cross-Origin-Opener-Policy", "same-origin"),
                     ("Cross-Origin-Embedder-Policy", "require-corp"))

# A session bus without activatable services: the contenders find a bus as on a desktop,
# and nothing outside their own processes starts on their behalf.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%s</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class BenchFixture(harness.Fixture):
    """The e2e fixture serving the bench page at /widget, with the arrival time of every
    request and report. While a round-trip task is set, /widget itself (the address the program
    loads) is the round-trip page with the task in it; links' pages (/widget?...) stay the
    bench page."""

    def __init__(self):
        super().__init__()
        self.arrivals = []
        self.round_trip_task = None
        fixture = self
        base = self.server.RequestHandlerClass

        class Handler(base):
            def do_GET(self):
                now = time.monotonic()
                if not self.path.startswith("/widget"):
                    super().do_GET()
                    return
                with fixture.lock:
                    fixture.arrivals.append((now, self.path))
                    fixture.changed.notify_all()
                    task = fixture.round_trip_task
                if task and self.path == "/widget":
                    self.send_isolated(ROUND_TRIP_PAGE.replace("TASK", json.dumps(task)))
                else:
                    self.send_body(200, BENCH_PAGE)

            def send_isolated(self, body):
                data = body.encode()
                self.send_response(200)
                for name, value in (("Content-Type", "text/html; charset=utf-8"),
                                    ("Content-Length", str(len(data))),
                                    ("Cache-Control", "no-store"), *ISOLATION_HEADERS):
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                now = time.monotonic()
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"{}")
                body["at"] = now
                with fixture.lock:
                    fixture.reports.append(body)
                    fixture.changed.notify_all()
                try:
                    self.send_body(204, "")
                except (BrokenPipeError, ConnectionResetError):
                    pass

        self.server.RequestHandlerClass = Handler

    def arrival(self, path_prefix, since):
        def find():
            for at, path in self.arrivals:
                if at >= since and path.startswith(path_prefix):
                    return at
            return None
        return self.wait(find)


# ---------------------------------------------------------------------------------------------
# Processes


def tagged_processes(tag, root):
    """Every process that carries the contender's tag in its environment (Chromium's crash
    handlers leave its tree), and the tree below its first process."""
    marker = ("%s=%s\0" % (TAG, tag)).encode()
    found = set(hover_idle.process_tree(root))
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if marker in f.read():
                    found.add(int(entry))
        except OSError:
            continue
    return sorted(found)


def memory_kib(pids):
    """PSS and USS (private pages only) of the processes, in KiB. PSS shares each shared page
    among all the processes on the machine that map it, so another WebKit program running
    meanwhile lowers it; USS does not depend on what else runs."""
    pss = uss = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    name, _, value = line.partition(":")
                    if name == "Pss":
                        pss += int(value.split()[0])
                    elif name in ("Private_Clean", "Private_Dirty"):
                        uss += int(value.split()[0])
        except OSError:
            continue
    return pss, uss


def cpu_seconds(tag, root):
    ticks = hover_idle.cpu_ticks(tagged_processes(tag, root))
    return {key: value / TICKS for key, value in ticks.items()}


def process_cpu_ns(pid):
    """CPU time of one process's threads in nanoseconds (/proc/<pid>/task/*/schedstat): finer
    than the 10 ms ticks of /proc/<pid>/stat, but blind to threads that end meanwhile."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            continue
    return total


# ---------------------------------------------------------------------------------------------
# Contenders


def hand_off_path(token):
    """Where the widget page goes for a sign-in link with `token`."""
    return "/widget?token_hash=" + token


class Contender:
    name = ""
    round_trips = False
    hands_over = False
    ui_process_cost = False  # whether its UI process's CPU per cycle is measured
    env_removed = ()

    def __init__(self, desktop, fixture, env):
        self.desktop = desktop
        self.fixture = fixture
        self.env = env
        self.instance = None
        self.tag = None

    def start(self):
        """Starts a fresh process; its start time (monotonic)."""
        self.tag = uuid.uuid4().hex
        self.fixture.reset()
        env = dict(self.env, **{TAG: self.tag})
        for name in self.env_removed:
            env.pop(name, None)
        started = time.monotonic()
        self.instance = self.launch_first(env)
        return started

    def failure(self):
        proc = self.instance.proc
        if proc.poll() is None:
            return "still running"
        return "exit status %s: %s" % (proc.returncode, proc.stderr.read()[-2000:])

    def processes(self):
        return tagged_processes(self.tag, self.instance.proc.pid)

    def hand_over(self, token):
        """A second launch that hands the running process a link: its start and end."""
        started = time.monotonic()
        done = subprocess.run(self.second_launch(token), env=self.instance.env,
                              capture_output=True, timeout=20)
        ended = time.monotonic()
        if done.returncode != 0:
            raise SystemExit("%s: the second launch failed: %r" % (self.name,
                                                                  done.stderr[-500:]))
        return started, ended

    def stop(self):
        if self.instance:
            self.instance.stop()
            self.instance = None


class Program(Contender):
    name = "program"
    round_trips = True
    hands_over = True
    ui_process_cost = True

    def __init__(self, desktop, fixture, env, binary):
        super().__init__(desktop, fixture, env)
        self.binary = binary

    def launch_first(self, env):
        return harness.Instance(self.desktop, self.fixture, env=env, binary=self.binary)

    def second_launch(self, token):
        return [self.binary, "quillory://auth?th=" + token]


class BareWebview(Contender):
    """Painting on the CPU, as the program does (its backend sets this variable): the limit."""
    name = "bare webview"
    round_trips = True
    ui_process_cost = True

    def __init__(self, desktop, fixture, env, binary):
        super().__init__(desktop, fixture, dict(env, WEBKIT_DISABLE_COMPOSITING_MODE="1"))
        self.binary = binary

    def launch_first(self, env):
        return harness.Instance(self.desktop, self.fixture, env=env, binary=self.binary,
                                args=[self.fixture.url + "/widget"])

    def load_finished(self, timeout=5):
        """The time it printed at WEBKIT_LOAD_FINISHED."""
        stdout = self.instance.proc.stdout
        ready, _, _ = select.select([stdout], [], [], timeout)
        if not ready:
            return None
        words = stdout.readline().split()
        return float(words[1]) if len(words) == 2 and words[0] == "load-finished" else None


class BareWebviewGL(BareWebview):
    """WebKit's default, compositing with GL (here Mesa's llvmpipe): for information."""
    name = "bare webview GL"
    ui_process_cost = False
    env_removed = ("WEBKIT_DISABLE_COMPOSITING_MODE",)


class Chromium(Contender):
    name = "chromium --app"
    hands_over = True

    def __init__(self, desktop, fixture, env, binary):
        super().__init__(desktop, fixture, env)
        self.binary = binary
        self.profile = None

    def flags(self):
        # A real window (no --headless), and the flags for a machine without a network.
        flags = ["--window-size=340,400", "--user-data-dir=" + self.profile, "--disable-gpu",
                 "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"]
        # Chromium refuses to start as root with its sandbox; users never run it so.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        return flags

    def launch_first(self, env):
        self.profile = tempfile.mkdtemp(prefix="bench-chromium-")
        return harness.Instance(self.desktop, self.fixture, env=env, binary=self.binary,
                                args=self.flags() + ["--app=" + self.fixture.url + "/widget"])

    def second_launch(self, token):
        return [self.binary, *self.flags(),
                "--app=%s%s&type=magiclink" % (self.fixture.url, hand_off_path(token))]

    def stop(self):
        # Chromium's crash handlers outlive the browser.
        left = self.processes() if self.instance else []
        super().stop()
        for pid in left:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# One round of one contender


CYCLE = 0.1  # the hover watcher's period, in seconds


def start_loaded(contender):
    """Starts a fresh process of the contender and waits for its page's load report: the
    start time and the report. The caller stops it, whatever happens."""
    fixture = contender.fixture
    since = len(fixture.reports)
    started = contender.start()
    loaded = fixture.wait_report("loaded", since=since, timeout=30)
    if not loaded:
        raise SystemExit("%s: the page did not load (%s)" % (contender.name,
                                                               contender.failure()))
    return started, loaded


def measure(contender, args, samples):
    try:
        started, loaded = start_loaded(contender)
        samples["start (ms)"].append(1000 * (loaded["at"] - started))
        if isinstance(contender, BareWebview):
            finished = contender.load_finished()
            if finished:
                samples["bare: WebKit load-finished (ms)"].append(1000 * (finished - started))
        if args.start_only:
            return

        time.sleep(SETTLE)
        pids = contender.processes()
        pss, uss = memory_kib(pids)
        samples["memory PSS (MiB)"].append(pss / 1024)
        samples["memory USS (MiB)"].append(uss / 1024)
        samples["processes"].append(len(pids))
        idle, ui_process = idle_cpu(contender, args.idle)
        samples["idle CPU (% of a core)"].append(idle)
        if contender.ui_process_cost:
            samples["UI process CPU per 100 ms (us)"].append(ui_process)
        if contender.hands_over:
            walls, navigations = hand_offs(contender, args.hand_offs)
            samples["hand-off: second process (ms)"].append(statistics.median(walls))
            samples["hand-off: until navigated (ms)"].append(statistics.median(navigations))
    finally:
        contender.stop()
    if contender.round_trips and not args.start_only:
        times = sorted(round_trips(contender, args.calls))
        samples["round trip median (ms)"].append(statistics.median(times))
        samples["round trip p95 (ms)"].append(times[int(0.95 * (len(times) - 1))])


def warm_up(contender):
    """One start that no round measures. The first GTK client on a display probes its GL
    visuals, a few tens of milliseconds, and leaves what it found on the root window
    (GDK_VISUALS) for every later client; so whichever contender came first would pay it."""
    try:
        start_loaded(contender)
    finally:
        contender.stop()


def idle_cpu(contender, seconds):
    """Percent of one core that the contender's processes used over `seconds`, and the CPU
    of its UI process per 100 ms in microseconds."""
    root = contender.instance.proc.pid
    before = cpu_seconds(contender.tag, root)
    ui_before = process_cpu_ns(root)
    start = time.monotonic()
    time.sleep(seconds)
    after = cpu_seconds(contender.tag, root)
    ui_after = process_cpu_ns(root)
    elapsed = time.monotonic() - start
    total = 100 * sum(after[key] - before.get(key, 0) for key in after) / elapsed
    return total, (ui_after - ui_before) / 1000 / (elapsed / CYCLE)


def hand_offs(contender, count):
    """Milliseconds of each second launch, and from its start until the fixture saw the
    request of the page it navigated to."""
    fixture = contender.fixture
    walls, navigations = [], []
    for i in range(count):
        # Never the same link twice: the program drops a repeated one.
        token = "bench123-%s-%d" % (contender.tag[:8], i)
        since = len(fixture.reports)
        launched, ended = contender.hand_over(token)
        arrived = fixture.arrival(hand_off_path(token), since=launched)
        if arrived is None:
            raise SystemExit("%s: the hand-off did not navigate" % contender.name)
        walls.append(1000 * (ended - launched))
        navigations.append(1000 * (arrived - launched))
        # The next one goes to a page that has loaded.
        fixture.wait_report("loaded", since=since, where=lambda r, t=token: t in r["href"])
    return walls, navigations


def round_trips(contender, calls):
    """Milliseconds of each of `calls` round trips from the page, after a warm-up, in a launch
    of their own on the round-trip page."""
    fixture = contender.fixture
    since = len(fixture.reports)
    with fixture.lock:
        fixture.round_trip_task = {"warmUp": WARM_UP_CALLS, "calls": calls}
    try:
        contender.start()
        done = fixture.wait_report("round-trips", since=since, timeout=120)
    finally:
        with fixture.lock:
            fixture.round_trip_task = None
        contender.stop()
    if not done or done["data"]["times"] is None:
        raise SystemExit("%s: no timed round trips (%s)" % (contender.name,
                                                           done and done["data"]))
    return done["data"]["times"]


# ---------------------------------------------------------------------------------------------
# Report

WATCHER = "hover watcher CPU per cycle (us)"
BARE = "bare webview"

# metric: the limits it is held to, any of
#   bare: most the program's median may be over the fair bare window's (a ratio);
#   over_bare: most it may exceed the fair bare window's median by (in the metric's unit);
#   chromium: most it may be over Chromium's (a ratio); at_most: an absolute limit.
GOALS = {
    "start (ms)": {"bare": 1.05, "chromium": 1.0},
    "memory PSS (MiB)": {"bare": 1.05, "chromium": 0.6},
    "idle CPU (% of a core)": {"over_bare": 0.1, "at_most": 0.3},
    WATCHER: {"at_most": 100.0},
    "round trip median (ms)": {"bare": 1.25, "at_most": 1.0},
    "hand-off: second process (ms)": {"at_most": 15.0},
    "hand-off: until navigated (ms)": {"at_most": 30.0},
}

DIGITS = {"round trip median (ms)": 3, "round trip p95 (ms)": 3, "processes": 0,
          "idle CPU (% of a core)": 3}


def describe(values, unit_digits=1):
    if not values:
        return "n/a"
    fmt = "%%.%df" % unit_digits
    return (fmt + " [" + fmt + "-" + fmt + "]") % (statistics.median(values), min(values),
                                                   max(values))


def ratio(ours, theirs):
    if not ours or not theirs or statistics.median(theirs) == 0:
        return "n/a"
    return "%.2f" % (statistics.median(ours) / statistics.median(theirs))


def watcher_per_cycle(results, rounds):
    """Per round, the program's UI process over the fair bare window's, per 100 ms: all of
    the program's own idle work, of which the hover watcher's cycle is the part that recurs."""
    ours = results["program"].get("UI process CPU per 100 ms (us)", [])
    theirs = results[BARE].get("UI process CPU per 100 ms (us)", [])
    return [a - b for a, b in zip(ours[:rounds], theirs[:rounds])]


def report(results, names):
    metrics = []
    for name in names:
        for metric in results[name]:
            if metric not in metrics:
                metrics.append(metric)
    others = [name for name in names if name != "program"]
    row = "%-32s" + " %-24s" * len(names) + " %-9s" * len(others) + " %s"
    print()
    short = {BARE: "/bare", "bare webview GL": "/bare GL", "chromium --app": "/chromium"}
    print(row % ("metric", *names, *(short.get(name, name) for name in others), "goal"))
    for metric in metrics:
        columns = [describe(results[name].get(metric, []), DIGITS.get(metric, 1))
                   for name in names]
        ours = results["program"].get(metric, [])
        ratios = [ratio(ours, results[name].get(metric, [])) for name in others]
        print(row % (metric, *columns, *ratios, goal_text(metric, results)))
    print("(median [min-max] over the rounds; ratios are the program's medians over theirs; "
          "goals against the bare webview painting on the CPU, as the program does)")


def goal_text(metric, results):
    ours = results["program"].get(metric, [])
    if metric not in GOALS or not ours:
        return ""
    goals = GOALS[metric]
    median = statistics.median(ours)
    bare = results[BARE].get(metric, [])
    chromium = results.get("chromium --app", {}).get(metric, [])
    parts = []

    def check(met, text):
        parts.append("%s %s" % ("met" if met else "MISSED", text))

    if "bare" in goals and bare:
        check(median <= goals["bare"] * statistics.median(bare), "/bare <= %.2f" % goals["bare"])
    if "over_bare" in goals and bare:
        over = median - statistics.median(bare)
        check(over <= goals["over_bare"], "bare + %g (here %+.3f)" % (goals["over_bare"], over))
    if "chromium" in goals and chromium:
        check(median <= goals["chromium"] * statistics.median(chromium),
              "/chromium <= %.2f" % goals["chromium"])
    if "at_most" in goals:
        check(median <= goals["at_most"], "<= %g" % goals["at_most"])
    return "; ".join(parts)


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        memory = int(f.readline().split()[1]) / 1024 / 1024
    return "%d CPUs (%s), %.1f GiB memory, Linux %s" % (os.cpu_count(), model, memory,
                                                        platform.release())


def in_process(build):
    permissions = os.path.join(build, "bench/permissions/permission_check_bench")
    updater = os.path.join(build, "bench/updater/updater_bench")
    page_message = os.path.join(build, "bench/page_message/page_message_bench")
    if os.path.exists(page_message):
        print("\n-- page message of many members (bench/page_message)")
        sys.stdout.flush()
        subprocess.run([page_message], check=False)
    if os.path.exists(permissions):
        print("\n-- permission check (bench/permissions)")
        sys.stdout.flush()
        subprocess.run([permissions], check=False)
    if os.path.exists(updater):
        print("\n-- update verify + unpack (bench/updater)")
        sys.stdout.flush()
        subprocess.run(["sh", os.path.join(HERE, "updater/run.sh"), updater], check=False)


# ---------------------------------------------------------------------------------------------


def start_bus(folder):
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG % folder)
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                            "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    return bus, bus.stdout.readline().strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="build directory with the GTK backend")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--idle", type=float, default=60.0, help="idle window in seconds")
    parser.add_argument("--calls", type=int, default=1000, help="page calls per round")
    parser.add_argument("--hand-offs", type=int, default=5, help="second launches per round")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("--skip-in-process", action="store_true")
    parser.add_argument("--start-only", action="store_true",
                        help="only the start, of the program and the bare window, taking turns; "
                             "many rounds resolve a few per cent")
    args = parser.parse_args()

    program = os.path.join(args.build, "src/quillory")
    bare = os.path.join(args.build, "bench/bare_webview/bare_webview")
    for path in (program, bare, args.chromium):
        if not shutil.which(path):
            raise SystemExit("not found: %s" % path)
    if hover_idle.instance_running():
        raise SystemExit("another instance is running; it would take the launches over")

    print("machine: " + machine())
    print("rounds %d, idle window %.0f s, %d page calls per round, %d hand-offs per round"
          % (args.rounds, args.idle, args.calls, args.hand_offs))
    # Each bare window decides its own rendering mode; the program's backend sets its own.
    os.environ.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
    work = tempfile.mkdtemp(prefix="quillory-bench-")
    desktop = harness.Desktop()
    desktop.start()
    bus, address = start_bus(work)
    fixture = BenchFixture()
    env = {"DBUS_SESSION_BUS_ADDRESS": address}
    contenders = [Program(desktop, fixture, env, program),
                  BareWebview(desktop, fixture, env, bare),
                  BareWebviewGL(desktop, fixture, env, bare),
                  Chromium(desktop, fixture, env, args.chromium)]
    if args.start_only:
        contenders = contenders[:2]
    results = {c.name: {} for c in contenders}
    try:
        desktop.x("xdotool", "mousemove", *POINTER)
        warm_up(BareWebview(desktop, fixture, env, bare))
        for number in range(1, args.rounds + 1):
            # A rotating order, so that none always runs first or last.
            shift = (number - 1) % len(contenders)
            for contender in contenders[shift:] + contenders[:shift]:
                samples = results[contender.name]
                collected = collections.defaultdict(list)
                measure(contender, args, collected)
                for metric, values in collected.items():
                    samples.setdefault(metric, []).extend(values)
                print("round %d %-15s %s" % (number, contender.name, ", ".join(
                    "%s %.3g" % (metric, values[-1]) for metric, values in collected.items())))
                sys.stdout.flush()
    finally:
        fixture.close()
        bus.terminate()
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)
    if not args.start_only:
        results["program"][WATCHER] = watcher_per_cycle(results, args.rounds)
    report(results, [c.name for c in contenders])
    if not args.skip_in_process:
        in_process(args.build)


if __name__ == "__main__":
    main()
