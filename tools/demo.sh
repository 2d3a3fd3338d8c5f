#!/bin/sh
# Converts the bundled sample picture and shows the console as a user sees
# it, converted from code page 932 for a UTF-8 terminal.
#
#   sh tools/demo.sh build/tulve
#
# The MAG file and the run's scratch files go to a folder "demo" beside the
# binary (build/demo for build/tulve). The program keeps file names in 64-byte
# fields, so it runs inside that folder with short relative names.

set -u

if [ $# -ne 1 ]; then
    echo "usage: sh tools/demo.sh PATH/TO/tulve" >&2
    exit 2
fi

root=$(cd "$(dirname "$0")/.." && pwd) || exit 1
bin_dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd) || {
    echo "demo: no such folder: $(dirname "$1")" >&2
    exit 1
}
bin="$bin_dir/$(basename "$1")"
if [ ! -x "$bin" ]; then
    echo "demo: $1 is not an executable program (build it with: make build)" >&2
    exit 1
fi

demo="$bin_dir/demo"
mkdir -p "$demo" || exit 1
cp "$root/samples/sample.bmp" "$demo/sample.bmp" || exit 1
rm -f "$demo/sample.mag" "$demo/status"

# Print the console live; the exit status of the program, not of iconv,
# decides ours, so it travels through a file.
shown="${demo#"$PWD"/}"
echo "\$ cd $shown && TMP=. ../$(basename "$bin") sample.bmp sample.mag | iconv -f CP932 -t UTF-8"
(
    cd "$demo" || exit 1
    TMP=.
    export TMP
    "$bin" sample.bmp sample.mag
    echo $? > status
) | iconv -c -f CP932 -t UTF-8

status=$(cat "$demo/status" 2>/dev/null || echo 1)
rm -f "$demo/status"
if [ "$status" -ne 0 ]; then
    echo "demo: the conversion failed (exit status $status)" >&2
    exit 1
fi
if [ ! -s "$demo/sample.mag" ]; then
    echo "demo: the program reported success but wrote no MAG file" >&2
    exit 1
fi

size=$(wc -c < "$demo/sample.mag" | tr -d ' ')
echo
echo "The MAG file is $shown/sample.mag ($size bytes), converted from"
echo "samples/sample.bmp (320 x 200, 24 bits) to the 16 fixed colours."
echo "Open it in any MAG viewer, or copy it to a PC-98 emulator's disk image."
