#!/bin/sh
# Packs the source tarball tulve-VERSION.tar.gz of the commit checked out:
# git archive of HEAD, every entry dated at the commit's time (git archive's
# way), compressed without a name or time stamp (gzip -n), so the same commit
# gives the same bytes. A tree with uncommitted changes, untracked files
# included, is refused: the tarball is always exactly a commit.
#
#   sh tools/dist.sh VERSION [OUTPUT.tar.gz]
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: sh tools/dist.sh VERSION [OUTPUT.tar.gz]" >&2
    exit 2
fi
version=$1
name=tulve-$version
out=${2:-$name.tar.gz}
cd "$(dirname "$0")/.."

if ! git rev-parse --verify -q HEAD > /dev/null 2>&1; then
    echo "dist: this is not a git checkout with a commit; the tarball is made from one" >&2
    exit 1
fi
changes=$(git status --porcelain --untracked-files=normal)
if [ -n "$changes" ]; then
    echo "dist: the tree has uncommitted changes; commit or remove them first:" >&2
    echo "$changes" | sed 's/^/  /' >&2
    exit 1
fi

tmp=$out.tmp
trap 'rm -f "$tmp"' EXIT
git archive --format=tar --prefix="$name/" HEAD | gzip -9n > "$tmp"
mv "$tmp" "$out"
echo "$out: $(git rev-parse --short HEAD), $(wc -c < "$out") bytes"
