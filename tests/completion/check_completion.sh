#!/usr/bin/env bash
# The bash completions, called as bash calls them (COMP_WORDS, COMP_CWORD, COMP_LINE, COMP_POINT): option
# names, the fixed values of an option, folders or files where a file is asked for; and every option a
# program's --help lists is offered.
#   check_completion.sh COMPLETION_DIR PICTAVO_CONVERT PICTAVO_PDF
set -uo pipefail
completion_dir=$1
convert_program=$2
pdf_program=$3
bash_completion=/usr/share/bash-completion/bash_completion
[[ -r $bash_completion ]] || { echo "bash-completion is not installed"; exit 1; }
# shellcheck disable=SC1090
source "$bash_completion"
source "$completion_dir/pictavo-convert"
source "$completion_dir/pictavo-pdf"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scans" "$work/sub"
touch "$work/scan.tif" "$work/photo.jpg" "$work/report.pdf" "$work/notes.txt"

fail=0
# complete FUNCTION WORD... : the candidates for the last word, sorted, one a line.
complete_line() {
    local function=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}
expect() {
    local what=$1 expected=$2
    shift 2
    local got
    got=$(complete_line "$@" | paste -sd' ')
    if [[ "$got" != "$expected" ]]; then
        echo "$what: '${*:2}' completes to '$got', expected '$expected'"
        fail=1
    fi
}

expect "an option name" "--mode" _pictavo_convert pictavo-convert --mo
expect "the modes" "image page single" _pictavo_convert pictavo-convert --mode ""
expect "paper names" "A0 A1 A10 A2 A3 A4 A5 A6 A7 A8 A9" _pictavo_convert pictavo-convert --page-size A
expect "scan modes" "gray" _pictavo_convert pictavo-convert --scan-mode g
expect "a permission list" "print,copy print,copy-access" _pictavo_convert pictavo-convert --allow print,co
expect "the output folder" "$work/scans $work/sub" _pictavo_convert pictavo-convert -o "$work/s"
expect "input files" "$work/scan.tif $work/scans $work/sub" _pictavo_convert pictavo-convert -o out "$work/s"
expect "the watched folder" "$work/scans $work/sub" _pictavo_convert pictavo-convert --watch "$work/s"
expect "a manifest" "$work/notes.txt" _pictavo_convert pictavo-convert --batch "$work/n"
expect "a password file" "$work/notes.txt" _pictavo_convert pictavo-convert --user-password-file "$work/n"
expect "the commands" "check from-images info resave" _pictavo_pdf pictavo-pdf ""
expect "strengths" "0 1 2 3 4" _pictavo_pdf pictavo-pdf resave --encrypt ""
expect "a PDF to inspect" "$work/report.pdf $work/scans $work/sub" _pictavo_pdf pictavo-pdf info "$work/"
expect "pictures after the output" "$work/photo.jpg $work/scan.tif $work/scans $work/sub" \
    _pictavo_pdf pictavo-pdf from-images out.pdf "$work/"
expect "options of from-images" "--bookmarks" _pictavo_pdf pictavo-pdf from-images --bo

# Every option --help lists is offered after a "-".
for pair in "_pictavo_convert:$convert_program:" "_pictavo_pdf:$pdf_program:from-images"; do
    IFS=: read -r function program command <<<"$pair"
    offered=$(complete_line "$function" "$(basename "$program")" $command - | paste -sd' ')
    if [[ $function == _pictavo_pdf ]]; then
        offered+=" $(complete_line "$function" pictavo-pdf resave - | paste -sd' ')"
    fi
    for option in $("$program" --help | grep -oE '(^|[^[:alnum:]-])--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+' | sort -u); do
        [[ " $offered " == *" $option "* ]] || { echo "$(basename "$program"): $option is not completed"; fail=1; }
    done
done

[[ $fail -eq 0 ]] && echo "completions as expected"
exit $fail
