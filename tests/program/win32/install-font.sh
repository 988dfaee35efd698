#!/bin/sh
# Puts the fonts the program's windows get on Windows into a Wine prefix: Wine's own
# "MS Sans Serif" (sserife.fon, the 96-dpi raster font Windows has), Tahoma, and
# Marlett for the frame's buttons, all from Debian's fonts-wine. A new prefix here
# loads none of them and gives DejaVu Sans for "MS Sans Serif", which is wider:
# "CTR10: 5000000.00 Hz" is 130 pixels in it at 96 dpi, 113 in MS Sans Serif, and its
# label is 120.
#   install-font.sh PREFIX
set -eu
prefix=$1
fonts=/usr/share/wine/fonts
for font in sserife.fon tahoma.ttf marlett.ttf; do
    if [ ! -f "$fonts/$font" ]; then
        echo "install-font.sh: $fonts/$font is missing (Debian package fonts-wine)" >&2
        exit 1
    fi
done
if [ ! -d "$prefix/drive_c/windows/Fonts" ]; then
    echo "install-font.sh: no Wine prefix at $prefix" >&2
    exit 1
fi
cp "$fonts/sserife.fon" "$fonts/tahoma.ttf" "$fonts/marlett.ttf" "$prefix/drive_c/windows/Fonts/"
