# Sourced by the end-to-end tests; they define fail() and set app_pid.
# await_exit: waits up to 10 s for the program to end after its window was closed, and
# fails unless it exited 0.
await_exit() {
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after its window was closed"
    local status=0
    wait "$app_pid" || status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "the program exited with $status"
}

# check_confirmation FILE TEXT...: FILE is FF FE and then a UTF-16LE document holding every TEXT.
check_confirmation() {
    local file=$1 document expected
    shift
    [ -f "$file" ] || fail "no confirmation was saved"
    [ "$(head -c2 "$file" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "the file does not start with FF FE"
    document=$(tail -c +3 "$file" | iconv -f UTF-16LE -t UTF-8) || fail "the document is not UTF-16LE"
    for expected in "$@"; do
        grep -qF "$expected" <<<"$document" || fail "the document lacks $expected: $document"
    done
}
