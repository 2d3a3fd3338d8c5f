#!/bin/sh
# Batch benchmark of anytomag (one line of `make bench`): 64 photo-like JPEG
# pictures of 1920 x 1080 fitted to the PC-98 screen with tulve's colours
# (--pc98 --fixed-palette), one conversion at a time (-j 1) and on all
# processors, beside the same work done by ImageMagick's resize and then
# tulve, one file after another; 16 of them with the default, each
# picture's own colours, which costs far more (the goals are the batch's
# own: its workers, its overhead against a script, its memory); and
# the peak memory of a conversion of a 4096 x 4096 picture, of a shared
# palette of 1 and 24 pictures and of a 10920 x 12000 picture kept at its size.
#
#   sh anytomag/bench/run.sh BUILD_FOLDER
#
# BUILD_FOLDER is a release build with the tools (tulve, anytomag, the
# picture generator, the benchmark's runner). BENCH_BATCH_RUNS (3) measured
# runs follow one warm-up. The table goes to BUILD_FOLDER/anytomag-bench/bench.md.

. "$(dirname "$0")/common.sh" || exit 1
bench_build "anytomag bench" anytomag/bench/run.sh "$@"
tulve="$build/tulve"
anytomag="$build/anytomag/anytomag"
gen="$build/anytomag/anytomag_gen_photos"
runner="$build/bench/bench-runner"
bench_needs "$tulve" "$anytomag" "$gen" "$runner"
runs="${BENCH_BATCH_RUNS:-3}"
cpus=$(nproc 2>/dev/null || echo 1)
out="$build/anytomag-bench"
work="$out/inputs"
mkdir -p "$work" || exit 1
cd "$out" || exit 1

echo "anytomag bench: writing the pictures to $work" >&2
seq 1 64 | xargs -P "$cpus" -I N sh -c \
    '[ -s "$2/photo-N.jpg" ] || "$1" "$2/photo-N.jpg" 1920 1080 N' sh "$gen" "$work" || exit 1
[ -s "$work/big.jpg" ] || "$gen" "$work/big.jpg" 4096 4096 99 || exit 1
[ -s "$work/big.png" ] || "$gen" "$work/big.png" 4096 4096 98 || exit 1

