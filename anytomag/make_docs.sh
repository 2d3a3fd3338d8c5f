#!/bin/sh
# Makes the README's anytomag pictures in docs/:
#   docs/anytomag-photo.jpg       a photo-like picture made by the benchmark's
#                                 generator (kept when it exists)
#   docs/anytomag-photo-pc98.png  anytomag --pc98 --preview of it
#
#   sh anytomag/make_docs.sh [BUILD_FOLDER]      (default: build)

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
gen="$build/anytomag/anytomag_gen_photos"
anytomag="$build/anytomag/anytomag"
photo="$root/docs/anytomag-photo.jpg"
work="$build/docs-work/anytomag"
mkdir -p "$work" || exit 1
if [ ! -s "$photo" ]; then
    "$gen" "$photo" 960 640 4 || exit 1
fi
MACHINE=PC98 USER=docs "$anytomag" -q --pc98 --preview -o "$work" "$photo" || exit 1
cp "$work/anytomag-photo.png" "$root/docs/anytomag-photo-pc98.png" || exit 1
echo "make_docs: wrote docs/anytomag-photo-pc98.png" >&2
