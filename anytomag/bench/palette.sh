#!/bin/sh
# The quality table of `make bench`: how close each way of choosing the 16
# colours comes to the source, over generated photo-like pictures at
# 640 x 400, a colour wheel, a dark scene, a logo, pixel art and the samples
# (the bitmap and the first icon).
#
#   sh anytomag/bench/palette.sh BUILD_FOLDER
#
# For each picture: the mean CIEDE2000 difference and the SSIM of the
# lightness (anytomag_quality: both blurred by a Gaussian of sigma 1, the MAG
# file as a PC-98 shows it) of tulve's fixed palette, of --auto-palette with
# each dither, and of `pngquant --posterize 4 16` when pngquant is
# installed; the time per picture of each as a -j 1 batch (the median of
# BENCH_PALETTE_RUNS, 3, after one warm-up); then a line per goal. The table
# also goes to BUILD_FOLDER/palette-bench/palette.md.

. "$(dirname "$0")/common.sh" || exit 1
bench_build "palette bench" anytomag/bench/palette.sh "$@"
root=$(cd "$(dirname "$0")/../.." && pwd) || exit 1
anytomag="$build/anytomag/anytomag"
gen="$build/anytomag/anytomag_gen_photos"
measure="$build/anytomag/anytomag_quality"
runner="$build/bench/bench-runner"
tulve="$build/tulve"
bench_needs "$anytomag" "$gen" "$measure" "$runner" "$tulve"
runs="${BENCH_PALETTE_RUNS:-3}"
photos=15
out="$build/palette-bench"
work="$out/inputs"
mkdir -p "$work" || exit 1
cd "$out" || exit 1

echo "palette bench: writing the pictures to $work" >&2
cpus=$(nproc 2>/dev/null || echo 1)
seq 1 "$photos" | xargs -P "$cpus" -I N sh -c \
    '[ -s "$2/photo-N.png" ] || "$1" "$2/photo-N.png" 640 400 N' sh "$gen" "$work" || exit 1
for kind in wheel dark logo pixelart; do
    [ -s "$work/$kind.png" ] || "$gen" "$work/$kind.png" 640 400 $kind || exit 1
done
cp "$root/samples/sample.bmp" "$work/sample.bmp" || exit 1
cp "$root/samples/icons.ico" "$work/icons.ico" || exit 1
photo_names=""
for i in $(seq 1 "$photos"); do photo_names="$photo_names photo-$i"; done
others="wheel dark logo pixelart"
pictures="$photo_names $others"
# The timed batches are the photos (the time goal's set); the other
# pictures are converted once each.
photo_files() { for p in $photo_names; do echo "$work/$p.png"; done; }
other_files() { for p in $others; do echo "$work/$p.png"; done; echo "$work/sample.bmp"; echo "$work/icons.ico"; }
sources() { photo_files; other_files; }

