#!/bin/sh
# The quality table of `make bench`: how close each way of choosing the 16
# colours comes to the source, and what it costs.
#
#   sh anytomag/bench/palette.sh BUILD_FOLDER
#
# The pictures: 15 photographs of Debian's wallpaper packages
# (plasma-workspace-wallpapers, lomiri-wallpapers; tools/deps.sh installs
# them, group wallpapers) fitted into 640 x 400, the goals' set; 15
# generated photo-like pictures, a colour wheel, a dark scene, a logo and
# pixel art (640 x 400); the samples (the bitmap and the first icon); 40
# flat pictures of random colours (160 x 100).
#
# For each picture and way: the mean CIEDE2000 difference and the SSIM of
# the lightness (anytomag_quality: both blurred by a Gaussian of sigma 0.7,
# 1 and 1.5, the MAG file as a PC-98 shows it) and the MAG file's size; of
# `pngquant --posterize 4 16` too when pngquant is installed. Then the CPU
# time per photograph of plain anytomag, of --fixed-palette and of
# ImageMagick's `convert -colors 16`, one at a time on one processor, the
# memory of one conversion, the cost of larger pictures, and a line per
# goal. The table also goes to BUILD_FOLDER/palette-bench/palette.md.

. "$(dirname "$0")/common.sh" || exit 1
bench_build "palette bench" anytomag/bench/palette.sh "$@"
root=$(cd "$(dirname "$0")/../.." && pwd) || exit 1
anytomag="$build/anytomag/anytomag"
gen="$build/anytomag/anytomag_gen_photos"
measure="$build/anytomag/anytomag_quality"
tulve="$build/tulve"
bench_needs "$anytomag" "$gen" "$measure" "$tulve"
out="$build/palette-bench"
work="$out/inputs"
mkdir -p "$work" || exit 1
cd "$out" || exit 1
cpus=$(nproc 2>/dev/null || echo 1)

# The photographs: a name, then the file (a glob) of its package.
wallpapers="
BytheWater /usr/share/wallpapers/BytheWater/contents/images/1920x1080.jpg
ColdRipple /usr/share/wallpapers/ColdRipple/contents/images/1920x1080.jpg
EveningGlow /usr/share/wallpapers/EveningGlow/contents/images/1920x1080.jpg
FallenLeaf /usr/share/wallpapers/FallenLeaf/contents/images/1920x1080.jpg
Kite /usr/share/wallpapers/Kite/contents/images/1920x1080.jpg
OneStandsOut /usr/share/wallpapers/OneStandsOut/contents/images/1920x1080.jpg
Path /usr/share/wallpapers/Path/contents/images/1920x1080.jpg
summer_1am /usr/share/wallpapers/summer_1am/contents/images/1920x1080.jpg
Kleiber /usr/share/backgrounds/Kleiber_*.jpg
Picture_0B /usr/share/backgrounds/Picture_0B_*.jpg
Picture_1A /usr/share/backgrounds/Picture_1A_*.jpg
Wine /usr/share/backgrounds/Wine_*.jpg
friends /usr/share/backgrounds/friends_*.jpg
life /usr/share/backgrounds/life_*.jpg
seeding /usr/share/backgrounds/seeding_*.jpg
"
echo "palette bench: writing the pictures to $work" >&2
photos=""
echo "$wallpapers" | while read -r name pattern; do
    [ -n "$name" ] || continue
    # shellcheck disable=SC2086 # the glob, expanded on purpose
    set -- $pattern
    [ -s "$1" ] || { echo "palette bench: $pattern is missing (sh tools/deps.sh wallpapers)" >&2; exit 1; }
    [ -s "$work/$name.png" ] || "$gen" "$work/$name.png" 640 400 "fit:$1" 2>/dev/null || exit 1
done || exit 1
photos=$(echo "$wallpapers" | awk 'NF { print $1 }' | tr '\n' ' ')
first_photo=$(echo "$wallpapers" | awk 'NF { print $2; exit }')
generated=""
for i in $(seq 1 15); do generated="$generated gen-$i"; done
seq 1 15 | xargs -P "$cpus" -I N sh -c '[ -s "$2/gen-N.png" ] || "$1" "$2/gen-N.png" 640 400 N' sh "$gen" "$work" || exit 1
others="wheel dark logo pixelart"
for kind in $others; do
    [ -s "$work/$kind.png" ] || "$gen" "$work/$kind.png" 640 400 $kind || exit 1
