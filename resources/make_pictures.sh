#!/usr/bin/env bash
# Draws the window's pictures (button faces, background, About picture) with ImageMagick, and the program's
# icon at its sizes from its drawing with rsvg-convert.
# The PNG files are committed; run this again only to change a picture. Drawn at four times the size and
# reduced, so the edges come out smooth.
set -euo pipefail
cd "$(dirname "$0")/pictures"
IM=/usr/bin/convert

# A rounded tile in the given colour with a glyph (MVG primitives on a 160 x 160 canvas) in white.
tile() {
    local name=$1 colour=$2 glyph=$3
    $IM -size 160x160 xc:none \
        -fill "$colour" -stroke 'rgba(0,0,0,0.35)' -strokewidth 4 -draw 'roundrectangle 6,6 153,153 30,30' \
        -fill 'rgba(255,255,255,0.18)' -stroke none -draw 'roundrectangle 10,10 149,78 26,26' \
        -fill white -stroke white -draw "$glyph" \
        -resize 40x40 "PNG32:$name.png"
}

tile add '#2f7bd6' 'stroke-width 2 rectangle 70,36 90,124 rectangle 36,70 124,90'
tile remove '#d0433b' 'stroke-width 2 rectangle 36,70 124,90'
tile clear '#e08a1e' 'stroke-width 18 stroke-linecap round line 50,50 110,110 line 110,50 50,110'
tile up '#2e9d5b' 'stroke-width 2 polygon 80,34 126,96 96,96 96,126 64,126 64,96 34,96'
tile down '#2e9d5b' 'stroke-width 2 polygon 80,126 126,64 96,64 96,34 64,34 64,64 34,64'
# A gear: a dashed thick ring gives the teeth.
tile settings '#5b6675' 'fill none stroke-width 22 stroke-dasharray 14,12 circle 80,80 80,40 stroke-dasharray none stroke-width 16 circle 80,80 80,56'
# A padlock: the output dialog holds document properties, security and bookmarks.
tile output '#7a4fc4' 'fill none stroke-width 14 arc 56,34 104,82 180,360 line 56,58 56,84 line 104,58 104,84 fill white stroke-width 2 roundrectangle 42,78 118,130 8,8'

# The Convert button: a wide tile with the word on it and a page glyph.
$IM -size 600x240 xc:none \
    -fill '#c62828' -stroke 'rgba(0,0,0,0.35)' -strokewidth 6 -draw 'roundrectangle 8,8 591,231 48,48' \
    -fill 'rgba(255,255,255,0.18)' -stroke none -draw 'roundrectangle 14,14 585,116 42,42' \
    -fill white -draw 'polygon 48,44 128,44 160,76 160,196 48,196' \
    -fill '#c62828' -draw 'polygon 128,44 128,76 160,76' \
    -fill '#c62828' -font DejaVu-Sans-Bold -pointsize 38 -draw 'text 62,160 "PDF"' \
    -fill white -font DejaVu-Sans-Bold -pointsize 88 -draw 'text 190,152 "Convert"' \
    -resize 150x60 PNG32:convert.png

# The window's background: a deep blue-green gradient with a lighter band under the title.
$IM -size 837x580 gradient:'#1f4e79'-'#0f2a44' \
    \( -size 837x28 gradient:'#3a78b0'-'#1f4e79' \) -gravity north -composite \
    -fill 'rgba(255,255,255,0.06)' -draw 'circle 760,470 760,300' -draw 'circle 60,560 60,470' \
    PNG24:background.png

# The program's icon is drawn by hand in ../pictavo.svg (a page with a landscape picture and a red PDF band);
# the window and the desktop take it at these sizes.
for size in 48 64 128 256; do
    rsvg-convert -w $size -h $size ../pictavo.svg -o ../icons/pictavo-$size.png
done
icon=$(mktemp --suffix=.png)
trap 'rm -f "$icon"' EXIT
rsvg-convert -w 320 -h 320 ../pictavo.svg -o "$icon"

# The About box's picture: the icon and the name on the window's blue.
$IM -size 1600x520 gradient:'#1f4e79'-'#0f2a44' \
    "$icon" -geometry +80+100 -composite \
    -fill white -font DejaVu-Sans-Bold -pointsize 150 -draw 'text 460,260 "Pictavo"' \
    -fill '#bcd4ea' -font DejaVu-Sans -pointsize 84 -draw 'text 466,390 "Converter"' \
    -resize 400x130 PNG24:about.png