# The methods: a name, then anytomag's options.
methods="fixed fixed-fs auto auto-tulve auto-fs"
options() {
    case $1 in
        fixed) ;;
        fixed-fs) echo --dither fs ;;
        auto) echo --auto-palette ;;
        auto-tulve) echo --auto-palette --dither tulve ;;
        auto-fs) echo --auto-palette --dither fs ;;
    esac
}
# The runner's commands: the first one's log comes before "--", each
# further one follows "++ -l LOG".
set --
for m in $methods; do
    mkdir -p "$m"
    [ $# -gt 0 ] && set -- "$@" ++ -l "$m.log"
    # shellcheck disable=SC2046 # the options, split on purpose
    set -- "$@" "$anytomag" -q -j 1 -o "$m" $(options "$m") $(photo_files)
done
pngquant_version=
if command -v pngquant > /dev/null 2>&1; then
    pngquant_version=$(pngquant --version 2>/dev/null | head -n 1)
    mkdir -p pngquant
    {
        echo 'for f in "$@"; do'
        echo '    b=$(basename "$f"); b=${b%.*}'
        echo '    pngquant --posterize 4 --force --output "pngquant/$b.png" 16 "$f" || exit 1'
        echo 'done'
    } > pngquant.sh
    methods="$methods pngquant"
    # shellcheck disable=SC2046
    set -- "$@" ++ -l pngquant.log sh pngquant.sh $(photo_files)
fi
echo "palette bench: $methods, -j 1 batches of the $photos photos (rounds: $runs, after one warm-up)" >&2
lines=$("$runner" -w 1 -n "$runs" -l fixed.log -- "$@" < /dev/null) || { echo "palette bench: a batch failed" >&2; cat ./*.log >&2; exit 1; }
echo "palette bench: the other pictures" >&2
for m in $methods; do
    if [ "$m" = pngquant ]; then
        sh pngquant.sh $(other_files | grep '\.png$') || exit 1
    else
        # shellcheck disable=SC2046
        "$anytomag" -q -j "$cpus" -o "$m" $(options "$m") $(other_files) || exit 1
    fi
done
n=0
for m in $methods; do
    n=$((n + 1))
    t=$(echo "$lines" | sed -n "${n}p" | awk '{ print $2 }')
    eval "time_$(echo "$m" | tr - _)=$t"
done

# score METHOD PICTURE: "dE SSIM", or "- -" when the method has no file.
score() {
    f="$1/$2.mag"
    [ "$1" = pngquant ] && f="$1/$2.png"
    [ -s "$f" ] || { echo "- -"; return; }
    src=$(sources | grep "/$2\.")
    "$measure" "$src" "$f"
}
table="$out/palette.md"
{
    printf "| picture |"
    for m in $methods; do printf " %s ΔE00 | SSIM |" "$m"; done
    echo
    printf "|---|"
    for m in $methods; do printf -- "---|---|"; done
    echo
} > "$table"
scores="$out/scores.txt"
: > "$scores"
for p in $pictures sample icons; do
    row="| $p |"
    for m in $methods; do
        s=$(score "$m" "$p") || exit 1
        echo "$p $m $s" >> "$scores"
        row="$row $(echo "$s" | awk '{ if ($1 == "-") print "– | – |"; else printf "%.2f | %.3f |", $1, $2 }')"
    done
    echo "$row" >> "$table"
done
# The photographs' mean of each method, and the time per picture.
printf "| mean of the %d photos |" "$photos" >> "$table"
for m in $methods; do
    awk -v m="$m" '$2 == m && $1 ~ /^photo-/ { d += $3; s += $4; n++ } END { printf " %.2f | %.3f |", d / n, s / n }' "$scores" >> "$table"
done
echo >> "$table"
printf "| time per photo (-j 1 batch) |" >> "$table"
for m in $methods; do
    t=$(eval "echo \${time_$(echo "$m" | tr - _)}")
    awk -v t="$t" -v n="$photos" 'BEGIN { printf " %.0f ms | |", t * 1000 / n }' >> "$table"
done
echo >> "$table"

# The goals, for --auto-palette with its default dither.
default=auto
{
    echo
    echo "Goals, --auto-palette with its default dither, over the $photos photos:"
    awk -v a="$default" '$1 ~ /^photo-/ { if ($2 == a) d += $3; if ($2 == "fixed") f += $3; n[$2]++ }
        END { m = d / n[a]; mf = f / n["fixed"]; ok = (m <= 2.0 && m <= 0.6 * mf)
              printf "- %s: mean ΔE00 %.2f, at most 2.0 and at most 0.6 × the fixed palette'"'"'s %.2f (%.2f)\n",
                  ok ? "met" : "NOT met", m, mf, 0.6 * mf }' "$scores"
    awk -v a="$default" '{ d[$1 " " $2] = $3; s[$1 " " $2] = $4; p[$1] = 1 }
        END { bad = ""; for (q in p) { if (d[q " " a] > 1.05 * d[q " fixed"] || s[q " " a] < s[q " fixed"] - 0.005) bad = bad " " q }
              printf "- %s: on every picture (the four others and the samples too), ΔE00 at most 1.05 × the fixed palette'"'"'s and SSIM at least its − 0.005%s\n",
                  bad == "" ? "met" : "NOT met", bad == "" ? "" : " (not on:" bad ")" }' "$scores"
    awk -v a="$default" -v total="$photos" '$1 ~ /^photo-/ && $2 == a && $4 >= 0.95 { n++ }
        END { ok = (n >= 13 * total / 15)
              printf "- %s: SSIM at least 0.95 on %d of %d photos (at least 13 of 15)\n", ok ? "met" : "NOT met", n, total }' "$scores"
    # Pass-through: without the palette options a bitmap or icon tulve reads
    # goes to it as it is, so its MAG file is tulve's own.
    rm -rf direct && mkdir direct && cp "$work/sample.bmp" "$work/icons.ico" direct/ || exit 1
    (cd direct && TMP=. "$tulve" sample.bmp sample.mag > /dev/null && TMP=. "$tulve" icons.ico icons.mag > /dev/null) || exit 1
    if cmp -s fixed/sample.mag direct/sample.mag && cmp -s fixed/icons.mag direct/icons.mag; then same=met; else same="NOT met"; fi
    echo "- $same: without --auto-palette or --dither, the MAG files of sample.bmp and icons.ico are tulve's own, byte for byte"
    awk -v a="$time_auto" -v f="$time_fixed" \
        'BEGIN { ok = (a <= 4 * f); printf "- %s: time per photo %.2f × the fixed palette'"'"'s in a -j 1 batch (at most 4)\n", ok ? "met" : "NOT met", a / f }'
} >> "$table"
{
    echo
    echo "Pictures: $photos photo-like pictures of anytomag_gen_photos (seeds 1 to $photos), a colour wheel, a dark scene, a logo and pixel art (640 × 400 PNG), samples/sample.bmp (320 × 200) and the first icon of samples/icons.ico. ${pngquant_version:+pngquant $pngquant_version.} Times: wall-clock medians of whole -j 1 batches of the $photos photos; load average before: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null)."
} >> "$table"
echo
cat "$table"
