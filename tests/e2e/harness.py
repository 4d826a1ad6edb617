"""End-to-end harness: Xvfb + openbox, a fixture web application on 127.0.0.1, the real
binary with a fresh HOME and a PATH whose xdg-open records its URL, and X helpers."""

import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

BINARY = os.environ.get("QUILLORY_BINARY", "")
SOCKET = "/tmp/com_quillory_desktop_si.sock"

WIDGET_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>widget fixture</title>
<style>html,body{margin:0;height:100%;background:rgba(240,80,140,0.85);font:14px sans-serif}</style>
</head><body><p id="state">fixture</p><script>
const report = (kind, data) => fetch('/report', {method: 'POST',
  body: JSON.stringify({kind, data, href: location.href})});
document.addEventListener('mousedown', () => {
  if (window.__SHELL__) window.__SHELL__.window.startDragging();
});
async function poll() {
  for (;;) {
    let next;
    try { next = await (await fetch('/next')).json(); } catch (e) { await new Promise(r => setTimeout(r, 200)); continue; }
    if (!next) continue;
    try {
      const args = next.bytes ? new Uint8Array(next.bytes) : next.args;
      const value = next.script !== undefined ? await (0, eval)(next.script)
                                              : await window.__SHELL__.invoke(next.cmd, args);
      report('reply', {id: next.id, ok: value === undefined ? null : value});
    } catch (e) {
      report('reply', {id: next.id, err: String(e)});
    }
  }
}
window.addEventListener('load', async () => {
  report('loaded', {shell: !!window.__SHELL__, iframeShell: null});
  if (window.__SHELL__) {
    try {
      await window.__SHELL__.event.listen('widget-hover', e => report('hover', e.payload));
      await window.__SHELL__.event.listen('fixture-event', e => report('event', e.payload));
      report('listening', {});
    } catch (e) {
      report('refused', {err: String(e)});  // a page whose origin is not granted
    }
  }
  poll();
});
</script></body></html>
"""


class Fixture:
    """The local web application: serves /widget, records every request and every report,
    and hands the page commands to invoke (long-polled from /next)."""

    def __init__(self, host="127.0.0.1"):
        self.requests = []
        self.reports = []
        # Commands wait here tagged with the generation they were queued in; a long poll only
        # takes commands of the generation it arrived in, so a page of an earlier test that
        # still holds a poll open never takes the next test's command.
        self.commands = []
        self.generation = 0
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.next_id = 0
        fixture = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send_body(self, code, body, kind="text/html; charset=utf-8"):
                data = body.encode()
                self.send_response(code)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                with fixture.lock:
                    fixture.requests.append(self.path)
                    fixture.changed.notify_all()
                if self.path.startswith("/widget"):
                    try:
                        self.send_body(200, WIDGET_PAGE)
                    except (BrokenPipeError, ConnectionResetError):
                        pass  # a sign-in link navigated the page away while it loaded
                elif self.path == "/next":
                    command = fixture.take_command(timeout=5)
                    try:
                        self.send_body(200, json.dumps(command), "application/json")
                    except (BrokenPipeError, ConnectionResetError):
                        pass
                else:
                    self.send_body(404, "not found")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"{}")
                with fixture.lock:
                    fixture.reports.append(body)
                    fixture.changed.notify_all()
                try:
                    self.send_body(204, "")
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the page went on to another document meanwhile

        self.server = http.server.ThreadingHTTPServer((host, 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.url = "http://%s:%d" % (host, self.port)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()

    def reset(self):
        """A new test: commands of earlier ones are dropped, their polls get nothing."""
        with self.lock:
            self.generation += 1
            self.commands = []
            self.changed.notify_all()

    def take_command(self, timeout):
        deadline = time.time() + timeout
        with self.lock:
            generation = self.generation
            while True:
                for i, command in enumerate(self.commands):
                    if command["generation"] == generation:
                        return self.commands.pop(i)
                remaining = deadline - time.time()
                if remaining <= 0 or self.generation != generation:
                    return None
                self.changed.wait(remaining)

    def wait(self, predicate, timeout=20):
        deadline = time.time() + timeout
        with self.lock:
            while True:
                found = predicate()
                if found:
                    return found
                remaining = deadline - time.time()
                if remaining <= 0:
                    return None
                self.changed.wait(remaining)

    def wait_report(self, kind, since=0, timeout=20, where=lambda r: True):
        def find():
            for r in self.reports[since:]:
                if r["kind"] == kind and where(r):
                    return r
            return None
        return self.wait(find, timeout)

    def invoke(self, command, args=None, timeout=20):
        """Has the page call a command; its reply {"ok": ...} or {"err": ...}."""
        return self.ask({"cmd": command, "args": args or {}}, "no reply to %s" % command, timeout)

    def run_script(self, script, timeout=20):
        """Has the page evaluate `script` (a promise is awaited); its reply as for invoke."""
        return self.ask({"script": script}, "no reply to the script", timeout)

    def post(self, request):
        """Queues a request for the page without waiting for its reply (a script that leaves the
        page loses it); its id."""
        with self.lock:
            self.next_id += 1
            ident = self.next_id
            self.commands.append(dict(request, id=ident, generation=self.generation))
            self.changed.notify_all()
        return ident

    def ask(self, request, failure, timeout):
        ident = self.post(request)
        reply = self.wait_report("reply", timeout=timeout, where=lambda r: r["data"]["id"] == ident)
        if reply is None:
            raise AssertionError(failure)
        return {k: v for k, v in reply["data"].items() if k != "id"}


def run(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, **kw)


class Desktop:
    """Xvfb with openbox, started once per test class."""

    def __init__(self):
        self.display = None
        self.procs = []

    def start(self):
        if not shutil.which("Xvfb") or not shutil.which("openbox") or not shutil.which("xdotool"):
            raise unittest.SkipTest("no Xvfb/openbox/xdotool on this machine: end-to-end tests skipped")
        for number in range(90, 140):
            if not os.path.exists("/tmp/.X%d-lock" % number):
                break
        self.display = ":%d" % number
        self.procs.append(subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1920x1080x24",
                                            "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        env = dict(os.environ, DISPLAY=self.display)
        # Generous: tests of one run may start their servers at the same moment.
        if not wait_until(lambda: subprocess.run(["xdpyinfo"], env=env,
                                                 capture_output=True).returncode == 0,
                          timeout=30):
            raise AssertionError("Xvfb did not start")
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def x(self, *args, check=True):
        return run(*args, check=check, env=self.env())


class Instance:
    """One run of the real binary with its own HOME, XDG folders and recording fakes."""

    def __init__(self, desktop, fixture, home=None, url=None, args=(), env=None, binary=None):
        self.binary = binary or BINARY
        if not self.binary or not os.path.exists(self.binary):
            raise unittest.SkipTest("QUILLORY_BINARY is not set to the built program")
        self.desktop = desktop
        self.home = home or tempfile.mkdtemp(prefix="quillory-e2e-")
        self.bin = os.path.join(self.home, "fakebin")
        os.makedirs(self.bin, exist_ok=True)
        self.opened_file = os.path.join(self.home, "opened.txt")
        for name in ("xdg-open", "pkexec"):
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s/%s.txt'\n" % (self.home, name))
            os.chmod(path, 0o755)
        self.env = dict(desktop.env(), HOME=self.home, PATH=self.bin + ":" + os.environ["PATH"],
                        QUILLORY_URL=fixture.url if url is None else url,
                        NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        for name in ("XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
            self.env.pop(name, None)
        self.env.update(env or {})
        self.proc = subprocess.Popen([self.binary, *args], env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)

    def launch(self, *args, timeout=10):
        """A further launch with the same environment; its CompletedProcess."""
        start = time.time()
        done = subprocess.run([self.binary, *args], env=self.env, capture_output=True, text=True,
                              timeout=timeout)
        done.seconds = time.time() - start
        return done

    def wait_exit(self, timeout=15):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        return self.proc.returncode

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for pipe in (self.proc.stdout, self.proc.stderr):
            if pipe:
                pipe.close()

    @property
    def log_path(self):
        return os.path.join(self.home, ".local/state/com.quillory.desktop/links.log")

    @property
    def state_path(self):
        return os.path.join(self.home, ".config/com.quillory.desktop/.window-state.json")

    def log_texts(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return [line.rstrip("\n").split(" ", 1)[1] for line in f]
        except FileNotFoundError:
            return []

    def state(self):
        with open(self.state_path) as f:
            return json.load(f)

    def opened(self, tool="xdg-open"):
        try:
            with open(os.path.join(self.home, tool + ".txt")) as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def window(self, timeout=20):
        """The widget's X window id (as text), once it is mapped."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.desktop.x("xdotool", "search", "--onlyvisible", "--name", "^Quillory$",
                                   check=False)
            ids = found.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.1)
        return None

    def geometry(self, window):
        info = self.desktop.x("xwininfo", "-id", window).stdout
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height",
                        "Map State"):
                if line.startswith(key + ":"):
                    values[key] = line.split(":", 1)[1].strip()
        return values


def wait_until(predicate, timeout=10, step=0.05):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class E2ETest(unittest.TestCase):
    """One Xvfb desktop and fixture per class; every test starts from no running instance."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.desktop.start()
        cls.fixture = Fixture()

    @classmethod
    def tearDownClass(cls):
        cls.fixture.close()
        cls.desktop.stop()

    def setUp(self):
        self.instances = []
        self.fixture.reset()
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)

    def tearDown(self):
        for instance in self.instances:
            instance.stop()

    def start(self, **kw):
        instance = Instance(self.desktop, self.fixture, **kw)
        self.instances.append(instance)
        return instance

    def start_loaded(self, **kw):
        since = len(self.fixture.reports)
        instance = self.start(**kw)
        loaded = self.fixture.wait_report("listening", since=since)
        self.assertIsNotNone(loaded, "the widget page did not load with the page interface")
        return instance
