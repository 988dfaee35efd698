#!/usr/bin/env bash
# The maker's library as another account could change it: a second account is made
# for the test and removed after it, whatever happens; the library and the folders on
# its way are given to that account or its group, by owner, mode or access list, and
# each is refused with the line that says who may change what, while a library and
# folders only root may change (a sticky folder such as /tmp among them) are taken.
# Usage: writers.sh FORWARD_SCRIPT STAND-IN  (as root: it makes an account)
set -euo pipefail
script=$1 standin=$2
if [ "$(id -u)" != 0 ]; then
  echo "forward_writers makes a second account and gives it files: it runs as root, as CI runs the tests"
  exit 1
fi
command -v useradd >/dev/null || { echo "useradd is missing (scripts/install-deps.sh installs passwd)"; exit 1; }
command -v setfacl >/dev/null || { echo "setfacl is missing (scripts/install-deps.sh installs acl)"; exit 1; }
# An account left by a run that was killed outright (a timeout's SIGKILL, which no
# trap sees) goes first: its name ends in the number of a process no longer running.
for left in $(getent passwd | cut -d: -f1 | grep '^varnock-other-[0-9]*$' || true); do
  kill -0 "${left#varnock-other-}" 2>/dev/null && continue
  userdel "$left" 2>/dev/null || true
  groupdel "$left" 2>/dev/null || true
done
other=varnock-other-$$
work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  userdel "$other" 2>/dev/null || true
  groupdel "$other" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
useradd --no-create-home --user-group --shell /usr/sbin/nologin "$other"
uid=$(id -u "$other") gid=$(id -g "$other")
chmod 0755 "$work"
lib=$(basename "$standin")
place() { mkdir -p "$work/$1" && cp "$standin" "$work/$1/$lib"; }

place group && chgrp "$other" "$work/group/$lib" && chmod 0775 "$work/group/$lib"
place root-group && chmod 0775 "$work/root-group/$lib"
place theirs && chown "$other" "$work/theirs"
place their-group && chgrp "$other" "$work/their-group" && chmod 0775 "$work/their-group"
place sticky && chmod 1777 "$work/sticky"
cp "$standin" "$work/sticky/their.so" && chown "$other" "$work/sticky/their.so"
place their-sticky && chown "$other" "$work/their-sticky" && chmod 1777 "$work/their-sticky"
mkdir "$work/link" && ln -s "$work/theirs/$lib" "$work/link/$lib"
# Access lists, which the mode shows only as a group-write mask.
place listed && setfacl -m "u:$other:rwx" "$work/listed/$lib"
place listed-group && setfacl -m "g:$other:rwx" "$work/listed-group"
place listed-root && setfacl -m "g:root:rwx" "$work/listed-root/$lib"

cd "$work"
said=$("$script" load "$work/group/$lib" "$work/root-group/$lib" "$work/theirs/$lib" "$work/their-group/$lib" \
  "$work/sticky/$lib" "$work/sticky/their.so" "$work/their-sticky/$lib" "$work/link/$lib" "$work/listed/$lib" \
  "$work/listed-group/$lib" "$work/listed-root/$lib")
q() { printf '"%s"' "$1"; }
on() { printf 'the folder %s, on the way to %s,' "$(q "$work/$1")" "$(q "$work/$2")"; }
want="$work/group/$lib: $(q "$work/group/$lib") may be changed by the group $other (gid $gid), which holds other users
$work/root-group/$lib: taken
$work/theirs/$lib: $(on theirs "theirs/$lib") belongs to another user (uid $uid)
$work/their-group/$lib: $(on their-group "their-group/$lib") may be changed by the group $other (gid $gid), which holds other users
$work/sticky/$lib: taken
$work/sticky/their.so: $(q "$work/sticky/their.so") belongs to another user (uid $uid)
$work/their-sticky/$lib: $(on their-sticky "their-sticky/$lib") belongs to another user (uid $uid)
$work/link/$lib: $(on theirs "link/$lib") belongs to another user (uid $uid)
$work/listed/$lib: $(q "$work/listed/$lib") may be changed by uid $uid, through its access list
$work/listed-group/$lib: $(on listed-group "listed-group/$lib") may be changed by the group $other (gid $gid), which holds other users, through its access list
$work/listed-root/$lib: taken"
if [ "$said" != "$want" ]; then
  diff <(echo "$want") <(echo "$said") || true
  echo "the libraries another account may change were not refused as they should be (< expected, > said)"
  exit 1
fi
echo "refused where $other may change the library or a folder on its way, taken where only root may:"
echo "$said"