done
cp "$root/samples/sample.bmp" "$work/sample.bmp" || exit 1
cp "$root/samples/icons.ico" "$work/icons.ico" || exit 1
# 40 random colours, the same every run.
flats=$(awk 'BEGIN { s = 28; for (i = 0; i < 40; i++) { s = (s * 1103515245 + 12345) % 2147483648; printf "flat-%06x ", int(s / 128) % 16777216 } }')
for f in $flats; do
    [ -s "$work/$f.png" ] || "$gen" "$work/$f.png" 160 100 "flat:${f#flat-}" || exit 1
done
pictures="$photos $generated $others $flats"
file_of() {
    case $1 in
        sample) echo "$work/sample.bmp" ;;
        icons) echo "$work/icons.ico" ;;
        *) echo "$work/$1.png" ;;
    esac
}

# The ways: a name, then anytomag's options. "fs" is libimagequant's
# palette and dithering, what the earlier default gave most photographs.
methods="fixed tulve fs eye default c256"
options() {
    case $1 in
        c256) echo --colors 256 ;;
        fixed) echo --fixed-palette ;;
        tulve) echo --dither tulve ;;
        fs) echo --dither fs ;;
        eye) echo --dither eye ;;
        default) ;;
    esac
}
echo "palette bench: converting ($methods)" >&2
for m in $methods; do
    rm -rf "$m" && mkdir "$m" || exit 1
    # shellcheck disable=SC2046 # the options and the files, split on purpose
    "$anytomag" -q -o "$m" $(options "$m") $(for p in $pictures sample icons; do file_of "$p"; done) || exit 1
done
pngquant_version=
if command -v pngquant > /dev/null 2>&1; then
    pngquant_version=$(pngquant --version 2>/dev/null | head -n 1)
    methods="$methods pngquant"
    rm -rf pngquant && mkdir pngquant || exit 1
    for p in $photos $generated $others; do
        pngquant --posterize 4 --force --output "pngquant/$p.png" 16 "$(file_of "$p")" || exit 1
    done
fi

# score METHOD PICTURE: ΔE SSIM at sigma 0.7, 1 and 1.5, and the size; "-"
# where the method has no file.
echo "palette bench: measuring" >&2
scores="$out/scores.txt"
for m in $methods; do
    for p in $pictures sample icons; do
        f="$m/$p.mag"
        [ "$m" = pngquant ] && f="$m/$p.png"
        if [ -s "$f" ]; then
            echo "$p $m $("$measure" --sigma 0.7,1,1.5 "$(file_of "$p")" "$f") $(wc -c < "$f")"
        fi
    done &
done > "$scores"
wait

# The CPU time of a command, in seconds: its children's user and system
# time, on one processor where taskset is there.
one_cpu=
command -v taskset > /dev/null 2>&1 && one_cpu="taskset -c 0"
cpu() {
    sh -c '"$@" > /dev/null 2>&1; times' sh "$@" | awk 'NR == 2 {
        n = split($0, t, /[ms ]+/); total = 0
        for (i = 1; i + 1 <= n; i += 2) if (t[i] != "") total += t[i] * 60 + t[i + 1]
        print total }'
}
echo "palette bench: timing, one conversion at a time on one processor" >&2
rm -rf timed && mkdir timed || exit 1
photo_files=$(for p in $photos; do file_of "$p"; done)
# shellcheck disable=SC2086
cpu_default=$(cpu $one_cpu "$anytomag" -q -j 1 -o timed $photo_files)
rm -rf timed && mkdir timed || exit 1
# shellcheck disable=SC2086
cpu_fixed=$(cpu $one_cpu "$anytomag" -q -j 1 -o timed --fixed-palette $photo_files)
magick=
command -v convert > /dev/null 2>&1 && magick=convert
cpu_magick=0
if [ -n "$magick" ]; then
    cpu_magick=$(cpu $one_cpu sh -c 'for f in "$@"; do MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 convert "$f" -colors 16 timed/im.png || exit 1; done' sh $photo_files)
fi
# The memory of one conversion at 640 x 400, its largest process.
memory=-
if [ -x /usr/bin/time ]; then
    rm -rf timed && mkdir timed || exit 1
    memory=$(/usr/bin/time -f %M "$anytomag" -q -j 1 -o timed "$(file_of Path)" 2>&1 >/dev/null | tail -n 1)
