#!/usr/bin/env bash
# What `make install` lays out, checked in a temporary prefix: the programs, the help file with every picture
# it shows where the window looks for it, the icon at each size, and a desktop entry that validates and
# names the installed program and icon.
#   install_check.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail=0
complain() {
    echo "$*"
    fail=1
}
need() { [[ -f "$prefix/$1" ]] || complain "missing: $1"; }

for program in pictavo pictavo-convert pictavo-pdf; do
    [[ -x "$prefix/bin/$program" ]] || complain "not an installed program: bin/$program"
done

# The window opens ../share/pictavo/help.html from its own folder when no help.html is beside it.
need share/pictavo/help.html
pictures=$(grep -o 'src="[^"]*"' "$prefix/share/pictavo/help.html" | sed 's/^src="//; s/"$//')
[[ -n "$pictures" ]] || complain "help.html shows no pictures"
for picture in $pictures; do need "share/pictavo/$picture"; done

need share/icons/hicolor/scalable/apps/pictavo.svg
for size in 48 64 128 256; do
    icon=share/icons/hicolor/${size}x${size}/apps/pictavo.png
    need "$icon"
    # A PNG's width and height are big-endian at bytes 16 to 23.
    dims=$(od -An -tu1 -j16 -N8 "$prefix/$icon" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [[ "$dims" == "${size}x${size}" ]] || complain "$icon is $dims"
done

desktop=share/applications/pictavo.desktop
need "$desktop"
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$prefix/$desktop")
icon=$(sed -n 's/^Icon=//p' "$prefix/$desktop")
[[ -x "$prefix/bin/$program" ]] || complain "Exec runs '$program', which is not installed"
[[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ]] || complain "Icon '$icon' is not installed"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/$desktop" || complain "desktop-file-validate refused $desktop"
fi

# Manual pages, completion, AppStream metadata naming the installed desktop entry, and the translations.
for program in pictavo pictavo-convert pictavo-pdf; do
    page="share/man/man1/$program.1.gz"
    need "$page"
    [[ -f "$prefix/$page" ]] && ! man -l "$prefix/$page" >/dev/null 2>&1 && complain "man cannot render $page"
done
for completion in pictavo-convert pictavo-pdf; do need "share/bash-completion/completions/$completion"; done
metainfo=share/metainfo/io.github.pictavo.Pictavo.metainfo.xml
need "$metainfo"
grep -q '<launchable type="desktop-id">pictavo.desktop</launchable>' "$prefix/$metainfo" ||
    complain "$metainfo does not launch pictavo.desktop"
for language in de fr es; do need "share/pictavo/translations/pictavo_$language.qm"; done

# The readers of the rarer formats are modules the installed programs load from ../lib/pictavo.
for module in pictavo-magick pictavo-raw pictavo-dicom pictavo-heif pictavo-webp pictavo-jxl pictavo-sane; do need "lib/pictavo/$module.so"; done
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
if command -v convert >/dev/null; then
    convert -size 16x8 xc:red "$work/red.pcx"
    if ! XDG_CONFIG_HOME="$work" "$prefix/bin/pictavo-convert" -o "$work" "$work/red.pcx" >/dev/null ||
        ! compgen -G "$work/*.pdf" >/dev/null; then
        complain "the installed pictavo-convert cannot convert a PCX picture"
    fi
fi

[[ $fail -eq 0 ]] && echo "installed layout complete"
exit $fail
