#!/usr/bin/env bash
# The manual pages against the programs: every option a program's --help lists is described in its page,
# and each page renders without a warning from man/groff.
#   check_man_pages.sh MAN_DIR PROGRAM...      (each PROGRAM a path; its page is MAN_DIR/<name>.1)
set -euo pipefail
man_dir=$1
shift
fail=0
for program in "$@"; do
    name=$(basename "$program")
    page="$man_dir/$name.1"
    if [[ ! -f "$page" ]]; then
        echo "$name: no manual page $page"
        fail=1
        continue
    fi
    help=$(QT_QPA_PLATFORM=offscreen "$program" --help) || { echo "$name --help failed"; fail=1; continue; }
    # Long options, and short ones standing alone ("-o,"); "multi-page" or "RC4 40-bit" are not options.
    options=$(grep -oE '(^|[^[:alnum:]-])(--[a-z][a-z0-9-]*|-[a-zA-Z])([^[:alnum:]-]|$)' <<<"$help" |
        grep -oE -- '--?[a-zA-Z][a-z0-9-]*' | sort -u)
    [[ -n "$options" ]] || { echo "$name: no options found in --help"; fail=1; }
    # The page's text as written: roff's \- is the hyphen of an option, font changes are not text.
    text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' "$page")
    missing=()
    for option in $options; do
        grep -qE -- "(^|[^[:alnum:]-])${option}([^[:alnum:]-]|$)" <<<"$text" || missing+=("$option")
    done
    if [[ ${#missing[@]} -gt 0 ]]; then
        echo "$name: options of --help missing from $page: ${missing[*]}"
        fail=1
    fi
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$page" 2>&1 >/dev/null || true)
    if [[ -n "$warnings" ]]; then
        echo "$name: man warns on $page:"
        echo "$warnings"
        fail=1
    fi
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
        grep -q "^$section" <<<"$rendered" || { echo "$name: $page has no $section section"; fail=1; }
    done
    echo "$name: $(wc -w <<<"$options") options of --help documented"
done
exit $fail
