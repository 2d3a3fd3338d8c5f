#!/bin/sh
# Benchmark of whole conversions (the entry point of `make bench`).
#
#   sh bench/run.sh PATH/TO/RELEASE/tulve [OUTPUT_FOLDER]
#
# Takes the input generator and the timing runner from the binary's build
# folder (bench/bench-gen and bench/bench-runner, built by `make bench`),
# writes the inputs, times each conversion (one warm-up, then BENCH_RUNS runs,
# 11 by default; BENCH_BIG_RUNS, 9 by default, for the 8000 x 4000 picture)
# and prints one markdown table, a line per goal and a line about the
# machine. When ImageMagick is installed, its 16-colour Floyd-Steinberg remap
# of the 640 x 400, 1920 x 1080 and 8000 x 4000 pictures runs in the same
# rounds as tulve (tulve, ImageMagick, tulve, ...), and the ratio is the
# median of the rounds' ratios. The scratch files go to a tmpfs folder
# (BENCH_TMPFS, /dev/shm by default) where there is one; the 8000 x 4000
# picture and its comparison run once more with them on the disk, beside the
# inputs. The table also goes to OUTPUT_FOLDER/bench.md; the output folder
# defaults to the binary's own folder, the inputs go to its subfolder
# "inputs".

set -u
# Decimal points, not commas, in every number printed.
LC_ALL=C
export LC_ALL

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: sh bench/run.sh PATH/TO/RELEASE/tulve [OUTPUT_FOLDER]" >&2
    exit 2
fi

bin_dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd) || {
    echo "bench: no such folder: $(dirname "$1")" >&2
    exit 1
}
bin="$bin_dir/$(basename "$1")"
if [ ! -x "$bin" ]; then
    echo "bench: $1 is not an executable program" >&2
    exit 1
fi
out="${2:-$bin_dir}"
mkdir -p "$out/inputs" || exit 1
out=$(cd "$out" && pwd) || exit 1
work="$out/inputs"
runs="${BENCH_RUNS:-11}"
big_runs="${BENCH_BIG_RUNS:-9}"
cxx="${CXX:-c++}"

cache="$bin_dir/CMakeCache.txt"
build_type=unknown
compiler="$cxx"
if [ -f "$cache" ]; then
    build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
    if [ "$build_type" != Release ]; then
        echo "bench: warning: $1 is a ${build_type:-default} build, not Release" >&2
    fi
fi

gen="$bin_dir/bench/bench-gen"
runner="$bin_dir/bench/bench-runner"
for p in "$gen" "$runner"; do
    if [ ! -x "$p" ]; then
        echo "bench: $p is missing (build the targets bench_gen and bench_runner, or run: make bench)" >&2
        exit 1
    fi
done
echo "bench: writing the inputs to $work" >&2
"$gen" "$work" || exit 1

cd "$work" || exit 1
# The program's names are limited to 63 bytes: run inside the work folder,
# with the scratch files in a short-named tmpfs folder, or here.
disk_tmp=.
fast_tmp=.
tmpfs="${BENCH_TMPFS:-/dev/shm}"
if [ -d "$tmpfs" ] && [ -w "$tmpfs" ]; then
    fast_tmp=$(mktemp -d "$tmpfs/tulve-bench.XXXXXX") || exit 1
    trap 'rm -rf "$fast_tmp"' EXIT
    trap 'exit 1' INT TERM
fi
TMP=$fast_tmp
export TMP

# ImageMagick: the real one names itself in -version (a stand-in may not).
im=
if command -v magick > /dev/null 2>&1 && magick -version 2>/dev/null | grep -q ImageMagick; then
    im=magick
elif command -v convert > /dev/null 2>&1 && convert -version 2>/dev/null | grep -q ImageMagick; then
    im=convert
fi
im_note="ImageMagick not installed (apt-get install imagemagick), no comparison"
if [ -n "$im" ]; then
    im_version=$("$im" -version | sed -n '1s/^Version: ImageMagick \([^ ]*\).*/\1/p')
    im_note="ImageMagick $im_version with its default threads"
    # The 16 built-in colours as a 16 x 1 remap palette.
    set --
    for c in 0,0,0 0,0,128 0,128,0 0,128,128 128,0,0 128,0,128 128,128,0 128,128,128 \
             192,192,192 0,0,255 0,255,0 0,255,255 255,0,0 255,0,255 255,255,0 255,255,255; do
        set -- "$@" "xc:rgb($c)"
    done
    "$im" -size 1x1 "$@" +append palette.png || exit 1
fi

# The runner's line for one command: RUNS WALL MIN MAX RSS CPU USER SYS.
# take NAME LINE: sets NAME_runs, NAME_wall, NAME_rss, NAME_cpu, NAME_user, NAME_sys
take() {
    # shellcheck disable=SC2086 # the numbers of the runner, split on purpose
    set -- "$1" $2
    eval "$1_runs=$2 $1_wall=$3 $1_rss=$6 $1_cpu=$7 $1_user=$8 $1_sys=$9"
}

