#!/bin/sh
# Runs a Windows program of the build under Wine, for CTest (the toolchain names it
# the cross-compiling emulator), in a Wine prefix of the build's own:
#
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENT...]   runs it, with its exit status
#   wine-run.sh PREFIX --start                     before a run's first Wine test
#   wine-run.sh PREFIX --stop                      after its last
#
# The prefix is made once, under a lock, so that tests that start together never make
# it twice (see initialise below). --start and --stop are the CTest fixture "wine"
# (cmake/WineTests.cmake): --start keeps one wineserver for the whole run, so that
# every test shares it and its Windows services instead of each test starting them
# anew, and, when DISPLAY is unset, one Xvfb for the run; --stop ends the two. The
# display is the caller's DISPLAY when set (ctest under xvfb-run, or a desktop), else
# that Xvfb, else (a program run by hand) an Xvfb of the program's own.
set -eu

# Wine takes only an absolute prefix.
case $1 in
/*) prefix=$1 ;;
*) prefix=$PWD/$1 ;;
esac
shift
wine=/usr/lib/wine/wine64
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64
# The program must not add menu entries or file types to the desktop of the user.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
# Wine turns the environment into UTF-16 by the locale's charset: UTF-8, so that
# paths beyond ASCII reach the program as they are.
case "$(locale charmap 2>/dev/null)" in
UTF-8) ;;
*) export LC_ALL=C.UTF-8 ;;
esac
run="$prefix.run"  # the display number and the pid of --start's Xvfb
mkdir -p "$(dirname "$prefix")"

# Every prefix of a folder is a copy of one made once beside it, wine-base, in which
# nothing runs: its Windows DLLs, programs and code-page tables (nearly all of its
# 700 MB), which Wine only reads, are hard links to the base's; its registry, its .ini
# files, its manifests, fonts and everything a program writes are its own. A prefix
# made by another Wine is made again, base first: Wine would otherwise bring the linked
# files up to date in place, under every other prefix of the folder.
base=$(dirname "$prefix")/wine-base
stamp=$(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null || echo none)
made() { [ "$(cat "$1/.initialised" 2>/dev/null)" = "$stamp" ]; }
make_base() {
    exec 8>"$base.lock"
    flock 8
    if ! made "$base"; then
        rm -rf "$base"
        WINEPREFIX="$base" "$wine" wineboot -i >"$base.log" 2>&1 </dev/null
        # The new prefix's registry is written when its wineserver ends.
        WINEPREFIX="$base" wineserver -w
        echo "$stamp" >"$base/.initialised"
    fi
    flock -u 8
    exec 8>&-
}
initialise() {
    exec 9>"$prefix.lock"
    flock 9
    if ! made "$prefix"; then
        if [ "$prefix" = "$base" ]; then
            flock -u 9
            exec 9>&-
            make_base
            return
        fi
        make_base
        rm -rf "$prefix"
        cp -a --link "$base" "$prefix"
        rm "$prefix/.initialised"
        # What Wine or a program may write in place is copied.
        find "$prefix" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' \
            -o -iname '*.ocx' -o -iname '*.acm' -o -iname '*.cpl' -o -iname '*.tlb' -o -iname '*.ax' \
            -o -iname '*.ds' -o -iname '*.com' -o -iname '*.nls' -o -iname '*.msstyles' \) \
            -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} +
        echo "$stamp" >"$prefix/.initialised"
    fi
    flock -u 9
    exec 9>&-
}

# Starts an Xvfb on a free display; prints "NUMBER PID" once it takes connections
# (within 30 s). Its output goes nowhere, so that it holds none of CTest's pipes open.
# It never resets: a server that resets as its last client leaves refuses the next for
# a moment, as when one Wine test's processes end while the next one's start.
start_xvfb() {
    number_file=$(mktemp)
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$number_file" </dev/null >/dev/null 2>&1 &
    pid=$!
    tries=0
    while [ ! -s "$number_file" ] && [ $tries -lt 300 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    number=$(cat "$number_file")
    rm -f "$number_file"
    if [ -z "$number" ]; then
        kill "$pid" 2>/dev/null || true
        echo "wine-run.sh: Xvfb did not start" >&2
        exit 1
    fi
    echo "$number $pid"
}

# The Xvfb of --start, if it still runs: "NUMBER PID".
run_display() {
    [ -f "$run" ] || return 0
    read -r number pid <"$run" || return 0
    if [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = Xvfb ]; then echo "$number $pid"; fi
}

case "${1:-}" in
--start)
    initialise
    if [ -z "${DISPLAY:-}" ]; then
        start_xvfb >"$run"
        read -r number pid <"$run"
        export DISPLAY=":$number"
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    # The prefix's services start now, with their output away from CTest's pipes.
    "$wine" wineboot </dev/null >>"$prefix.log" 2>&1
    ;;
--stop)
    wineserver -k 2>/dev/null || true
    set -- $(run_display)
    if [ $# -eq 2 ]; then kill "$2"; fi
    rm -f "$run"
    ;;
*)
    [ $# -gt 0 ] || { echo "usage: wine-run.sh PREFIX PROGRAM.exe [ARGUMENT...] | --start | --stop" >&2; exit 2; }
    initialise
    own=
    if [ -z "${DISPLAY:-}" ]; then
        shared=$(run_display)
        if [ -z "$shared" ]; then
            shared=$(start_xvfb)
            own=${shared#* }
        fi
        export DISPLAY=":${shared%% *}"
    fi
    status=0
    "$wine" "$@" || status=$?
    if [ -n "$own" ]; then kill "$own" 2>/dev/null || true; fi
    exit $status
    ;;
esac
