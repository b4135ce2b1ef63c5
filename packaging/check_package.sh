#!/usr/bin/env bash
# What `make package` hands out, checked without installing it: lintian finds no error, the control fields
# and Depends are those of a release build, and the programs run from the unpacked tree (their modules
# found beside them, a WebP and a HEIC picture converted), with manual pages, completion, desktop entry,
# AppStream metadata and translations in place.
#   check_package.sh PACKAGE.deb
set -uo pipefail
deb=$1
fail=0
complain() {
    echo "check_package: $*"
    fail=1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == pictavo ]] || complain "Package is '$(field Package)'"
[[ -n $(field Maintainer) && -n $(field Section) && -n $(field Description) ]] || complain "control fields missing"
depends=$(field Depends)
for library in libqt6widgets6 libtesseract5 libheif1 libc6; do
    [[ $depends == *"$library"* ]] || complain "Depends lacks $library: $depends"
done
[[ $depends != *libasan* && $depends != *libubsan* ]] || complain "a sanitizer build was packaged: $depends"

# lintian: errors fail, warnings are listed (the README says why each is left).
if command -v lintian >/dev/null; then
    lintian --allow-root "$deb" >"$work/lintian" 2>&1
    grep -E '^E: ' "$work/lintian" && complain "lintian reports errors"
    grep -E '^W: ' "$work/lintian" | sed 's/^/lintian: /'
else
    complain "lintian is not installed"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
for program in pictavo pictavo-convert pictavo-pdf; do
    [[ -x "$root/usr/bin/$program" ]] || complain "no usr/bin/$program"
    page="$root/usr/share/man/man1/$program.1.gz"
    if [[ -f $page ]]; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [[ -z $warnings ]] || complain "man warns on $program.1: $warnings"
    else
        complain "no manual page for $program"
    fi
done
QT_QPA_PLATFORM=offscreen "$root/usr/bin/pictavo" --help | grep -q '^Usage: pictavo' || complain "pictavo --help"
for completion in pictavo-convert pictavo-pdf; do
    bash -n "$root/usr/share/bash-completion/completions/$completion" || complain "completion $completion"
done
desktop-file-validate "$root/usr/share/applications/pictavo.desktop" || complain "desktop entry refused"
for metainfo in "$root"/usr/share/metainfo/*.metainfo.xml; do
    appstreamcli validate --no-net "$metainfo" >"$work/appstream" 2>&1 || { cat "$work/appstream"; complain "metainfo refused"; }
done
for language in de fr es; do
    [[ -s "$root/usr/share/pictavo/translations/pictavo_$language.qm" ]] || complain "no $language translation"
done

# The unpacked programs find their modules in ../lib/pictavo: pictures that only modules read convert.
mkdir "$work/in" "$work/out"
convert -size 40x30 gradient:red-blue "$work/in/colours.png"
cwebp -quiet "$work/in/colours.png" -o "$work/in/web.webp"
heif-enc -q 80 "$work/in/colours.png" -o "$work/in/phone.heic" >/dev/null
if ! XDG_CONFIG_HOME="$work" "$root/usr/bin/pictavo-convert" --quiet --mode image -o "$work/out" \
    "$work/in/web.webp" "$work/in/phone.heic"; then
    complain "the unpacked pictavo-convert cannot convert WebP and HEIC pictures"
fi
pages=$(find "$work/out" -name '*.pdf' | wc -l)
[[ $pages -eq 2 ]] || complain "expected 2 PDF files from the unpacked pictavo-convert, found $pages"
for pdf in "$work"/out/*.pdf; do qpdf --check "$pdf" >/dev/null || complain "$pdf fails qpdf --check"; done

[[ $fail -eq 0 ]] && echo "check_package: $(basename "$deb") complete, lintian without errors"
exit $fail
