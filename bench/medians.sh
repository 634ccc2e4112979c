# Sourced by the start-up benchmarks.
# print_medians WORK NAME...: WORK/NAME.txt holds one "ms KiB" line per run; prints each
# name's medians and sets ms[NAME] and kb[NAME] for ratio().
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
declare -A ms kb
print_medians() {
    local work=$1 name
    shift
    printf '%-12s %14s %16s\n' "" "ms to mapped" "peak RSS (KiB)"
    for name in "$@"; do
        ms[$name]=$(awk '{print $1}' "$work/$name.txt" | median)
        kb[$name]=$(awk '{print $2}' "$work/$name.txt" | median)
        printf '%-12s %14s %16s\n' "$name" "${ms[$name]}" "${kb[$name]}"
    done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
# ratios A B: "time x, memory y" of A against B.
ratios() { echo "time $(ratio "${ms[$1]}" "${ms[$2]}"), memory $(ratio "${kb[$1]}" "${kb[$2]}")"; }
