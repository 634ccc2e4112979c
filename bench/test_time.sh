#!/usr/bin/env bash
# Times ./test.sh from a clean clone of this repository's HEAD, phase by phase (wall and
# CPU user+sys), with the machine's load before and after: the figure that matters is
# from a clean clone on a quiet 2-core machine with the packages installed.
# usage: bench/test_time.sh [CLONE_DIR]   (default: a new folder under /tmp, removed after)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-}
if [ -z "$dir" ]; then
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
fi
git clone -q "$repo" "$dir/src"
echo "cores: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
status=0
(cd "$dir/src" && ./test.sh) >"$dir/test.log" 2>&1 || status=$?
end=$(date +%s.%N)
grep '^phase ' "$dir/test.log" || true
echo "total: wall $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s; load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ $status -eq 0 ] || { tail -n 40 "$dir/test.log"; echo "test.sh failed ($status)"; exit 1; }
