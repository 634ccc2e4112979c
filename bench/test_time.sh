#!/usr/bin/env bash
# Times ./test.sh from a clean clone of this repository's HEAD, phase by phase (wall and
# CPU user+sys), with the machine's load before and after: first with an empty compiler
# cache and no Wine prefix template (CCACHE_DIR and KALMORO_WINE_TEMPLATES new empty
# folders, as on a fresh machine), then from a second clean clone with the caches the
# first run filled. The figure that matters is for 2 cores: on a larger machine the runs
# are pinned to the first CORES of it (taskset), which ninja and ctest then count as the
# machine's. The packages' set-up is timed too (quick once they are installed).
# usage: bench/test_time.sh [CORES] [WORK_DIR]
#        (defaults: every core; a new folder under /tmp, removed after)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-$(nproc)}
dir=${2:-}
if ! [[ $cores =~ ^[1-9][0-9]*$ ]] || [ "$cores" -gt "$(nproc)" ]; then
    echo "usage: bench/test_time.sh [CORES (1 to $(nproc))] [WORK_DIR]" >&2
    exit 2
fi
if [ -z "$dir" ]; then
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir/ccache" "$dir/wine-templates"
pin=(taskset -c "0-$((cores - 1))")
echo "cores: $cores (pinned to CPUs 0-$((cores - 1)) of the machine's $(nproc))"

# run NAME: a clean clone in $dir/NAME, its ./test.sh with the shared cache.
run() {
    local name=$1 start end status=0
    git clone -q "$repo" "$dir/$name"
    echo "== $name cache; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    start=$(date +%s.%N)
    (cd "$dir/$name" && CCACHE_DIR="$dir/ccache" KALMORO_WINE_TEMPLATES="$dir/wine-templates" "${pin[@]}" ./test.sh) >"$dir/$name.log" 2>&1 || status=$?
    end=$(date +%s.%N)
    grep '^phase ' "$dir/$name.log" || true
    echo "total ($cores cores): wall $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s;" \
         "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    [ $status -eq 0 ] || { tail -n 40 "$dir/$name.log"; echo "test.sh failed ($status)"; exit 1; }
}
run empty
# The first clone's builds and Wine prefixes (some 10 GB) are not the caches: the second run
# needs none of them, and the disk may not hold both clones.
rm -rf "${dir:?}/empty"
run warm