# measure RUNS SOURCE [ImageMagick too: 1]: times tulve on SOURCE, and the
# remap in the same rounds; sets t_* (and i_*, ratio_cpu, ratio_wall).
measure() {
    rm -f out.mag im_out.bmp
    if [ "${3:-0}" = 1 ] && [ -n "$im" ]; then
        echo "bench: tulve and ImageMagick $2 (rounds: $1, after one warm-up)" >&2
        m_out=$("$runner" -w 1 -n "$1" -l tulve.log -r out.mag -- "$bin" "$2" out.mag \
                ++ -l im.log -r im_out.bmp "$im" "$2" -dither FloydSteinberg -remap palette.png im_out.bmp < /dev/null)
    else
        echo "bench: tulve $2 (runs: $1, after one warm-up)" >&2
        m_out=$("$runner" -w 1 -n "$1" -l tulve.log -r out.mag -- "$bin" "$2" out.mag < /dev/null)
    fi || {
        echo "bench: the run failed: $2" >&2
        if [ -s tulve.log ]; then
            iconv -c -f CP932 -t UTF-8 < tulve.log >&2
            echo >&2
        fi
        exit 1
    }
    if [ "$(head -c 8 out.mag 2>/dev/null)" != "MAKI02  " ]; then
        echo "bench: $2 gave no MAG file" >&2
        exit 1
    fi
    take t "$(echo "$m_out" | sed -n 1p)"
    has_im=0
    if [ "${3:-0}" = 1 ] && [ -n "$im" ]; then
        [ -s im_out.bmp ] || { echo "bench: ImageMagick wrote no output" >&2; exit 1; }
        take i "$(echo "$m_out" | sed -n 2p)"
        # shellcheck disable=SC2046 # "ratio CPU WALL"
        set -- $(echo "$m_out" | sed -n 3p)
        ratio_cpu=$2 ratio_wall=$3
        has_im=1
    fi
}

ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
r3() { awk -v r="$1" 'BEGIN { printf "%.3f", r }'; }

table="$out/bench.md.part"
{
    echo "| conversion | runs | cpu (user + sys) | user | sys | wall | peak memory |"
    echo "|---|---|---|---|---|---|---|"
} > "$table"

# row LABEL PREFIX: one line of the table from PREFIX_* (t or i)
row() {
    eval "r_runs=\$$2_runs r_cpu=\$$2_cpu r_user=\$$2_user r_sys=\$$2_sys r_wall=\$$2_wall r_rss=\$$2_rss"
    echo "| $1 | $r_runs | $(ms "$r_cpu") | $(ms "$r_user") | $(ms "$r_sys") | $(ms "$r_wall") | $(mib "$r_rss") |" >> "$table"
}

# case_ SOURCE RUNS LABEL SIZE [ImageMagick too: 1]: sets c_ratio, c_rss
case_() {
    measure "$2" "$1" "${5:-0}"
    row "tulve, $4, $3" t
    c_ratio= c_rss=$t_rss
    if [ "$has_im" = 1 ]; then
        row "ImageMagick $im_version, $4, 16-colour Floyd–Steinberg remap" i
        mem_ratio=$(awk -v a="$t_rss" -v b="$i_rss" 'BEGIN { printf "%.3f", a / b }')
        echo "| ratio tulve / ImageMagick, $4, $3 (median of the rounds) | | $(r3 "$ratio_cpu") | | | $(r3 "$ratio_wall") | $mem_ratio |" >> "$table"
        c_ratio=$ratio_cpu
    fi
}

scratch="scratch on tmpfs"
[ "$fast_tmp" = . ] && scratch="scratch on the disk"
case_ p640_4.bmp "$runs" "4-bit BMP, $scratch" "640 × 400" 1
case_ p1920_24.bmp "$runs" "24-bit BMP, $scratch" "1920 × 1080" 1
ratio_1920=$c_ratio rss_1920=$c_rss
case_ p1920_r8.bmp "$runs" "8-bit RLE8 BMP, $scratch" "1920 × 1080"
case_ p8000_24.bmp "$big_runs" "24-bit BMP, $scratch" "8000 × 4000" 1
ratio_8000=$c_ratio rss_8000=$c_rss
ratio_8000_disk=
if [ "$fast_tmp" != . ]; then
    TMP=$disk_tmp
    case_ p8000_24.bmp "$big_runs" "24-bit BMP, scratch on the disk" "8000 × 4000" 1
    ratio_8000_disk=$c_ratio
    TMP=$fast_tmp
fi
case_ i248_8.ico "$runs" "icon, 256 colours (256 does not fit the directory's size byte), $scratch" "248 × 248"

# goal TEXT VALUE LIMIT: one line, met when VALUE is at most LIMIT
goals=
goal() {
    if [ -z "$2" ]; then
        verdict="not measured (no ImageMagick)"
    elif awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then
        verdict="met"
    else
        verdict="NOT met"
    fi
    goals="$goals- $1: $verdict
"
}
goal "8000 × 4000, $scratch, cpu at most 0.1 × ImageMagick's: $(r3 "${ratio_8000:-0}")" "$ratio_8000" 0.1
if [ "$fast_tmp" != . ]; then
    goal "8000 × 4000, scratch on the disk, cpu at most 0.1 × ImageMagick's: $(r3 "${ratio_8000_disk:-0}")" "$ratio_8000_disk" 0.1
fi
goal "1920 × 1080, cpu at most 0.05 × ImageMagick's: $(r3 "${ratio_1920:-0}")" "$ratio_1920" 0.05
goal "8000 × 4000, peak memory at most 24 MiB: $(mib "$rss_8000")" "$rss_8000" 24576
goal "1920 × 1080, peak memory at most 6 MiB: $(mib "$rss_1920")" "$rss_1920" 6144

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
cc_version=$("${compiler:-$cxx}" --version 2>/dev/null | head -n 1)
machine="Machine: ${cpu:-unknown CPU}, $(nproc 2>/dev/null || echo '?') logical CPUs, $(uname -sr); tulve $build_type build with ${cc_version:-unknown compiler}, single-threaded; $im_note. Times are medians of whole runs (processor time of the process, wall-clock time), memory the peak resident set."

{
    cat "$table"
    echo
    echo "Goals:"
    echo
    printf '%s' "$goals"
    echo
    echo "$machine"
} > "$out/bench.md"
rm -f "$table"
echo
cat "$out/bench.md"
