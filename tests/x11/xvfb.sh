# Sourced by the scripts that run the program in a real X window.
# start_xvfb WORK: starts a private Xvfb (its pid in xvfb_pid, its log in WORK/xvfb.log)
# and points Qt at it; returns 1 when it does not come up.
start_xvfb() {
    local work=$1
    # -noreset: an Xvfb that loses its last client resets and stalls the next one.
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 \
        3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || return 1
    mkdir -m 700 "$work/runtime"
    unset WAYLAND_DISPLAY
    export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb \
           XDG_RUNTIME_DIR="$work/runtime"
}
