#!/bin/bash
# The board feed among neighbours, as they really are: a /dev/shm of its own that is
# full or nearly so (a tmpfs in a mount namespace), and two real accounts, a user and
# an attacker who can create names in /dev/shm too.
#   feed-neighbours.sh FEED_TRUTH SCOPE
# FEED_TRUTH --name-check makes one call with the library and prints "feed" or "no
# feed"; SCOPE is bremmel-scope, run on Qt's offscreen platform. Needs root (or sudo
# without a password) for the namespace and the accounts, which are removed after,
# however the test ends.
set -u
feed_truth=$(readlink -f "$1")
scope=$(readlink -f "$2")
if [ "$(id -u)" != 0 ]; then
  if sudo -n true 2>/dev/null; then exec sudo -n "$0" "$feed_truth" "$scope"; fi
  echo "FAIL: feed-neighbours.sh makes accounts and mounts a /dev/shm of its own: it needs root or sudo without a password"
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
work=$(mktemp -d)
chmod 0755 "$work"
# The accounts run copies of the two programs and of the board library: the build may
# sit in a folder only root can enter (a clone under /root).
mkdir "$work/bin" "$work/lib"
cp "$feed_truth" "$scope" "$work/bin/"
cp "$(dirname "$feed_truth")/../lib/libbremmel.so" "$work/lib/"
chmod -R a+rX "$work/bin" "$work/lib"
feed_truth=$work/bin/$(basename "$feed_truth")
scope=$work/bin/$(basename "$scope")
user=vfeed-u$$
attacker=vfeed-a$$
scope_pid=
cleanup() {
  [ -n "$scope_pid" ] && kill "$scope_pid" 2>/dev/null && wait "$scope_pid" 2>/dev/null
  for account in "$user" "$attacker"; do
    if id "$account" >/dev/null 2>&1; then
      find /dev/shm -maxdepth 1 -user "$account" -delete 2>/dev/null
      userdel -f "$account" 2>/dev/null
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Waits up to 20 s for the command to hold, looking every 50 ms.
await() {
  local tries=400
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

# --- A full /dev/shm, and one with less room than a feed takes -------------------
# The feed takes 91512 bytes. Full: not a page left; little: 16 pages, which holds
# the header but not the ring.
for room in full little; do
  unshare --mount sh -c '
    mount -t tmpfs -o size=64k tmpfs /dev/shm || exit 97
    [ "$1" = full ] && head -c 65536 /dev/zero >/dev/shm/filler 2>/dev/null
    BREMMEL_FEED=room exec "$2" --name-check' sh "$room" "$feed_truth" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = 97 ] && fail "$room: no tmpfs could be mounted in a mount namespace"
  [ "$status" = 0 ] || fail "$room: the program ended with status $status (SIGBUS is 135): $(cat "$work/err")"
  [ "$(cat "$work/out")" = "no feed" ] || fail "$room: the program said \"$(cat "$work/out")\", not \"no feed\""
  expected='bremmel: BREMMEL_FEED: no room in /dev/shm (91512 bytes needed); running without a feed'
  [ "$(cat "$work/err")" = "$expected" ] || fail "$room: the program said \"$(cat "$work/err")\", not \"$expected\""
done

# --- Two accounts ---------------------------------------------------------------
useradd --system --no-create-home --shell /usr/sbin/nologin "$user" || { fail "useradd $user"; exit 1; }
useradd --system --no-create-home --shell /usr/sbin/nologin "$attacker" || { fail "useradd $attacker"; exit 1; }
uid_of_user=$(id -u "$user")
uid_of_attacker=$(id -u "$attacker")
as() {
  local account=$1
  shift
  setpriv --reuid="$account" --regid="$(id -g "$account")" --clear-groups -- \
    env -i PATH=/usr/bin:/bin LD_LIBRARY_PATH="$work/lib" HOME="$work/home-$account" XDG_RUNTIME_DIR="$work/home-$account" \
    QT_QPA_PLATFORM=offscreen "$@"
}
mkdir -p "$work/home-$user" "$work/home-$attacker" "$work/run"
chown "$user" "$work/home-$user" "$work/run"
chown "$attacker" "$work/home-$attacker"
chmod 0700 "$work/home-$user" "$work/home-$attacker"

# The attacker's own object of mode 0600 at the user's feed name: who owns it is
# said by the program and by the scope, which cannot open it.
path=/dev/shm/bremmel-feed-$uid_of_user-theirs
as "$attacker" sh -c "umask 077 && : >'$path'" || fail "the attacker cannot make $path"
as "$user" env BREMMEL_FEED=theirs "$feed_truth" --name-check >"$work/out" 2>"$work/err"
expected="bremmel: BREMMEL_FEED: \"$path\" is another user's object (uid $uid_of_attacker); running without a feed"
[ "$(cat "$work/err")" = "$expected" ] || fail "the program said \"$(cat "$work/err")\", not \"$expected\""
as "$user" "$scope" theirs >/dev/null 2>"$work/scope-err" &
scope_pid=$!
expected="bremmel-scope: feed \"theirs\": \"$path\" is another user's object (uid $uid_of_attacker)"
await grep -qxF "$expected" "$work/scope-err" ||
  fail "the scope said \"$(cat "$work/scope-err")\" on standard error, not \"$expected\""
kill "$scope_pid"
wait "$scope_pid" 2>/dev/null
scope_pid=
[ -f "$path" ] && [ "$(stat -c %u "$path")" = "$uid_of_attacker" ] || fail "the attacker's object was not left as it was"
rm -f "$path"

# A program the scope started, of two processes one after the other: between them
# the attacker tries to put a FIFO at the feed's name (its name is learnt as soon as
# it is in /dev/shm; here the program tells it). The name stays the run's, and the
# second process has its feed.
run=$work/run
as "$user" "$scope" -- sh -c "
  echo \"\$BREMMEL_FEED\" >'$run/name'
  '$feed_truth' --name-check >'$run/first' 2>'$run/first-err'
  : >'$run/first-done'
  while [ ! -e '$run/go' ]; do sleep 0.05; done
  '$feed_truth' --name-check >'$run/second' 2>'$run/second-err'
  : >'$run/second-done'
  while [ ! -e '$run/end' ]; do sleep 0.05; done" >/dev/null 2>"$work/scope-err" &
scope_pid=$!
if await test -e "$run/first-done"; then
  path=/dev/shm/bremmel-feed-$uid_of_user-$(cat "$run/name")
  [ "$(cat "$run/first")" = feed ] || fail "the first process had no feed: $(cat "$run/first-err")"
  if as "$attacker" mkfifo -m 0666 "$path" 2>/dev/null; then fail "the attacker made a FIFO at $path between the run's processes"; fi
  touch "$run/go"
  await test -e "$run/second-done" || fail "the second process did not end"
  [ "$(cat "$run/second")" = feed ] || fail "the second process had no feed: $(cat "$run/second-err")"
  touch "$run/end"
  # Once the program has ended, the scope removes the name it kept.
  await test ! -e "$path" || fail "the scope left $path behind after its program ended"
else
  fail "the scope's program did not run its first process: $(cat "$work/scope-err")"
fi
grep -q '^bremmel-scope:' "$work/scope-err" && fail "the scope said on standard error: $(cat "$work/scope-err")"

[ "$failures" = 0 ] && echo "feed-neighbours: every check held"
exit $((failures > 0))