fi
# Larger pictures: the same photograph at 1280 x 800 (the eye's dither still)
# and as it is, 1920 x 1080 (beyond a megapixel: the faster choice).
"$gen" "$work/large-1280.png" 1280 800 "fit:$first_photo" 2>/dev/null || exit 1
cp "$first_photo" "$work/large-1920.jpg" || exit 1
rm -rf timed && mkdir timed || exit 1
cpu_640=$(cpu $one_cpu "$anytomag" -q -j 1 -o timed "$(file_of BytheWater)")
cpu_1280=$(cpu $one_cpu "$anytomag" -q -j 1 -o timed --keep-size "$work/large-1280.png")
cpu_1920=$(cpu $one_cpu "$anytomag" -q -j 1 -o timed --keep-size "$work/large-1920.jpg")

table="$out/palette.md"
{
    printf "| picture |"
    for m in $methods; do printf " %s ΔE00 σ 0.7 / 1 / 1.5 | SSIM σ 0.7 / 1 / 1.5 | bytes |" "$m"; done
    echo
    printf "|---|"
    for m in $methods; do printf -- "---|---|---|"; done
    echo
    for p in $photos $generated $others sample icons; do
        printf "| %s |" "$p"
        for m in $methods; do
            awk -v p="$p" -v m="$m" '$1 == p && $2 == m { printf " %.2f / %.2f / %.2f | %.3f / %.3f / %.3f | %d |", $3, $5, $7, $4, $6, $8, $9; found = 1 }
                END { if (!found) printf " – | – | – |" }' "$scores"
        done
        echo
    done
    # Means over a set: "photos" or "generated".
    for set in photos generated flats; do
        eval "list=\$$set"
        printf "| mean of the %s |" "$set"
        for m in $methods; do
            awk -v list="$list" -v m="$m" 'BEGIN { n = split(list, l, " "); for (i = 1; i <= n; i++) want[l[i]] = 1 }
                $2 == m && ($1 in want) { for (i = 3; i <= 9; i++) s[i] += $i; k++; for (j = 4; j <= 8; j += 2) c[j] += ($j >= 0.95) }
                END { if (!k) { printf " – | – | – |"; exit }
                      printf " %.2f / %.2f / %.2f | %d / %d / %d of %d at 0.95 | %.0f |", s[3]/k, s[5]/k, s[7]/k, c[4], c[6], c[8], k, s[9]/k }' "$scores"
        done
        echo
    done
} > "$table"

