#!/usr/bin/env bash
# Renders assets/vexaro.svg into the committed icons:
#   assets/app.png   256 px, the window icon on Linux and the hicolor icon
#   assets/app.ico   16, 32, 48 and 256 px, the window and .exe icon on Windows
#   assets/app.icns  16 to 512 px, the macOS bundle icon
# The build only copies those files, so nobody needs the renderers to build
# Vexaro; run this by hand after changing the SVG. Needs rsvg-convert (Debian
# package librsvg2-bin), icotool (icoutils) and png2icns (icnsutils).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
assets="$root/assets"

for tool in rsvg-convert icotool png2icns; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "render_icon: $tool is missing; install it with:" \
             "apt-get install librsvg2-bin icoutils icnsutils" >&2
        exit 1
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for size in 16 32 48 128 256 512; do
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "$work/$size.png" "$assets/vexaro.svg"
done
# The 256 px image goes in as PNG data, as Windows expects for that size.
icotool --create --output "$work/app.ico" \
    "$work/16.png" "$work/32.png" "$work/48.png" --raw="$work/256.png"
png2icns "$work/app.icns" "$work/16.png" "$work/32.png" "$work/48.png" \
    "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null
cp "$work/256.png" "$assets/app.png"
cp "$work/app.ico" "$assets/app.ico"
cp "$work/app.icns" "$assets/app.icns"
echo "render_icon: wrote assets/app.png, assets/app.ico and assets/app.icns"
