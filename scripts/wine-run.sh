#!/usr/bin/env bash
# Runs a Windows program under Wine: a 64-bit one (PE32+) through the 64-bit loader, a
# 32-bit one (PE32) through the 32-bit loader; the Windows builds'
# CMAKE_CROSSCOMPILING_EMULATOR.
#
#   wine-run.sh SESSION PROGRAM.exe [ARG...]   run PROGRAM in the session
#   wine-run.sh SESSION --env                  start the session, print its variables as
#                                              shell assignments (for scripts that also
#                                              drive the display: eval "$(...)")
#   wine-run.sh SESSION --stop                 end the session's wineserver and display
#
# SESSION is a folder of the build. It holds the Wine prefix (made once, kept between
# runs), and while the session is up a wineserver that outlives each program by 30 s and
# a private Xvfb that every program of the session shares. Without the persistent server
# each run would end with Wine's helpers holding CTest's output pipe for 3 s; without a
# display of its own Wine cannot create a window, and a developer's own display would
# get the test windows.
#
# A program whose exception goes unhandled ends at once with a nonzero status: the
# prefix's crash debugger (AeDebug) is scripts/aedebug/crash_report.c rather than winedbg,
# which would wait for a click on its crash dialog (and under qemu fails on a 32-bit
# process). Wine says where the program failed, and the crash debugger then
# which exception ended it ("... ended on an unhandled exception c0000005 (access
# violation)"); a run ends only after any such report of its programs is written (or
# 10 s have passed, and the crash debugger is ended).
#
# Where the machine runs no 32-bit code itself, the kernel hands the 32-bit loader to
# qemu-i386-static (scripts/setup.sh registers it). Every Wine process of the session then
# gets scripts/qemu-i386/ preloaded ($LIB picks the 32-bit build; the 64-bit one is
# empty): without noreplace.c each 32-bit process, wineboot's included, takes 1.5 minutes
# to start; without segv_trapno.c an access violation shows as an illegal instruction.
set -euo pipefail

wine=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver
fonts=/usr/share/wine/fonts

