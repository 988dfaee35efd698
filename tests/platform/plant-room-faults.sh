#!/usr/bin/env bash
# The room check passes a copy of the sources as they are, and fails, naming the
# file, on that copy with one fault planted: a Qt name or a widgetset's header in a
# window, by either path, a widget library or a widgetset in a toolkit header, and a
# widgetset, the board library or a system header in the page's entry, and the
# toolkit, Qt or a Windows header in measured input, and anything beyond the standard
# library in the UTF converter, which a toolkit header includes by path.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy() {
  rm -rf "${work:?}"/*
  cp -r "$root/control" "$root/selection" "$root/scope" "$root/platform" "$root/web" "$root/Varnock.cpp" "$root/scripts" "$root/unicode" "$work/"
  mkdir "$work/simulator"
  cp -r "$root/simulator/measured" "$work/simulator/"
}

copy
if ! out=$(bash "$work/scripts/check-rooms.sh" "$work"); then
  echo "the room check fails on the sources as they are:"
  echo "$out"
  exit 1
fi

plants=(
  'control/MainUnit.cpp:QString Planted;'
  'control/MainUnit.cpp:#include "platform/qt/QtWidgetset.h"'
  'selection/DetectUnit.cpp:#include "platform/win32/Win32Widgetset.h"'
  'Varnock.cpp:#include "platform/win32/Win32Widgetset.h"'
  'scope/ScopeWindow.cpp:#include "simulator/Board.h"'
  'scope/ScopeWindow.cpp:#include "simulator/measured/Overlay.h"'
  'scope/ScopeWindow.h:#include "platform/qt/QtWidgetset.h"'
  'scope/ScopeMain.cpp:#include <windows.h>'
  'control/MainUnit.h:#include "../platform/qt/QtWidgetset.h"'
  'platform/Controls.h:#include <QWidget>'
  'platform/Forms.h:#include "qt/QtWidgetset.h"'
  'web/Page.cpp:#include "platform/web/Private.h"'
  'web/Page.cpp:#include "simulator/Feed.h"'
  'web/Page.cpp:#include <sys/mman.h>'
  'web/Page.cpp:QString Planted;'
  'simulator/measured/Compare.cpp:#include "platform/Controls.h"'
  'simulator/measured/Vcd.cpp:#include <QFile>'
  'simulator/measured/Sigrok.cpp:#include <windows.h>'
  'platform/Text.h:#include "simulator/Text.h"'
  'unicode/Utf.h:#include "platform/Text.h"'
  'unicode/Utf.h:#include <windows.h>'
)
for plant in "${plants[@]}"; do
  file=${plant%%:*} line=${plant#*:}
  copy
  echo "$line" >>"$work/$file"
  if out=$(bash "$work/scripts/check-rooms.sh" "$work"); then
    echo "the room check passed with '$line' planted in $file"
    exit 1
  fi
  if ! grep -qF "$file:" <<<"$out"; then
    echo "the room check failed with '$line' planted in $file but did not name it:"
    echo "$out"
    exit 1
  fi
done
echo "the room check passes the sources and catches each of ${#plants[@]} planted faults"
