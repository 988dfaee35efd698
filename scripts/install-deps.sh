#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Varnock need,
# and only those that are missing. Extra package names may be given as arguments.
set -euo pipefail

packages=(git cmake ninja-build g++ qt6-base-dev libx11-dev libbenchmark-dev xvfb xauth xdotool
  # packaging: the Debian package, its checks, the icon rendering, the format checks
  dpkg-dev file desktop-file-utils appstream libxml2-utils librsvg2-bin clang-format clang-tidy
  # the simulated board's tests read its capture back with sigrok's VCD input
  sigrok-cli
  # the robustness checks: fuzz targets, the sanitizer runtimes, memcheck, a copy
  # of the program without its library path
  clang-14 libclang-rt-14-dev valgrind patchelf
  # the Windows build under Wine: the cross compiler, Wine, and its packages' tools
  g++-mingw-w64-x86-64-posix wine64 wine nsis unzip
  # the program's tests under Wine: Wine's own fonts (wine only recommends them) and
  # the German locale's sources
  fonts-wine locales
  "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