[ $# -ge 2 ] || { echo "usage: $0 SESSION PROGRAM.exe [ARG...] | --env | --stop" >&2; exit 2; }
mkdir -p "$1"
session=$(cd "$1" && pwd)
shift

export WINEPREFIX="$session/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No prompts to install Mono or Gecko, which nothing here needs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY
# The ANSI code page follows the locale: Polish gives 1250, as on a Polish Windows.
# Wine takes the code page from the locale's name alone, but takes the encoding of Unix
# file names from the locale itself: without it a name such as "Zażółć" cannot be made.
# So the session compiles the locale for itself (LOCPATH) rather than for the system.
# Given to Wine only, through env, so this shell does not try to load the locale.
locale=(env LC_ALL=pl_PL.UTF-8 LANG=pl_PL.UTF-8 LOCPATH="$session/locale")
qemu_i386=/proc/sys/fs/binfmt_misc/qemu-i386
shim=libkalmoro_noreplace.so
if [ -x "$wine32" ] && [ -e "$qemu_i386" ]; then
    # $LIB is expanded by each process's own dynamic loader, so it stays literal here.
    # shellcheck disable=SC2016
    locale+=(LD_PRELOAD="$session/noreplace/\$LIB/$shim")
fi

# PE32 (0x10b) rather than PE32+: the optional header's magic, after the PE signature
# and file header that e_lfanew points to.
is_pe32() {
    [ -f "$1" ] || return 1
    local at magic
    at=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 1
    [ -n "$at" ] || return 1
    magic=$(od -An -tx2 -j$((at + 24)) -N2 "$1" 2>/dev/null | tr -d ' ') || return 1
    [ "$magic" = 010b ]
}

make_shim() {
    [ -x "$wine32" ] && [ -e "$qemu_i386" ] || return 0
    local dir="$session/noreplace" here srcs fresh=yes
    here="$(dirname "$(readlink -f "$0")")/qemu-i386"
    srcs=("$here/noreplace.c" "$here/segv_trapno.c")
    for src in "${srcs[@]}"; do
        [ "$dir/lib/i386-linux-gnu/$shim" -nt "$src" ] || fresh=no
    done
    [ $fresh = yes ] && [ -e "$dir/lib/x86_64-linux-gnu/$shim" ] && return 0
    mkdir -p "$dir/lib/i386-linux-gnu" "$dir/lib/x86_64-linux-gnu"
    # Freestanding: the machine needs no 32-bit C library headers for this.
    clang --target=i686-linux-gnu -O2 -ffreestanding -fno-builtin -fPIC -shared -nostdlib \
        -fvisibility=hidden -o "$dir/lib/i386-linux-gnu/$shim.tmp" "${srcs[@]}" &&
    echo 'void kalmoro_noreplace_64(void) {}' |
        cc -x c -shared -fPIC -o "$dir/lib/x86_64-linux-gnu/$shim" - &&
    mv "$dir/lib/i386-linux-gnu/$shim.tmp" "$dir/lib/i386-linux-gnu/$shim" ||
        { echo "wine-run.sh: could not build ${srcs[*]}" >&2; return 1; }
}

alive() { [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

make_locale() {
    [ -e "$session/locale/pl_PL.UTF-8/LC_CTYPE" ] && return 0
    mkdir -p "$session/locale"
    localedef -i pl_PL -f UTF-8 "$session/locale/pl_PL.UTF-8" >"$session/localedef.log" 2>&1 ||
        [ -e "$session/locale/pl_PL.UTF-8/LC_CTYPE" ] ||
        { echo "wine-run.sh: localedef failed, see $session/localedef.log" >&2; return 1; }
}

# A new prefix is a copy of a template that wineboot makes once per Wine version and per
# recipe below (20 s or more, 1.5 minutes per 32-bit process under qemu), kept in the
# user's cache like the compiler's: every session of every build and clone copies it in a
# few seconds. Copied, not linked: a program may write anywhere in its prefix.
if [ -n "${KALMORO_WINE_TEMPLATES:-}" ]; then
    templates=$KALMORO_WINE_TEMPLATES
elif [ -n "${XDG_CACHE_HOME:-}${HOME:-}" ]; then
    templates=${XDG_CACHE_HOME:-$HOME/.cache}/kalmoro-tester/wine-prefix
else
    templates=$session/template    # no home: the template stays with the session
fi

# copy_template DEST: DEST becomes a copy of the template, which is made first if need be.
copy_template() {
    local key dir template
    key=$({ "$wine" --version; declare -f copy_template; ls -l "$fonts"/tahoma*.ttf; } |
          sha1sum | cut -c1-16)
    dir="$templates/$key"
    template="$dir/prefix"
    mkdir -p "$dir"
    (
        flock 8
        if [ ! -e "$dir/ready" ]; then
            rm -rf "$template"
            WINEPREFIX="$template" "${locale[@]}" "$wine" wineboot --init </dev/null \
                >"$dir/wineboot.log" 2>&1 9>&- 8>&-
            WINEPREFIX="$template" "$wineserver" -w
            # The window's font; Wine looks for it only in the prefix's own font folder.
            mkdir -p "$template/drive_c/windows/Fonts"
            cp "$fonts"/tahoma*.ttf "$template/drive_c/windows/Fonts/"
            touch "$dir/ready"
        fi
        rm -rf "$1.tmp"
        cp -a "$template" "$1.tmp" && mv "$1.tmp" "$1" ||
            { rm -rf "$1.tmp"; echo "wine-run.sh: could not copy $template" >&2; exit 1; }
    ) 8>"$dir/lock"
}

make_prefix() {
    make_locale
    make_shim
    [ -e "$session/prefix-ready" ] && return 0
    rm -rf "$WINEPREFIX" "$session/prefix-setup"
    copy_template "$WINEPREFIX"
    touch "$session/prefix-ready"
}

# The crash debugger (see the top), in the 64-bit and the 32-bit registry view, and no
# crash dialog should winedbg ever run. Applied to a new prefix and to one made before:
# redone whenever this set-up changes, and after Wine has updated the prefix (which puts
# winedbg back), as recorded in prefix-setup. Runs in the session's server.
setup_prefix() {
    local src exe="$WINEPREFIX/drive_c/kalmoro/crash_report.exe" reg="$session/prefix-setup.reg" id
    src="$(dirname "$(readlink -f "$0")")/aedebug/crash_report.c"
    cat >"$reg.new" <<'EOF'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"="C:\\kalmoro\\crash_report.exe %ld %ld"
"Auto"="1"

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"="C:\\kalmoro\\crash_report.exe %ld %ld"
"Auto"="1"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
EOF
    id=$(cat "$src" "$reg.new" "$WINEPREFIX/.update-timestamp" 2>/dev/null | sha1sum)
    if [ -x "$exe" ] && [ "$(cat "$session/prefix-setup" 2>/dev/null)" = "$id" ]; then
        rm -f "$reg.new"
        return 0
    fi
    mv "$reg.new" "$reg"
    mkdir -p "$(dirname "$exe")"
    x86_64-w64-mingw32-gcc-posix -O2 -municode -o "$exe.tmp" "$src" && mv "$exe.tmp" "$exe" ||
        { echo "wine-run.sh: could not build $src" >&2; return 1; }
    "${locale[@]}" "$wine" regedit /S "Z:${reg//\//\\}" </dev/null >>"$session/setup.log" 2>&1 9>&- ||
        { echo "wine-run.sh: regedit failed, see $session/setup.log" >&2; return 1; }
    echo "$id" >"$session/prefix-setup"
}

start_display() {
    rm -f "$session/display"
    # -noreset: an Xvfb that loses its last client resets and stalls the next one.
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 \
        3>"$session/display" </dev/null >/dev/null 2>"$session/xvfb.log" 9>&- &
    local xvfb=$!
    echo $xvfb >"$session/xvfb.pid"
    # The display ends with the server that uses it. A program that started just as an
    # idle server was leaving starts a server of its own on this display, so it is only
    # ended once, a moment after, no server is up (wineserver -w returns at once then).
    (while "$wineserver" -w; sleep 2; timeout 1 "$wineserver" -w; [ $? -eq 124 ]; do :; done
     kill $xvfb 2>/dev/null) </dev/null >/dev/null 2>&1 9>&- &
    for _ in $(seq 100); do [ -s "$session/display" ] && return 0; sleep 0.1; done
    echo "wine-run.sh: Xvfb did not start, see $session/xvfb.log" >&2
    return 1
}

start_session() {
    exec 9>"$session/lock"
    flock 9
    make_prefix
    # 0: a new server; 2: one is already up for this prefix (and so is its display,
    # unless someone else started the server).
    local rc=0
    "$wineserver" -p30 </dev/null >/dev/null 2>&1 9>&- || rc=$?
    case $rc in
        0)  if alive "$session/xvfb.pid"; then kill "$(cat "$session/xvfb.pid")"; fi
            start_display
            # Wine's services start with the session's first program and inherit its
            # standard error: let them inherit a log rather than the caller's pipe.
            "${locale[@]}" DISPLAY=":$(head -n1 "$session/display")" "$wine" wineboot \
                </dev/null >>"$session/services.log" 2>&1 9>&-
            ;;
        2)  alive "$session/xvfb.pid" && [ -s "$session/display" ] || start_display ;;
        *)  echo "wine-run.sh: wineserver failed ($rc)" >&2; return 1 ;;
    esac
    export DISPLAY=":$(head -n1 "$session/display")"
    setup_prefix
    flock -u 9
    exec 9>&-
}

