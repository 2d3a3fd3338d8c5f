#!/bin/sh
# Makes the pictures of the README: the bundled sample bitmap and its MAG
# conversions, each written as PNG into docs/.
#
#   sh tools/make_docs.sh [BUILD_FOLDER]      (default: build)
#
# Builds the program (make build), builds tools/mag2png with the system
# compiler (it decodes MAG files with the test suite's decoder), converts
# samples/sample.bmp three ways and writes:
#   docs/sample.png      the source bitmap
#   docs/sample-16.png   tulve sample.bmp          (16 colours, the default)
#   docs/sample-8.png    tulve sample.bmp /8       (8 colours)
#   docs/sample-g.png    tulve sample.bmp /G       (16 colours, natural-image tone curve)
# The same input always gives the same files, so the script can be re-run at
# any time; git shows whether a picture changed.

set -u

root=$(cd "$(dirname "$0")/.." && pwd) || exit 1
build="${1:-build}"
case "$build" in
    /*) ;;
    *) build="$root/$build" ;;
esac
cxx="${CXX:-c++}"

make -C "$root" build BUILD="$build" > /dev/null || {
    echo "make_docs: the build failed (run: make build BUILD=$build)" >&2
    exit 1
}
bin="$build/tulve"

tool="$build/mag2png"
echo "make_docs: building $tool" >&2
"$cxx" -std=c++17 -O2 -I "$root/tests" -o "$tool" \
    "$root/tools/mag2png.cpp" "$root/tests/support/mag_decode.cpp" || exit 1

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
    "$tool" "$work/$name.mag" "$root/docs/$name.png" || exit 1
}

"$tool" "$work/sample.bmp" "$root/docs/sample.png" || exit 1
convert sample-16
convert sample-8 /8
convert sample-g /G

echo "make_docs: wrote docs/sample.png, docs/sample-16.png, docs/sample-8.png, docs/sample-g.png" >&2
