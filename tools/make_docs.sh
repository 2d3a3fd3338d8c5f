#!/bin/sh
# Makes the pictures in docs/: the MAG conversions of the
# bundled sample bitmap, written as PNG, and anytomag's preview of a photo.
#
#   sh tools/make_docs.sh [BUILD_FOLDER]      (default: build)
#
# Builds the program and the companions (make build), converts
# samples/sample.bmp three ways and writes with magtopng, in the colours a
# PC-98 shows (magtopng's default):
#   docs/sample-16.png   tulve sample.bmp          (16 colours, the default)
#   docs/sample-8.png    tulve sample.bmp /8       (8 colours)
#   docs/sample-g.png    tulve sample.bmp /G       (16 colours, natural-image tone curve)
# The same input always gives the same files, so the script can be re-run at
# any time; git shows whether a picture changed. docs/sample.png, the source
# bitmap as PNG, is kept as it is: samples/sample.bmp does not change, and a
# test checks that the two show the same pixels.
#
# Then, for anytomag:
#   docs/anytomag-photo.jpg       a photo-like picture made by the benchmark's
#                                 generator (kept when it exists)
#   docs/anytomag-photo-pc98.png  anytomag --pc98 --fixed-palette --preview of it
#   docs/anytomag-photo-auto.png  anytomag --pc98 --preview of it (its own colours)
#   docs/anytomag-kite.png        a wallpaper photograph four ways, side by side

set -u

root=$(cd "$(dirname "$0")/.." && pwd) || exit 1
build="${1:-build}"
case "$build" in
    /*) ;;
    *) build="$root/$build" ;;
esac

make -C "$root" build BUILD="$build" > /dev/null || {
    echo "make_docs: the build failed (run: make build BUILD=$build)" >&2
    exit 1
}
bin="$build/tulve"

tool="$build/magtopng/magtopng"
gen="$build/anytomag/anytomag_gen_photos"
anytomag="$build/anytomag/anytomag"
for companion in "$tool" "$gen" "$anytomag"; do
    if [ ! -x "$companion" ]; then
        echo "make_docs: $companion was not built (configure with TULVE_COMPANIONS=ON)" >&2
        exit 1
    fi
done

# The program keeps file names in 64-byte fields: it runs inside the work
# folder with short relative names, its scratch files there too.
work="$build/docs-work"
mkdir -p "$work" "$root/docs" || exit 1
cp "$root/samples/sample.bmp" "$work/sample.bmp" || exit 1

# convert NAME SWITCH...: tulve sample.bmp NAME.mag SWITCH..., then NAME.png
convert() {
    name=$1
    shift
    rm -f "$work/$name.mag"
    echo "make_docs: tulve sample.bmp $name.mag $*" >&2
    (cd "$work" && TMP=. MACHINE=PC98 USER=docs "$bin" sample.bmp "$name.mag" "$@" > "$name.log")
    status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$work/$name.mag" ]; then
        echo "make_docs: the conversion failed (exit status $status):" >&2
        iconv -c -f CP932 -t UTF-8 < "$work/$name.log" >&2
        exit 1
    fi
    "$tool" "$work/$name.mag" || exit 1
    cp "$work/$name.mag.png" "$root/docs/$name.png" || exit 1
}

convert sample-16
convert sample-8 /8
convert sample-g /G

echo "make_docs: wrote docs/sample-16.png, docs/sample-8.png, docs/sample-g.png" >&2

photo="$root/docs/anytomag-photo.jpg"
mkdir -p "$work/anytomag" || exit 1
if [ ! -s "$photo" ]; then
    "$gen" "$photo" 960 640 4 || exit 1
fi
MACHINE=PC98 USER=docs "$anytomag" -q --pc98 --fixed-palette --preview -o "$work/anytomag" "$photo" || exit 1
cp "$work/anytomag/anytomag-photo.mag.png" "$root/docs/anytomag-photo-pc98.png" || exit 1
MACHINE=PC98 USER=docs "$anytomag" -q --pc98 --preview -o "$work/anytomag" "$photo" || exit 1
cp "$work/anytomag/anytomag-photo.mag.png" "$root/docs/anytomag-photo-auto.png" || exit 1
echo "make_docs: wrote docs/anytomag-photo-pc98.png, docs/anytomag-photo-auto.png" >&2

# A photograph of Debian's wallpapers (plasma-workspace-wallpapers' Kite),
# fitted into 640 x 400, four ways side by side: tulve's fixed palette,
# libimagequant's palette and dithering (the earlier default for most
# photographs), the default, and the source.
sh "$root/tools/deps.sh" wallpapers || exit 1
wallpaper=/usr/share/wallpapers/Kite/contents/images/1920x1080.jpg
"$gen" "$work/anytomag/kite.png" 640 400 "fit:$wallpaper" 2>/dev/null || exit 1
for way in fixed fs default; do
    case $way in
        fixed) set -- --fixed-palette ;;
        fs) set -- --dither fs ;;
        default) set -- ;;
    esac
    mkdir -p "$work/anytomag/$way" || exit 1
    MACHINE=PC98 USER=docs "$anytomag" -q --preview "$@" -o "$work/anytomag/$way" "$work/anytomag/kite.png" || exit 1
done
"$gen" "$root/docs/anytomag-kite.png" 2 8 "grid:$work/anytomag/fixed/kite.mag.png,$work/anytomag/fs/kite.mag.png,$work/anytomag/default/kite.mag.png,$work/anytomag/kite.png" || exit 1
echo "make_docs: wrote docs/anytomag-kite.png" >&2
