#!/usr/bin/env python3
"""Takes docs/widget.png: the real widget under Xvfb with openbox and xcompmgr (so that its
transparent corners show the grey desktop behind, as on a compositing desktop), showing a small
local page in the web app's style, cropped to the widget with a margin.

Usage: python3 docs/make_screenshot.py [path of the quillory binary]
       (default: build/src/quillory; needs imagemagick's import and xcompmgr)
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import Desktop  # noqa: E402

MARGIN = 24

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Today</title>
<style>
  html, body { margin: 0; height: 100%; background: transparent;
               font: 14px "DejaVu Sans", sans-serif; color: #34343a; }
  .card { position: absolute; inset: 10px; border-radius: 18px; background: #fffafc;
          box-shadow: 0 4px 14px rgba(0, 0, 0, 0.25); padding: 18px 20px; box-sizing: border-box; }
  header { display: flex; align-items: center; gap: 10px; margin-bottom: 14px; }
  .mark { width: 26px; height: 26px; border-radius: 7px; background: #ec5c96; color: #fff;
          font-weight: bold; display: grid; place-items: center; }
  h1 { font-size: 20px; margin: 0; flex: 1; }
  .date { color: #8a8a94; font-size: 12px; }
  ul { list-style: none; margin: 0; padding: 0; }
  li { display: flex; align-items: center; gap: 10px; padding: 9px 0;
       border-bottom: 1px solid #f1e4ea; }
  .box { width: 16px; height: 16px; border-radius: 5px; border: 2px solid #ec5c96;
         box-sizing: border-box; flex: none; }
  .done .box { background: #ec5c96; }
  .done span { color: #9a9aa2; text-decoration: line-through; }
  .time { margin-left: auto; color: #8a8a94; font-size: 12px; }
  footer { position: absolute; bottom: 16px; left: 20px; right: 20px; color: #8a8a94;
           font-size: 12px; display: flex; justify-content: space-between; }
</style></head><body><div class="card">
  <header><div class="mark">Q</div><h1>Today</h1><div class="date">Thu 31 Dec</div></header>
  <ul>
    <li class="done"><div class="box"></div><span>Review the pull request</span></li>
    <li><div class="box"></div><span>Stand-up with the team</span><span class="time">10:00</span></li>
    <li><div class="box"></div><span>Draft the release notes</span></li>
    <li><div class="box"></div><span>Call the printer</span><span class="time">14:30</span></li>
    <li><div class="box"></div><span>Send the March invoice</span></li>
    <li class="done"><div class="box"></div><span>Book the train</span></li>
    <li><div class="box"></div><span>Water the plants</span></li>
  </ul>
  <footer><span>5 open &middot; 2 done</span><span>+ Add a task</span></footer>
</div></body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = PAGE.encode() if self.path.startswith("/widget") else b"not found"
        self.send_response(200 if self.path.startswith("/widget") else 404)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def widget_geometry(desktop, app, timeout=20):
    """(x, y, width, height) of the mapped widget window."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if app.poll() is not None:
            # Status 0 at once: a running instance took the launch over its socket.
            raise SystemExit("quillory exited with status %d; is another instance running?"
                             % app.returncode)
        found = desktop.x("xdotool", "search", "--onlyvisible", "--name", "^Quillory$", check=False)
        if found.stdout.split():
            window = found.stdout.split()[0]
            shape = desktop.x("xdotool", "getwindowgeometry", "--shell", window).stdout
            values = dict(line.split("=", 1) for line in shape.split())
            return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        time.sleep(0.1)
    raise SystemExit("the widget window did not appear")


def main():
    root = os.path.join(HERE, "..")
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "src", "quillory")
    for tool in ("import", "xcompmgr"):
        if not shutil.which(tool):
            raise SystemExit("%s is missing (scripts/install-deps.sh installs it)" % tool)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    desktop = Desktop()
    desktop.start()
    home = tempfile.mkdtemp(prefix="quillory-shot-")
    try:
        desktop.procs.append(subprocess.Popen(["xcompmgr"], env=desktop.env(),
                                              stderr=subprocess.DEVNULL))
        env = dict(desktop.env(), HOME=home, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                   QUILLORY_URL="http://127.0.0.1:%d" % server.server_address[1],
                   # The start's update check goes to a closed loopback port, not the network.
                   https_proxy="http://127.0.0.1:9")
        app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        desktop.procs.append(app)
        x, y, width, height = widget_geometry(desktop, app)
        time.sleep(2)  # the page's first paint
        crop = "%dx%d+%d+%d" % (width + 2 * MARGIN, height + 2 * MARGIN, x - MARGIN, y - MARGIN)
        out = os.path.join(HERE, "widget.png")
        desktop.x("import", "-window", "root", "-crop", crop, "+repage", out)
        print("%s: the widget at %d,%d, %d x %d" % (out, x, y, width, height))
    finally:
        desktop.stop()
        server.shutdown()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
