#!/usr/bin/env bash
# Builds Quillory desktop and starts the widget (under xvfb-run when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DQUILLORY_UPDATE_ENDPOINT=
cmake --install build --prefix "$PWD/build/install" >/dev/null
exe="$PWD/build/install/bin/quillory"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: running under xvfb-run (screen 1920x1080)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" "$@"
fi
exec "$exe" "$@"
