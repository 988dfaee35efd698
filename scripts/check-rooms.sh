#!/usr/bin/env bash
# The windows see only the form toolkit: no Qt name, macro or header in control/,
# selection/, scope/, web/, simulator/measured/ or Varnock.cpp, no header of a widgetset (platform/qt/,
# platform/win32/) or of the simulated library (the scope's window: only the scope's
# model, simulator/traces/), and no widget-library or Windows header in the toolkit's
# own headers (platform/*.h), which include, beyond each other and the standard
# library, only the UTF-8 and UTF-16 converter of unicode/, a room of the standard
# library alone that the simulator includes too. Prints every offending line and fails.
#   check-rooms.sh [ROOT]   ROOT defaults to the repository this script is in.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

status=0
report() { echo "check-rooms: $1:"; sed 's/^/  /'; status=1; }

# Qt's names: Q-classes (QString, QWidget...), q-functions and macros (qApp,
# qDebug, Q_OBJECT, QStringLiteral), the Qt namespace, and Qt or Windows headers.
qt_names='\bQ[A-Z][A-Za-z0-9]*\b|\bQ_[A-Z_]+\b|\bq(App|Debug|Warning|Printable|EnvironmentVariable|getenv|Max|Min|Abs|Bound)\b|\bQt::|#include *<(Qt|Q[A-Z])'
windows_headers='#include *<(windows|winuser|commctrl|windowsx|wingdi|shellapi)\.h>'

windows=(Varnock.cpp control selection scope)
if found=$(grep -rnE --include='*.h' --include='*.cpp' "$qt_names|$windows_headers" "${windows[@]}"); then
  report "Qt or Windows in the windows" <<<"$found"
fi
# A window's own includes name the toolkit's headers (platform/*.h, never a folder
# below it), the device header, the other windows, or a header beside it; anything
# else, a widgetset's header by any path included, is out of its room.
# The scope's window includes, beyond the toolkit and the device header, its own room
# and the scope's model; the program's windows never include the scope.
window_includes='#include *"((platform|device|control|selection)/)?[^/"]+"'
scope_includes='#include *"((platform|device|scope|simulator/traces)/)?[^/"]+"'
if found=$(grep -rnE --include='*.h' --include='*.cpp' '#include *"' Varnock.cpp control selection |
  grep -vE ":[0-9]+:[[:space:]]*$window_includes"); then
  report "a window including beyond the toolkit" <<<"$found"
fi
# The scope's entry alone (ScopeMain.cpp) gives its window a capture to draw beneath
# the outputs, through measured input's overlay; the window sees only the model's.
if found=$(grep -rnE --include='*.h' --include='*.cpp' '#include *"' scope |
  grep -vE ":[0-9]+:[[:space:]]*$scope_includes" |
  grep -vE '^scope/ScopeMain\.cpp:[0-9]+:[[:space:]]*#include *"simulator/measured/Overlay\.h"'); then
  report "the scope's window including beyond the toolkit and the scope's model" <<<"$found"
fi
# The page's entry (web/) builds the program's windows and the scope's on the toolkit:
# it includes the toolkit's headers, the windows, the device header and its own, the
# simulated board's own settings (the page's capture switch), the capture overlay that
# bremmel-scope's main opens too (a capture the user opens), and of the system's only
# the standard library and emscripten's; never a widgetset or the board's insides.
web_includes='#include *"(((platform|device|control|scope)/)?[^/"]+|simulator/Simulator\.h|simulator/measured/Overlay\.h)"'
if [ -d web ]; then
  if found=$(grep -rnE --include='*.h' --include='*.cpp' "$qt_names|$windows_headers" web); then
    report "Qt or Windows in the page" <<<"$found"
  fi
  if found=$(grep -rnE --include='*.h' --include='*.cpp' '#include *"' web |
    grep -vE ":[0-9]+:[[:space:]]*$web_includes"); then
    report "the page including beyond the toolkit and the windows" <<<"$found"
  fi
  if found=$(grep -rnE --include='*.h' --include='*.cpp' '#include *<' web | grep -vE ':[0-9]+:[[:space:]]*#include *<([a-z_]+|emscripten\.h)>'); then
    report "the page including a system header beyond the standard library" <<<"$found"
  fi
fi
# Measured input (simulator/measured) has no window: no Qt and no Windows header; it
# includes the simulator's own headers (the board, the probe's measurement, the
# scope's model, its own), the device header, the standard library, libsigrok and
# the POSIX file calls, never the toolkit or a window.
measured_includes='#include *"((simulator/(measured|probe|traces)/)?[^/"]+|simulator/[^/"]+|device/[^/"]+)"'
measured_system='#include *<([a-z_]+|libsigrok/libsigrok\.h|fcntl\.h|unistd\.h|sys/stat\.h)>'
if [ -d simulator/measured ]; then
  if found=$(grep -rnE --include='*.h' --include='*.cpp' "$qt_names|$windows_headers" simulator/measured); then
    report "Qt or Windows in measured input" <<<"$found"
  fi
  if found=$(grep -rnE --include='*.h' --include='*.cpp' '#include *"' simulator/measured |
    grep -vE ":[0-9]+:[[:space:]]*$measured_includes"); then
    report "measured input including beyond the simulator" <<<"$found"
  fi
  if found=$(grep -rnE --include='*.h' --include='*.cpp' '#include *<' simulator/measured |
    grep -vE ":[0-9]+:[[:space:]]*$measured_system"); then
    report "measured input including a system header beyond its own" <<<"$found"
  fi
fi
if found=$(grep -nE "$qt_names|$windows_headers" platform/*.h); then
  report "a widget library in the toolkit's headers" <<<"$found"
fi
# The toolkit's headers include only the standard library and each other (beside
# them, never a widgetset's below them).
if found=$(grep -nE '#include *<' platform/*.h | grep -vE '#include *<[a-z_]+>'); then
  report "a header beyond the standard library in platform/*.h" <<<"$found"
fi
if found=$(grep -nE '#include *"[^"]*/' platform/*.h | grep -vE ':[0-9]+:[[:space:]]*#include *"unicode/[^/"]+"'); then
  report "a header below the toolkit in platform/*.h" <<<"$found"
fi
# The converter between UTF-8 and UTF-16 (unicode/), which the toolkit's headers and
# the simulator both include, includes the standard library and nothing else.
if [ -d unicode ]; then
  if found=$(grep -rnE --include='*.h' --include='*.cpp' '#include' unicode | grep -vE ':[0-9]+:[[:space:]]*#include *<[a-z_]+>'); then
    report "the UTF converter including beyond the standard library" <<<"$found"
  fi
fi
[ "$status" -eq 0 ] && echo "check-rooms: the windows, measured input, the toolkit's headers and the UTF converter see no widget library"
exit "$status"
