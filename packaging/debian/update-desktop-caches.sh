#!/bin/sh
# The package's postinst and postrm: refreshes the desktop's caches so that the quillory:// handler
# and the icons are known right after an install or a removal. The cache tools are optional
# (a server has neither), and a stale cache must never fail the package operation.
set -e

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q /usr/share/applications || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f /usr/share/icons/hicolor/index.theme ]; then
  gtk-update-icon-cache -q -t -f /usr/share/icons/hicolor || true
fi
exit 0
