#!/bin/sh
# Renders the status icons, the function-unit picture strip and the busy animation from the SVG
# sources in this folder into ../ (the files lumark.qrc lists). Needs rsvg-convert and convert.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$here/..
rsvg-convert -w 32 -h 32 "$here/status_error.svg" -o "$out/icon154.png"
rsvg-convert -w 32 -h 32 "$here/status_success.svg" -o "$out/icon152.png"
rsvg-convert -w 32 -h 32 "$here/status_warning.svg" -o "$out/icon163.png"
# The strip keeps no alpha: magenta is its transparent colour.
rsvg-convert -w 256 -h 32 "$here/fu_strip.svg" -o "$out/bitmap164.png"
/usr/bin/convert "$out/bitmap164.png" -background '#ff00ff' -alpha remove -alpha off "$out/bitmap164.png"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
while [ $i -lt 12 ]; do
  sed "s/ANGLE/$((i * 30))/" "$here/busy.svg" > "$tmp/f.svg"
  rsvg-convert -w 32 -h 32 "$tmp/f.svg" -o "$tmp/f$(printf %02d $i).png"
  i=$((i + 1))
done
/usr/bin/convert -delay 8 -loop 0 "$tmp"/f*.png -layers Optimize "$out/anim166.gif"
