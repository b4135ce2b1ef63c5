#!/usr/bin/env bash
# Real photos for the benchmarks: the wallpapers of Debian's plasma-workspace-wallpapers package, fetched with
# apt-get download into the build folder (never committed). Prints the folder holding the JPEG photos.
set -euo pipefail
data="${1:?usage: photos.sh DATA_DIR}"
mkdir -p "$data"
if ! ls "$data"/photos/*.jpg >/dev/null 2>&1; then
    work=$(mktemp -d)
    chmod 755 "$work"
    ( cd "$work" && { apt-get download plasma-workspace-wallpapers >/dev/null 2>&1 ||
                      { apt-get update -qq >/dev/null && apt-get download plasma-workspace-wallpapers >/dev/null; }; } )
    dpkg-deb -x "$work"/plasma-workspace-wallpapers_*.deb "$work/x"
    mkdir -p "$data/photos"
    # Each wallpaper's largest JPEG, named after the wallpaper.
    for dir in "$work"/x/usr/share/wallpapers/*/contents/images; do
        name=$(basename "$(dirname "$(dirname "$dir")")")
        biggest=$(ls -S "$dir"/*.jpg 2>/dev/null | head -1 || true)
        [[ -n "$biggest" ]] && cp "$biggest" "$data/photos/$name.jpg"
    done
    rm -rf "$work"
fi
echo "$data/photos"
