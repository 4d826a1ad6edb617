#!/bin/sh
# Runs a command in mount and network namespaces of its own: a private /tmp (the single-instance
# socket, X lock files and sockets) and a loopback of its own (X's abstract sockets belong to the
# network namespace), so that two runs on one machine never meet. As root the namespaces are
# made directly, otherwise inside a user namespace in which the caller is root.
set -eu
if [ "${1:-}" = --inside ]; then
  shift
  ip link set lo up
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  exec "$@"
fi
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --mount --net sh "$0" --inside "$@"
fi
exec unshare --map-root-user --mount --net sh "$0" --inside "$@"
