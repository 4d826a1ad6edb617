#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need (only the missing ones).
set -euo pipefail

packages=(
  build-essential cmake pkg-config git python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  nlohmann-json3-dev libicu-dev libcurl4-openssl-dev libsodium-dev libarchive-dev
  libbrotli-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox xdotool x11-utils wmctrl dbus-x11 dbus-daemon at-spi2-core python3-gi
  minisign openssl brotli ca-certificates desktop-file-utils clang clang-16 libclang-rt-16-dev
  dpkg-dev imagemagick xcompmgr
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
