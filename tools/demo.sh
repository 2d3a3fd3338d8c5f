#!/bin/sh
# Converts the bundled sample picture and shows the console as a user sees
# it on a UTF-8 terminal.
#
#   sh tools/demo.sh build/tulve
#
# The MAG file, a PNG of it and the run's scratch files go to a folder "demo"
# beside the binary (build/demo for build/tulve). The program keeps file
# names in 64-byte fields, so it runs inside that folder with short relative
# names.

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

# Print the console live, as a user sees it. On a UTF-8 terminal the program
# itself writes UTF-8; elsewhere (a log, another locale) it writes code page
# 932, which iconv converts for a UTF-8 reader. The exit status of the
# program, not of iconv, decides ours, so it travels through a file.
run_demo() {
    cd "$demo" || exit 1
    TMP=.
    export TMP
    "$bin" sample.bmp sample.mag
    echo $? > status
}
shown="${demo#"$PWD"/}"
command="cd $shown && TMP=. ../$(basename "$bin") sample.bmp sample.mag"
if [ -t 1 ] && [ "$(locale charmap 2>/dev/null)" = UTF-8 ]; then
    echo "\$ $command"
    (run_demo)
else
    echo "\$ $command | iconv -f CP932 -t UTF-8"
    (run_demo) | iconv -c -f CP932 -t UTF-8
fi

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

# A PNG of the result for today's picture viewers, written by magtopng:
# the one of the build tree (build/magtopng/magtopng), the one installed
# beside tulve, or the one on the PATH.
tool=""
for candidate in "$bin_dir/magtopng/magtopng" "$bin_dir/magtopng" "$(command -v magtopng 2> /dev/null)"; do
    if [ -n "$candidate" ] && [ -f "$candidate" ] && [ -x "$candidate" ]; then
        tool=$candidate
        break
    fi
done
rm -f "$demo/sample.mag.png"
if [ -n "$tool" ] && "$tool" "$demo/sample.mag"; then
    echo "To view it here, open $shown/sample.mag.png, written from it by"
    echo "${tool#"$PWD"/}; docs/sample.png is the source picture."
else
    echo "(magtopng is not built here, so there is no PNG of it: build with TULVE_COMPANIONS on.)"
fi
echo "On a PC-98 or in an emulator, copy sample.mag to its disk and open it in a MAG viewer."