# The goals.
met() { if [ "$1" = 1 ]; then echo met; else echo "NOT met"; fi; }
stat() {  # stat METHOD COLUMN: mean over the photos; count: SSIM >= 0.95
    awk -v list="$photos" -v m="$1" -v c="$2" -v what="${3:-mean}" 'BEGIN { n = split(list, l, " "); for (i = 1; i <= n; i++) want[l[i]] = 1 }
        $2 == m && ($1 in want) { s += $c; k += 1; a += ($c >= 0.95) } END { if (what == "count") print a; else printf "%.3f", s / k }' "$scores"
}
rule_breakers() {  # the pictures of the list where the default is worse than the fixed palette
    awk -v list="$1" 'BEGIN { n = split(list, l, " "); for (i = 1; i <= n; i++) want[l[i]] = 1 }
        ($1 in want) { d[$1 " " $2] = $5; s[$1 " " $2] = $6; p[$1] = 1 }
        END { for (q in p) if (d[q " default"] > 1.05 * d[q " fixed"] || s[q " default"] < s[q " fixed"] - 0.005) printf " %s", q }' "$scores"
}
n_photos=$(echo "$photos" | wc -w)
d07=$(stat default 3); d1=$(stat default 5); d15=$(stat default 7)
s07=$(stat default 4 count); s1=$(stat default 6 count); s15=$(stat default 8 count); s07_fs=$(stat fs 4 count)
size_default=$(stat default 9); size_fixed=$(stat fixed 9)
bad=$(rule_breakers "$photos $generated $others sample icons"); bad_flat=$(rule_breakers "$flats")
rm -rf direct && mkdir direct && cp "$work/sample.bmp" "$work/icons.ico" direct/ || exit 1
(cd direct && TMP=. "$tulve" sample.bmp sample.mag > /dev/null && TMP=. "$tulve" icons.ico icons.mag > /dev/null) || exit 1
same=0
cmp -s fixed/sample.mag direct/sample.mag && cmp -s fixed/icons.mag direct/icons.mag && same=1
{
    echo
    echo "Goals, plain anytomag over the $n_photos photographs (fitted into 640 × 400):"
    echo "- $(met "$(awk -v d="$d1" -v s="$s1" 'BEGIN { print (d <= 1.1 && s >= 13) }')"): σ = 1: mean ΔE00 $d1 (at most 1.1), SSIM at least 0.95 on $s1 of $n_photos (at least 13)"
    echo "- $(met "$(awk -v d="$d07" -v s="$s07" -v f="$s07_fs" 'BEGIN { print (d <= 1.9 && s >= f) }')"): σ = 0.7: mean ΔE00 $d07 (at most 1.9), SSIM at least 0.95 on $s07 (no fewer than libimagequant's dithering, the earlier default's: $s07_fs)"
    echo "- $(met "$(awk -v d="$d15" -v s="$s15" -v n="$n_photos" 'BEGIN { print (d <= 0.9 && s >= n) }')"): σ = 1.5: mean ΔE00 $d15 (at most 0.9), SSIM at least 0.95 on $s15 of $n_photos (every one)"
    echo "- $(met "$([ -z "$bad" ] && echo 1)"): on every picture ΔE00 (σ = 1) at most 1.05 × the fixed palette's and SSIM at least its − 0.005${bad:+ (not on:$bad)}"
    echo "- $(met "$([ -z "$bad_flat" ] && echo 1)"): the same on the 40 flat colours${bad_flat:+ (not on:$bad_flat)}"
    awk -v a="$cpu_default" -v m="$cpu_magick" -v n="$n_photos" 'BEGIN {
        if (m > 0) printf "- %s: CPU time per photograph %.0f ms, %.1f × ImageMagick'"'"'s convert -colors 16 (%.0f ms; at most 10 ×)\n", a <= 10 * m ? "met" : "NOT met", 1000 * a / n, a / m, 1000 * m / n
        else printf "- NOT met: CPU time per photograph %.0f ms, ImageMagick not installed to compare\n", 1000 * a / n }'
    awk -v a="$cpu_fixed" -v n="$n_photos" 'BEGIN { printf "  (--fixed-palette: %.0f ms)\n", 1000 * a / n }'
    if [ "$memory" != - ]; then
        awk -v k="$memory" 'BEGIN { printf "- %s: memory of one conversion at 640 × 400 %.0f MB (at most 64)\n", k <= 65536 ? "met" : "NOT met", k / 1024 }'
    fi
    echo "- $(met "$(awk -v a="$size_default" -v f="$size_fixed" 'BEGIN { print (a <= f) }')"): MAG size $size_default bytes on average, the fixed palette's $size_fixed"
    awk -v a="$cpu_640" -v b="$cpu_1280" 'BEGIN { pa = a / 0.256; pb = b / 1.024
        printf "- %s: cost grows with the pixels: %.2f s a megapixel at 640 × 400, %.2f at 1280 × 800 (at most 1.25 ×)\n", pb <= 1.25 * pa ? "met" : "NOT met", pa, pb }'
    awk -v c="$cpu_1920" 'BEGIN { p = c / (1920 * 1080 / 1e6)
        printf "- %s: beyond a megapixel (1920 × 1080 kept) %.2f s a megapixel (at most 2)\n", p <= 2 ? "met" : "NOT met", p }'
    awk -v list="$photos" 'BEGIN { n = split(list, l, " "); for (i = 1; i <= n; i++) want[l[i]] = 1 }
        $2 == "c256" && ($1 in want) { k += 1; s += $5; if ($5 > m) m = $5; if (k == 1 || $6 < q) q = $6; b += ($5 <= 0.5 && $6 >= 0.95) }
        END { printf "- %s: --colors 256, σ = 1: ΔE00 at most 0.5 and SSIM at least 0.95 on %d of %d photographs (every one; mean ΔE00 %.3f, the largest %.3f, the lowest SSIM %.4f)\n", b == k ? "met" : "NOT met", b, k, s / k, m, q }' "$scores"
    echo "- $(met $same): with --fixed-palette and no geometry, the MAG files of sample.bmp and icons.ico are tulve's own, byte for byte"
    echo
    echo "Pictures: the photographs of plasma-workspace-wallpapers (BytheWater, ColdRipple, EveningGlow, FallenLeaf, Kite, OneStandsOut, Path, summer_1am) and lomiri-wallpapers (Kleiber, Picture_0B, Picture_1A, Wine, friends, life, seeding), fitted into 640 × 400; anytomag_gen_photos' seeds 1 to 15, wheel, dark, logo and pixel art; samples/sample.bmp and the first icon of samples/icons.ico; 40 flat colours. ${pngquant_version:+pngquant $pngquant_version.} CPU times ${one_cpu:+on one processor (taskset), }one conversion at a time; load average before: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null)."
} >> "$table"
echo
cat "$table"
