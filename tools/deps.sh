#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12: the packages
# below from Debian's archive (only those missing) and the page's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git python3
  libgtest-dev libgmock-dev nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libgl1-mesa-dri
  nodejs npm chromium
  xvfb xdotool x11-utils imagemagick openbox xcompmgr dbus dunst
  fonts-wqy-microhei
  # the Debian package: cpack's dependency scan and the package's checks
  file dpkg-dev lintian appstream desktop-file-utils
  # the Windows cross-build and its tests under Wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest
  wine wine64 nsis icoutils librsvg2-bin python3-pefile
  # the fuzzers: clang with libFuzzer and its sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The machine image may bring its own node and npm; keep them.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) == 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

if [[ ! -d frontend/node_modules ]] || [[ frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]]; then
  (cd frontend && npm ci --no-audit --no-fund)
fi
