#!/bin/sh
# Gets libimagequant's C source, as the distribution ships it, for the web
# page's WebAssembly build (`make web`):
#
#   sh tools/libimagequant_source.sh DIR
#
# leaves the unpacked source package in DIR/src. It is `apt-get source`
# through a private apt configuration kept in DIR: its deb-src lines are this
# machine's own deb lines, its indexes and downloads stay in DIR, and nothing
# of the machine's apt set-up changes, so no root is needed. apt checks the
# archive's signature and, through it, every file's checksum; the upstream
# tarball must also be the one named below, the version the page is built
# and tested with (the same as Debian's libimagequant-dev, which anytomag
# links). Does nothing when DIR/src holds that source already.

set -eu

version=2.17.0
tarball=libimagequant_$version.orig.tar.gz
tarball_sha256=9f6cc50182be4d2ece75118aa0b0fd3e9bbad06e94fd6b9eb3a4c08129c2dd26

if [ $# -ne 1 ]; then
    echo "usage: sh tools/libimagequant_source.sh DIR" >&2
    exit 2
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
stamp="$dir/src/.tulve-source"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$tarball_sha256" ]; then
    exit 0
fi

for tool in apt-get dpkg-source; do
    if ! command -v "$tool" > /dev/null 2>&1; then
        echo "libimagequant: $tool is needed to fetch the source package" \
            "(a Debian or Ubuntu system; sh tools/deps.sh web installs dpkg-dev)" >&2
        exit 1
    fi
done

# The private configuration: every deb source of the machine as a deb-src one.
apt="$dir/apt"
rm -rf "$apt" "$dir/download" "$dir/src" "$dir/src.new"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$dir/download"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt/sources.list"
else
    : > "$apt/sources.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
    if [ -f "$f" ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$apt/sources.list.d/${f##*/}"
    fi
done
for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then
        sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt/sources.list.d/${f##*/}"
    fi
done

set -- -q -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d" \
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
# As root apt downloads as its own user, who cannot write in this folder.
if [ "$(id -u)" -eq 0 ]; then
    set -- "$@" -o APT::Sandbox::User=root
fi

echo "libimagequant: fetching the source package (apt-get source, into $dir)" >&2
# A source that cannot be reached is reported; only the package itself counts.
apt-get "$@" update > "$apt/update.log" 2>&1 || cat "$apt/update.log" >&2
(cd "$dir/download" && apt-get "$@" source --download-only libimagequant) >&2

if [ ! -f "$dir/download/$tarball" ]; then
    echo "libimagequant: the distribution's source is not version $version:" \
        "$(ls "$dir/download")" >&2
    exit 1
fi
if [ "$(sha256sum < "$dir/download/$tarball" | cut -d' ' -f1)" != "$tarball_sha256" ]; then
    echo "libimagequant: $tarball is not the expected file (SHA-256 differs)" >&2
    exit 1
fi

dsc=$(ls "$dir/download"/libimagequant_*.dsc)
dpkg-source --no-copy -x "$dsc" "$dir/src.new" > "$apt/unpack.log" 2>&1 ||
    { cat "$apt/unpack.log" >&2; exit 1; }
echo "$tarball_sha256" > "$dir/src.new/.tulve-source"
mv "$dir/src.new" "$dir/src"
rm -rf "$apt/lists" "$apt/cache"   # the indexes, 10 MB, are not needed again
echo "libimagequant: $version in $dir/src" >&2
