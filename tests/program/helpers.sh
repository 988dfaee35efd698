# Sourced by the scripts that drive the real program under X: finding its windows,
# following its journal ($BREMMEL_JOURNAL) and its end ($pid, which it clears).
find_window() { # TITLE-PATTERN: prints the window's id, or fails when none comes up within 30 s
  local window=''
  # A search that meets a window as it is destroyed (the dialog closing as the control
  # window opens) ends with BadWindow: it is made again.
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.05
  done
  [ -n "$window" ] || { echo "no window $1 came up within 30 s; $(what_is_shown)" >&2; exit 1; }
  echo "$window"
}
what_is_shown() { # what a failed search saw: the windows shown and their titles, and the programs started
  local titles='' w
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    titles+=" \"$(xdotool getwindowname "$w" 2>/dev/null)\""
  done
  echo "the windows shown:${titles:- none}"
  local p
  for p in ${pid:-} ${scope_pid:-}; do
    # The search runs in a subshell, which cannot wait for the script's children.
    if kill -0 "$p" 2>/dev/null; then echo "process $p runs"; else echo "process $p has ended"; fi
  done
}
lines() { [ -f "$BREMMEL_JOURNAL" ] && wc -l <"$BREMMEL_JOURNAL" || echo 0; }
wait_for_lines() { # COUNT: waits up to 10 s for the journal to hold COUNT lines
  for _ in $(seq 200); do [ "$(lines)" -ge "$1" ] && return 0; sleep 0.05; done
  echo "waited for $1 journal lines, have $(lines)" >&2
  exit 1
}
ends_with_0() { # the program ends within 10 s, by itself, with status 0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "the program did not end"; exit 1; fi
  local status=0; wait "$pid" || status=$?; pid=
  [ "$status" -le 128 ] || { echo "the program was killed by signal $((status - 128)) as it ended"; exit 1; }
  [ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
}
# Asked before the launcher holds its name, D-Bus would start a second one.
a11y_bus_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
start_a11y_bus() { # LAUNCHER: the session's accessibility bus, its launcher's pid in $launcher
  "$1" --launch-immediately &
  launcher=$!
  for _ in $(seq 100); do a11y_bus_up && return 0; sleep 0.05; done
  echo "the accessibility bus did not come up"
  exit 1
}
# The window manager's name, once it has taken the screen: the window that the root's
# _NET_SUPPORTING_WM_CHECK names, which names itself there too.
wm_name() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
  [ -n "$check" ] || return 0
  xprop -id "$check" _NET_SUPPORTING_WM_CHECK _NET_WM_NAME 2>/dev/null |
    awk -v check="$check" '/_NET_SUPPORTING_WM_CHECK/ {own = ($NF == check)} /_NET_WM_NAME/ && own {print}' |
    sed -n 's/.* = "\(.*\)"$/\1/p'
}
start_openbox() { # [RC.XML]: openbox on the display, its pid in $wm, its log in $work/openbox.log
  command -v openbox >/dev/null || { echo "needs a window manager: openbox is missing (Debian: openbox)"; exit 1; }
  command -v xprop >/dev/null || { echo "needs xprop (Debian: x11-utils)"; exit 1; }
  openbox ${1:+--config-file "$1"} >"$work/openbox.log" 2>&1 &
  wm=$!
  local name=''
  for _ in $(seq 600); do # 30 s
    name=$(wm_name)
    [ "$name" = Openbox ] && return 0
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$wm" 2>/dev/null; then echo "openbox did not take the screen within 30 s (the screen's window manager: ${name:-none})"
  else echo "openbox ended as it started"; fi
  cat "$work/openbox.log"
  exit 1
}
# What a screen-reader test needs before it starts anything: D-Bus, the accessibility
# bus's launcher (in $bus_launcher) and Orca, each missing one named with its Debian
# package; then SCRIPT runs again in a session of its own (screen_reader_session).
#   screen_reader_test SCRIPT ARGUMENT...
screen_reader_test() {
  bus_launcher=/usr/libexec/at-spi-bus-launcher
  command -v dbus-run-session >/dev/null || screen_reader_missing dbus-run-session dbus
  command -v dbus-send >/dev/null || screen_reader_missing dbus-send dbus-bin
  [ -x "$bus_launcher" ] || screen_reader_missing "$bus_launcher" at-spi2-core
  command -v orca >/dev/null || screen_reader_missing orca orca
  [ -n "${VARNOCK_OWN_SESSION:-}" ] || screen_reader_session "$@"
}
screen_reader_missing() { echo "screen reader: $1 is missing (Debian: $2)"; exit 1; }
# Runs SCRIPT again with its arguments in a screen reader's session of its own: a new
# HOME and XDG folders (no dconf database, no Orca settings, no caches), a D-Bus session
# of its own, and a process namespace of its own with its own /proc. Orca will not
# start while another Orca of the same user runs anywhere on the machine (it looks for
# one among all the processes /proc shows); there it sees none, and everything the
# session started ends with it. Any user may make that namespace inside a user
# namespace of their own (Debian 12 lets users make those); root also without one, as
# in a chroot, where a user namespace cannot be made. Where neither can be, it fails in
# one line that says so. SCRIPT sees VARNOCK_OWN_SESSION set.
screen_reader_session() { # SCRIPT ARGUMENT...
  local home way said tried=''
  home=$(mktemp -d)
  mkdir -m 700 "$home/run"
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/run VARNOCK_OWN_SESSION=1
  for way in "--user --map-root-user" ""; do
    [ -n "$way" ] || [ "$(id -u)" = 0 ] || continue
    # shellcheck disable=SC2086 # the way's options, one word each
    if said=$(unshare $way --pid --fork --kill-child --mount-proc true 2>&1); then
      # Bash as the namespace's first process takes in the processes orphaned there.
      # shellcheck disable=SC2086
      exec unshare $way --pid --fork --kill-child --mount-proc \
        bash -c 'dbus-run-session -- "$@"; exit $?' bash "$@"
    fi
    tried+="; unshare ${way:+$way }--pid --mount-proc: $(echo "$said" | tr '\n' ' ' | sed 's/ *$//')"
  done
  rm -rf "$home"
  echo "screen reader: no process namespace of its own can be made here as user $(id -un), so Orca would see any other Orca of that user and refuse to start$tried"
  exit 1
}