# This run's crash debuggers still running (see the run below): the Wine processes of
# crash_report.exe whose environment names the run's folder of marks, $1.
reporters() {
    local file pid
    grep -lzxF "KALMORO_CRASH_MARKS=$1" /proc/[0-9]*/environ 2>/dev/null | while read -r file; do
        pid=${file#/proc/}
        pid=${pid%/environ}
        [ "$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n1)" = 'C:\kalmoro\crash_report.exe' ] &&
            echo "$pid"
    done
    return 0
}

case $1 in
    --stop)
        if [ -d "$WINEPREFIX" ]; then "$wineserver" -k 2>/dev/null || true; fi
        if alive "$session/xvfb.pid"; then kill "$(cat "$session/xvfb.pid")"; fi
        rm -f "$session/xvfb.pid" "$session/display"
        ;;
    --env)
        start_session
        printf 'export WINEPREFIX=%q DISPLAY=%q\n' "$WINEPREFIX" "$DISPLAY"
        ;;
    *)
        start_session
        loader=$wine
        if [ -x "$wine32" ] && is_pe32 "$1"; then loader=$wine32; fi
        # The crash debugger marks a report it is writing here (see crash_report.c).
        marks="$session/crash-marks/$$"
        marks_windows="Z:${marks//\//\\}"
        rm -rf "$marks"
        mkdir -p "$marks"
        # Not exec'd, so that the run can wait for a report; signals go on to the program.
        program=
        stop() {
            [ -z "$program" ] || kill -"$1" "$program" 2>/dev/null || true
            rm -rf "$marks"
            exit $((128 + $(kill -l "$1")))
        }
        for signal in TERM INT HUP; do
            # shellcheck disable=SC2064
            trap "stop $signal" $signal
        done
        "${locale[@]}" KALMORO_CRASH_MARKS="$marks_windows" "$loader" "$@" <&0 &
        program=$!
        status=0
        wait $program || status=$?
        # The crash debugger reports once the program has ended: wait up to 10 s for this
        # run's. One still there then never got to its report: under qemu a 32-bit program
        # can die while it starts the debugger, which then stays stopped in Wine's start-up.
        for _ in $(seq 100); do
            [ -z "$(ls -A "$marks")" ] && [ -z "$(reporters "$marks_windows")" ] && break
            sleep 0.1
        done
        left=$(reporters "$marks_windows")
        if [ -n "$left" ]; then
            echo "wine-run.sh: the crash debugger did not report within 10 s; ended it" >&2
            # shellcheck disable=SC2086
            kill $left 2>/dev/null || true
        fi
        rm -rf "$marks"
        exit $status
        ;;
esac
