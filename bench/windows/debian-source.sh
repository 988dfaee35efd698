#!/usr/bin/env bash
# Unpacks the source of a Debian package, with Debian's patches applied, into a folder
# of the build tree:
#
#   debian-source.sh PACKAGE FOLDER
#
# FOLDER then holds PACKAGE-<upstream version>/ beside the files it came from.
# apt-get source needs deb-src entries, which a Debian machine often lacks; so this
# takes the machine's own deb entries, the same mirrors and the same signing keys, as
# deb-src entries in an apt state of its own under FOLDER, and leaves the machine's
# sources, lists and caches as they are. dpkg-source checks the files against the
# signed index before it unpacks them.
set -euo pipefail
package="$1"
folder="$2"

state="$folder/apt"
rm -rf "$state"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/sources.list.d"

# One-line lists: each deb line again as deb-src. deb822 files: every Types field
# becomes deb-src.
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >>"$state/sources.list"
done
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$sources" >"$state/sources.list.d/$(basename "$sources")"
done
touch "$state/sources.list"

apt_options=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=$state/sources.list.d"
  -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o Debug::NoLocking=true
  -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -q update >"$state/update.log" 2>&1 || {
  cat "$state/update.log" >&2
  echo "debian-source.sh: apt-get update of the deb-src entries failed" >&2
  exit 1
}
(cd "$folder" && apt-get "${apt_options[@]}" -q source "$package") >"$state/source.log" 2>&1 || {
  cat "$state/source.log" >&2
  echo "debian-source.sh: apt-get source $package failed" >&2
  exit 1
}
rm -rf "$state"
