#!/bin/sh
# make test-dist: the source tarball of the commit checked out, made in a
# fresh clone of it: two runs give the same bytes, it holds exactly the
# commit's files, a tree with an untracked or a changed file is refused, and
# unpacked in a folder outside any git checkout `make demo` and `make test`
# pass in it.
#
#   sh tests/dist/run.sh
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(make -s --no-print-directory -C "$root" version)
name=tulve-$version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The suite runs some programs as user nobody, who must reach the tree.
chmod 755 "$work"

fail() {
    echo "test-dist: FAILED: $*" >&2
    exit 1
}

git clone -q "$root" "$work/clone"
git -C "$work/clone" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
cd "$work/clone"

make -s --no-print-directory dist > /dev/null
mv "$name.tar.gz" "$work/first.tar.gz"
make -s --no-print-directory dist > /dev/null
cmp "$work/first.tar.gz" "$name.tar.gz" || fail "two runs of make dist gave different bytes"
echo "test-dist: $name.tar.gz twice, the same bytes ($(wc -c < "$name.tar.gz") bytes)"

tar -tzf "$name.tar.gz" | grep -v '/$' | sed "s|^$name/||" | sort > "$work/packed"
git ls-files | sort > "$work/committed"
cmp -s "$work/packed" "$work/committed" || fail "the tarball's files are not the commit's"

# Each kind of uncommitted change stops make dist with the file named, and
# leaves no tarball.
rm "$name.tar.gz"
for change in untracked changed; do
    case $change in
        untracked) echo stray > stray.txt; file=stray.txt ;;
        changed) echo >> README.md; file=README.md ;;
    esac
    if make -s --no-print-directory dist > /dev/null 2> "$work/err"; then
        fail "make dist packed a tree with an $change file"
    fi
    grep -q "uncommitted changes" "$work/err" && grep -q "$file" "$work/err" ||
        fail "make dist did not say why it refused: $(cat "$work/err")"
    [ ! -e "$name.tar.gz" ] || fail "make dist left a tarball of a tree with an $change file"
    git checkout -q -- . && rm -f stray.txt
done
echo "test-dist: a tree with an untracked or a changed file is refused"

mkdir "$work/unpacked"
tar -xzf "$work/first.tar.gz" -C "$work/unpacked"
cd "$work/unpacked/$name"
[ ! -e .git ] || fail "the tarball holds .git"
echo "test-dist: make demo and make test in the unpacked tarball"
make demo > "$work/demo.log" 2>&1 || { tail -n 40 "$work/demo.log"; fail "make demo in the tarball"; }
grep -q "^The MAG file is build/demo/sample.mag" "$work/demo.log" ||
    fail "make demo in the tarball converted nothing"
make test > "$work/test.log" 2>&1 || { tail -n 40 "$work/test.log"; fail "make test in the tarball"; }
grep "tests passed" "$work/test.log"
echo "test-dist: passed"
