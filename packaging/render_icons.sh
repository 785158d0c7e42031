#!/bin/sh
# Renders the program icon (src/res/art/128.svg) at the icon theme's sizes into packaging/icons/.
# The PNGs are committed, so a build needs no SVG renderer; run this again when the SVG changes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
command -v rsvg-convert >/dev/null || { echo "render_icons.sh: needs rsvg-convert (librsvg2-bin)" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
    --output "$root/packaging/icons/$size.png" "$root/src/res/art/128.svg"
done
