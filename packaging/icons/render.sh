#!/usr/bin/env bash
# Renders the PNG sizes of each application icon from its SVG (needs rsvg-convert, from
# librsvg2-bin), Varnock's and the scope's, and the Windows icon each exe carries
# (Varnock.exe, bremmel-scope.exe): one .ico holding the 16, 24, 32, 48 and 256 pixel
# renderings as PNG images, as Windows reads them since Vista. Run it after editing an
# SVG and commit the PNGs and the .ico with it; the install check fails while one of
# them differs from a fresh rendering.
# Usage: render.sh [OUTPUT_DIR]   (default: beside this script)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Little-endian integers of 1, 2 and 4 bytes, as the .ico header has them.
le() { # le BYTES VALUE
  local i value=$2
  for ((i = 0; i < $1; i++)); do
    printf "\\$(printf '%03o' $((value & 255)))"
    value=$((value >> 8))
  done
}
sizes=(16 24 32 48 256)
for app_id in org.varnock.Varnock org.varnock.bremmel-scope; do
  svg="$here/$app_id.svg"
  for size in 48 128 256; do
    rsvg-convert --width "$size" --height "$size" "$svg" --output "$out/$app_id-$size.png"
  done
  {
    le 2 0 && le 2 1 && le 2 ${#sizes[@]} # reserved, type 1 (icon), image count
    offset=$((6 + 16 * ${#sizes[@]}))
    for size in "${sizes[@]}"; do
      rsvg-convert --width "$size" --height "$size" "$svg" --output "$work/$size.png"
      bytes=$(stat -c %s "$work/$size.png")
      # width and height (0 stands for 256), no palette, reserved, 1 plane, 32 bits a pixel
      le 1 $((size & 255)) && le 1 $((size & 255)) && le 1 0 && le 1 0 && le 2 1 && le 2 32
      le 4 "$bytes" && le 4 "$offset"
      offset=$((offset + bytes))
    done
    for size in "${sizes[@]}"; do cat "$work/$size.png"; done
  } >"$out/$app_id.ico"
done
