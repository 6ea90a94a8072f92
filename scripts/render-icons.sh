#!/usr/bin/env bash
# Renders the application icon resources/appicon/aforizm.svg to the PNG sizes
# that the program embeds and the install puts under icons/hicolor; the 16 px
# one comes from aforizm-16.svg, drawn for that size on the pixel grid. The PNGs
# are committed, so building needs no SVG renderer; run this after editing the
# SVG (needs rsvg-convert, Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources/appicon"

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "render-icons: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2
    exit 1
fi

for size in 16 22 24 32 48 64 128 256; do
    source=aforizm.svg
    [[ -f aforizm-$size.svg ]] && source=aforizm-$size.svg
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "aforizm-$size.png" "$source"
done
