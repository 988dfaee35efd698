#!/usr/bin/env bash
# The room check must fail on a copy of the windows with one Qt name planted in them,
# and on a toolkit header that includes Qt.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for plant in 'control/MainUnit.cpp:QString Planted;' 'platform/Controls.h:#include <QWidget>'; do
  rm -rf "${work:?}"/*
  cp -r "$root/control" "$root/selection" "$root/platform" "$root/Varnock.cpp" "$root/scripts" "$work/"
  echo "${plant#*:}" >>"$work/${plant%%:*}"
  if bash "$work/scripts/check-rooms.sh" "$work" >/dev/null; then
    echo "the room check passed with '${plant#*:}' planted in ${plant%%:*}"
    exit 1
  fi
done
echo "the room check caught every planted name"
