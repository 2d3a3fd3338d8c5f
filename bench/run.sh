#!/bin/sh
# Benchmark of whole conversions (the entry point of `make bench`).
#
#   sh bench/run.sh PATH/TO/RELEASE/tulve [OUTPUT_FOLDER]
#
# Takes the input generator and the timing runner from the binary's build
# folder (bench/bench-gen and bench/bench-runner, built by `make bench`),
# writes the inputs, times each conversion (one warm-up, then BENCH_RUNS runs,
# 7 by default; BENCH_BIG_RUNS, 3 by default, for the 8000 x 4000 picture)
# and prints one markdown table and a line about the machine. When
# ImageMagick is installed, its 16-colour Floyd-Steinberg remap of the
# 1920 x 1080 picture is timed in the same run and compared. The table also
# goes to OUTPUT_FOLDER/bench.md; the output folder defaults to the binary's
# own folder, the inputs go to its subfolder "inputs".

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
runs="${BENCH_RUNS:-7}"
big_runs="${BENCH_BIG_RUNS:-3}"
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
# with the scratch files there too.
TMP=.
export TMP

# measure RUNS LOG PROGRAM ARGS...: sets m_runs, m_median, m_min, m_max, m_rss
measure() {
    m_count=$1
    m_log=$2
    shift 2
    m_line=$("$runner" -w 1 -n "$m_count" -l "$m_log" -- "$@" < /dev/null) || {
        echo "bench: the run failed: $*" >&2
        if [ -s "$m_log" ]; then
            iconv -c -f CP932 -t UTF-8 < "$m_log" >&2
            echo >&2
        fi
        exit 1
    }
    # shellcheck disable=SC2086 # the five numbers of the runner, split on purpose
    set -- $m_line
    m_runs=$1 m_median=$2 m_min=$3 m_max=$4 m_rss=$5
}

ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

table="$out/bench.md.part"
{
    echo "| conversion | runs | median | min | max | peak memory | per pixel |"
    echo "|---|---|---|---|---|---|---|"
} > "$table"

# row LABEL PIXELS
row() {
    per=$(awk -v s="$m_median" -v p="$2" 'BEGIN { printf "%.1f ns", s * 1e9 / p }')
    echo "| $1 | $m_runs | $(ms "$m_median") | $(ms "$m_min") | $(ms "$m_max") | $(mib "$m_rss") | $per |" >> "$table"
}

# convert SOURCE RUNS LABEL PIXELS: time tulve on one input
convert_case() {
    rm -f out.mag
    echo "bench: tulve $1 (runs: $2, after one warm-up)" >&2
    measure "$2" tulve.log "$bin" "$1" out.mag
    if [ "$(head -c 8 out.mag 2>/dev/null)" != "MAKI02  " ]; then
        echo "bench: $1 gave no MAG file" >&2
        exit 1
    fi
    row "$3" "$4"
}

convert_case p1920_24.bmp "$runs" "tulve, 1920 × 1080, 24-bit BMP" 2073600
t_median=$m_median t_rss=$m_rss
convert_case p1920_r8.bmp "$runs" "tulve, 1920 × 1080, 8-bit RLE8 BMP" 2073600
convert_case p640_4.bmp "$runs" "tulve, 640 × 400, 4-bit BMP" 256000
convert_case p8000_24.bmp "$big_runs" "tulve, 8000 × 4000, 24-bit BMP" 32000000
big_median=$m_median big_rss=$m_rss
convert_case i248_8.ico "$runs" "tulve, 248 × 248 icon, 256 colours (256 does not fit the directory's size byte)" 61504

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
    # The 16 built-in colours as a 16 x 1 remap palette.
    set --
    for c in 0,0,0 0,0,128 0,128,0 0,128,128 128,0,0 128,0,128 128,128,0 128,128,128 \
             192,192,192 0,0,255 0,255,0 0,255,255 255,0,0 255,0,255 255,255,0 255,255,255; do
        set -- "$@" "xc:rgb($c)"
    done
    "$im" -size 1x1 "$@" +append palette.png || exit 1
    echo "bench: ImageMagick $im_version remap (runs: $runs, after one warm-up)" >&2
    rm -f im_out.bmp
    measure "$runs" im.log "$im" p1920_24.bmp -dither FloydSteinberg -remap palette.png im_out.bmp
    [ -s im_out.bmp ] || { echo "bench: ImageMagick wrote no output" >&2; exit 1; }
    row "ImageMagick $im_version, 1920 × 1080, 24-bit BMP, 16-colour Floyd–Steinberg remap" 2073600
    ratio=$(awk -v a="$t_median" -v b="$m_median" 'BEGIN { printf "%.3f", a / b }')
    mem_ratio=$(awk -v a="$t_rss" -v b="$m_rss" 'BEGIN { printf "%.3f", a / b }')
    echo "| ratio tulve / ImageMagick, 1920 × 1080, 24-bit | | $ratio | | | $mem_ratio | |" >> "$table"
    im_note="ImageMagick $im_version with its default threads"
fi

# The goals of the two 24-bit pictures: time against ImageMagick's remap,
# peak memory, and the per-pixel time of the large picture against the
# 1920 x 1080 one.
per_pixel_ratio=$(awk -v a="$big_median" -v b="$t_median" 'BEGIN { printf "%.2f", (a / 32000000) / (b / 2073600) }')
goals="Goals: 1920 × 1080 peak $(mib "$t_rss") (at most 6 MiB)"
if [ -n "$im" ]; then
    goals="$goals, time ratio to ImageMagick $ratio (at most 0.15)"
fi
goals="$goals; 8000 × 4000 peak $(mib "$big_rss") (at most 30 MiB), per-pixel time $per_pixel_ratio × the 1920 × 1080 one (at most 1.2)."

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
cc_version=$("${compiler:-$cxx}" --version 2>/dev/null | head -n 1)
machine="Machine: ${cpu:-unknown CPU}, $(nproc 2>/dev/null || echo '?') logical CPUs, $(uname -sr); tulve $build_type build with ${cc_version:-unknown compiler}, single-threaded; $im_note. Times are wall-clock times of whole runs, memory the peak resident set."

{
    cat "$table"
    echo
    echo "$goals"
    echo
    echo "$machine"
} > "$out/bench.md"
rm -f "$table"
echo
cat "$out/bench.md"
