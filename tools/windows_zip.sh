#!/bin/sh
# Packs the Windows release: tulve.exe, the README, tulve's reference
# (docs/tulve.md, where the README's links find it), the manual page, the
# licence and the third-party notice as text files with CR LF line ends, and
# the samples folder.
#
#   sh tools/windows_zip.sh PATH/TO/tulve.exe tulve-VERSION-win64.zip
set -eu

if [ $# -ne 2 ]; then
    echo "usage: sh tools/windows_zip.sh PATH/TO/tulve.exe OUTPUT.zip" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
case $2 in /*) zip_path=$2 ;; *) zip_path=$PWD/$2 ;; esac
folder=$(basename "$zip_path" .zip)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$folder/samples" "$stage/$folder/docs"
cp "$exe" "$stage/$folder/tulve.exe"
sed 's/$/\r/' "$root/README.md" > "$stage/$folder/README.txt"
sed 's/$/\r/' "$root/docs/tulve.md" > "$stage/$folder/docs/tulve.md"
groff -man -Tascii -P-cbou "$root/tulve.1" | sed 's/$/\r/' > "$stage/$folder/tulve.txt"
sed 's/$/\r/' "$root/LICENSE" > "$stage/$folder/LICENSE.txt"
sed 's/$/\r/' "$root/THIRD-PARTY.md" > "$stage/$folder/THIRD-PARTY.txt"
cp "$root"/samples/* "$stage/$folder/samples/"

rm -f "$zip_path"
(cd "$stage" && zip -q -X -r "$zip_path" "$folder")
echo "$zip_path:"
unzip -l "$zip_path" | sed -n '4,$p'
