#!/usr/bin/env bash
# Runs a program in its own Xvfb, optionally with a keyboard layout, and passes on its
# exit status. usage: in_xvfb.sh [--layout LAYOUT] PROGRAM [ARG...]
set -euo pipefail
layout=
if [ "${1:-}" = --layout ]; then layout=$2; shift 2; fi
source "$(dirname "$0")/xvfb.sh"

work=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work" || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
[ -z "$layout" ] || setxkbmap "$layout"
status=0
"$@" || status=$?
exit "$status"
