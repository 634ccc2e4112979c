#!/usr/bin/env bash
# Builds both Windows zips twice, each time from a clean clone of this repository's HEAD in a
# folder of its own (the second later, at another path, in another time zone and with another
# umask), without the compiler cache, and compares them byte for byte. When they are alike,
# puts the first build's zips into OUT with one SHA256SUMS for both, and checks it with
# sha256sum -c. Only what is committed is built.
# usage: packaging/reproduce.sh [OUT]   (default: build-release/ in the repository)
#        JOBS=N sets the builds' parallel jobs (default: every core)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$repo/build-release}
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kinds=(i686:win32 x86_64:win64)

# build FOLDER: a clean clone of HEAD in FOLDER/src, and both zips built in it.
build() {
    local folder=$1 kind triplet name
    git clone -q "$repo" "$folder/src"
    for kind in "${kinds[@]}"; do
        triplet=${kind%%:*} name=${kind##*:}
        CCACHE_DISABLE=1 cmake -S "$folder/src" -B "$folder/src/build-$name" -G Ninja \
            --toolchain "cmake/toolchain-mingw-$triplet.cmake" -DCMAKE_BUILD_TYPE=Release \
            "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >"$folder/configure-$name.log"
        CCACHE_DISABLE=1 cmake --build "$folder/src/build-$name" --target windows_zip -j "$jobs" \
            >"$folder/build-$name.log"
    done
}

echo "commit $(git -C "$repo" rev-parse --short HEAD), source date $(git -C "$repo" log -1 --format=%ct)" \
     "${SOURCE_DATE_EPOCH:+(SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)}"
start=$(date +%s)
build "$work/first"
echo "first build: $(($(date +%s) - start)) s, in $work/first"
start=$(date +%s)
(umask 0077 && TZ=Pacific/Kiritimati build "$work/second/elsewhere")
echo "second build: $(($(date +%s) - start)) s, in $work/second/elsewhere"

status=0
zips=()
for kind in "${kinds[@]}"; do
    name=${kind##*:}
    first=$(ls "$work/first/src/build-$name"/Kalmoro_Tester-*-"$name".zip)
    second=$(ls "$work/second/elsewhere/src/build-$name"/Kalmoro_Tester-*-"$name".zip)
    zips+=("$first")
    if cmp -s "$first" "$second"; then
        echo "alike: $(basename "$first") ($(stat -c %s "$first") bytes, sha256 $(sha256sum <"$first" | cut -c1-64))"
        continue
    fi
    status=1
    echo "DIFFERENT: $(basename "$first")"
    # Which entries differ, and where the zip itself does.
    mkdir -p "$work/unpacked/1-$name" "$work/unpacked/2-$name"
    (cd "$work/unpacked/1-$name" && unzip -q "$first")
    (cd "$work/unpacked/2-$name" && unzip -q "$second")
    diff -r "$work/unpacked/1-$name" "$work/unpacked/2-$name" || true
    cmp "$first" "$second" || true
done
[ $status -eq 0 ] || { echo "The two builds differ."; exit 1; }

mkdir -p "$out"
for zip in "${zips[@]}"; do cp "$zip" "$out/"; done
(cd "$out" && sha256sum "${zips[@]##*/}" >SHA256SUMS && sha256sum -c SHA256SUMS)
echo "Both builds made the same zips; they and SHA256SUMS are in $out"
