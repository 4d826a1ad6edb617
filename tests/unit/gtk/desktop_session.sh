#!/bin/sh
# Runs a test binary on a desktop of its own: a D-Bus session bus, a virtual X server and the
# openbox window manager. Without xvfb-run the binary runs as it is, and its tests that need
# a display report themselves skipped.
#
# The bus, and every service it starts (the accessibility bus among them), writes to
# /dev/null: a service that outlives the run would otherwise hold the test's output open,
# and CTest waits for that output to end. The test and the window manager write to the
# output the script was given, passed down as descriptors 3 and 4.
set -u
if [ "${1:-}" = --output-back ]; then
  shift
  exec "$@" 1>&3 2>&4 3>&- 4>&-
fi
if [ "${1:-}" = --inside ]; then
  shift
  wm=
  if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
      tries=$((tries + 1))
      [ "$tries" -gt 100 ] && break
      sleep 0.05
    done
  fi
  "$@"
  status=$?
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; fi
  exit "$status"
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run not found: running without a display" >&2
  exec "$@"
fi
if ! command -v dbus-run-session >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" sh "$0" --inside "$@"
fi
exec 3>&1 4>&2
exec dbus-run-session -- sh "$0" --output-back \
  xvfb-run -a -s "-screen 0 1920x1080x24" sh "$0" --inside "$@" >/dev/null 2>&1
