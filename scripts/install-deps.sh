#!/usr/bin/env bash
# Installs the Debian 12 packages that Varnock needs, and only those that are missing;
# works as root or as a user who may sudo, on a fresh minimal Debian 12 as well.
#
#   install-deps.sh [--run | --web] [PACKAGE...]
#
# --run:   what building and running the program needs, nothing more: the compiler,
#          CMake, Ninja and Qt (whose platform plugins come with qt6-base-dev), the
#          X protocol's headers (libxcb1-dev), for a window manager's frame, and
#          libsigrok (libsigrok-dev, found through pkgconf), through which
#          bremmel-probe reads captures and drives a logic analyser.
# --web:   what building and serving the page needs (scripts/run.sh --web): CMake,
#          Ninja, emscripten (with Debian's clang, binaryen and node) and Python, which
#          runs emscripten and serves the site.
# default: all that the tests, the checks and the benchmarks need as well, and the
#          German locales that the tests run the windows under (a decimal comma, and
#          device names in an 8-bit code page), generated when they are missing.
# Extra package names may follow, for a script's own tools.
set -euo pipefail

run_only=false
web_only=false
if [ "${1:-}" = --run ]; then
  run_only=true
  shift
elif [ "${1:-}" = --web ]; then
  # Like --run, none of the tests' packages; and no compiler or Qt of the desktop's.
  run_only=true
  web_only=true
  shift
fi

packages=(cmake ninja-build g++ qt6-base-dev libxcb1-dev libsigrok-dev pkgconf)
if $web_only; then packages=(cmake ninja-build emscripten python3); fi
# Each locale the tests set, with the code page it must have.
locales=()
if ! $run_only; then
  packages+=(git libx11-dev libbenchmark-dev xvfb xauth xdotool
    # packaging: the Debian package, its checks (lintian among them), the icon
    # rendering, the format checks
    dpkg-dev file lintian desktop-file-utils appstream libxml2-utils librsvg2-bin clang-format clang-tidy
    # the simulated board's tests read its capture back with sigrok's VCD input, and
    # the probe's make session files of captures with it (its demo analyser, which
    # the probe's live test captures from, is part of libsigrok itself)
    sigrok-cli
    # the robustness checks: fuzz targets, the sanitizer runtimes, memcheck, a copy
    # of the program without its library path
    clang-14 libclang-rt-14-dev valgrind patchelf
    # the feed among neighbours: two accounts made and removed (passwd), a mount
    # namespace and another account's processes (util-linux's unshare and setpriv)
    passwd util-linux
    # and the pass-through's test of a library another account may change, with
    # access lists that let it (acl's setfacl)
    acl
    # locale-gen and the locale sources
    locales
    # the program's end-to-end tests: a window manager, X properties, the
    # accessibility bus and its Python client
    openbox x11-utils dbus-daemon dbus-bin at-spi2-core python3-pyatspi
    # and the screen reader whose speech they check (it brings speech-dispatcher,
    # which the tests leave unused: no sound card is needed)
    orca
    # the Windows build, its tests under Wine (with Wine's own fonts, which wine only
    # recommends), and its installer
    g++-mingw-w64-x86-64-posix wine64 wine fonts-wine nsis unzip
    # the browser build and its tests: emscripten, headless Chromium driven by node
    # over its DevTools pipe, the site served by Python's http.server; Orca on the page
    # uses the X server, the accessibility bus and Orca above
    emscripten chromium nodejs python3)
  locales=("de_DE.UTF-8 UTF-8" "de_DE.ISO-8859-1 ISO-8859-1")
fi
packages+=("$@")

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A locale is there when setting it gives its code page; glibc falls back to ASCII
# (ANSI_X3.4-1968) for one it does not have.
locale_missing() { [ "$(LC_ALL=$1 locale charmap 2>/dev/null)" != "$2" ]; }
to_generate=()
for entry in "${locales[@]}"; do
  # shellcheck disable=SC2086 # the entry is "NAME CODEPAGE", split on purpose
  locale_missing $entry && to_generate+=("$entry")
done
if ((${#to_generate[@]})); then
  for entry in "${to_generate[@]}"; do
    # locale-gen builds what /etc/locale.gen lists; the entry goes in once, uncommented.
    grep -qxF "$entry" /etc/locale.gen 2>/dev/null || echo "$entry" | $sudo tee -a /etc/locale.gen >/dev/null
  done
  $sudo locale-gen
  for entry in "${to_generate[@]}"; do
    # shellcheck disable=SC2086
    if locale_missing $entry; then
      echo "install-deps: the locale ${entry% *} is still missing after locale-gen" >&2
      exit 1
    fi
  done
fi
