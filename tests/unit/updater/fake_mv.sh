#!/bin/sh
# Stands in for mv: appends its arguments as one line to $FAKE_MV_LOG, then fails when its call
# number (1 for the first call) is listed in $FAKE_MV_FAIL, else runs the real mv.
printf '%s\n' "$*" >> "$FAKE_MV_LOG"
call=$(wc -l < "$FAKE_MV_LOG")
for failing in ${FAKE_MV_FAIL:-}; do
  if [ "$failing" -eq "$call" ]; then
    echo "mv: injected failure" >&2
    exit 1
  fi
done
exec /bin/mv "$@"
