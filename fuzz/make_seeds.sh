#!/usr/bin/env bash
# Regenerates the small seed files of fuzz/corpus/ from pictures drawn here and PDF files written by our own
# tool and by qpdf. Only files under 4 KB are kept, so the checked-in corpora stay small.
# Usage: fuzz/make_seeds.sh [pictavo-pdf]   (default: build/release/tools/pictavo-pdf, skipped if missing)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
corpus="$root/fuzz/corpus"
tool=${1:-$root/build/release/tools/pictavo-pdf}
im=/usr/bin/convert # the real one; the first `convert` on PATH may be something else
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

keep() { # keep TARGET FILE [NAME]
    local target=$1 file=$2 name=${3:-$(basename "$2")}
    [[ -s "$file" ]] || return 0
    if (($(stat -c %s "$file") < 4096)); then
        mkdir -p "$corpus/$target"
        cp "$file" "$corpus/$target/$name"
    fi
}

# ---- pictures ----
pics=(
    "-size 8x8 xc:red"
    "-size 17x5 gradient:white-black"
    "-size 16x16 pattern:checkerboard"
    "-size 3x3 xc:blue -alpha set -channel A -evaluate set 50% +channel"
)
# pic TARGET [FORMAT:]NAME ARGS...: draws $work/NAME with ImageMagick from ARGS and keeps it for TARGET.
pic() {
    local target=$1 out=$2 name=${2#*:}
    shift 2
    [[ $out == *:* ]] && out="${out%%:*}:$work/$name" || out="$work/$name"
    if $im "$@" "$out" 2>/dev/null; then keep "$target" "$work/$name"; fi
}
i=0
for p in "${pics[@]}"; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    $im $p "$work/p$i.png" 2>/dev/null || continue
    src="$work/p$i.png"
    keep png_reader "$src"
    pic png_reader "p$i-pal.png" "$src" -colors 16
    pic png_reader "p$i-g16.png" "$src" -define png:color-type=0 -depth 16
    pic png_reader "p$i-i.png" "$src" -interlace PNG
    pic gif_decoder "p$i.gif" "$src"
    pic gif_decoder "p$i-i.gif" "$src" -interlace GIF
    pic bmp_decoder "p$i.bmp" "$src" -alpha off
    pic bmp_decoder "BMP3:p$i-4.bmp" "$src" -alpha off -colors 16 -type Palette
    pic bmp_decoder "BMP3:p$i-1.bmp" "$src" -monochrome
    pic bmp_decoder "BMP3:p$i-rle.bmp" "$src" -alpha off -compress RLE -colors 200 -type Palette
    pic jpeg_header "p$i.jpg" "$src" -quality 50
    pic jpeg_header "p$i-prog.jpg" "$src" -quality 50 -interlace JPEG
    pic jpeg_scans "p$i-prog.jpg" "$src" -quality 50 -interlace JPEG
    $im "$src" -alpha off -type TrueColor "BMP3:$work/p$i-dcm.bmp" 2>/dev/null &&
        img2dcm -q -i BMP "$work/p$i-dcm.bmp" "$work/p$i.dcm" 2>/dev/null && keep dicom_reader "$work/p$i.dcm"
    # The phone and web formats, through their reference encoders (ImageMagick for AVIF).
    heif-enc -q 50 "$src" -o "$work/p$i.heic" >/dev/null 2>&1 && keep picture_modules "$work/p$i.heic"
    pic picture_modules "p$i.avif" "$src" -quality 50
    cwebp -quiet -q 50 "$src" -o "$work/p$i.webp" 2>/dev/null && keep picture_modules "$work/p$i.webp"
    cwebp -quiet -lossless "$src" -o "$work/p$i-ll.webp" 2>/dev/null && keep picture_modules "$work/p$i-ll.webp"
    cjxl "$src" "$work/p$i.jxl" -q 50 >/dev/null 2>&1 && keep picture_modules "$work/p$i.jxl"
    for c in None LZW Zip RLE JPEG; do pic tiff_import "p$i-$c.tif" "$src" -compress "$c"; done
    pic tiff_import "p$i-g4.tif" "$src" -monochrome -compress Group4
    pic tiff_import "p$i-g3.tif" "$src" -monochrome -compress Fax
    pic tiff_import "p$i-be.tif" "$src" -define tiff:endian=msb -compress LZW -define tiff:predictor=2
done
# A TIFF of several pages, a tiled one, one with a predictor, one of many strips.
pic tiff_import multi.tif "$work/p1.png" "$work/p3.png" -compress Zip
tiffcp -t -w 16 -l 16 "$work/p3-None.tif" "$work/tiled.tif" 2>/dev/null && keep tiff_import "$work/tiled.tif"
tiffcp -c lzw:2 "$work/p2-None.tif" "$work/pred.tif" 2>/dev/null && keep tiff_import "$work/pred.tif"
tiffcp -s -r 2 "$work/p1-None.tif" "$work/strips.tif" 2>/dev/null && keep tiff_import "$work/strips.tif"
# The kept-TIFF path starts from the same files.
mkdir -p "$corpus/kept_tiff" && cp "$corpus/tiff_import/"*.tif "$corpus/kept_tiff/"

# An animated WebP and a HEIF file of two pictures.
img2webp -lossless "$work/p1.png" -d 100 "$work/p1-pal.png" -o "$work/anim.webp" >/dev/null 2>&1 && keep picture_modules "$work/anim.webp"
heif-enc -q 30 "$work/p1.png" "$work/p2.png" -o "$work/two.heic" >/dev/null 2>&1 && keep picture_modules "$work/two.heic"

# ---- PDF files ----
pdfs=()
if [[ -x "$tool" ]]; then
    "$tool" from-images "$work/one.pdf" "$work/p1.png" >/dev/null 2>&1 && pdfs+=("$work/one.pdf")
    "$tool" from-images --bookmarks --title T "$work/two.pdf" "$work/p2.png" "$work/p3.gif" \
        >/dev/null 2>&1 && pdfs+=("$work/two.pdf")
    "$tool" from-images "$work/jpg.pdf" "$work/p1.jpg" >/dev/null 2>&1 && pdfs+=("$work/jpg.pdf")
    for s in 0 1 2 3 4; do
        PICTAVO_USER_PASSWORD=pictavo PICTAVO_OWNER_PASSWORD=owner \
            "$tool" from-images --encrypt "$s" "$work/enc$s.pdf" "$work/p1.png" >/dev/null 2>&1 &&
            keep encrypted_open "$work/enc$s.pdf"
    done
fi
cat >"$work/raw.pdf" <<'PDF'
%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >> endobj
4 0 obj << /Length 8 >> stream
0 0 m S
endstream endobj
trailer << /Root 1 0 R /Size 5 >>
PDF
keep document_loader "$work/raw.pdf"
# qpdf rebuilds the missing table; it exits 3 for the warnings about that.
qpdf "$work/raw.pdf" "$work/base.pdf" 2>/dev/null || true
pdfs+=("$work/base.pdf")
for f in "${pdfs[@]}"; do
    keep document_loader "$f"
    b=$(basename "$f" .pdf)
    for v in os:--object-streams=generate qdf:--qdf lin:--linearize plain:--stream-data=uncompress; do
        out="$work/$b-${v%%:*}.pdf"
        qpdf "${v#*:}" "$f" "$out" 2>/dev/null && keep document_loader "$out"
    done
done
for bits in 40 128 128aes 256; do
    args=(--allow-weak-crypto --encrypt pictavo owner "${bits%aes}")
    [[ $bits == 128aes ]] && args+=(--use-aes=y)
    out="$work/q$bits.pdf"
    qpdf "${args[@]}" -- "$work/base.pdf" "$out" 2>/dev/null && keep encrypted_open "$out"
done
qpdf --object-streams=generate --encrypt pictavo owner 256 -- "$work/base.pdf" "$work/q256-os.pdf" \
    2>/dev/null && keep encrypted_open "$work/q256-os.pdf"

# /Encrypt dictionaries taken from those files, in the input shape of encrypted_open:
# dictionary text, a zero byte, the /ID length, the /ID, the password.
for f in "$corpus"/encrypted_open/*.pdf; do
    [[ -e "$f" ]] || continue
    qpdf --show-encryption "$f" >/dev/null 2>&1 || continue
    python3 - "$f" "$corpus/encrypted_open/$(basename "$f" .pdf).dict" <<'PY' || true
import re, subprocess, sys
src, out = sys.argv[1], sys.argv[2]
def show(what):
    command = ["qpdf", "--show-object=" + what, "--password=pictavo", src]
    return subprocess.run(command, capture_output=True).stdout
trailer = show("trailer")
m = re.search(rb"/Encrypt (\d+) 0 R", trailer)
ident = re.search(rb"/ID \[ *<([0-9a-fA-F]*)>", trailer)
if not m or not ident:
    sys.exit(0)
enc = show(m.group(1).decode()).strip()
idb = bytes.fromhex(ident.group(1).decode())
open(out, "wb").write(enc + b"\0" + bytes([len(idb)]) + idb + b"pictavo")
PY
done
echo "seeds: $(find "$corpus" -type f | wc -l) files in $corpus"
