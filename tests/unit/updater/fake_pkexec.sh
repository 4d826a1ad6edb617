#!/bin/sh
# Stands in for pkexec: records its arguments (NUL-separated) in $FAKE_PKEXEC_LOG, then either
# declines (FAKE_PKEXEC_DECLINE set) or grants what an administrator would: write access to
# $FAKE_PKEXEC_GRANT (none when it is empty), after which it runs the command.
# FAKE_PKEXEC_NO_EXCHANGE set stands for a system without the atomic exchange: the command's
# last argument, the exchange's system call number, is replaced by one that names no call.
printf '%s\0' "$@" > "$FAKE_PKEXEC_LOG"
if [ -n "${FAKE_PKEXEC_DECLINE:-}" ]; then
  echo "Error executing command as another user: Request dismissed" >&2
  exit 126
fi
if [ -n "${FAKE_PKEXEC_GRANT:-}" ]; then chmod u+w "$FAKE_PKEXEC_GRANT"; fi
if [ -n "${FAKE_PKEXEC_NO_EXCHANGE:-}" ]; then
  count=$# index=0
  for arg; do
    index=$((index + 1))
    shift
    if [ "$index" -eq "$count" ]; then set -- "$@" -1; else set -- "$@" "$arg"; fi
  done
fi
exec "$@"
