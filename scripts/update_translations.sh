#!/usr/bin/env bash
# Refreshes translations/pictavo_*.ts from the window's and the dialogs' sources with lupdate: new texts
# arrive unfinished (to be translated, e.g. in linguist), texts gone from the sources are dropped. Without
# source locations, so that moving code does not touch the files.
#   update_translations.sh [TS_FILE...]     (default: every translations/pictavo_*.ts)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
cd "$root"
if [[ $# -eq 0 ]]; then set -- translations/pictavo_*.ts; fi
"$lupdate" -silent -I . -locations none -no-obsolete app settings -ts "$@"
