#!/usr/bin/env bash
# Runs COMMAND (which runs its program in SESSION_DIR, e.g. through scripts/gtest-run.sh)
# with the system's dpi set to DPI, in a Wine session of its own (the setting is the
# prefix's, so no other test sees it).
# usage: at_dpi.sh WINE_RUN SESSION_DIR DPI COMMAND [ARG...]
set -euo pipefail
wine_run=$1 session=$2 dpi=$3
shift 3
trap '"$wine_run" "$session" --stop' EXIT
"$wine_run" "$session" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$dpi" /f >/dev/null
KALMORO_TEST_DPI=$dpi "$@"