# line N: the runner's Nth line into m_runs, m_median, m_min, m_max, m_rss, m_cpu
line() {
    # shellcheck disable=SC2086 # the numbers of the runner, split on purpose
    set -- $(echo "$m_lines" | sed -n "$1p")
    m_runs=$1 m_median=$2 m_min=$3 m_max=$4 m_rss=$5 m_cpu=$6
}
# measure LOG PROGRAM ARGS... [++ -l LOG PROGRAM ARGS...]...: the runner's lines
measure() {
    m_log=$1
    shift
    m_lines=$("$runner" -w 1 -n "$runs" -l "$m_log" -- "$@" < /dev/null) || {
        echo "anytomag bench: the run failed: $*" >&2
        cat ./*.log >&2
        exit 1
    }
    line 1
}
s() { awk -v s="$1" 'BEGIN { printf "%.2f s", s }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
table="$out/bench.md.part"
{
    echo "| batch of 64 JPEG pictures, 1920 × 1080, to 640 × 400 | runs | median | min | max | per picture | processor time | peak memory |"
    echo "|---|---|---|---|---|---|---|---|"
} > "$table"
# row LABEL [PICTURES]: the runner's line under LABEL, the time per picture
# of a batch of PICTURES (64).
row() {
    per=$(awk -v s="$m_median" -v n="${2:-64}" 'BEGIN { printf "%.1f ms", s * 1000 / n }')
    echo "| $1 | $m_runs | $(s "$m_median") | $(s "$m_min") | $(s "$m_max") | $per | $(s "$m_cpu") | $(mib "$m_rss") |" >> "$table"
}
mkdir -p one all im
# Other work on the machine slows the parallel run most: noted with the table.
load=$(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null)

# The same work the usual way: ImageMagick fits and pads each picture into
# a 24-bit bitmap, tulve converts it, one file after another.
im=
if command -v convert > /dev/null 2>&1 && convert -version 2>/dev/null | grep -q ImageMagick; then
    im=convert
fi
set -- "$anytomag" -q --pc98 --fixed-palette -j 1 -o one "$work"/photo-*.jpg \
    ++ -l all.log "$anytomag" -q --pc98 --fixed-palette -j "$cpus" -o all "$work"/photo-*.jpg
if [ -n "$im" ]; then
    im_version=$(convert -version | sed -n '1s/^Version: ImageMagick \([^ ]*\).*/\1/p')
    cat > im.sh <<SCRIPT
cd im || exit 1
for f in "$work"/photo-*.jpg; do
    b=\$(basename "\$f" .jpg)
    convert "\$f" -resize 640x400 -background black -gravity center -extent 640x400 \\
        -type truecolor "BMP3:\$b.bmp" || exit 1
    TMP=. "$tulve" "\$b.bmp" "\$b.mag" > /dev/null || exit 1
done
SCRIPT
    set -- "$@" ++ -l im.log sh im.sh
fi
# All three in each round, so that they meet the same load of the machine.
echo "anytomag bench: anytomag --pc98 --fixed-palette -j 1, -j $cpus${im:+, ImageMagick then tulve} (rounds: $runs, after one warm-up)" >&2
measure one.log "$@"
row "anytomag --pc98 --fixed-palette -j 1"
one=$m_median
line 2
row "anytomag --pc98 --fixed-palette -j $cpus (all processors)"
all=$m_median
if [ -n "$im" ]; then
    line 3
    row "ImageMagick $im_version \`-resize 640x400 -extent 640x400\`, then tulve, one file at a time"
    imt=$m_median
fi
# The default chooses each picture's colours and dithers for the eye: at
# -j 1 one picture's dither takes every processor, so -j adds little. 16
# of the pictures, the time per picture as above.
own_pictures=$(seq 1 16 | sed "s|.*|$work/photo-&.jpg|")
mkdir -p own-one own-all
echo "anytomag bench: plain anytomag --pc98 -j 1 and -j $cpus, 16 pictures" >&2
# shellcheck disable=SC2086 # the file names, split on purpose
measure own-one.log "$anytomag" -q --pc98 -j 1 -o own-one $own_pictures \
    ++ -l own-all.log "$anytomag" -q --pc98 -j "$cpus" -o own-all $own_pictures
row "anytomag --pc98 -j 1 (each picture's own colours), 16 of the pictures" 16
line 2
row "anytomag --pc98 -j $cpus (each picture's own colours), 16 of the pictures" 16

# Peak memory of one conversion of a 4096 x 4096 picture: anytomag with
# libvips (the runner's peak is that of the largest of its processes), and
# tulve alone on the bitmap it is handed.
mem_table="$out/bench-mem.md.part"
{
    echo "| one conversion, 4096 × 4096 | anytomag peak | tulve peak | per conversion |"
    echo "|---|---|---|---|"
} > "$mem_table"
mem_row() {
    echo "| $1 | $(mib "$2") | $(mib "$3") | $(mib $(($2 + $3))) |" >> "$mem_table"
}
mkdir -p mem
echo "anytomag bench: memory, 4096 x 4096 JPEG with --pc98" >&2
measure mem.log "$anytomag" -q --pc98 -j 1 -o mem "$work/big.jpg"
big_any=$m_rss
# tulve alone on a 640 x 400 24-bit bitmap, which is what it is handed.
tulve_peak() {
    (cd mem && TMP=. "$runner" -w 1 -n "$runs" -l tulve.log -- "$tulve" "$1" out.mag) > mem/tulve.line || exit 1
    awk '{ print $5 }' mem/tulve.line
}
big_tulve=0
if [ -n "$im" ]; then
    convert "$work/big.jpg" -resize 640x400 -background black -gravity center -extent 640x400 \
        -type truecolor BMP3:mem/fit.bmp || exit 1
    big_tulve=$(tulve_peak fit.bmp)
fi
mem_row "JPEG, \`--pc98\`" "$big_any" "$big_tulve"
pc98_total=$((big_any + big_tulve))
echo "anytomag bench: memory, 4096 x 4096 PNG, size kept" >&2
measure mem.log "$anytomag" -q -j 1 -o mem "$work/big.png"
keep_any=$m_rss
keep_tulve=0
if [ -n "$im" ]; then
    convert "$work/big.png" -type truecolor BMP3:mem/keep.bmp || exit 1
    keep_tulve=$(tulve_peak keep.bmp)
fi
mem_row "PNG, size kept" "$keep_any" "$keep_tulve"

# The peak of a batch whatever its length: the shared palette's chooser
# holds one picture at a time (1 and 24 inputs of 640 x 400), and a picture
# far beyond the screen kept at its size gets its own colours from a sample
# (against the fixed palette's conversion of it), with 16 colours and 256.
seq 1 24 | xargs -P "$cpus" -I N sh -c \
    '[ -s "$2/screen-N.png" ] || "$1" "$2/screen-N.png" 640 400 N' sh "$gen" "$work" || exit 1
[ -s "$work/huge.png" ] || "$gen" "$work/huge.png" 10920 12000 97 || exit 1
peak_table="$out/bench-peak.md.part"
{
    echo "| batch | peak memory |"
    echo "|---|---|"
} > "$peak_table"
peak_row() {
    m_what=$1
    shift
    measure peak.log "$@"
    echo "| $m_what | $(mib "$m_rss") |" >> "$peak_table"
}
mkdir -p peak
echo "anytomag bench: memory, --shared-palette of 1 and 24 pictures, a 10920 x 12000 picture" >&2
peak_row "\`--shared-palette\`, 1 picture of 640 × 400" "$anytomag" -q --shared-palette -j 1 -o peak "$work/screen-1.png"
shared_one=$m_rss
peak_row "\`--shared-palette\`, 24 pictures of 640 × 400" "$anytomag" -q --shared-palette -j 1 -o peak "$work"/screen-*.png
shared_all=$m_rss
peak_row "10920 × 12000 PNG, size kept, \`--fixed-palette\`" "$anytomag" -q --keep-size --fixed-palette -j 1 -o peak "$work/huge.png"
huge_fixed=$m_rss
peak_row "10920 × 12000 PNG, size kept, its own colours" "$anytomag" -q --keep-size -j 1 -o peak "$work/huge.png"
huge_own=$m_rss
peak_row "10920 × 12000 PNG, size kept, \`--colors 256\`" "$anytomag" -q --keep-size --colors 256 -j 1 -o peak "$work/huge.png"
huge_256=$m_rss

speedup=$(awk -v a="$one" -v b="$all" 'BEGIN { printf "%.2f", a / b }')
speed_goal=$(awk -v n="$cpus" 'BEGIN { printf "%.1f", 0.7 * n }')
goals="Goals, with --fixed-palette: -j $cpus is $speedup × the rate of -j 1 (at least 0.7 × $cpus = $speed_goal)"
if [ -n "$im" ]; then
    im_ratio=$(awk -v a="$one" -v b="$imt" 'BEGIN { printf "%.3f", a / b }')
    goals="$goals; -j 1 takes $im_ratio × the time of ImageMagick then tulve (at most 0.5)"
fi
goals="$goals; a 4096 × 4096 conversion with --pc98 (its own colours) peaks at $(mib "$pc98_total") (under 64 MiB)"
shared_goal=$(awk -v k="$shared_one" 'BEGIN { print int(1.5 * k + 30 * 1024) }')
huge_goal=$(awk -v k="$huge_fixed" 'BEGIN { print int(2.5 * k) }')
goals="$goals; --shared-palette of 24 pictures peaks at $(mib "$shared_all") (at most 1.5 × one picture's + 30 MiB = $(mib "$shared_goal"));"
goals="$goals a 10920 × 12000 picture with its own colours peaks at $(mib "$huge_own") and with 256 colours at $(mib "$huge_256") (each at most 2.5 × the fixed palette's = $(mib "$huge_goal"))."
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
machine="Machine: ${cpu:-unknown CPU}, $cpus logical CPUs, $(uname -sr); libvips $(pkg-config --modversion vips-cpp 2>/dev/null || echo '?'), one thread per conversion; ImageMagick with its default threads. Times are wall-clock times of whole batches, memory the peak resident set; load average before the batches: ${load:-unknown}."
{
    cat "$table"
    echo
    cat "$mem_table"
    echo
    cat "$peak_table"
    echo
    echo "$goals"
    echo
    echo "$machine"
} > "$out/bench.md"
rm -f "$table" "$mem_table" "$peak_table"
echo
cat "$out/bench.md"
