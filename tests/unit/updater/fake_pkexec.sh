#!/bin/sh
# Stands in for pkexec: records its arguments (NUL-separated) in $FAKE_PKEXEC_LOG, then either
# declines (FAKE_PKEXEC_DECLINE set) or grants what an administrator would: write access to
# $FAKE_PKEXEC_GRANT, after which it runs the command.
printf '%s\0' "$@" > "$FAKE_PKEXEC_LOG"
if [ -n "${FAKE_PKEXEC_DECLINE:-}" ]; then
  echo "Error executing command as another user: Request dismissed" >&2
  exit 126
fi
chmod u+w "$FAKE_PKEXEC_GRANT"
exec "$@"
