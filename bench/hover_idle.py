#!/usr/bin/env python3
"""Idle cost of the running widget with the pointer resting outside it: CPU time (user +
system) of the program and its child processes (the WebKit processes) over a measuring window,
read from /proc/<pid>/stat, under Xvfb with openbox.

Usage: QUILLORY_BINARY=build/src/quillory bench/hover_idle.py [seconds]   (default 60)
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
SETTLE = 5.0  # lets the page finish loading before the window opens


def stat_fields(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    # The command name is in parentheses and may hold blanks; the fields follow it.
    name = text[text.index("(") + 1:text.rindex(")")]
    return name, text[text.rindex(")") + 2:].split()


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            _, fields = stat_fields(int(entry))
        except (OSError, ValueError):
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def cpu_ticks(pids):
    """Per process: utime + stime, plus the reaped children's cutime + cstime."""
    ticks = {}
    for pid in pids:
        try:
            name, fields = stat_fields(pid)
        except OSError:
            continue
        ticks[(pid, name)] = sum(int(fields[i]) for i in (11, 12, 13, 14))
    return ticks


def instance_running():
    """True when a running instance answers on the single-instance socket: a launch now would
    only hand over to it."""
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(harness.SOCKET)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    if instance_running():
        raise SystemExit("another instance is running; it would take the launch over")
    desktop = harness.Desktop()
    desktop.start()
    fixture = harness.Fixture()
    instance = None
    try:
        desktop.x("xdotool", "mousemove", "20", "20")
        instance = harness.Instance(desktop, fixture)
        if not fixture.wait_report("listening"):
            raise SystemExit("the widget page did not load")
        time.sleep(SETTLE)
        before = cpu_ticks(process_tree(instance.proc.pid))
        start = time.monotonic()
        time.sleep(seconds)
        after = cpu_ticks(process_tree(instance.proc.pid))
        elapsed = time.monotonic() - start
        hovers = [r for r in fixture.reports if r["kind"] == "hover"]
    finally:
        if instance:
            instance.stop()
        fixture.close()
        desktop.stop()

    total = 0
    print("process                     cpu s")
    for key in sorted(after):
        used = (after[key] - before.get(key, 0)) / TICKS
        total += used
        print("%-6d %-20s %6.3f" % (key[0], key[1], used))
    print("window %.1f s, pointer outside, %d hover events" % (elapsed, len(hovers)))
    print("tree CPU %.3f s = %.3f %% of one core (goal: at most 0.3 %%)"
          % (total, 100.0 * total / elapsed))


if __name__ == "__main__":
    main()
