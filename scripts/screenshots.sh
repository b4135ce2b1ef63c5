#!/usr/bin/env bash
# Takes the pictures of the real program under a virtual X server: the window with a few sample files and a
# three-page preview, and each dialog. Writes docs/screenshots/*.png, which the README shows and the build
# copies beside the program for help.html.
#   scripts/screenshots.sh [PROGRAM [LOCALE]]   (default build/release/app/pictavo, English)
# With a LOCALE such as de_DE.UTF-8 the program speaks its language and the pictures go to
# docs/screenshots/<language>/ (de).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/app/pictavo}
locale=${2:-C.UTF-8}
out=docs/screenshots
[[ $locale == C.* ]] || out=docs/screenshots/${locale%%_*}
IM=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sample pictures, the same on every run.
$IM -seed 7 -size 1600x1067 plasma:skyblue-seagreen -blur 0x3 \
    -fill 'rgba(255,255,255,0.8)' -draw 'circle 1250,260 1250,340' "$work/harbour.jpg"
page() {
    $IM -size 850x1100 xc:white -fill '#223' -font DejaVu-Sans -pointsize 34 -annotate +80+120 "$1" \
        -fill '#99a' -draw 'rectangle 80,180 770,196 rectangle 80,230 700,246 rectangle 80,280 740,296' \
        -draw 'rectangle 80,330 640,346 rectangle 80,380 760,396 rectangle 80,430 520,446' "$2"
}
page 'Quarterly report, page 1' "$work/p1.png"
page 'Quarterly report, page 2' "$work/p2.png"
page 'Quarterly report, page 3' "$work/p3.png"
$IM "$work/p1.png" "$work/p2.png" "$work/p3.png" -compress lzw "$work/report.tif"
$IM -seed 3 -size 900x600 gradient:'#f6c343'-'#c62828' -swirl 60 "$work/sunset.png"

mkdir -p "$out"
# A private configuration folder: the output settings dialog shows its defaults.
LANG=$locale LC_ALL=$locale LANGUAGE= XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$program" --screenshots "$out" "$work/harbour.jpg" "$work/report.tif" "$work/sunset.png"
