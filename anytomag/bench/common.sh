# What the anytomag benchmarks share, sourced by each: the C locale, the
# one argument (a release build folder with the tools), the programs needed
# in it.

set -u
LC_ALL=C
export LC_ALL

# bench_build NAME SCRIPT ARG...: `build` becomes the absolute path of the
# one argument; otherwise the usage or the missing folder ends the script.
bench_build() {
    bench_name=$1
    script=$2
    shift 2
    if [ $# -ne 1 ]; then
        echo "usage: sh $script BUILD_FOLDER" >&2
        exit 2
    fi
    build=$(cd "$1" 2>/dev/null && pwd) || { echo "$bench_name: no such folder: $1" >&2; exit 1; }
}

# bench_needs PROGRAM...: ends the script unless each is there to run.
bench_needs() {
    for p in "$@"; do
        [ -x "$p" ] || { echo "$bench_name: $p is missing (build the tools first)" >&2; exit 1; }
    done
}
